/*
 * Checks how a query definition turns its lists of columns, tables, joins and conditions into one
 * SQL string. A table of cases fills the lists and names the exact text expected, so spaces,
 * separators and line breaks count as much as the words. Two smaller tests cover a definition
 * changed between two calls and the static joining helper. Nothing here opens a database, so the
 * fragments can be bare placeholders such as "join j".
 */
#include "TestRegistry.h"

#include "data/query/cls_QueryDef.h"

#include <QTest>

// Qt Test pairs a slot with the one of the same name ending in _data, and runs buildSql once for
// each row that buildSql_data adds. Since the class with Q_OBJECT is declared in a .cpp file, its
// moc output has to be included at the bottom.
class TestQueryDef : public QObject
{
    Q_OBJECT
private slots:
    void buildSql_data();
    void buildSql();
    void clearingConditionsDropsWhere();
    void joinList();
};

// The order of the columns here is the order in which each row must stream its values; a value
// left out shifts the rest.
void TestQueryDef::buildSql_data()
{
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("extraColumns");
    QTest::addColumn<QStringList>("leadTables");
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QStringList>("joins");
    QTest::addColumn<QStringList>("extraJoins");
    QTest::addColumn<QStringList>("conditions");
    QTest::addColumn<QStringList>("extraConditions");
    QTest::addColumn<QString>("groupBy");
    QTest::addColumn<QString>("orderBy");
    QTest::addColumn<bool>("baseOnly");
    QTest::addColumn<QString>("expected");

    const QStringList none;
    // The words select and from are written even with nothing to follow them, hence two spaces
    // between them and one at the end, while where, group by and order by disappear with their
    // parts.
    QTest::newRow("all empty") << none << none << none << none << none << none << none << none << QString()
                               << QString() << false << "select  from ";
    QTest::newRow("only extra columns")
        << none << QStringList{"x", "y"} << none << QStringList{"t"} << none << none << none << none
        << QString() << QString() << false << "select x, y from t";
    QTest::newRow("extra columns after columns")
        << QStringList{"a"} << QStringList{"x"} << none << QStringList{"t"} << none << none << none << none
        << QString() << QString() << false << "select a, x from t";
    // Base only leaves out the extra columns and the extra conditions, here x and e = 2, but the
    // lead table l and the extra join k stay.
    QTest::newRow("base only drops extras")
        << QStringList{"a"} << QStringList{"x"} << QStringList{"l"} << QStringList{"t"}
        << QStringList{"join j"} << QStringList{"join k"} << QStringList{"c = 1"} << QStringList{"e = 2"}
        << QString() << QString() << true << "select a from l, t join j join k where c = 1";
    QTest::newRow("lead tables without tables")
        << QStringList{"a"} << none << QStringList{"l1", "l2"} << none << none << none << none << none
        << QString() << QString() << false << "select a from l1, l2";
    QTest::newRow("extra conditions only") << QStringList{"a"} << none << none << QStringList{"t"} << none
                                           << none << none << QStringList{"e = 2", "f = 3"} << QString()
                                           << QString() << false << "select a from t where e = 2 and f = 3";
    // With its one condition dropped as an extra, the statement must also lose the word where, not
    // end in an empty clause.
    QTest::newRow("extra conditions only, base only")
        << QStringList{"a"} << none << none << QStringList{"t"} << none << none << none
        << QStringList{"e = 2"} << QString() << QString() << true << "select a from t";
    QTest::newRow("conditions and extras")
        << QStringList{"a"} << none << none << QStringList{"t"} << none << none << QStringList{"c = 1"}
        << QStringList{"e = 2"} << QString() << QString() << false << "select a from t where c = 1 and e = 2";
    QTest::newRow("example with order by")
        << QStringList{"a", "b"} << none << none << QStringList{"t"} << none << none
        << QStringList{"x = 1", "y = 2"} << none << QString() << "a" << false
        << "select a, b from t where x = 1 and y = 2\r\norder by a";
    // The two closing clauses each start on a new line with \r\n, unlike the rest, which is
    // separated by spaces.
    QTest::newRow("group by and order by")
        << QStringList{"a"} << none << none << QStringList{"t"} << none << none << none << none << "a"
        << "b" << false << "select a from t\r\ngroup by a\r\norder by b";
    QTest::newRow("duplicates kept, one item without separator")
        << QStringList{"a", "a"} << none << none << QStringList{"t"} << QStringList{"join j"} << none
        << QStringList{"c"} << none << QString() << QString() << false << "select a, a from t join j where c";
}

void TestQueryDef::buildSql()
{
    QFETCH(QStringList, columns);
    QFETCH(QStringList, extraColumns);
    QFETCH(QStringList, leadTables);
    QFETCH(QStringList, tables);
    QFETCH(QStringList, joins);
    QFETCH(QStringList, extraJoins);
    QFETCH(QStringList, conditions);
    QFETCH(QStringList, extraConditions);
    QFETCH(QString, groupBy);
    QFETCH(QString, orderBy);
    QFETCH(bool, baseOnly);
    QFETCH(QString, expected);

    TclsQueryDef q;
    q.Columns = columns;
    q.ExtraColumns = extraColumns;
    q.LeadTables = leadTables;
    q.Tables = tables;
    q.Joins = joins;
    q.ExtraJoins = extraJoins;
    q.Conditions = conditions;
    q.ExtraConditions = extraConditions;
    q.GroupBy = groupBy;
    q.OrderBy = orderBy;
    QCOMPARE(q.BuildSQL(baseOnly), expected);
    // GetSQL takes no argument and must equal the full form, so rows with base only set are
    // compared through BuildSQL alone.
    if (!baseOnly)
        QCOMPARE(q.GetSQL(), expected);
}

void TestQueryDef::clearingConditionsDropsWhere()
{
    TclsQueryDef q;
    q.Columns << "a";
    q.Tables << "t";
    q.Distinct = true;
    q.Conditions << "x = 1";
    QCOMPARE(q.GetSQL(), QString("select distinct a from t where x = 1"));
    // The same object is asked twice: the second text must come from the lists as they are now,
    // not from the first result.
    q.Conditions.clear();
    QCOMPARE(q.GetSQL(), QString("select distinct a from t"));
}

void TestQueryDef::joinList()
{
    QCOMPARE(TclsQueryDef::JoinList({}, ", "), QString());
    QCOMPARE(TclsQueryDef::JoinList({"a"}, ", "), QString("a"));
    QCOMPARE(TclsQueryDef::JoinList({"a", "b", "c"}, " and "), QString("a and b and c"));
}

HV_TEST_CLASS(TestQueryDef);
#include "tst_querydef.moc"
