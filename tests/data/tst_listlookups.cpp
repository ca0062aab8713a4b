// The defect list read the engines' fast way (rows without their looked-up columns, each looked-up cell
// filled from what its look-up gives) holds exactly what the list's SQL as written gives, row by row and
// column by column.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/DefectListQuery.h"
#include "data/query/cls_QueryDef.h"

#include <QSqlQuery>
#include <QTest>

using TestSupport::EngineProject;

namespace {

// The content of one project, as SQL run in order on a new project. The order matters where a
// later row refers to an earlier one by the number it was given.
struct DataSet
{
    QStringList statements;
    bool onServer = true;        // false: values a server's typed columns cannot hold
    bool serverAsOnFile = false; // the server refuses the subqueries as written (several rows)
};

QString code(const char* type, const char* code, const char* description, const char* active = "Y")
{
    // A null pointer becomes SQL null, while "" becomes an empty string; the data sets rely on the
    // two being different. Single quotes are doubled.
    const auto literal = [](const char* text) {
        return text ? QStringLiteral("'%1'").arg(QString::fromUtf8(text).replace("'", "''"))
                    : QStringLiteral("null");
    };
    return QStringLiteral("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG) "
                          "values (%1, %2, %3, '%4')")
        .arg(literal(type), literal(code), literal(description), QLatin1String(active));
}

// A defect assigned to the admin; `values` sets further columns as SQL literals.
QString defect(const QString& summary, const QStringList& columns = {}, const QStringList& values = {})
{
    // Columns and values pair up by position, so both lists need the same length; empty lists
    // leave just the summary and the user. The summary goes in as it is and must not hold a single
    // quote.
    return QStringLiteral("insert into HV_DEFECT (DEFECT_SUMMARY_TXT, ASSIGNED_USER_ID%1) values ('%2', 1%3)")
        .arg(columns.isEmpty() ? QString() : ", " + columns.join(", "), summary,
             values.isEmpty() ? QString() : ", " + values.join(", "));
}

// Five code columns here and four id columns below: a row that sets kAllCodes + kAllIds needs nine
// values in this order.
const QStringList kAllCodes{"DEFECT_STATUS_CODE", "DEFECT_SEVERITY_CODE", "DEFECT_PRIORITY_CODE",
                            "DEFECT_RESOLUTION_CODE", "MODULE_CODE"};
const QStringList kAllIds{"BUILD_ID", "FIXED_BUILD_ID", "CREATE_USER_ID", "UPDATE_USER_ID"};

QMap<QString, DataSet> dataSets()
{
    QMap<QString, DataSet> sets;
    // No statement here inserts what "gone" refers to, while "half" mixes a known status with a
    // user that is not inserted. A subquery that finds no row gives null, so the fast way must
    // keep the defect and show nulls, not drop it.
    sets["dangling references"] = {
        {code("STAT", "NEW", "New"), "insert into HV_BUILD (BUILD_NUMBER_TXT) values ('2.0')",
         defect("gone", kAllCodes + kAllIds,
                {"'GONE'", "'NONE'", "'P9'", "'NOPE'", "'NOPE'", "999", "888", "77", "66"}),
         defect("half", {"DEFECT_STATUS_CODE", "BUILD_ID", "CREATE_USER_ID"}, {"'NEW'", "2", "55"})}};
    // References and codes differ in case, and so does one of the types ("stat"). What matches is
    // not written down here: the query as written decides, and the fast way has to agree.
    sets["codes stored in another case"] = {
        {code("STAT", "NEW", "New"), code("stat", "Open", "Open"), code("MODL", "core", "Core"),
         defect("lower", {"DEFECT_STATUS_CODE", "MODULE_CODE"}, {"'new'", "'CORE'"}),
         defect("mixed", {"DEFECT_STATUS_CODE", "MODULE_CODE"}, {"'OPEN'", "'Core'"}),
         defect("exact", {"DEFECT_STATUS_CODE", "MODULE_CODE"}, {"'NEW'", "'core'"})}};
    // Several descriptions compete for one code, among them a null and some that differ only in
    // case, so it shows which of them a look-up picks. The server reports an error for a subquery
    // with several rows, hence the second true: its expected rows come from a file.
    sets["several codes of one type and code"] = {
        {code("STAT", "NEW", "New"), code("STAT", "new", "brand new"), code("STAT", "NEW", nullptr),
         code("PRIO", "P1", "Urgent"), code("PRIO", "P1", "also urgent"), code("PRIO", "p1", "Also Urgent"),
         code("SEVR", "HI", "b"), code("SEVR", "HI", "B"), code("SEVR", "HI", "a"),
         defect("shared", {"DEFECT_STATUS_CODE", "DEFECT_PRIORITY_CODE", "DEFECT_SEVERITY_CODE"},
                {"'NEW'", "'P1'", "'hi'"}),
         defect("other case", {"DEFECT_STATUS_CODE", "DEFECT_PRIORITY_CODE"}, {"'new'", "'p1'"})},
        true,
        true};
    // A defect may still refer to a code that is no longer active. The status NEW has no code row
    // at all in this set.
    sets["inactive codes"] = {
        {code("SEVR", "LOW", "Low", "N"), code("MODL", "OLD", "Old module", "N"),
         defect("inactive", {"DEFECT_SEVERITY_CODE", "MODULE_CODE", "DEFECT_STATUS_CODE"},
                {"'LOW'", "'OLD'", "'NEW'"})}};
    // "nothing" sets all nine references to null explicitly, while "plain" leaves the columns out
    // and gets whatever the table puts there.
    sets["null keys"] = {
        {code("STAT", "NEW", "New"),
         defect("nothing", kAllCodes + kAllIds,
                {"null", "null", "null", "null", "null", "null", "null", "null", "null"}),
         defect("plain"),
         defect("queued without references", {"DEFECT_STATUS_CODE", "BUILD_ID", "MODULE_CODE"},
                {"'NEW'", "null", "null"})}};
    // An empty string is a key that can be found, unlike null, and an empty description is a
    // result that was found. Neither may turn into null on the fast way.
    sets["empty strings"] = {
        {code("MODL", "", "Nameless"), code("STAT", "OPEN", ""),
         "insert into HV_BUILD (BUILD_NUMBER_TXT) values ('')",
         "insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values ('anon', '')",
         defect("empty", {"MODULE_CODE", "DEFECT_STATUS_CODE", "BUILD_ID", "UPDATE_USER_ID"},
                {"''", "'OPEN'", "2", "2"}),
         defect("no status", {"DEFECT_STATUS_CODE"}, {"''"})}};
    // SQLite's own case folding covers ASCII only, so É and é stay different there, while a full
    // upper-casing turns ß into SS. Folding keys by other rules than the engine's would show up
    // here. The doubled quotes belong to the SQL text.
    sets["text beyond ASCII"] = {
        {code("MODL", "É1", "Élan 🐞"), code("MODL", "ß", "Eszett"), code("STAT", "NEW", "Nouveau ∑"),
         "insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values ('zoe', 'Zoë ''Ω'' 🐞')",
         defect("accent as stored", {"MODULE_CODE", "CREATE_USER_ID"}, {"'É1'", "2"}),
         defect("accent in other case", {"MODULE_CODE", "DEFECT_STATUS_CODE"}, {"'é1'", "'NEW'"}),
         defect("sharp s", {"MODULE_CODE"}, {"'SS'"}),
         defect("sharp s as stored", {"MODULE_CODE"}, {"'ß'"})}};
    // More distinct references in one column than a short search holds, and ids of many digits.
    DataSet many{
        {"insert into HV_BUILD (HV_BUILD_ID, BUILD_NUMBER_TXT) values (1234567, 'far')",
         "insert into HV_USER (HV_USER_ID, USER_LOGIN_NAME, USER_FULL_NAME) values (100000, 'hk', 'Hu')"}};
    for (int i = 1; i <= 24; ++i) {
        const QByteArray module = QByteArray("M") + QByteArray::number(i);
        if (i % 6 != 0) // every sixth module has no code
            many.statements << code("MODL", module.constData(), ("Module " + module).constData());
        // One to three defects per module, 48 in all. The references are scattered: i = 1 gives M8
        // for k = 0 and M13 for k = 1. As 7 and 24 share no factor, k = 0 alone reaches each of
        // the 24 modules once. Build 123456 is not inserted and is the beginning of 1234567, so an
        // id compared by only part of its digits would find the wrong build.
        for (int k = 0; k < (i % 3) + 1; ++k)
            many.statements << defect(QStringLiteral("m%1-%2").arg(i).arg(k),
                                      {"MODULE_CODE", "DEFECT_STATUS_CODE", "BUILD_ID", "CREATE_USER_ID"},
                                      {QStringLiteral("'M%1'").arg((i * 7 + k * 5) % 24 + 1), "'NEW'",
                                       k ? "1234567" : "123456", k % 2 ? "100000" : "1"});
    }
    many.statements << code("STAT", "NEW", "New");
    sets["many distinct references"] = many;
    // SQLite lets a column hold a value of another type than it was declared with, such as 2.5 or
    // 'x' in an id column. x'35' is a blob of the same byte as the text 5, but a blob never equals
    // a text, so it must not find the code "5". A server's typed columns refuse such values, hence
    // the false.
    sets["references of other storage classes"] = {
        {code("MODL", "5", "Five"), "insert into HV_BUILD (BUILD_NUMBER_TXT) values ('2.0')",
         defect("number as text", {"BUILD_ID", "MODULE_CODE"}, {"'2'", "5"}),
         defect("real", {"BUILD_ID", "CREATE_USER_ID"}, {"2.0", "1.0"}),
         defect("fraction and words", {"BUILD_ID", "FIXED_BUILD_ID"}, {"2.5", "'x'"}),
         defect("blob", {"MODULE_CODE", "DEFECT_STATUS_CODE"}, {"x'35'", "'OPEN'"})},
        false};
    // More rows than one block of the file's rows holds, and a row longer than any block.
    sets["rows over several blocks"] = {
        {code("STAT", "NEW", "New"),
         "insert into HV_DEFECT (DEFECT_SUMMARY_TXT, ASSIGNED_USER_ID, DEFECT_STATUS_CODE, BUILD_ID) "
         "select printf('%05d %.150d', n, n), 1, 'NEW', n % 7 from "
         "(with recursive c(n) as (select 1 union all select n + 1 from c where n < 4000) select n from c)",
         defect("longer than a block", {"DEFECT_DETAILS_TXT"}, {"hex(zeroblob(800000))"}),
         defect("after the long one", {"DEFECT_STATUS_CODE"}, {"'NEW'"})},
        false};
    // The last set has 4000 summaries of at least 156 characters each, then one defect with
    // details of 1,600,000 characters (two hex digits per byte), then a short one that must still
    // be read correctly after it. printf and zeroblob are SQLite functions, so that set stays off
    // the server.
    return sets;
}

// The list's query for the tab, as its definition renders it for the project's user.
TclsQueryDef listQuery(const EngineProject& p, int tab)
{
    // The project is opened just to learn the user's id and is closed again at the end of the
    // statement. Tab 1 is "In Queue", 0 is "All".
    return DefectListQuery::Query(tab == 1, p.open()->UserId());
}

QStringList cells(const RowStore& store)
{
    QStringList rows;
    for (const QByteArray& row : store.rows) {
        QStringList out;
        for (int i = 0; i < store.columns.size(); ++i) {
            const QVariant v = RowStore::cell(row, i);
            // The type name goes before the value, so a 5 read as a number and a 5 read as text
            // compare as different, and a null differs from an empty text.
            out << (RowStore::cellIsNull(row, i) ? QStringLiteral("null")
                                                 : QStringLiteral("%1:%2").arg(v.typeName(), v.toString()));
        }
        rows << out.join(" | ");
    }
    return rows;
}

} // namespace

