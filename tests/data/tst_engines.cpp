// The project database behaves the same on both engines: a project file and a PostgreSQL server.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/project/PasswordHash.h"
#include "data/project/dm_Halvorn.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::EngineProject;

namespace {

// Unlike TestSupport::errorOf, an error without a text still reads as an error, so that the checks
// for none catch it.
QString errorOf(const std::function<void()>& f)
{
    // Only a DatabaseError is turned into text; another exception passes through to the test. An
    // empty result therefore means that the call finished without a database error.
    try {
        f();
    } catch (const DatabaseError& e) {
        return e.text().isEmpty() ? QStringLiteral("(error)") : e.text();
    }
    return {};
}

} // namespace

// Covers the tables themselves: seed rows, key counters, column defaults, constraints, text
// comparison and the adding of missing tables. Each test slot is paired with a slot of the same
// name ending in _data, which Qt Test runs first and whose rows each give one run of the test. A
// run builds its own EngineProject, and the expected keys and counts assume that it starts with
// just the seed rows.
class TestEngineSchema : public QObject
{
    Q_OBJECT
private slots:
    void seedRowsAndCounters_data();
    void seedRowsAndCounters();
    void defaultsOfBareRows_data();
    void defaultsOfBareRows();
    void refusals_data();
    void refusals();
    void textComparesWithoutCase_data();
    void textComparesWithoutCase();
    void addedTables_data();
    void addedTables();
    void manyNamedValues_data();
    void manyNamedValues();
};

// One row for each engine and no further columns: the test needs nothing but the engine's name.
void TestEngineSchema::addedTables_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// A project made before a table was added gets it on open, all missing tables in one transaction, and
// a table that exists is left alone.
void TestEngineSchema::addedTables()
{
    FETCH_ENGINE();
    EngineProject p(engine);
    Connection c;
    c.open(p.location());
    SqlEngine& e = c.engine();
    // A "-- table NAME" line heads the statements that belong to that table, so one section can
    // hold an index as well as its table. The names in these lines are what addMissingTables
    // returns.
    const QString additions =
        QStringLiteral("-- table HV_TEST_ONE\nCREATE TABLE HV_TEST_ONE (A integer);\nCREATE INDEX "
                       "HV_TEST_ONE_A ON HV_TEST_ONE "
                       "(A);\n-- table HV_TEST_TWO\nCREATE TABLE HV_TEST_TWO (B integer);\n");
    // The second section tries to create HV_USER, which the project already has. The script thus
    // fails after HV_TEST_THREE was created, which is the state the rollback check needs.
    const QString broken = QStringLiteral("-- table HV_TEST_THREE\nCREATE TABLE HV_TEST_THREE (C integer);\n"
                                          "-- table HV_TEST_FOUR\nCREATE TABLE HV_USER (D integer);\n");

    // The failing script runs first, on the same connection as the good one, so the calls below
    // also show that the connection is usable after the rollback.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, e.addMissingTables(c, broken));
    // A table that does not exist reports no columns, so an empty list here means that
    // HV_TEST_THREE was rolled back with the failed section.
    QVERIFY2(e.tableColumns(c, "HV_TEST_THREE").isEmpty(), "a failed addition left half of its tables");

    // The result lists the tables just created, in script order. The second call returns an empty
    // list, as both exist by then, and the row with 7 written in between proves that HV_TEST_TWO
    // was not made anew.
    QCOMPARE(e.addMissingTables(c, additions), (QStringList{"HV_TEST_ONE", "HV_TEST_TWO"}));
    p.exec("insert into HV_TEST_TWO (B) values (7)");
    QCOMPARE(e.addMissingTables(c, additions), QStringList());
    QCOMPARE(p.scalar("select B from HV_TEST_TWO").toInt(), 7);
    // Another copy changes a table's shape: a file's connection sees the column it added (a server's
    // reads its catalog once a connection).
    QCOMPARE(e.tableColumns(c, "HV_TEST_TWO").size(), 1);
    p.exec("alter table HV_TEST_TWO add column E integer");
    if (engine == QLatin1String("sqlite"))
        QCOMPARE(e.tableColumns(c, "HV_TEST_TWO").size(), 2);
    // With just HV_TEST_ONE gone, the next connection has to add that one alone. The row count of
    // HV_TEST_TWO at the end stays 1, so its section was skipped although it stands in the same
    // script.
    QVERIFY(QSqlQuery(c.database()).exec("drop table HV_TEST_ONE"));
    Connection later;
    later.open(p.location());
    QCOMPARE(later.engine().addMissingTables(later, additions), QStringList{"HV_TEST_ONE"});
    QCOMPARE(p.scalar("select count(*) from HV_TEST_TWO").toInt(), 1);
}

