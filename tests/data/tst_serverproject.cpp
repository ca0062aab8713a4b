// A project moves between a file and a server unchanged, and the server's defect list shows what the
// file's shows.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "app/frm_HalvornMain.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/project/ProjectAdmin.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/cls_QueryDef.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using TestSupport::EngineProject;
using TestSupport::ServerDatabase;

namespace {

QByteArray pattern(int size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed + i / 4096) & 0xff);
    return b;
}

// Codes with duplicates (two rows for STAT/NEW, one of them in other letter case, one with no
// description), references to rows that do not exist, codes stored in other case, null codes,
// attachments of every size, and counters that are ahead of the highest key.
void fillSample(const EngineProject& p)
{
    const char* const codes[] = {
        "('STAT', 'NEW', 'New')",         "('STAT', 'new', 'brand new')", "('STAT', 'NEW', null)",
        "('STAT', 'OPEN', 'Open')",       "('STAT', 'FIXD', 'Fixed')",    "('SEVR', 'HIGH', 'High')",
        "('SEVR', 'LOW', 'Low')",         "('PRIO', 'P1', 'Urgent')",     "('PRIO', 'P1', 'also urgent')",
        "('MODL', 'CORE', 'Core')",       "('MODL', 'UI', 'Windows')",    "('RESL', 'DONE', 'Done')",
        "('MODL', 'NEW', 'not a status')"};
    for (const char* c : codes)
        p.exec(QString("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values %1").arg(c));
    p.exec("update HV_CODE set HV_CODE_ACTIVE_FLAG = 'N' where HV_CODE = 'LOW'");
    p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, LOCKED_FLAG) values ('bob', 'Bob "
           "O''Brien', 'Y')");
    p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values ('eve', null)");
    p.exec("insert into HV_BUILD (BUILD_NUMBER_TXT, BUILD_USER_ID, BUILD_DATETIME) values "
           "('2.0', 2, '2026-01-02 03:04:05')");
    p.exec("insert into HV_BUILD (BUILD_NUMBER_TXT) values ('gone')");
    p.exec("delete from HV_BUILD where BUILD_NUMBER_TXT = 'gone'");

    const QString defect =
        "insert into HV_DEFECT (CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT, "
        "DEFECT_DETAILS_TXT, DEFECT_STATUS_CODE, DEFECT_RESOLUTION_CODE, DEFECT_SEVERITY_CODE, "
        "DEFECT_PRIORITY_CODE, BUILD_ID, FIXED_BUILD_ID, MODULE_CODE, ASSIGNED_USER_ID, "
        "UPDATE_USER_ID, UPDATE_DATETIME) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    const QVariant none;
    const QList<QVariantList> defects{
        {1, "2026-03-04 10:00:00", "all set", "details", "NEW", none, "HIGH", "P1", 1, 0, "CORE", 1, 1,
         "2026-03-04 11:00:00"},
        {2, "2026-03-05 10:00:00", "lower-case codes", "", "open", "done", "high", "p1", 2, 2, "core", 2, 2,
         none},
        {99, none, "dangling everything", none, "GONE", "GONE", "NONE", "P9", 999, 888, "NOPE", 77, 66, none},
        {0, "2026-03-06 00:00:00", "nothing set", none, none, none, none, none, 0, none, none, 0, 0, none},
        {3, "2026-03-07 08:09:10", "fixed, user without name", "x", "FIXD", "DONE", "LOW", "P1", 2, 2, "UI",
         3, 3, "2026-03-08 08:09:10"},
        {1, "2026-03-09 00:00:00", QString::fromUtf8("Zoë's \"quoted\" ∑"), "a\r\nb", "OPEN", none, "HIGH",
         "P1", 1, 0, "NEW", 1, 1, none},
    };
    for (const QVariantList& values : defects)
        p.exec(defect, values);
    p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values ('removed')");
    p.exec("delete from HV_DEFECT where DEFECT_SUMMARY_TXT = 'removed'");

    p.exec(
        "insert into HV_COMMENT (HV_DEFECT_ID, CREATE_USER_ID, CREATE_DATETIME, COMMENT_SUMMARY_TXT, "
        "FULL_COMMENT_TXT, REFERRED_BUILD_ID, REFERRED_MODULE_CODE) values "
        "(1, 1, '2026-03-04 12:00:00', 'first', 'text', 1, 'CORE'), (1, 2, null, 'second', null, 0, null)");
    const QString attachment =
        "insert into HV_ATTACHMENT (HV_DEFECT_ID, CREATE_USER_ID, ATTACHMENT_SHORT_TXT, "
        "ATTACHMENT, ATTACHMENT_FILE_NAME, ATTACHMENT_STORED_FLAG) values (?, 1, ?, ?, ?, ?)";
    p.exec(attachment, {1, "none", none, "/tmp/linked.txt", "F"});
    p.exec(attachment, {1, "empty", QByteArray(""), "/tmp/empty.bin", "Y"});
    p.exec(attachment, {2, "small", pattern(1000, 1), "/tmp/small.bin", "Y"});
    p.exec(attachment, {2, "several pieces", pattern((5 << 19) + 7, 2), "/tmp/big.bin", "Y"});
    p.exec(
        "insert into HV_RELEASE_NOTE (HV_BUILD_ID, HV_DEFECT_ID, RELEASE_NOTE_SUMMARY, RELEASE_NOTE_TXT, "
        "CREATE_USER_ID, CREATE_DATETIME) values (2, 5, 'fixed it', 'long text', 1, '2026-03-10 00:00:00')");
    const QString history = "insert into HV_HISTORY (HV_DEFECT_ID, CHANGE_USER_ID, CHANGE_DATETIME, "
                            "CHANGE_KIND_TXT, FIELD_NAME_TXT, OLD_VALUE_TXT, NEW_VALUE_TXT, REFERRED_ID) "
                            "values (?, ?, ?, ?, ?, ?, ?, ?)";
    p.exec(history, {1, 1, "2026-03-04 10:00:00", "CREATED", none, none, none, 0});
    p.exec(history, {1, 2, "2026-03-04 11:00:00", "CHANGED", "DEFECT_DETAILS_TXT", "a\r\nb",
                     QString::fromUtf8("Zoë's ∑"), 0});
    p.exec(history, {1, 2, "2026-03-04 12:00:00", "COMMENT", none, none, "first", 1});
    p.exec("delete from HV_HISTORY where CHANGE_KIND_TXT = 'COMMENT'");
    const QString link = "insert into HV_LINK (FROM_DEFECT_ID, TO_DEFECT_ID, LINK_KIND_TXT, CREATE_USER_ID, "
                         "CREATE_DATETIME) values (?, ?, ?, ?, ?)";
    p.exec(link, {2, 1, "DUPLICATE", 1, "2026-03-10 00:00:00"});
    p.exec(link, {5, 6, "BLOCKS", 2, none});
    p.exec(link, {6, 1, "RELATED", 1, "2026-03-11 00:00:00"});
    p.exec("delete from HV_LINK where LINK_KIND_TXT = 'RELATED'");
}

