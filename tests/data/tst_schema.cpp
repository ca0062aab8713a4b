/*
 * Pins down the database that a new project starts with: its tables and view with their columns in
 * order, the rows already in it, the defaults, and the values it refuses. Each test gets a freshly
 * written file in its own temporary folder and an open connection to it, both dropped afterwards,
 * so a test may insert freely. The last two tests leave that file alone and write others, to see
 * what happens when writing fails or a file is in the way.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/project/dm_Halvorn.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Asks for the columns with a condition that is false for every row: the result is empty but still
// describes its fields, so this works for tables without rows and for the view.
QStringList columnsOf(Connection& c, const QString& table)
{
    Dataset q(&c);
    q.setSql("select * from " + table + " where 1 = 0");
    q.open();
    QStringList names;
    for (int i = 0; i < q.fieldCount(); ++i)
        names << q.field(i)->fieldName();
    return names;
}

// Gives the values of the first row in the order of the columns, and an empty list when there is
// none. Further rows are ignored, so a caller who needs a certain one must order the query.
QVariantList row(Connection& c, const QString& sql)
{
    Dataset q(&c);
    q.setSql(sql);
    q.open();
    QVariantList values;
    if (!q.isEmpty())
        for (int i = 0; i < q.fieldCount(); ++i)
            values << q.field(i)->value();
    return values;
}

} // namespace

// The slots init and cleanup are run by Qt Test around each test function and around each data row
// of it, which is what keeps the rows of defaultsOfBareRows and refusals apart.
class TestSchema : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void columnsInOrder_data();
    void columnsInOrder();
    void seedRows();
    void defaultsOfBareRows_data();
    void defaultsOfBareRows();
    void refusals_data();
    void refusals();
    void textComparesWithoutCase();
    void indexesServeLookups();
    void failedWriteLeavesNoFile();
    void replacesAnExistingFile();

private:
    // The folder holds the file that the connection has open, so the connection has to go first.
    // Members are destroyed in reverse order, and with the connection declared last this holds
    // even without cleanup.
    std::unique_ptr<QTemporaryDir> dir_;
    QString file_;
    std::unique_ptr<Connection> c_;
};

// Writes the project's database and then opens it by a plain connection, with no login and no
// role, so the tests meet the rules of the schema itself and not those of the users' rights.
void TestSchema::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    file_ = QDir(dir_->path()).filePath("Widget.mdb");
    QVERIFY(TdmHalvorn::WriteProjectDatabase(file_));
    c_ = std::make_unique<Connection>();
    c_->open(file_);
}

void TestSchema::cleanup()
{
    // Closing the connection before the folder is removed matters on Windows, where a file that is
    // still open can't be deleted.
    c_.reset();
    dir_.reset();
}

// The order is part of what is checked, because code that reads a row by position, as seedRows
// does below, depends on it.
void TestSchema::columnsInOrder_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::newRow("HV_CODE_TYPE") << "HV_CODE_TYPE" << QStringList{"HV_CODE_TYPE", "HV_CODE_TYPE_DESC"};
    QTest::newRow("HV_CODE") << "HV_CODE"
                             << QStringList{"HV_CODE_ID", "HV_CODE_TYPE", "HV_CODE", "HV_CODE_DESC",
                                            "HV_CODE_ACTIVE_FLAG"};
    QTest::newRow("HV_USER") << "HV_USER" << QStringList{"HV_USER_ID",    "USER_LOGIN_NAME", "USER_FULL_NAME",
                                                         "USER_PASSWORD", "LOCKED_FLAG",     "ACTIVE_FLAG"};
    QTest::newRow("HV_BUILD") << "HV_BUILD"
                              << QStringList{"HV_BUILD_ID", "BUILD_NUMBER_TXT", "BUILD_USER_ID",
                                             "BUILD_DATETIME"};
    QTest::newRow("HV_DEFECT") << "HV_DEFECT" << QStringList{"HV_DEFECT_ID",           "CREATE_USER_ID",
                                                             "CREATE_DATETIME",        "DEFECT_SUMMARY_TXT",
                                                             "DEFECT_DETAILS_TXT",     "DEFECT_STATUS_CODE",
                                                             "DEFECT_RESOLUTION_CODE", "DEFECT_SEVERITY_CODE",
                                                             "DEFECT_PRIORITY_CODE",   "BUILD_ID",
                                                             "FIXED_BUILD_ID",         "MODULE_CODE",
                                                             "ASSIGNED_USER_ID",       "UPDATE_USER_ID",
                                                             "UPDATE_DATETIME"};
    QTest::newRow("HV_COMMENT") << "HV_COMMENT"
                                << QStringList{"HV_COMMENT_ID",     "HV_DEFECT_ID",        "CREATE_USER_ID",
                                               "CREATE_DATETIME",   "COMMENT_SUMMARY_TXT", "FULL_COMMENT_TXT",
                                               "REFERRED_BUILD_ID", "REFERRED_MODULE_CODE"};
    QTest::newRow("HV_ATTACHMENT")
        << "HV_ATTACHMENT"
        << QStringList{"HV_ATTACHMENT_ID", "HV_DEFECT_ID",         "CREATE_USER_ID",
                       "CREATE_DATETIME",  "ATTACHMENT_SHORT_TXT", "ATTACHMENT_LONG_TXT",
                       "ATTACHMENT",       "ATTACHMENT_FILE_NAME", "ATTACHMENT_STORED_FLAG"};
    QTest::newRow("HV_RELEASE_NOTE") << "HV_RELEASE_NOTE"
                                     << QStringList{"HV_RELEASE_NOTE_ID", "HV_BUILD_ID",
                                                    "HV_DEFECT_ID",       "RELEASE_NOTE_SUMMARY",
                                                    "RELEASE_NOTE_TXT",   "CREATE_USER_ID",
                                                    "CREATE_DATETIME"};
    // The view repeats the fifteen columns of HV_DEFECT in their order and adds ten with readable
    // texts. The parentheses join the two lists into one value; without them the second list would
    // be streamed as a further column of the test data.
    QTest::newRow("HV_DEFECT_VIEW")
        << "HV_DEFECT_VIEW"
        << (QStringList{"HV_DEFECT_ID", "CREATE_USER_ID", "CREATE_DATETIME", "DEFECT_SUMMARY_TXT",
                        "DEFECT_DETAILS_TXT", "DEFECT_STATUS_CODE", "DEFECT_RESOLUTION_CODE",
                        "DEFECT_SEVERITY_CODE", "DEFECT_PRIORITY_CODE", "BUILD_ID", "FIXED_BUILD_ID",
                        "MODULE_CODE", "ASSIGNED_USER_ID", "UPDATE_USER_ID", "UPDATE_DATETIME"}
            << QStringList{"MODULE_NAME", "STATUS_DESC", "SEVERITY_DESC", "PRIORITY_DESC", "RESOLUTION_DESC",
                           "BUILD_DESC", "FIXED_BUILD_DESC", "CREATE_USER", "ASSIGNED_USER", "UPDATE_USER"});
}

void TestSchema::columnsInOrder()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QCOMPARE(columnsOf(*c_, table), columns);
}

// Checks the content of a new project: five code types, one user, one build, and no rows in the
// other tables named below.
void TestSchema::seedRows()
{
    Dataset types(c_.get());
    types.setWritableTable("HV_CODE_TYPE");
    types.setSql("select * from HV_CODE_TYPE");
    types.open();
    QStringList seen;
    while (!types.eof()) {
        seen << types.field(0)->asString() + "=" + types.field(1)->asString();
        types.next();
    }
    // The rows are expected in the order in which they are listed here, which is not alphabetical.
    QCOMPARE(seen, QStringList(
                       {"MODL=Module", "STAT=Status", "RESL=Resolution", "SEVR=Severity", "PRIO=Priority"}));

    const QVariantList admin = row(*c_, "select * from HV_USER");
    // Guards the access by index that follows. The password, at index 3, is the one value not
    // compared.
    QCOMPARE(admin.size(), 6);
    QCOMPARE(admin[0].toInt(), 1);
    QCOMPARE(admin[1].toString(), QString("admin"));
    QCOMPARE(admin[2].toString(), QString("Administrator"));
    QCOMPARE(admin[4].toString(), QString("N"));
    QCOMPARE(admin[5].toString(), QString("Y"));

    Dataset build(c_.get());
    build.setWritableTable("HV_BUILD");
    build.setSql("select * from HV_BUILD");
    build.open();
    QCOMPARE(build.recordCount(), 1);
    QCOMPARE(build.fieldByName("HV_BUILD_ID").asInteger(), 1);
    QCOMPARE(build.fieldByName("BUILD_NUMBER_TXT").asString(), QString("1.2.0"));
    // The first build belongs to user 0, although the only user has the id 1.
    QCOMPARE(build.fieldByName("BUILD_USER_ID").asInteger(), 0);
    QCOMPARE(build.fieldByName("BUILD_DATETIME").asDateTime(),
             QDateTime(QDate(2008, 2, 13), QTime(18, 7, 52)));

    for (const char* empty : {"HV_CODE", "HV_DEFECT", "HV_COMMENT", "HV_ATTACHMENT", "HV_RELEASE_NOTE"})
        QVERIFY2(row(*c_, QString("select * from ") + empty).isEmpty(), empty);
}

// Describes the row that an insert without any values makes. Ids of users, builds and defects
// start as 0 and not null, flags as N or Y, and texts, codes and dates as null.
void TestSchema::defaultsOfBareRows_data()
{
    QTest::addColumn<QString>("table");
    // Users and builds already have a row with key 1, so the new one gets 2; the other tables
    // start empty and give 1.
    QTest::addColumn<int>("expectedKey");
    QTest::addColumn<QVariantList>("expected"); // after the key
    const QVariant null;
    QTest::newRow("HV_USER") << "HV_USER" << 2 << QVariantList{null, null, null, "N", "Y"};
    QTest::newRow("HV_BUILD") << "HV_BUILD" << 2 << QVariantList{null, 0, null};
    QTest::newRow("HV_CODE") << "HV_CODE" << 1 << QVariantList{null, null, null, "Y"};
    QTest::newRow("HV_DEFECT") << "HV_DEFECT" << 1 << QVariantList{0,    null, null, null, null, null, null,
                                                                   null, 0,    0,    null, 0,    0,    null};
    QTest::newRow("HV_COMMENT") << "HV_COMMENT" << 1 << QVariantList{0, 0, null, null, null, 0, null};
    QTest::newRow("HV_ATTACHMENT") << "HV_ATTACHMENT" << 1
                                   << QVariantList{0, 0, null, null, null, null, null, "Y"};
    QTest::newRow("HV_RELEASE_NOTE") << "HV_RELEASE_NOTE" << 1 << QVariantList{0, 0, null, null, 0, null};
}

void TestSchema::defaultsOfBareRows()
{
    QFETCH(QString, table);
    QFETCH(int, expectedKey);
    QFETCH(QVariantList, expected);
    c_->execute("insert into " + table + " default values");
    // The key is the first column, and the greatest one belongs to the row just inserted, so the
    // seeded rows don't get in the way.
    const QVariantList values = row(*c_, "select * from " + table + " order by 1 desc limit 1");
    QCOMPARE(values.first().toInt(), expectedKey);
    // The expected list leaves out the key, so the row has one value more. The check comes before
    // the loop because the loop reads values[i + 1].
    QCOMPARE(values.size(), expected.size() + 1);
    for (int i = 0; i < expected.size(); ++i) {
        const QVariant& got = values[i + 1];
        // A null turned into text is the same as an empty string, so nulls are tested as such.
        // Other values are compared as text, which lets a 0 match whichever number type the
        // database returns.
        if (expected[i].isNull())
            QVERIFY2(got.isNull(), qPrintable(QString("column %1 is %2").arg(i + 1).arg(got.toString())));
        else
            QCOMPARE(got.toString(), expected[i].toString());
    }
}

// One statement for each rule, every one of which must be refused on a database that is otherwise
// new. The limits are tried one past the end: 5 letters for a code of 4, 256 for a summary of 255.
void TestSchema::refusals_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("null locked flag") << "insert into HV_USER (LOCKED_FLAG) values (null)";
    QTest::newRow("empty locked flag") << "insert into HV_USER (LOCKED_FLAG) values ('')";
    QTest::newRow("empty active flag") << "insert into HV_USER (ACTIVE_FLAG) values ('')";
    QTest::newRow("empty stored flag") << "insert into HV_ATTACHMENT (ATTACHMENT_STORED_FLAG) values ('')";
    QTest::newRow("null code flag") << "insert into HV_CODE (HV_CODE_ACTIVE_FLAG) values (null)";
    QTest::newRow("two-letter flag") << "insert into HV_CODE (HV_CODE_ACTIVE_FLAG) values ('YY')";
    // The built-in admin already has the key 1.
    QTest::newRow("duplicate key") << "insert into HV_USER (HV_USER_ID) values (1)";
    QTest::newRow("code of five") << "insert into HV_CODE (HV_CODE) values ('ABCDE')";
    QTest::newRow("summary of 256") << "insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values ('" +
                                           QString(256, 'x') + "')";
    // The letter takes two bytes in UTF-8, but this row alone can't show whether characters or
    // bytes are counted; the accepted text in refusals does that.
    QTest::newRow("login of 51") << "insert into HV_USER (USER_LOGIN_NAME) values ('" +
                                        QString(51, QChar(0x00e9)) + "')";
    QTest::newRow("code type of 5") << "insert into HV_CODE_TYPE (HV_CODE_TYPE) values ('ABCDE')";
}

void TestSchema::refusals()
{
    QFETCH(QString, sql);
    // After the error the same connection must still take the inserts below, so a refused
    // statement may not leave it unusable.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, c_->execute(sql));
    // Text at exactly its length and the empty code flag are accepted.
    c_->execute("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values (?)", {QString(255, QChar(0x05d0))});
    // This flag differs from the others: an empty text is accepted here, while the flags of users
    // and attachments refuse it and a null is refused for this one too.
    c_->execute("insert into HV_CODE (HV_CODE, HV_CODE_ACTIVE_FLAG) values ('ABCD', '')");
}

void TestSchema::textComparesWithoutCase()
{
    // The name is stored as "admin", so the row is found only if the column itself ignores case.
    // Were it not found, value(0) would be an invalid variant that reads as 0, and the comparison
    // would fail without reading past the end.
    const QVariantList admin = row(*c_, "select HV_USER_ID from HV_USER where USER_LOGIN_NAME = 'ADMIN'");
    QCOMPARE(admin.value(0).toInt(), 1);
}

// Asks SQLite how it would look up the description of each defect's module. The lookup runs once
// for every defect, so it should be answered from the index alone; "covering" in the plan means
// that the table itself is not read.
void TestSchema::indexesServeLookups()
{
    Dataset plan(c_.get());
    plan.setSql(
        "explain query plan select (select HV_CODE_DESC from HV_CODE where HV_CODE = d.MODULE_CODE and "
        "HV_CODE_TYPE = 'MODL') from HV_DEFECT d");
    plan.open();
    QString text;
    while (!plan.eof()) {
        text += plan.fieldByName("detail").asString() + "\n";
        plan.next();
    }
    // The whole plan is printed on failure, as the reason can't be seen from the missing name.
    QVERIFY2(text.contains("COVERING INDEX HV_CODE_TYPE_CODE_DESC"), qPrintable(text));
}

void TestSchema::failedWriteLeavesNoFile()
{
    // A directory in the place of the file makes the final rename fail after the whole file was built.
    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath("P.mdb");
    QVERIFY(QDir().mkdir(target));
    QVERIFY_THROWS_EXCEPTION(std::exception, TdmHalvorn::WriteProjectDatabase(target));
    // Hidden entries are listed as well, so a temporary file left beside the target would show.
    // Only the directory made above may remain.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"P.mdb"});
    QVERIFY(QFileInfo(target).isDir());
    // A missing folder one level deep is made; two levels are not.
    QVERIFY(TdmHalvorn::WriteProjectDatabase(QDir(dir.path()).filePath("one/P.mdb")));
    // A folder that can't be made is reported by a false result, unlike the blocked rename above,
    // which throws; callers have to deal with both.
    QVERIFY(!TdmHalvorn::WriteProjectDatabase(QDir(dir.path()).filePath("a/b/P.mdb")));
}

void TestSchema::replacesAnExistingFile()
{
    QTemporaryDir dir;
    // The old content is no database, so the call succeeds only if it replaces the file instead of
    // opening and changing it.
    const QString target = TestSupport::writeFile(QDir(dir.path()).filePath("P.mdb"), "not a database");
    QVERIFY(TdmHalvorn::WriteProjectDatabase(target));
    // Opens the target afresh and reads the built-in user, which proves that the new content is in
    // place under the old name.
    QCOMPARE(TestSupport::scalarAt(target, "select USER_LOGIN_NAME from HV_USER").toString(),
             QString("admin"));
}

HV_TEST_CLASS(TestSchema);
#include "tst_schema.moc"