// sharedTexts tells the tests which way a list was read: set after the fast way, not set when the
// engine fell back to the SQL as written. The last two tests change a table so that the engine has
// to fall back.
class TestListLookups : public QObject
{
    Q_OBJECT
private slots:
    void sameRowsAsWritten_data();
    void sameRowsAsWritten();
    void serverStatementHasNoSubquery();
    void fileOfAnotherIndexReadAsWritten();
    void serverTableOfAnotherShapeReadAsWritten();
};

void TestListLookups::sameRowsAsWritten_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("set");
    QTest::addColumn<int>("tab");
    // Ten sets with two tabs each give 20 rows on a file. The two sets that a server cannot hold
    // are left out for postgres, which leaves 16.
    const QMap<QString, DataSet> sets = dataSets();
    for (const QString& engine : EngineProject::engines())
        for (auto it = sets.cbegin(); it != sets.cend(); ++it)
            if (engine != "postgres" || it->onServer)
                for (int tab : {0, 1})
                    EngineProject::newRow(engine, it.key() + (tab ? ", In Queue" : ", All"))
                        << it.key() << tab;
}

void TestListLookups::sameRowsAsWritten()
{
    QFETCH(QString, engine);
    QFETCH(QString, set);
    QFETCH(int, tab);
    if (engine == "postgres")
        HV_REQUIRE_SERVER();
    TestSupport::Seams seams;
    // The test row carries only the name of the set, so the map is built again here.
    const DataSet data = dataSets().value(set);
    EngineProject p(engine);
    for (const QString& statement : data.statements)
        p.exec(statement);
    const TclsQueryDef query = listQuery(p, tab);

    Connection c;
    c.open(p.location());
    RowStore fast;
    c.engine().selectList(c, query.Plan(), query.Parameters, fast);
    // Without this check, an engine that fell back to the written SQL would be compared with
    // itself and pass.
    QVERIFY2(fast.sharedTexts, "the list was read as written, not the fast way");
    // The looked-up descriptions must not be in the rows' statement; they are filled in
    // afterwards.
    QVERIFY(!c.engine().listStatement(c, query.Plan()).contains("HV_CODE_DESC"));

    RowStore written;
    if (data.serverAsOnFile && p.server()) {
        // Several rows for one subquery are an error on the server; it shows the row a file shows.
        QVERIFY(!QSqlQuery(c.database()).exec(query.GetSQL()));
        // The same statements fill a SQLite project, where a subquery with several rows gives one
        // of them instead of an error. Its rows are what the server's fast way has to show.
        EngineProject file("sqlite");
        for (const QString& statement : data.statements)
            file.exec(statement);
        Connection f;
        f.open(file.location());
        f.engine().select(f, query.GetSQL(), query.Parameters, written);
    } else {
        c.engine().select(c, query.GetSQL(), query.Parameters, written);
    }
    // cells() goes by position and has no column names, so the columns are compared on their own.
    QCOMPARE(fast.columns, written.columns);
    QStringList got = cells(fast);
    QStringList expected = cells(written);
    if (data.serverAsOnFile && p.server()) {
        // Only the order of rows may differ between two engines.
        got.sort();
        expected.sort();
    }
    QCOMPARE(got, expected);
    // Two empty lists would be equal as well.
    QVERIFY(!got.isEmpty());

    // Left out of the rows' statement, the details come as nulls in their place, every other cell as read.
    const ListPlan lean = query.Plan({"DEFECT_DETAILS_TXT"});
    QVERIFY(!c.engine().listStatement(c, lean).contains("d.DEFECT_DETAILS_TXT"));
    RowStore withoutDetails;
    c.engine().selectList(c, lean, query.Parameters, withoutDetails);
    // The details column keeps its name and place although the statement does not read it, so
    // column numbers hold for both kinds of list.
    QCOMPARE(withoutDetails.columns, fast.columns);
    const int details = fast.columnIndex("DEFECT_DETAILS_TXT");
    QVERIFY(details >= 0);
    // This changes the rows of fast itself, so the comparison with the full rows has to come
    // before it.
    for (QByteArray& row : fast.rows)
        row = RowStore::withoutCell(row, details);
    QCOMPARE(cells(withoutDetails), cells(fast));
}