QString keyOf(SqlEngine& engine, Connection& c, const QString& table, bool* integer)
{
    for (const auto& column : engine.tableColumns(c, table))
        if (column.primaryKey) {
            *integer = column.declaredType.contains("int", Qt::CaseInsensitive);
            return column.name;
        }
    return {};
}

// Every row of every table with every cell (blobs whole), and every key counter, as one text.
QStringList contents(const QString& location)
{
    Connection c;
    c.open(location);
    SqlEngine& engine = c.engine();
    QStringList out;
    for (const QString& table : ProjectAdmin::projectTables()) {
        bool integer = false;
        const QString key = keyOf(engine, c, table, &integer);
        RowStore rows;
        engine.select(c, QString("select * from %1%2").arg(table, integer ? " order by " + key : QString()),
                      {}, rows);
        out << QString("%1 counter %2 columns %3")
                   .arg(table)
                   .arg(engine.keyCounter(c, table))
                   .arg(rows.columns.join(',').toUpper());
        for (const QByteArray& row : rows.rows) {
            QStringList cells;
            for (int i = 0; i < rows.columns.size(); ++i) {
                const QVariant v = RowStore::cell(row, i);
                if (v.isNull())
                    cells << "<null>";
                else if (v.typeId() == QMetaType::QByteArray)
                    cells << "bytes:" + QString::fromLatin1(v.toByteArray().toHex().left(64)) + ":" +
                                 QString::number(v.toByteArray().size()) + ":" +
                                 QString::number(qHash(v.toByteArray()));
                else if (v.typeId() == QMetaType::LongLong)
                    cells << "int:" + v.toString();
                else
                    cells << "text:" + v.toString();
            }
            out << table + ": " + cells.join(" | ");
        }
    }
    return out;
}