void TestEngineSchema::seedRowsAndCounters_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// Reads the seed rows of a new project through datasets and plain queries, then adds a row to four
// tables to see which key each counter gives out.
void TestEngineSchema::seedRowsAndCounters()
{
    FETCH_ENGINE();
    EngineProject p(engine);
    Connection c;
    c.open(p.location());
    Dataset types(&c);
    types.setWritableTable("HV_CODE_TYPE");
    types.setSql("select * from HV_CODE_TYPE");
    types.open();
    // Type and description are joined into one text per row, so a single comparison covers the
    // number of rows, their order and both columns.
    QStringList seen;
    for (; !types.eof(); types.next())
        seen << types.fieldByName("HV_CODE_TYPE").asString() + "=" +
                    types.fieldByName("HV_CODE_TYPE_DESC").asString();
    QCOMPARE(seen, QStringList(
                       {"MODL=Module", "STAT=Status", "RESL=Resolution", "SEVR=Severity", "PRIO=Priority"}));

    // The concatenation checks four columns at once. The last two flags run together: N for
    // LOCKED_FLAG and Y for ACTIVE_FLAG give "NY". A null in one of the columns would make the
    // whole text null and fail the check.
    QCOMPARE(p.scalar("select USER_LOGIN_NAME || '/' || USER_FULL_NAME || '/' || LOCKED_FLAG || ACTIVE_FLAG "
                      "from HV_USER where HV_USER_ID = 1")
                 .toString(),
             "admin/Administrator/NY");
    // The column holds a hash, so the password can't be compared as text; verify takes the stored
    // value and the plain password. The query needs no condition while the seed user is the one
    // row.
    QVERIFY(PasswordHash::verify(p.scalar("select USER_PASSWORD from HV_USER").toString(), "secret"));
    Dataset build(&c);
    build.setWritableTable("HV_BUILD");
    build.setSql("select * from HV_BUILD");
    build.open();
    QCOMPARE(build.recordCount(), 1);
    QCOMPARE(build.fieldByName("BUILD_NUMBER_TXT").asString(), "1.2.0");
    QCOMPARE(build.fieldByName("BUILD_USER_ID").asInteger(), 0);
    QCOMPARE(build.fieldByName("BUILD_DATETIME").asDateTime(),
             QDateTime(QDate(2008, 2, 13), QTime(18, 7, 52)));
    for (const char* table : {"HV_CODE", "HV_DEFECT", "HV_COMMENT", "HV_ATTACHMENT", "HV_RELEASE_NOTE"})
        QCOMPARE(p.scalar(QString("select count(*) from %1").arg(table)).toInt(), 0);

    // The counters continue after the seed rows.
    const QStringList tables{"HV_USER", "HV_BUILD", "HV_DEFECT", "HV_CODE"};
    // HV_USER and HV_BUILD each hold one seed row with key 1, so their next key is 2. HV_DEFECT
    // and HV_CODE are empty and begin at 1. A counter not moved past the seed rows would give 1
    // again and clash with the existing key.
    const QList<int> expected{2, 2, 1, 1};
    for (int i = 0; i < tables.size(); ++i) {
        Dataset q(&c);
        q.setWritableTable(tables[i]);
        q.setSql("select * from " + tables[i]);
        q.open();
        // No field is set between append and post, so the row consists of defaults. Field 0 is the
        // first column of the table, its key, which the dataset has read back after the post.
        q.append();
        q.post();
        QCOMPARE(q.field(0)->asInteger(), expected[i]);
    }
}

// Each row names a table and what its columns hold when an insert sets none of them. The user
// references default to 0 and not to null, while dates, codes and texts without a default stay
// null.
void TestEngineSchema::defaultsOfBareRows_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("expected"); // column=value pairs; "-" for null
    for (const QString& e : EngineProject::engines()) {
        EngineProject::newRow(e, "code") << "HV_CODE"
                                         << "HV_CODE_TYPE=-;HV_CODE=-;HV_CODE_ACTIVE_FLAG=Y";
        EngineProject::newRow(e, "user") << "HV_USER"
                                         << "USER_LOGIN_NAME=-;LOCKED_FLAG=N;ACTIVE_FLAG=Y";
        EngineProject::newRow(e, "defect") << "HV_DEFECT"
                                           << "CREATE_USER_ID=0;CREATE_DATETIME=-;BUILD_ID=0;FIXED_BUILD_ID="
                                              "0;ASSIGNED_USER_ID=0;UPDATE_USER_ID=0";
        EngineProject::newRow(e, "attachment") << "HV_ATTACHMENT"
                                               << "HV_DEFECT_ID=0;ATTACHMENT=-;ATTACHMENT_STORED_FLAG=Y";
        EngineProject::newRow(e, "release note") << "HV_RELEASE_NOTE"
                                                 << "HV_BUILD_ID=0;HV_DEFECT_ID=0;CREATE_USER_ID=0";
    }
}

// Posts an untouched row and compares the values that the dataset shows afterwards. This covers
// both the default in the table and its reading back into the current row.
void TestEngineSchema::defaultsOfBareRows()
{
    FETCH_ENGINE();
    QFETCH(QString, table);
    QFETCH(QString, expected);
    EngineProject p(engine);
    Connection c;
    c.open(p.location());
    Dataset q(&c);
    q.setWritableTable(table);
    q.setSql("select * from " + table);
    q.open();
    q.append();
    q.post();
    // "LOCKED_FLAG=N;ACTIVE_FLAG=Y" splits into two pairs, and each pair at its first equals sign
    // into column and value.
    for (const QString& pair : expected.split(';')) {
        const QString column = pair.section('=', 0, 0);
        const QString value = pair.section('=', 1);
        const Field& f = q.fieldByName(column);
        // The dash is checked with isNull. Other values are compared as text, so a numeric default
        // of 0 is expected as "0".
        if (value == "-")
            QVERIFY2(f.isNull(), qPrintable(column));
        else
            QCOMPARE(f.asString(), value);
    }
}

