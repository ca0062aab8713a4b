/*
 * Checks what a Dataset takes from its query and its connection, and how Field converts what is
 * stored. The tests that need rows build a fresh SampleDb first and the connections, datasets and
 * sources after it, so those are destroyed before the database they use. They drive a Dataset
 * through open, edit, post and close, then compare its fields, its state and the stored rows. The
 * conversion tests for dates and real keys call static Field functions and need no database.
 */
#include "SampleDb.h"
#include "TestRegistry.h"

#include <limits>

// What a dataset is made of: its fields across openings, whether it writes, its connection.
class TestDatasetFields : public QObject
{
    Q_OBJECT
private slots:
    void fieldsSurviveReopening();
    void writesOnlyOverOneTable_data();
    void writesOnlyOverOneTable();
    void closingTheConnectionClosesDatasets();
    void integersBeyond32Bits_data();
    void integersBeyond32Bits();
    void storedDatesShownByDigits_data();
    void storedDatesShownByDigits();
    void keyTextOfReals_data();
    void keyTextOfReals();
};

// Crosses five formats with three dates, giving 15 rows. The formats cover padded and unpadded
// parts, two-digit years, mm both as a leading part and after hh, and quoted text.
void TestDatasetFields::storedDatesShownByDigits_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("format");
    for (const char* format :
         {"mm/dd/yyyy", "mm/dd/yyyy hh:nn", "d.m.yy h:n:s", "yyyy-mm-dd hh:mm:ss", "dd 'x' mm"})
        for (const char* stored : {"2008-02-13 18:07:52", "2026-12-31 00:00:00", "1999-01-02 03:04:05"})
            QTest::newRow(qPrintable(QStringLiteral("%1 as %2").arg(stored, format))) << stored << format;
}

// A stored date read off its digits shows what the date and time object shows.
void TestDatasetFields::storedDatesShownByDigits()
{
    QFETCH(QString, stored);
    QFETCH(QString, format);
    const QByteArray bytes = stored.toLatin1();
    // formatStorageDate gets a pointer without a length, so the form and size of the bytes have to
    // be checked before it reads them.
    QVERIFY(Field::isStorageDate(bytes.constData(), bytes.size()));
    QString shown;
    QVERIFY(Field::formatStorageDate(bytes.constData(), format, shown));
    // The expected text comes from the slower route through a date and time value, so the test
    // proves that both routes agree, not what a format should give.
    QCOMPARE(shown,
             Field::formatWith(Field::fromStorage(FieldKind::DateTime, stored), FieldKind::DateTime, format));
}

// The detail's :P_ID is filled from the row its master stands on: the first row gives "one-a", the
// second "two-a".
void TestDatasetFields::fieldsSurviveReopening()
{
    SampleDb db;
    Dataset master(&db.connection);
    master.setWritableTable("P");
    master.setSql("select * from P");
    DataSource source;
    source.setDataSet(&master);
    master.open();
    Dataset detail(&db.connection);
    detail.setWritableTable("C");
    detail.setSql("select * from C where P_ID = :P_ID");
    detail.setMasterSource(&source);
    detail.open();

    // A detail is re-opened on every move of its master; a field taken before still works after.
    Field& txt = detail.fieldByName("TXT");
    Field& parent = detail.fieldByName("P_ID");
    QCOMPARE(txt.asString(), "one-a");
    master.next();
    // Addresses are compared, because callers keep references to fields and a re-created object
    // would leave those dangling.
    QCOMPARE(&detail.fieldByName("TXT"), &txt);
    QCOMPARE(txt.asString(), "two-a");

    // Closing hides the fields from lookup but keeps the objects alive, so a reference taken
    // earlier reads as empty.
    detail.close();
    QCOMPARE(detail.fieldCount(), 0);
    QCOMPARE(detail.findField("TXT"), nullptr);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, detail.fieldByName("TXT"));
    QCOMPARE(txt.asString(), "");
    // The new query leaves out P_ID and puts TXT first. Fields are matched by name, so TXT keeps
    // its object and takes position 0.
    detail.setSql("select TXT, C_ID from C where P_ID = :P_ID");
    detail.open();
    QCOMPARE(&detail.fieldByName("TXT"), &txt);
    QCOMPARE(detail.field(0), &txt);
    QCOMPARE(txt.asString(), "two-a");
    // A field whose column is gone shows nothing.
    QCOMPARE(detail.findField("P_ID"), nullptr);
    // The reference outlives its column: it reads as null, and as 0 when asked for an integer.
    QVERIFY(parent.isNull());
    QCOMPARE(parent.asInteger(), 0);
}

void TestDatasetFields::writesOnlyOverOneTable_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<int>("fieldCount");
    QTest::newRow("table") << "select * from P"
                           << "P" << true << 6;
    QTest::newRow("table with alias and condition") << "select * from P p where p.QTY = 7"
                                                    << "P" << true << 6;
    QTest::newRow("order by two columns") << "select * from P order by NAME, CODE"
                                          << "P" << true << 6;
    // The outer query still returns rows of P alone; the join inside the subquery must not make it
    // read-only.
    QTest::newRow("join inside a subquery")
        << "select * from P where P_ID in (select C.P_ID from C join P on P.P_ID = C.P_ID)"
        << "P" << true << 6;
    QTest::newRow("no writable table") << "select * from P"
                                       << "" << false << 6;
    // All six columns of P plus the three of C show up, which gives 9.
    QTest::newRow("join, read-only") << "select * from P join C on C.P_ID = P.P_ID"
                                     << "" << false << 9;
    QTest::newRow("view without a key") << "select * from V"
                                        << "V" << false << 2;
    // A wrong table name does not stop the query from opening with its 6 fields; it only takes
    // writing away.
    QTest::newRow("table that is not there") << "select * from P"
                                             << "NOPE" << false << 6;
}