// The server reads the list's rows with one plain statement: no subquery runs per row.
void TestListLookups::serverStatementHasNoSubquery()
{
    HV_REQUIRE_SERVER();
    TestSupport::Seams seams;
    EngineProject p("postgres");
    for (const QString& statement : dataSets().value("codes stored in another case").statements)
        p.exec(statement);
    for (int tab : {0, 1}) {
        const TclsQueryDef query = listQuery(p, tab);
        Connection c;
        c.open(p.location());
        QString sql = c.engine().listStatement(c, query.Plan());
        // The statement is run as plain text with nothing bound, so the parameter is replaced by
        // the admin's id.
        sql.replace(":ASSIGNED_USER_ID", "1");
        QSqlQuery plan(c.database());
        // explain plans the statement without running it and returns the plan as one line of text
        // per row.
        QVERIFY2(plan.exec("explain " + sql), qPrintable(sql));
        QStringList lines;
        while (plan.next())
            lines << plan.value(0).toString();
        // PostgreSQL writes SubPlan for a subquery that it evaluates within the rows of another
        // node. The whole plan is the message on failure.
        QVERIFY2(!lines.join('\n').contains("SubPlan"), qPrintable(lines.join('\n')));
        // Besides the plan, the text is checked: a second select would be a subquery, even one
        // that the planner happened to fold away. Case is ignored.
        QVERIFY2(!sql.contains("select", Qt::CaseInsensitive) ||
                     sql.count("select", Qt::CaseInsensitive) == 1,
                 qPrintable(sql));
    }
}