// Each row is one statement and whether the engine must refuse it. The accepted ones matter as
// much as the refused: they fix which rules the tables leave out, so that neither engine is
// stricter than the other.
void TestEngineSchema::refusals_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("refused");
    // The letter lies outside ASCII and takes two bytes in UTF-8. Its 50 copies make 100 bytes and
    // are still accepted below, while 51 are refused, so the limit of 50 counts characters and not
    // bytes.
    const QString over50 = QString(51, QChar(0x00eb));
    for (const QString& e : EngineProject::engines()) {
        // Key 1 belongs to the seed user.
        EngineProject::newRow(e, "second row with a key")
            << "insert into HV_USER (HV_USER_ID) values (1)" << true;
        // The seed row is 'STAT'. The key of this table compares without case, so 'stat' counts as
        // a duplicate.
        EngineProject::newRow(e, "code type in another case")
            << "insert into HV_CODE_TYPE (HV_CODE_TYPE) values ('stat')" << true;
        EngineProject::newRow(e, "null code type")
            << "insert into HV_CODE_TYPE (HV_CODE_TYPE_DESC) values ('x')" << true;
        EngineProject::newRow(e, "null flag") << "insert into HV_USER (LOCKED_FLAG) values (null)" << true;
        // An empty text is not null, so a not-null rule alone would let it through; the flags of
        // HV_USER and HV_ATTACHMENT need a check of their own.
        EngineProject::newRow(e, "empty locked flag")
            << "insert into HV_USER (LOCKED_FLAG) values ('')" << true;
        EngineProject::newRow(e, "empty active flag")
            << "insert into HV_USER (ACTIVE_FLAG) values ('')" << true;
        EngineProject::newRow(e, "empty stored flag")
            << "insert into HV_ATTACHMENT (ATTACHMENT_STORED_FLAG) values ('')" << true;
        EngineProject::newRow(e, "two-letter flag")
            << "insert into HV_USER (LOCKED_FLAG) values ('YN')" << true;
        // Unlike the flags of HV_USER, this one accepts an empty text.
        EngineProject::newRow(e, "empty code active flag")
            << "insert into HV_CODE (HV_CODE_ACTIVE_FLAG) values ('')" << false;
        EngineProject::newRow(e, "code of five characters")
            << "insert into HV_CODE (HV_CODE) values ('ABCDE')" << true;
        EngineProject::newRow(e, "login name of 51 characters")
            << QString("insert into HV_USER (USER_LOGIN_NAME) values ('%1')").arg(over50) << true;
        EngineProject::newRow(e, "login name of 50 characters")
            << QString("insert into HV_USER (USER_LOGIN_NAME) values ('%1')").arg(over50.left(50)) << false;
        // Login names are not unique in the table: 'ADMIN' is accepted beside the seed user
        // 'admin', although the two compare as equal.
        EngineProject::newRow(e, "duplicate login name and code")
            << "insert into HV_USER (USER_LOGIN_NAME) values ('ADMIN')" << false;
        // No build 999 exists. References are not enforced by the tables, so code that reads them
        // has to cope with a missing target.
        EngineProject::newRow(e, "dangling reference")
            << "insert into HV_DEFECT (BUILD_ID) values (999)" << false;
    }
}

// Runs the statement and expects an error exactly when the row says so. After a refusal the number
// of users must be what it was before.
void TestEngineSchema::refusals()
{
    FETCH_ENGINE();
    QFETCH(QString, sql);
    QFETCH(bool, refused);
    EngineProject p(engine);
    const int before = p.scalar("select count(*) from HV_USER").toInt();
    const QString error = errorOf([&] { p.exec(sql); });
    QCOMPARE(!error.isEmpty(), refused);
    if (refused)
        QCOMPARE(p.scalar("select count(*) from HV_USER").toInt(), before);
}

void TestEngineSchema::textComparesWithoutCase_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// Stores values in one letter case and looks for them in another. The login name is tried both as
// a literal and as a bound value, since an engine may type the two differently and so pick another
// comparison.
void TestEngineSchema::textComparesWithoutCase()
{
    FETCH_ENGINE();
    EngineProject p(engine);
    // Code and flag are stored in lower case and the type in upper case; the query below asks for
    // each in the opposite case.
    p.exec("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG) values "
           "('STAT', 'new', 'New', 'y')");
    QCOMPARE(p.scalar("select count(*) from HV_USER where USER_LOGIN_NAME = 'ADMIN'").toInt(), 1);
    QCOMPARE(p.scalar("select count(*) from HV_USER where USER_LOGIN_NAME = ?", {"Admin"}).toInt(), 1);
    QCOMPARE(p.scalar("select count(*) from HV_CODE where HV_CODE_TYPE = 'stat' and HV_CODE = 'NEW' "
                      "and HV_CODE_ACTIVE_FLAG = 'Y'")
                 .toInt(),
             1);
    // The password column compares exactly.
    p.exec("update HV_USER set USER_PASSWORD = 'Typed'");
    // The update above has no condition, but the seed user is the one row, so the exact spelling
    // finds 1 and the other finds 0.
    QCOMPARE(p.scalar("select count(*) from HV_USER where USER_PASSWORD = 'typed'").toInt(), 0);
    QCOMPARE(p.scalar("select count(*) from HV_USER where USER_PASSWORD = 'Typed'").toInt(), 1);
}

// The dataset layer on the project's tables: states, refusals that keep the row pending, conflicts
// between two copies, look-ups, detail queries, dates and blobs.
class TestEngineDatasets : public QObject
{
    Q_OBJECT
private slots:
    void editingStates_data();
    void editingStates();
    void refusedPostStaysPending_data();
    void refusedPostStaysPending();
    void conflicts_data();
    void conflicts();
    void lookupsAndDetails_data();
    void lookupsAndDetails();
    void detailThatCannotFollow_data();
    void detailThatCannotFollow();
    void valuesRoundTrip_data();
    void valuesRoundTrip();
    void blobs_data();
    void blobs();
};