// The rows of the main window's defect list in one of its tabs, each cell as the grid gets it.
QStringList defectList(std::unique_ptr<TdmHalvorn> dm, int tab, QString* sql, TclsQueryDef* query = nullptr)
{
    const std::unique_ptr<TfrmHalvornMain> w = TestSupport::mainWindowOnTab(std::move(dm), tab);
    Dataset* list = w->dataModule()->qryHVDefectList();
    *sql = list->sql();
    if (query)
        *query = *list->query();
    QStringList rows;
    for (int r = 0; r < list->recordCount(); ++r) {
        QStringList cells;
        for (int f = 0; f < list->fieldCount(); ++f) {
            const QVariant v = list->valueAt(r, *list->field(f));
            cells << list->field(f)->fieldName() + "=" + (v.isNull() ? QString("<null>") : v.toString());
        }
        rows << cells.join(" | ");
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

RowStore selectAll(const QString& location, const QString& sql, const QVariantMap& parameters = {})
{
    Connection c;
    c.open(location);
    RowStore rows;
    c.engine().select(c, sql, parameters, rows);
    return rows;
}

RowStore selectList(const QString& location, const TclsQueryDef& query)
{
    Connection c;
    c.open(location);
    RowStore rows;
    c.engine().selectList(c, query.Plan(), query.Parameters, rows);
    return rows;
}

QStringList rowsText(const RowStore& rows)
{
    QStringList out;
    for (const QByteArray& row : rows.rows) {
        QStringList cells;
        for (int i = 0; i < rows.columns.size(); ++i)
            cells << (RowStore::cellIsNull(row, i) ? "<null>" : RowStore::cell(row, i).toString());
        out << cells.join(" | ");
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class TestServerProject : public QObject
{
    Q_OBJECT
private slots:
    void copyFileServerFile();
    void copyKeepsEveryValueAcrossBatches();
    void copyRefusesNonEmptyTarget();
    void sourceWithoutHistoryCopies();
    void createRefusesNonEmptyLocation();
    void defectListAgreesWithFile_data();
    void defectListAgreesWithFile();
    void listAgreesWithSubqueries();
};

void TestServerProject::copyFileServerFile()
{
    HV_REQUIRE_SERVER();
    EngineProject file("sqlite");
    fillSample(file);
    ServerDatabase server;
    QList<ProjectAdmin::CopyProgress> reported;
    ProjectAdmin::copyProject(
        file.location(), server.url(), [&](const ProjectAdmin::CopyProgress& p) { reported << p; }, {},
        ProjectAdmin::ServerSecurity::Plain);
    QTemporaryDir dir;
    const QString back = dir.filePath("back.mdb");
    ProjectAdmin::copyProject(server.url(), back);

    const QStringList original = contents(file.location());
    QCOMPARE(contents(server.url()), original);
    QCOMPARE(contents(back), original);
    QVERIFY(original.filter("bytes:").size() == 3);
    QVERIFY(original.contains(QStringLiteral("HV_DEFECT counter 7 columns HV_DEFECT_ID,CREATE_USER_ID,"
                                             "CREATE_DATETIME,DEFECT_SUMMARY_TXT,DEFECT_DETAILS_TXT,"
                                             "DEFECT_STATUS_CODE,DEFECT_RESOLUTION_CODE,DEFECT_SEVERITY_CODE,"
                                             "DEFECT_PRIORITY_CODE,BUILD_ID,FIXED_BUILD_ID,MODULE_CODE,"
                                             "ASSIGNED_USER_ID,UPDATE_USER_ID,UPDATE_DATETIME")));

    // Every table was reported, ending with all of its rows; attachments with their bytes.
    for (const QString& table : ProjectAdmin::projectTables()) {
        auto last = std::find_if(reported.rbegin(), reported.rend(),
                                 [&](const ProjectAdmin::CopyProgress& p) { return p.table == table; });
        QVERIFY2(last != reported.rend(), qPrintable(table));
        QCOMPARE(last->rows, last->totalRows);
    }
    auto attachments =
        std::find_if(reported.rbegin(), reported.rend(),
                     [](const ProjectAdmin::CopyProgress& p) { return p.table == "HV_ATTACHMENT"; });
    QCOMPARE(attachments->bytes, qint64(1000 + (5 << 19) + 7));

    // The counters go on where the file's stood.
    for (const QString& location : {server.url(), back}) {
        Connection c;
        c.open(location);
        Dataset q(&c);
        q.setWritableTable("HV_DEFECT");
        q.setSql("select * from HV_DEFECT");
        q.open();
        q.append();
        q.post();
        QCOMPARE(q.fieldByName("HV_DEFECT_ID").asInteger(), 8);
    }
}

// The rows move in batches through the server's bulk path and back: texts that its text form must
// escape, keys with gaps, and attachments in more than one batch arrive as they were.
void TestServerProject::copyKeepsEveryValueAcrossBatches()
{
    HV_REQUIRE_SERVER();
    EngineProject file("sqlite");
    const QStringList texts{"back\\slash",
                            "tab\there",
                            "line\nbreak\r\n",
                            "\\N",
                            "\\.",
                            "",
                            " ",
                            "\\x41",
                            QString::fromUtf8("emoji 😀 and ∑ and עברית"),
                            "'; drop table HV_USER; --",
                            "\x01\x1f\x7f control"};
    for (const QString& t : texts)
        file.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT, DEFECT_DETAILS_TXT) values (?, ?)", {t, t + t});
    file.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 12000) "
              "insert into HV_DEFECT (DEFECT_SUMMARY_TXT, CREATE_DATETIME, BUILD_ID) "
              "select 'defect ' || i, '2026-03-04 10:00:00', i % 7 from n");
    file.exec("delete from HV_DEFECT where HV_DEFECT_ID % 997 = 0");
    file.exec("insert into HV_HISTORY (HV_DEFECT_ID, CHANGE_USER_ID, CHANGE_DATETIME, CHANGE_KIND_TXT, "
              "OLD_VALUE_TXT, NEW_VALUE_TXT) select HV_DEFECT_ID, 1, CREATE_DATETIME, 'CHANGED', "
              "DEFECT_DETAILS_TXT, DEFECT_SUMMARY_TXT from HV_DEFECT");
    // Most attachments are links (no bytes); a stored one in the first batch, one at its end, and some
    // beyond it, an empty one among them.
    file.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 6000) "
              "insert into HV_ATTACHMENT (HV_DEFECT_ID, ATTACHMENT_FILE_NAME, ATTACHMENT_STORED_FLAG) "
              "select i, '/tmp/link' || i, 'F' from n");
    for (const int id : {3, 5000, 5001, 5999}) {
        const QByteArray bytes = id == 5001 ? QByteArray("") : pattern(70000 + id, id);
        file.exec("update HV_ATTACHMENT set ATTACHMENT = ?, ATTACHMENT_STORED_FLAG = 'Y' "
                  "where HV_ATTACHMENT_ID = ?",
                  {bytes, id});
    }

    ServerDatabase server;
    ProjectAdmin::copyProject(file.location(), server.url(), {}, {}, ProjectAdmin::ServerSecurity::Plain);
    QTemporaryDir dir;
    const QString back = dir.filePath("back.mdb");
    ProjectAdmin::copyProject(server.url(), back);

    const QStringList original = contents(file.location());
    QCOMPARE(original.filter(QRegularExpression("^HV_ATTACHMENT: .*bytes:")).size(), 4);
    QCOMPARE(contents(server.url()), original);
    QCOMPARE(contents(back), original);
}