// Whether a dataset writes, and which table, is what it was made with, never guessed from its SQL.
void TestDatasetFields::writesOnlyOverOneTable()
{
    QFETCH(QString, sql);
    QFETCH(QString, table);
    QFETCH(bool, writable);
    QFETCH(int, fieldCount);

    SampleDb db;
    // Created for every row of the table, though only one queries it. It exposes P_ID and NAME but
    // has no key to find a row by.
    db.exec("create view V as select P_ID, NAME from P");
    Dataset q(&db.connection);
    q.setWritableTable(table);
    q.setSql(sql);
    q.open();
    QCOMPARE(q.fieldCount(), fieldCount);
    QVERIFY(!q.isEmpty());
    if (!writable) {
        QVERIFY_THROWS_EXCEPTION(DatabaseError, q.append());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, q.edit());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, q.deleteRecord());
        // Each refusal has to come before any change of state, so the dataset is still browsing
        // and P is untouched.
        QCOMPARE(q.state(), Dataset::Browse);
        QCOMPARE(db.names(), "alpha,beta,gamma");
        return;
    }
    q.edit();
    q.fieldByName("NOTE").setAsString("written");
    q.post();
    QCOMPARE(db.scalar("select count(*) from P where NOTE = 'written'").toInt(), 1);
}

void TestDatasetFields::closingTheConnectionClosesDatasets()
{
    SampleDb db;
    // A separate connection to the same file, held by pointer so that it can be destroyed below
    // while the dataset is still alive.
    auto connection = std::make_unique<Connection>();
    connection->open(db.file);
    Dataset q(connection.get());
    q.setWritableTable("P");
    q.setSql("select * from P");
    q.open();
    q.edit();
    q.fieldByName("NAME").setAsString("dropped");
    DataSource source;
    source.setDataSet(&q);
    // Attached after the edit began, so the log starts with what closing the connection causes.
    NoticeLog log(source);

    connection->close();
    QVERIFY(!q.active());
    // The pending edit is cancelled while the dataset is still active; only then does it become
    // inactive.
    QCOMPARE(log.entries, (QStringList{"state:1", "Cancelled", "state:0"}));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.open());

    connection->open(db.file);
    q.open();
    // The row reads "alpha" again because "dropped" was never posted.
    QCOMPARE(q.fieldByName("NAME").asString(), "alpha");
    // Destroying the connection closes the dataset and clears its pointer, so a later open raises
    // an error and does not reach freed memory.
    connection.reset();
    QVERIFY(!q.active());
    QCOMPARE(q.connection(), nullptr);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.open());
}

void TestDatasetFields::integersBeyond32Bits_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("integer");
    QTest::addColumn<qint64>("large");
    QTest::newRow("an id") << QVariant(42) << 42 << qint64(42);
    // The lowest value an int can hold, so both readings still return it.
    QTest::newRow("the smallest 32-bit")
        << QVariant(qint64(-2147483648LL)) << int(-2147483648LL) << qint64(-2147483648LL);
    // Wrapped, 4294967301 would read as 5, another row's id.
    QTest::newRow("beyond 32 bits") << QVariant(qint64(4294967301LL)) << 0 << qint64(4294967301LL);
    // 2^31 is one more than the largest int, 2147483647, so the int reading gives 0 while the
    // 64-bit one keeps the value.
    QTest::newRow("just beyond") << QVariant(qint64(2147483648LL)) << 0 << qint64(2147483648LL);
    // Text that is not wholly a number gives 0, not the leading 4.
    QTest::newRow("no number") << QVariant("4x2") << 0 << qint64(0);
}

void TestDatasetFields::integersBeyond32Bits()
{
    QFETCH(QVariant, stored);
    QFETCH(int, integer);
    QFETCH(qint64, large);
    SampleDb db;
    db.exec("update P set QTY = ? where NAME = 'alpha'", {stored});
    Dataset q(&db.connection);
    q.setSql("select QTY from P where NAME = 'alpha'");
    q.open();
    QCOMPARE(q.fieldByName("QTY").asInteger(), integer);
    QCOMPARE(q.fieldByName("QTY").asLargeInt(), large);
}

void TestDatasetFields::keyTextOfReals_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 42.0 << "42";
    // Reads as plain 0, so both zeros give the same key text.
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("fraction") << 1.5 << "1.5";
    // -2^63 is the lowest 64-bit integer and still fits, so all its digits are shown. The upper
    // bound differs: 2^63 itself is already one too large.
    QTest::newRow("lowest 64-bit") << -9223372036854775808.0 << "-9223372036854775808";
    // Beyond 64 bits, or no number at all: the real as it is, never some integer.
    QTest::newRow("2^63") << 9223372036854775808.0 << "9223372036854776000";
    QTest::newRow("below -2^63") << -1e19 << "-1e+19";
    QTest::newRow("huge") << 1e300 << "1e+300";
    // Converting an infinity or NaN to an integer is undefined in C++, so such values must be
    // sorted out before any cast.
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "inf";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "nan";
}

// A key held as a real reads as the integer it is, and only then.
void TestDatasetFields::keyTextOfReals()
{
    QFETCH(double, stored);
    QFETCH(QString, text);
    QCOMPARE(Field::keyText(QVariant(stored)), text);
}

HV_TEST_CLASS(TestDatasetFields);

#include "tst_datasetfields.moc"