void TestEngineDatasets::editingStates_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// Walks one dataset through Browse, Insert and Edit and compares what it shows with what the table
// holds after each change.
void TestEngineDatasets::editingStates()
{
    FETCH_ENGINE();
    EngineProject p(engine);
    Connection c;
    c.open(p.location());
    Dataset q(&c);
    q.setWritableTable("HV_BUILD");
    q.setSql("select * from HV_BUILD");
    q.open();
    QCOMPARE(q.state(), Dataset::Browse);
    q.append();
    QCOMPARE(q.state(), Dataset::Insert);
    q.fieldByName("BUILD_NUMBER_TXT").setAsString("2.0");
    // Cancelling an append drops the new row from the dataset, and nothing has reached the table:
    // both counts are still 1.
    q.cancel();
    QCOMPARE(q.state(), Dataset::Browse);
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(p.scalar("select count(*) from HV_BUILD").toInt(), 1);

    q.append();
    q.fieldByName("BUILD_NUMBER_TXT").setAsString("2.0");
    q.post();
    // The key is 2 and not 3: the cancelled append above used up no key.
    QCOMPARE(q.fieldByName("HV_BUILD_ID").asInteger(), 2);
    QCOMPARE(q.fieldByName("BUILD_USER_ID").asInteger(), 0); // the default, read back
    // Record numbers start at 1, so the posted row is the second and current one.
    QCOMPARE(q.recNo(), 2);
    q.first();
    q.edit();
    QCOMPARE(q.state(), Dataset::Edit);
    q.fieldByName("BUILD_NUMBER_TXT").setAsString("1.2.1");
    q.next(); // a move posts the pending row
    QCOMPARE(q.state(), Dataset::Browse);
    QCOMPARE(p.scalar("select BUILD_NUMBER_TXT from HV_BUILD where HV_BUILD_ID = 1").toString(), "1.2.1");
    // The move left the cursor on the second row, so this deletes the added build and leaves the
    // seed build with its new number.
    q.deleteRecord();
    QCOMPARE(q.recordCount(), 1);
    QCOMPARE(p.scalar("select count(*) from HV_BUILD").toInt(), 1);

    // A query of something else than one table reads but does not write.
    Dataset list(&c);
    // No writable table is named here, so append has no target and throws.
    list.setSql("select HV_BUILD_ID, BUILD_NUMBER_TXT from HV_BUILD");
    list.open();
    QCOMPARE(list.recordCount(), 1);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, list.append());
}

// Each row gives a field, a value that the table refuses and one that it accepts. An invalid
// QVariant stands for null, which is not the same as the empty text in the second case.
void TestEngineDatasets::refusedPostStaysPending_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("bad");
    QTest::addColumn<QVariant>("good");
    for (const QString& e : EngineProject::engines()) {
        EngineProject::newRow(e, "null flag") << "LOCKED_FLAG" << QVariant() << QVariant("N");
        EngineProject::newRow(e, "empty flag") << "ACTIVE_FLAG" << QVariant("") << QVariant("Y");
        EngineProject::newRow(e, "over-long text")
            << "USER_FULL_NAME" << QVariant(QString(51, 'x')) << QVariant(QString(50, 'x'));
    }
}

// Posts a bad value, checks that the dataset keeps its state and the typed values, then corrects
// just the bad field and posts again. This is what lets a user mend an entry without typing the
// rest once more.
void TestEngineDatasets::refusedPostStaysPending()
{
    FETCH_ENGINE();
    QFETCH(QString, field);
    QFETCH(QVariant, bad);
    QFETCH(QVariant, good);
    EngineProject p(engine);
    Connection c;
    c.open(p.location());
    Dataset q(&c);
    q.setWritableTable("HV_USER");
    q.setSql("select * from HV_USER");
    q.open();

    // The order matters: the first pass inserts a row and leaves the cursor on it, and the second
    // pass edits that same row.
    for (const bool inserting : {true, false}) {
        if (inserting)
            q.append();
        else
            q.edit();
        q.fieldByName("USER_LOGIN_NAME").setAsString("kept");
        q.fieldByName(field).setValue(bad);
        QVERIFY(!errorOf([&] { q.post(); }).isEmpty());
        QCOMPARE(q.state(), inserting ? Dataset::Insert : Dataset::Edit);
        QCOMPARE(q.fieldByName("USER_LOGIN_NAME").asString(), "kept");
        // After a refused insert no row named "kept" is stored. In the second pass the count is 1
        // before the post already, because the first pass stored that name.
        QCOMPARE(p.scalar("select count(*) from HV_USER where USER_LOGIN_NAME = 'kept'").toInt(),
                 inserting ? 0 : 1);
        // The connection goes on working after the refusal.
        q.fieldByName(field).setValue(good);
        // The login name is not set again. The stored row carries "kept" just because the refused
        // post left the pending values in place.
        q.post();
        QCOMPARE(q.state(), Dataset::Browse);
        QCOMPARE(p.scalar("select count(*) from HV_USER where USER_LOGIN_NAME = 'kept'").toInt(), 1);
    }
}