// A project made before the history copies; the copy has the table, empty.
void TestServerProject::sourceWithoutHistoryCopies()
{
    HV_REQUIRE_SERVER();
    EngineProject file("sqlite");
    file.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values ('older')");
    {
        Connection c;
        c.open(file.location());
        QVERIFY(QSqlQuery(c.database()).exec("drop table HV_HISTORY"));
    }
    ServerDatabase server;
    ProjectAdmin::copyProject(file.location(), server.url(), {}, {}, ProjectAdmin::ServerSecurity::Plain);
    QCOMPARE(TestSupport::scalarAt(server.url(), "select DEFECT_SUMMARY_TXT from HV_DEFECT").toString(),
             QString("older"));
    QCOMPARE(TestSupport::scalarAt(server.url(), "select count(*) from HV_HISTORY").toInt(), 0);
}

void TestServerProject::copyRefusesNonEmptyTarget()
{
    HV_REQUIRE_SERVER();
    EngineProject file("sqlite");
    EngineProject team("postgres");
    team.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values ('theirs')");
    const QStringList before = contents(team.location());

    QString error;
    try {
        ProjectAdmin::copyProject(file.location(), team.location());
    } catch (const DatabaseError& e) {
        error = e.text();
    }
    QVERIFY2(error.contains("is not empty"), qPrintable(error));
    QCOMPARE(contents(team.location()), before);

    // A file target that exists is refused too, and left as it was.
    QTemporaryDir dir;
    const QString target = dir.filePath("target.mdb");
    QFile f(target);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not empty");
    f.close();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, ProjectAdmin::copyProject(team.location(), target));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("not empty"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A copy that fails midway leaves the target empty: here the source lacks a table.
    ServerDatabase empty;
    file.exec("drop table HV_RELEASE_NOTE");
    QVERIFY_THROWS_EXCEPTION(DatabaseError, ProjectAdmin::copyProject(file.location(), empty.url(), {}, {},
                                                                      ProjectAdmin::ServerSecurity::Plain));
    QVERIFY(ProjectAdmin::isEmptyLocation(empty.url()));
}