// A file whose code look-ups would search another index picks its rows another way: the list is read
// as written there.
void TestListLookups::fileOfAnotherIndexReadAsWritten()
{
    // In this set several descriptions fit one code, so the row picked depends on the order in
    // which the look-up finds them. That makes it the set where a different index could change the
    // result.
    TestSupport::Seams seams;
    EngineProject p("sqlite");
    for (const QString& statement : dataSets().value("several codes of one type and code").statements)
        p.exec(statement);
    // Dropped before the list is read, on a project that is otherwise as usual, so the index is
    // the only reason for falling back.
    p.exec("drop index HV_CODE_TYPE_CODE_DESC");
    const TclsQueryDef query = listQuery(p, 0);
    Connection c;
    c.open(p.location());
    RowStore list;
    c.engine().selectList(c, query.Plan(), query.Parameters, list);
    QVERIFY(!list.sharedTexts);
    // When the fast way is out, the statement given for the list is the written SQL itself,
    // character for character.
    QCOMPARE(c.engine().listStatement(c, query.Plan()), query.GetSQL());
    RowStore written;
    c.engine().select(c, query.GetSQL(), query.Parameters, written);
    // Not sorted first: both reads run on the same file, so the order of the rows has to agree
    // too.
    QCOMPARE(cells(list), cells(written));
}