// Each row gives the column edited here, the new value, the statement that another copy runs
// meanwhile, and whether the post must then fail.
void TestEngineDatasets::conflicts_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("mine");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("conflict");
    for (const QString& e : EngineProject::engines()) {
        EngineProject::newRow(e, "same column changed")
            << "HV_CODE_DESC"
            << "mine"
            << "update HV_CODE set HV_CODE_DESC = 'theirs'" << true;
        // The stored text goes from 'New' to 'NEW'. Ordinary comparison on this column ignores
        // case, so a check of the old value that relied on it would miss the change and overwrite
        // it.
        EngineProject::newRow(e, "changed in letter case only")
            << "HV_CODE_DESC"
            << "mine"
            << "update HV_CODE set HV_CODE_DESC = 'NEW'" << true;
        EngineProject::newRow(e, "row deleted") << "HV_CODE_DESC"
                                                << "mine"
                                                << "delete from HV_CODE" << true;
        // The test inserts its row without a type, so the old value is null. In SQL "= null" is
        // never true, so the check of the old value has to treat null apart.
        EngineProject::newRow(e, "null column set") << "HV_CODE_TYPE"
                                                    << "STAT"
                                                    << "update HV_CODE set HV_CODE_TYPE = 'PRIO'" << true;
        // A change to a column that was not edited here is no conflict: both changes are kept.
        EngineProject::newRow(e, "other column changed")
            << "HV_CODE_DESC"
            << "mine"
            << "update HV_CODE set HV_CODE_ACTIVE_FLAG = 'N'" << false;
        // The seed build has 0 here; the other copy makes it 3 before the edit to 5 is posted.
        EngineProject::newRow(e, "number changed") << "BUILD_USER_ID"
                                                   << "5"
                                                   << "update HV_BUILD set BUILD_USER_ID = 3" << true;
        EngineProject::newRow(e, "date changed")
            << "BUILD_DATETIME"
            << "2030-01-01 00:00:00"
            << "update HV_BUILD set BUILD_DATETIME = '2020-05-06 07:08:09'" << true;
        // The date itself is untouched, so its old value must match the stored one. A date that
        // came back in a slightly different form would show up here as a false conflict.
        EngineProject::newRow(e, "date unchanged") << "BUILD_DATETIME"
                                                   << "2030-01-01 00:00:00"
                                                   << "update HV_BUILD set BUILD_NUMBER_TXT = 'x'" << false;
    }
}

// Starts an edit, lets another copy write, then posts. Without a conflict the new value is stored.
// With one, the post fails, the edit stays open, and cancel followed by a new edit must succeed.
void TestEngineDatasets::conflicts()
{
    FETCH_ENGINE();
    QFETCH(QString, column);
    QFETCH(QString, mine);
    QFETCH(QString, other);
    QFETCH(bool, conflict);
    EngineProject p(engine);
    // HV_CODE has no seed rows, so one is added; HV_BUILD brings its seed row. Either table holds
    // exactly one row, which the counts below rely on.
    p.exec("insert into HV_CODE (HV_CODE, HV_CODE_DESC) values ('NEW', 'New')");
    // The column's prefix picks the table: BUILD_USER_ID leads to HV_BUILD, HV_CODE_DESC to
    // HV_CODE.
    const QString table = column.startsWith("BUILD") ? "HV_BUILD" : "HV_CODE";

    Connection c;
    c.open(p.location());
    Dataset q(&c);
    q.setWritableTable(table);
    q.setSql("select * from " + table);
    q.open();
    // The edit has to begin before the other statement runs, so that the dataset holds the old
    // value when the row changes beneath it.
    q.edit();
    q.fieldByName(column).setAsString(mine);
    p.exec(other);
    const QString error = errorOf([&] { q.post(); });
    if (!conflict) {
        QCOMPARE(error, QString());
        QCOMPARE(p.scalar(QString("select count(*) from %1 where %2 = ?").arg(table, column), {mine}).toInt(),
                 1);
        return;
    }
    // A changed row and a deleted row give the same message: in both cases the update finds no row
    // with the old values.
    QCOMPARE(error, QString::fromLatin1(kRowNotLocatedForUpdate));
    QCOMPARE(q.state(), Dataset::Edit);
    // The field's value is brought to its storage form before the comparison, so a date too
    // compares with the text in the test row, such as 2030-01-01 00:00:00.
    QCOMPARE(Field::toStorage(q.fieldByName(column).kind(), q.fieldByName(column).value()).toString(), mine);
    QCOMPARE(p.scalar(QString("select count(*) from %1 where %2 = ?").arg(table, column), {mine}).toInt(), 0);

    // Cancel shows the row as stored now (none when it is gone), and a new edit of it saves.
    const int rows = q.recordCount();
    q.cancel();
    Dataset now(&c);
    now.setWritableTable(table);
    now.setSql("select * from " + table);
    now.open();
    QCOMPARE(q.recordCount(), now.recordCount());
    // Fewer rows than before means that the row was deleted elsewhere, so there is nothing left to
    // edit.
    if (q.recordCount() < rows)
        return;
    // The key column is named after its table, such as HV_CODE_ID for HV_CODE. The fresh dataset
    // moves to the same row so that the two can be compared.
    QVERIFY(now.locate(table + "_ID", q.fieldByName(table + "_ID").value()));
    QCOMPARE(q.fieldByName(column).asString(), now.fieldByName(column).asString());
    // After the cancel the dataset holds the other copy's value as the old one, so the update that
    // failed above now finds its row.
    q.edit();
    q.fieldByName(column).setAsString(mine);
    QCOMPARE(errorOf([&] { q.post(); }), QString());
    QCOMPARE(p.scalar(QString("select count(*) from %1 where %2 = ?").arg(table, column), {mine}).toInt(), 1);
}