void TestServerProject::createRefusesNonEmptyLocation()
{
    HV_REQUIRE_SERVER();
    ServerDatabase server;
    ProjectAdmin::createProject(server.url(), "first", ProjectAdmin::ServerSecurity::Plain);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, ProjectAdmin::createProject(server.url(), "second"));
    Connection c;
    c.open(server.url());
    Dataset users(&c);
    users.setWritableTable("HV_USER");
    users.setSql("select * from HV_USER");
    users.open();
    QCOMPARE(users.recordCount(), 1);
    QVERIFY(!users.fieldByName("USER_PASSWORD").asString().contains("first"));

    ServerDatabase other;
    QVERIFY_THROWS_EXCEPTION(DatabaseError, ProjectAdmin::createProject(other.url(), "  "));
    QVERIFY(ProjectAdmin::isEmptyLocation(other.url()));
}

void TestServerProject::defectListAgreesWithFile_data()
{
    QTest::addColumn<int>("tab");
    QTest::newRow("All") << 0;
    QTest::newRow("In Queue") << 1;
}

void TestServerProject::defectListAgreesWithFile()
{
    HV_REQUIRE_SERVER();
    QFETCH(int, tab);
    TestSupport::Seams seams;
    EngineProject file("sqlite");
    fillSample(file);
    EngineProject team("postgres", file.location());
    QString fileSql;
    QString serverSql;
    TclsQueryDef query;
    const QStringList onFile = defectList(file.open(), tab, &fileSql, &query);
    const QStringList onServer = defectList(team.open(), tab, &serverSql);
    QCOMPARE(serverSql, fileSql);
    QCOMPARE(onServer.size(), tab == 0 ? 6 : 2);
    QCOMPARE(onServer, onFile);
    // Where codes share a type and code, both show the one that the file's look-up finds first: the
    // lowest description, without regard to case, none before any.
    const QStringList allSet = onFile.filter("DEFECT_SUMMARY_TXT=all set");
    QCOMPARE(allSet.size(), 1);
    QVERIFY2(allSet[0].contains("STATUS_DESC=<null>") && allSet[0].contains("PRIORITY_DESC=also urgent"),
             qPrintable(allSet[0]));

    // The statement itself: the same columns in the same order, the same rows.
    const RowStore fileRows = selectList(file.location(), query);
    const RowStore serverRows = selectList(team.location(), query);
    QCOMPARE(serverRows.columns, fileRows.columns);
    QCOMPARE(rowsText(serverRows), rowsText(fileRows));
    // The view shows the same.
    QCOMPARE(rowsText(selectAll(team.location(), "select * from HV_DEFECT_VIEW")),
             rowsText(selectAll(file.location(), "select * from HV_DEFECT_VIEW")));
}

void TestServerProject::listAgreesWithSubqueries()
{
    HV_REQUIRE_SERVER();
    TestSupport::Seams seams;
    EngineProject team("postgres");
    fillSample(team);
    QString sql;
    TclsQueryDef query;
    defectList(team.open(), 0, &sql, &query);

    // The server itself refuses the subqueries while a type and code have several rows.
    Connection c;
    c.open(team.location());
    QSqlQuery raw(c.database());
    QVERIFY(!raw.exec(sql));
    QVERIFY2(raw.lastError().databaseText().contains("more than one row"),
             qPrintable(raw.lastError().text()));

    // Without duplicates the subqueries run as they are written and give what the list gives.
    team.exec("delete from HV_CODE where HV_CODE_ID in (2, 3, 9)");
    QVERIFY(raw.exec(sql));
    QStringList columns;
    for (int i = 0; i < raw.record().count(); ++i)
        columns << raw.record().fieldName(i).toUpper();
    QStringList viaSubqueries;
    while (raw.next()) {
        QStringList cells;
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant v = raw.value(i);
            cells << (v.isNull()                           ? "<null>"
                      : v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString("yyyy-MM-dd HH:mm:ss")
                                                           : v.toString());
        }
        viaSubqueries << cells.join(" | ");
    }
    std::sort(viaSubqueries.begin(), viaSubqueries.end());
    const RowStore joined = selectList(team.location(), query);
    QCOMPARE(joined.columns, columns);
    QCOMPARE(rowsText(joined), viaSubqueries);
    QCOMPARE(viaSubqueries.size(), 6);
}

HV_TEST_CLASS(TestServerProject);

#include "tst_serverproject.moc"