// A look-up table on the server without the key that the look-ups ask by: the list is read as written.
void TestListLookups::serverTableOfAnotherShapeReadAsWritten()
{
    HV_REQUIRE_SERVER();
    TestSupport::Seams seams;
    EngineProject p("postgres");
    for (const QString& statement : dataSets().value("dangling references").statements)
        p.exec(statement);
    // listQuery opens the project, so this is done while the table still has its key.
    const TclsQueryDef query = listQuery(p, 0);
    // hv_build_pkey is the name that PostgreSQL gives by default to the primary key of HV_BUILD.
    // Without the key two builds could share an id, and a look-up by id would no longer be sure to
    // find one row at most.
    p.changeTables({"alter table HV_BUILD drop constraint hv_build_pkey"});
    Connection c;
    c.open(p.location());
    RowStore list;
    c.engine().selectList(c, query.Plan(), query.Parameters, list);
    // The fallback must be chosen by looking at the table, as the data itself holds no double ids.
    QVERIFY(!list.sharedTexts);
    RowStore written;
    c.engine().select(c, query.GetSQL(), query.Parameters, written);
    QCOMPARE(list.columns, written.columns);
    QCOMPARE(cells(list), cells(written));
    // Guards the comparison above against passing on two empty lists.
    QVERIFY(!cells(list).isEmpty());
}

HV_TEST_CLASS(TestListLookups);

#include "tst_listlookups.moc"