void TestEngineDatasets::lookupsAndDetails_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// Follows user look-ups and the comments of a defect as the cursor moves in the defects. The rows
// are written before the data module opens the project.
void TestEngineDatasets::lookupsAndDetails()
{
    FETCH_ENGINE();
    EngineProject p(engine);
    // The creator is the seed user 1. User 99 does not exist, which gives the look-up a reference
    // without a target.
    p.exec(
        "insert into HV_DEFECT (DEFECT_SUMMARY_TXT, CREATE_USER_ID, UPDATE_USER_ID) values ('one', 1, 99)");
    p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT, CREATE_USER_ID) values ('two', 0)");
    p.exec("insert into HV_COMMENT (HV_DEFECT_ID, COMMENT_SUMMARY_TXT) values (1, 'a'), (1, 'b'), (2, 'c')");
    TestSupport::Seams seams;
    auto dm = p.open();
    QVERIFY(dm);
    // The defect is opened before its comments, whose query depends on the current defect.
    Dataset* d = dm->OpenDefect(1);
    Dataset* comments = dm->RefreshComments();
    QCOMPARE(d->fieldByName("CREATE_USER").asString(), "Administrator");
    QCOMPARE(d->fieldByName("UPDATE_USER").asString(), ""); // no user 99
    QCOMPARE(comments->recordCount(), 2);
    // The move alone re-opens the comments for the second defect: their count goes from 2 to 1
    // without another call to RefreshComments.
    d->next();
    QCOMPARE(d->fieldByName("DEFECT_SUMMARY_TXT").asString(), "two");
    // The second defect has CREATE_USER_ID 0. No user has that key, so the look-up shows an empty
    // text.
    QCOMPARE(d->fieldByName("CREATE_USER").asString(), "");
    QCOMPARE(comments->recordCount(), 1);
    QCOMPARE(comments->fieldByName("COMMENT_SUMMARY_TXT").asString(), "c");

    // A new comment takes its defect from the master and shows at once.
    comments->append();
    comments->fieldByName("HV_DEFECT_ID").setAsInteger(d->fieldByName("HV_DEFECT_ID").asInteger());
    comments->fieldByName("COMMENT_SUMMARY_TXT").setAsString("d");
    comments->post();
    // The three inserted comments took keys 1 to 3, counted across all defects, so the new one
    // gets 4.
    QCOMPARE(comments->fieldByName("HV_COMMENT_ID").asInteger(), 4);
    QCOMPARE(p.scalar("select count(*) from HV_COMMENT where HV_DEFECT_ID = 2").toInt(), 2);
}

void TestEngineDatasets::detailThatCannotFollow_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// A detail whose re-opening fails as its master moves tells it through the error box; the failure does
// not travel back through the master's notice.
void TestEngineDatasets::detailThatCannotFollow()
{
    FETCH_ENGINE();
    EngineProject p(engine);
    p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values ('one')");
    p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values ('two')");
    TestSupport::Seams seams;
    auto dm = p.open();
    QVERIFY(dm);
    Dataset* d = dm->OpenDefect(1);
    Dataset* comments = dm->RefreshComments();
    QVERIFY(comments->active());
    // The table goes away while the comments are open, so their next re-opening must fail. On the
    // server the drop carries "cascade", which also removes objects that depend on the table.
    p.changeTables({QString("drop table HV_COMMENT%1").arg(p.server() ? " cascade" : "")});

    // The move must succeed even though the detail fails: no error comes out of next, and the
    // master stands on the second defect.
    QCOMPARE(errorOf([&] { d->next(); }), QString());
    QCOMPARE(d->fieldByName("DEFECT_SUMMARY_TXT").asString(), "two");
    // The detail is left closed, so it can't go on showing comments of the former defect.
    QVERIFY(!comments->active());
    const auto shown = MessageDlgSeam::shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].type, mtError);
    // The name is searched without regard to case, as PostgreSQL folds unquoted names to lower
    // case in its messages.
    QVERIFY2(shown[0].text.contains("HV_COMMENT", Qt::CaseInsensitive), qPrintable(shown[0].text));
}

// The texts hold characters with a meaning in SQL or in string formatting. They come back
// unchanged only if they are handled as values and never as part of a statement.
void TestEngineDatasets::valuesRoundTrip_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("text");
    for (const QString& e : EngineProject::engines()) {
        EngineProject::newRow(e, "quotes and a statement") << "O'Brien's \"x\"'); drop table HV_USER; --";
        // Holds the marks of several placeholder styles, among them the :NAME form that datasets
        // use and the %1 of QString::arg. A second pass of replacement over a filled-in text would
        // alter it.
        EngineProject::newRow(e, "placeholders") << "? :HV_USER_ID %1 $1 ::text";
        // The trailing spaces and the CR LF pair are part of the value and must not be trimmed or
        // converted.
        EngineProject::newRow(e, "backslashes and breaks") << "C:\\work\\new\r\n\ttab  ";
        // The last character takes four bytes in UTF-8 and two units in a QString, so it shows
        // whether text is cut or counted by units.
        EngineProject::newRow(e, "non-ASCII") << QString::fromUtf8("Zoë ∑ 日本 \xF0\x9F\x90\x9B");
    }
}

void TestEngineDatasets::valuesRoundTrip()
{
    FETCH_ENGINE();
    QFETCH(QString, text);
    EngineProject p(engine);
    Connection c;
    c.open(p.location());
    // The moment has whole seconds, so the comparisons do not depend on fractions being stored.
    const QDateTime moment(QDate(2024, 12, 31), QTime(23, 59, 58));
    {
        // The block ends the life of this dataset before the check, which thus reads the stored
        // row and not values still held in memory.
        Dataset q(&c);
        q.setWritableTable("HV_DEFECT");
        q.setSql("select * from HV_DEFECT");
        q.open();
        q.append();
        q.fieldByName("DEFECT_DETAILS_TXT").setAsString(text);
        q.fieldByName("CREATE_DATETIME").setAsDateTime(moment);
        q.post();
        QCOMPARE(q.fieldByName("DEFECT_DETAILS_TXT").asString(), text);
        QCOMPARE(q.fieldByName("CREATE_DATETIME").asDateTime(), moment);
        // The text reached the details column through an insert; now it goes into the summary
        // through an update, so both ways of writing are covered.
        q.edit();
        q.fieldByName("DEFECT_SUMMARY_TXT").setAsString(text);
        q.post();
    }
    Dataset check(&c);
    check.setWritableTable("HV_DEFECT");
    // Text and moment are bound as parameters too. The row is found just when both equal what was
    // stored.
    check.setSql("select * from HV_DEFECT where DEFECT_DETAILS_TXT = :T and CREATE_DATETIME = :AT");
    check.setParameter("T", text);
    check.setParameter("AT", moment);
    check.open();
    QCOMPARE(check.recordCount(), 1);
    QCOMPARE(check.fieldByName("DEFECT_SUMMARY_TXT").asString(), text);
    QCOMPARE(check.fieldByName("CREATE_DATETIME").asDateTime(), moment);
    // The engine itself compares the two columns, so the inserted and the updated text must be the
    // same in the table as well.
    QCOMPARE(p.scalar("select count(*) from HV_DEFECT where DEFECT_SUMMARY_TXT = DEFECT_DETAILS_TXT").toInt(),
             1);
}

