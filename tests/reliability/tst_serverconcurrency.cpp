// Copies of the program on several connections to one server project.
#include "ReliabilitySupport.h"
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/engine/DatabaseError.h"
#include "data/project/dm_Halvorn.h"
#include "ui/LoginDialog.h"

#include <QTest>

using TestSupport::EngineProject;

// Checks what a server project holds after two users work on it at once. One test merges the
// acknowledgements of two driver runs and compares them with the stored rows. The other opens one
// defect through two connections in this process and posts both edits in turn, so that the second
// post meets a row that has changed.
class TestServerCopies : public QObject
{
    Q_OBJECT
private slots:
    void twoCopiesSaveToOneServer();
    void secondSaveOfOneRowGetsTheConflict();
};

void TestServerCopies::twoCopiesSaveToOneServer()
{
    HV_REQUIRE_SERVER();
    EngineProject team("postgres");
    const int saves = 40;
    std::vector<std::unique_ptr<DriverRun>> runs;
    for (const char* tag : {"a", "b"})
        runs.push_back(std::make_unique<DriverRun>(
            team.dir(), QStringList{"save", QString::number(saves), tag, team.projectName()}));
    QHash<QString, QString> acks;
    for (auto& run : runs) {
        QVERIFY2(run->finish(120000), qPrintable(run->output()));
        QVERIFY2(!run->output().contains("ERR"), qPrintable(run->output()));
        // An equal key would replace the earlier entry, so the size check also fails if both
        // copies acknowledged the same key. With 40 saves, each copy gives 40 + 40 + 14 = 94,
        // together 188.
        acks.insert(run->acks());
    }
    // Each copy acknowledged every defect, its comment and every third defect's attachment.
    QCOMPARE(acks.size(), 2 * (saves + saves + (saves + 2) / 3));
    QCOMPARE(firstMissingAck(team.location(), acks), QString());
    QCOMPARE(firstHistoryMismatch(team.location()), QString());
    QCOMPARE(team.scalar("select count(*) from HV_DEFECT").toInt(), 2 * saves);
    // Counting distinct values makes two rows with the same attachment fail: 2 * 14 = 28 must
    // differ.
    QCOMPARE(team.scalar("select count(distinct ATTACHMENT) from HV_ATTACHMENT").toInt(),
             2 * ((saves + 2) / 3));
}

void TestServerCopies::secondSaveOfOneRowGetsTheConflict()
{
    HV_REQUIRE_SERVER();
    TestSupport::Seams seams;
    EngineProject team("postgres");
    team.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values ('original')");
    auto first = team.open();
    auto second = team.open();
    QVERIFY(first && second);
    // Both must read the row before either posts, so that b still holds 'original' when a's change
    // is stored.
    Dataset* a = first->OpenDefect(1);
    Dataset* b = second->OpenDefect(1);
    a->edit();
    b->edit();
    a->fieldByName("DEFECT_SUMMARY_TXT").setAsString("first");
    b->fieldByName("DEFECT_SUMMARY_TXT").setAsString("second");
    a->post();
    // Stays empty if the post succeeds, which fails the comparison below.
    QString error;
    try {
        b->post();
    } catch (const DatabaseError& e) {
        error = e.text();
    }
    QCOMPARE(error, QString::fromLatin1(kRowNotLocatedForUpdate));
    QCOMPARE(b->state(), Dataset::Edit);
    QCOMPARE(b->fieldByName("DEFECT_SUMMARY_TXT").asString(), "second");
    QCOMPARE(team.scalar("select DEFECT_SUMMARY_TXT from HV_DEFECT").toString(), "first");
}

HV_TEST_CLASS(TestServerCopies);

#include "tst_serverconcurrency.moc"
