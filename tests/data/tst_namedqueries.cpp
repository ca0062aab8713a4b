// The defect list's named queries live in the project database, shared by every copy, on both engines.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/NamedQueries.h"

#include <QTest>
#include <functional>

using TestSupport::EngineProject;

namespace {

TclsDefectQuery query(const QString& status, bool descending = false)
{
    TclsDefectQuery q;
    q.Statuses = {status};
    q.SortKeys = {{"DEFECT_SUMMARY_TXT", descending}};
    return q;
}

NamedQueries queriesOf(TdmHalvorn& dm)
{
    return NamedQueries(*dm.ADOCE(), dm.UserId());
}

// The saved form of the query of that name, or "<none>".
QString saved(const NamedQueries& queries, const QString& name)
{
    const std::optional<TclsDefectQuery> q = queries.Load(name);
    return q ? q->ToText() : QStringLiteral("<none>");
}

QString refusal(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DatabaseError& e) {
        return e.text();
    }
    return QStringLiteral("<not refused>");
}

void engines()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

} // namespace

class TestNamedQueries : public QObject
{
    Q_OBJECT
private slots:
    void sharedByName_data() { engines(); }
    void sharedByName();
    void refusals_data() { engines(); }
    void refusals();
    void olderProjectGetsTheTable_data() { engines(); }
    void olderProjectGetsTheTable();
    void projectWithoutTheTable();
};

// Saved by one copy, seen by another; names compared without regard to case, listed alphabetically.
void TestNamedQueries::sharedByName()
{
    FETCH_ENGINE();
    TestSupport::Seams seams;
    EngineProject p(engine);
    auto mine = p.open();
    auto other = p.open();
    QVERIFY(mine && other);
    NamedQueries q = queriesOf(*mine);
    QVERIFY(queriesOf(*other).Names().isEmpty());
    q.Save("open ones", query("OPEN"));
    q.Save("New ones", query("NEW"));
    q.Save("all", TclsDefectQuery());

    NamedQueries theirs = queriesOf(*other);
    QCOMPARE(theirs.Names(), (QStringList{"all", "New ones", "open ones"}));
    QCOMPARE(saved(theirs, "OPEN ONES"), query("OPEN").ToText());
    QCOMPARE(saved(theirs, "all"), TclsDefectQuery().ToText());
    QVERIFY(theirs.Exists("NEW ONES"));
    QCOMPARE(saved(theirs, "closed ones"), QStringLiteral("<none>"));
    QCOMPARE(
        p.scalar("select count(*) from HV_QUERY where CREATE_USER_ID = 1 and UPDATE_USER_ID = 1").toInt(), 3);

    // Another spelling of a name is that name: saving replaces it, renaming respells it.
    theirs.Save("NEW ONES", query("NEW", true));
    QCOMPARE(saved(q, "new ones"), query("NEW", true).ToText());
    QCOMPARE(q.Names().size(), 3);
    q.Rename("open ones", "Open Ones");
    q.Rename("all", "Everything");
    QCOMPARE(theirs.Names(), (QStringList{"Everything", "New ones", "Open Ones"}));
    QCOMPARE(saved(theirs, "everything"), TclsDefectQuery().ToText());

    theirs.Remove("EVERYTHING");
    theirs.Remove("never saved");
    QCOMPARE(q.Names(), (QStringList{"New ones", "Open Ones"}));
}

void TestNamedQueries::refusals()
{
    FETCH_ENGINE();
    TestSupport::Seams seams;
    EngineProject p(engine);
    auto dm = p.open();
    QVERIFY(dm);
    NamedQueries q = queriesOf(*dm);
    q.Save("Mine", query("NEW"));
    q.Save("Theirs", query("OPEN"));

    const QString tooLong(NamedQueries::kMaxNameLength + 1, QLatin1Char('x'));
    QCOMPARE(refusal([&] { q.Save(" ", query("NEW")); }), QStringLiteral("A query needs a name."));
    QCOMPARE(refusal([&] { q.Save(tooLong, query("NEW")); }),
             QStringLiteral("A query's name is at most 50 characters long."));
    QCOMPARE(refusal([&] { q.Rename("Mine", ""); }), QStringLiteral("A query needs a name."));
    QCOMPARE(refusal([&] { q.Rename("Mine", "THEIRS"); }),
             QStringLiteral("There is already a query named \"THEIRS\"."));
    QCOMPARE(refusal([&] { q.Rename("Gone", "Back"); }),
             QStringLiteral("There is no query named \"Gone\" any more."));
    q.Save(QString(NamedQueries::kMaxNameLength, QLatin1Char('y')), query("NEW"));

    // A definition this version cannot read names its query.
    p.exec("update HV_QUERY set QUERY_DEFINITION_TXT = '{\"statuses\": 1' where QUERY_NAME_TXT = 'Theirs'");
    QCOMPARE(refusal([&] { q.Load("Theirs"); }), QStringLiteral("The query \"Theirs\" cannot be read."));

    // Nothing refused changed what is kept.
    QCOMPARE(q.Names().size(), 3);
    QCOMPARE(saved(q, "Mine"), query("NEW").ToText());
}

// A project made before the named queries gets their table on its first open.
void TestNamedQueries::olderProjectGetsTheTable()
{
    FETCH_ENGINE();
    TestSupport::Seams seams;
    EngineProject p(engine);
    p.changeTables({"drop table HV_QUERY"});
    auto dm = p.open();
    QVERIFY(dm);
    queriesOf(*dm).Save("Mine", query("NEW"));
    QCOMPARE(p.scalar("select count(*) from HV_QUERY").toInt(), 1);
}

// A copy that could not add the table (another held the write lock) finds no queries and says why it
// cannot keep one.
void TestNamedQueries::projectWithoutTheTable()
{
    TestSupport::Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    p.changeTables({"drop table HV_QUERY"});
    std::unique_ptr<TdmHalvorn> dm;
    {
        Connection holder;
        holder.open(p.location());
        WriteTransaction lock(holder);
        dm = p.open();
    }
    QVERIFY(dm);
    QCOMPARE(p.scalar("select count(*) from sqlite_master where name = 'HV_QUERY'").toInt(), 0);
    NamedQueries q = queriesOf(*dm);
    QCOMPARE(q.Names(), QStringList());
    QCOMPARE(saved(q, "Mine"), QStringLiteral("<none>"));
    QVERIFY(!q.Exists("Mine"));
    const QString why =
        QStringLiteral("This project cannot keep named queries yet: they are added when a copy "
                       "of the program that can write to the project opens it.");
    QCOMPARE(refusal([&] { q.Save("Mine", query("NEW")); }), why);
    QCOMPARE(refusal([&] { q.Rename("Mine", "Yours"); }), why);
    QCOMPARE(refusal([&] { q.Remove("Mine"); }), why);
    // Other failures keep their own words.
    QCOMPARE(refusal([&] { q.Save(" ", query("NEW")); }), QStringLiteral("A query needs a name."));
}

HV_TEST_CLASS(TestNamedQueries);

#include "tst_namedqueries.moc"