void TestEngineDatasets::blobs_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("size"); // -1: none
    for (const QString& e : EngineProject::engines()) {
        EngineProject::newRow(e, "none") << -1;
        EngineProject::newRow(e, "empty") << 0;
        EngineProject::newRow(e, "small") << 1000;
        // Five times 524,288 plus 3 gives 2,621,443 bytes. The 3 extra bytes leave a short last
        // piece if the content travels in even-sized blocks.
        EngineProject::newRow(e, "several pieces") << (5 << 19) + 3;
    }
}

// Loads a file into a new row, reads it back through a second dataset both as a file and as bytes,
// then replaces it with its first half.
void TestEngineDatasets::blobs()
{
    FETCH_ENGINE();
    QFETCH(int, size);
    EngineProject p(engine);
    QByteArray content;
    // For the size -1 the loop does not run and the content stays empty. The term i / 1000 shifts
    // the pattern, which would otherwise repeat after 256 bytes, so pieces in the wrong order are
    // likely to show: byte 1000 is 89 and not 88.
    for (int i = 0; i < size; ++i)
        content.append(char((i * 7 + i / 1000) & 0xff));
    QTemporaryDir dir;
    const QString in = dir.filePath("in.bin");
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();

    Connection c;
    c.open(p.location());
    Dataset q(&c);
    q.setWritableTable("HV_ATTACHMENT");
    q.setSql("select * from HV_ATTACHMENT");
    q.open();
    q.append();
    q.fieldByName("ATTACHMENT_SHORT_TXT").setAsString("file");
    // With -1 the field is never touched and stays null. A size of 0 does load a file, of no
    // bytes, and must give an empty value that is not null.
    if (size >= 0) {
        // The source is shared because this block ends before the post; passing the shared pointer
        // lets the field keep the file open beyond it.
        auto source = std::make_shared<QFile>(in);
        QVERIFY(source->open(QIODevice::ReadOnly));
        q.fieldByName("ATTACHMENT").loadFromFile(source, size);
    }
    q.post();
    QCOMPARE(q.fieldByName("ATTACHMENT").isNull(), size < 0);
    // Both the null and the empty value report a size of 0, so isNull above is what tells them
    // apart.
    QCOMPARE(q.fieldByName("ATTACHMENT").blobSize(), qint64(std::max(size, 0)));

    Dataset again(&c);
    again.setWritableTable("HV_ATTACHMENT");
    again.setSql("select * from HV_ATTACHMENT");
    again.open();
    QFile out(dir.filePath("out.bin"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    // For a null value nothing is written, and the file reads back as empty, which equals the
    // empty content.
    again.fieldByName("ATTACHMENT").saveToFile(out);
    out.close();
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), content);
    QCOMPARE(again.fieldByName("ATTACHMENT").asBytes(), content);
    // Asks the table itself, so an empty file stored as null would be noticed here.
    QCOMPARE(p.scalar("select count(*) from HV_ATTACHMENT where ATTACHMENT is null").toInt(),
             size < 0 ? 1 : 0);

    // Replacing the content of a stored row streams it again.
    if (size > 0) {
        again.edit();
        auto source = std::make_shared<QFile>(in);
        QVERIFY(source->open(QIODevice::ReadOnly));
        // The file still holds the whole content, but just the given number of bytes is to be
        // loaded: 500 of 1000, or 1,310,721 of 2,621,443. The stored value must end there and keep
        // nothing of the longer one before it.
        again.fieldByName("ATTACHMENT").loadFromFile(source, size / 2);
        again.post();
        QCOMPARE(again.fieldByName("ATTACHMENT").asBytes(), content.left(size / 2));
    }
}

// The login loop of the data module on both engines.
class TestEngineLogin : public QObject
{
    Q_OBJECT
private slots:
    void loginLoop_data();
    void loginLoop();
};

