// A team server that crashes, restarts or stops answering while the program works on it. Every test
// runs a server of its own, since it stops or restarts it.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/Dataset.h"
#include "data/dm_Halvorn.h"

#include <QTest>

using TestSupport::EngineProject;
using TestSupport::OwnServer;

namespace {

void addDefect(Dataset* defects, const QString& summary)
{
    defects->append();
    defects->fieldByName(QStringLiteral("DEFECT_SUMMARY_TXT")).setAsString(summary);
    defects->post();
}

} // namespace

class TestServerOutages : public QObject
{
    Q_OBJECT
private slots:
    void acknowledgedSavesSurviveACrash();
};

void TestServerOutages::acknowledgedSavesSurviveACrash()
{
    TestSupport::Seams seams;
    // The server acknowledges a commit before it is in its log and writes the log only every ten
    // seconds: without the program's own setting a crash loses the last saves.
    OwnServer server({QStringLiteral("wal_writer_delay=10s")});
    QVERIFY(server.running());
    EngineProject team(QStringLiteral("postgres"), {}, &server);
    auto dm = team.open();
    QVERIFY(dm);
    Dataset* defects = dm->OpenDefect(-1);
    const int saves = 20;
    for (int i = 0; i < saves; ++i)
        addDefect(defects, QStringLiteral("saved %1").arg(i));

    server.crash();
    server.restart();
    QVERIFY(server.running());
    QCOMPARE(team.scalar(QStringLiteral("select count(*) from HV_DEFECT")).toInt(), saves);
}

HV_TEST_CLASS(TestServerOutages);

#include "tst_serveroutage.moc"