// Each try is "name|password" or "cancel". The messages are listed in the order they appear, and
// userId 0 means that nobody was logged in.
void TestEngineLogin::loginLoop_data()
{
    const QString lf = "Login Failed.  Please try again.";
    const QString locked = "This account is locked and cannot be used.  Please see the administrator.";
    const QString inactive = "This account is inactive and cannot be used.  Please see the administrator.";
    const QString max = "Maximum Login Attempts exceeded.  Closing application.";
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("flags"); // LOCKED_FLAG and ACTIVE_FLAG of the user bob (password "pw")
    QTest::addColumn<QStringList>("tries");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("userId");
    for (const QString& e : EngineProject::engines()) {
        EngineProject::newRow(e, "right first") << "NY" << QStringList{"admin|secret"} << QStringList() << 1;
        EngineProject::newRow(e, "login name in another case")
            << "NY" << QStringList{"ADMIN|secret"} << QStringList() << 1;
        // The login name ignores case but the password does not, so "Secret" fails for "secret".
        EngineProject::newRow(e, "password in another case")
            << "NY" << QStringList{"admin|Secret", "cancel"} << QStringList{lf} << 0;
        // Three failures each show the ordinary message; the fourth shows the final one in its
        // place and ends the loop. The last name holds a piece of SQL and must be looked up as a
        // plain name that no user has.
        EngineProject::newRow(e, "four wrong")
            << "NY" << QStringList{"admin|x", "bob|y", "nobody|pw", "' or '1'='1|x"}
            << QStringList{lf, lf, lf, max} << 0;
        // A refused account does not end the loop: the next try may log in as someone else.
        EngineProject::newRow(e, "locked, then another user")
            << "YY" << QStringList{"bob|pw", "admin|secret"} << QStringList{locked} << 1;
        // One try gives both messages, since the two flags are checked independently; the cancel
        // adds none.
        EngineProject::newRow(e, "locked and inactive")
            << "YN" << QStringList{"bob|pw", "cancel"} << QStringList{locked, inactive} << 0;
        // The login compares the flags exactly, unlike the queries on the tables. A lower-case y
        // does not count as locked, nor does it count as active, so just the second message
        // appears.
        EngineProject::newRow(e, "lower-case y")
            << "yy" << QStringList{"Bob|pw", "cancel"} << QStringList{inactive} << 0;
        // bob is inserted after the seed user and so has key 2.
        EngineProject::newRow(e, "unlocked user") << "NY" << QStringList{"BOB|pw"} << QStringList() << 2;
    }
}

// Queues the answers of the login dialog, connects, and compares the outcome, the messages shown
// and the number of dialogs.
void TestEngineLogin::loginLoop()
{
    FETCH_ENGINE();
    QFETCH(QString, flags);
    QFETCH(QStringList, tries);
    QFETCH(QStringList, messages);
    QFETCH(int, userId);
    TestSupport::Seams seams;
    EngineProject p(engine);
    // The password is stored as a hash, as the login expects. The flags split into their first
    // letter for LOCKED_FLAG and the rest for ACTIVE_FLAG.
    p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, USER_PASSWORD, LOCKED_FLAG, ACTIVE_FLAG) "
           "values ('bob', 'Bob', ?, ?, ?)",
           {PasswordHash::hash("pw"), flags.left(1), flags.mid(1)});
    // The answers are queued before Connect, which runs the whole loop in one call and leaves the
    // test no chance to answer in between.
    for (const QString& t : tries) {
        if (t == "cancel")
            LoginDialogSeam::queueCancel();
        else
            LoginDialogSeam::queueLogin(t.section('|', 0, 0), t.section('|', 1));
    }
    TdmHalvorn dm(nullptr, p.projectName());
    QCOMPARE(dm.Connect(TestSupport::dialogs()), userId != 0);
    // A login that fails or is cancelled must also leave the connection closed.
    QCOMPARE(dm.ADOCE()->connected(), userId != 0);
    QCOMPARE(dm.UserId(), userId);
    QCOMPARE(dm.DatabaseFileName(), p.location());
    QStringList shown;
    for (const auto& m : MessageDlgSeam::shown())
        shown << m.text;
    QCOMPARE(shown, messages);
    // As many dialogs as tries: the loop asks again after a refusal and stops after a success, a
    // cancel or the fourth failure.
    QCOMPARE(LoginDialogSeam::asked().size(), tries.size());
}

void TestEngineSchema::manyNamedValues_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// A statement of 40,000 named values (a query of that many statuses) binds each to its own name, the
// name's case aside, in linear time: binding that looked up every name among all values never answered.
void TestEngineSchema::manyNamedValues()
{
    FETCH_ENGINE();
    EngineProject p(engine);
    p.exec("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values ('STAT', 'A1', 'a')");
    p.exec("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values ('STAT', 'C3', 'c')");
    p.exec("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values ('STAT', 'D4', 'd')");
    constexpr int kValues = 40000;
    QStringList marks;
    // The marks are written with a small v, while the parameters below are set with a capital V.
    // The names also begin alike, such as :v1, :v12 and :v123, so a match on the beginning of a
    // name would bind the wrong value.
    for (int i = 0; i < kValues; ++i)
        marks << QStringLiteral(":v%1").arg(i);
    Connection c;
    c.open(p.location());
    Dataset ds(&c);
    ds.setSql(QStringLiteral("select HV_CODE from HV_CODE where HV_CODE in (%1) order by HV_CODE")
                  .arg(marks.join(QStringLiteral(", "))));
    // None of these values is a stored code, so the query would find no row but for the two set
    // below.
    for (int i = 0; i < kValues; ++i)
        ds.setParameter(QStringLiteral("V%1").arg(i), QStringLiteral("Z%1").arg(i));
    // Setting a name again replaces its value. One name lies near the start and one near the end
    // of the list, so a shift in the binding at either place would lose a row.
    ds.setParameter("V123", "A1");
    ds.setParameter("V39998", "C3");
    ds.open();
    QStringList found;
    for (ds.first(); !ds.eof(); ds.next())
        found << ds.fieldByName("HV_CODE").asString();
    // D4 is stored but not among the values, so it must be missing; the query's order makes the
    // result fixed.
    QCOMPARE(found, (QStringList{"A1", "C3"}));
}

HV_TEST_CLASS(TestEngineSchema);
HV_TEST_CLASS(TestEngineDatasets);
HV_TEST_CLASS(TestEngineLogin);

#include "tst_engines.moc"
