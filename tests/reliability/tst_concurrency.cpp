/*
 * Lets separate processes work on the same files, kills some of them in the middle of a write, and
 * checks what is left. DriverRun starts a process with a command word, and the lines it prints
 * acknowledge finished work; a test waits for such a line, lets the process finish or kills it,
 * and then holds the files against what was acknowledged. Work that was acknowledged must be
 * there, while the step under way at the kill may be present or absent but not halved. Lost
 * updates are tested differently, with two data modules inside one process.
 */
#include "ReliabilitySupport.h"
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/files/FileReplacement.h"
#include "data/files/IniFile.h"
#include "data/project/dm_Halvorn.h"
#include "ui/LoginDialog.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using TestSupport::EngineProject;
using TestSupport::ProjectFixture;

class TestConcurrentCopies : public QObject
{
    Q_OBJECT
private slots:
    void copiesSavingAtOnce();
    void readersNeverBlockWriters();
    void killedCopiesLoseNoAcknowledgedSave();
    void killedBulkChangeLeavesAllOrNothing_data();
    void killedBulkChangeLeavesAllOrNothing();
};

// Four copies save into one database at the same time. None may fail or report a lock, and the
// merged acknowledgements are then looked up in the database.
void TestConcurrentCopies::copiesSavingAtOnce()
{
    ProjectFixture fx(false);
    std::vector<std::unique_ptr<DriverRun>> runs;
    // All four are created before the first is waited for, otherwise they would run one after the
    // other.
    for (int i = 0; i < 4; ++i)
        runs.push_back(
            std::make_unique<DriverRun>(fx.dir(), QStringList{"save", "25", QString("c%1").arg(i)}));
    QHash<QString, QString> acks;
    for (auto& run : runs) {
        const bool ok = run->finish(120000);
        QVERIFY2(ok, qPrintable(run->output()));
        // A copy can finish well and still have printed a lock message on the way, so the output
        // is searched as well.
        QVERIFY2(!run->output().contains("locked", Qt::CaseInsensitive), qPrintable(run->output()));
        acks.insert(run->acks());
    }
    // This makes 4 * 59 = 236 entries. Equal keys would merge in the hash, so the count also shows
    // that no two copies acknowledged the same key.
    QCOMPARE(acks.size(), 4 * (25 + 25 + 9));
    QCOMPARE(firstMissingAck(fx.databaseFile(), acks), QString());
    QCOMPARE(firstHistoryMismatch(fx.databaseFile()), QString());
    QCOMPARE(fx.scalar("pragma integrity_check").toString(), QString("ok"));
}

void TestConcurrentCopies::readersNeverBlockWriters()
{
    ProjectFixture fx(false);
    // A list long enough that its read is still open when the saves come; a million rows would say no
    // more and fill a small build machine's disk.
    fx.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
            "insert into HV_DEFECT (DEFECT_SUMMARY_TXT, DEFECT_DETAILS_TXT, MODULE_CODE) "
            "select 'bulk ' || i, printf('%.200c', 'x'), 'CORE' from n");
    // The reader keeps its read of the list open while the writer saves: with a rollback journal the
    // saves would wait for it and fail after the busy timeout.
    DriverRun reader(fx.dir(), {"hold"});
    // The number is that of the rows inserted above. Waiting for it makes sure that the read is
    // open before the writer starts.
    QVERIFY2(reader.waitForOutput("HOLDING 100000", 240000), qPrintable(reader.output()));
    DriverRun writer(fx.dir(), {"save", "30", "w"});
    QVERIFY2(writer.finish(120000), qPrintable(writer.output()));
    // The reader gets its line and the end of its input only after the writer has finished, so the
    // read spans all the saves.
    reader.process().write("\n");
    reader.process().closeWriteChannel();
    QVERIFY2(reader.finish(60000), qPrintable(reader.output()));
    QCOMPARE(firstMissingAck(fx.databaseFile(), writer.acks()), QString());
}

// All rounds use one database and add to one set of acknowledgements, so each round also checks
// again that the saves of earlier rounds have survived the latest kill.
void TestConcurrentCopies::killedCopiesLoseNoAcknowledgedSave()
{
    ProjectFixture fx(false);
    QHash<QString, QString> acks;
    auto* rng = QRandomGenerator::global();
    for (int round = 0; round < 12; ++round) {
        DriverRun run(fx.dir(), {"save", "1000", QString("k%1").arg(round)});
        // With one save acknowledged before the kill, every round has something that could be
        // lost.
        QVERIFY2(run.waitForAck(30000), qPrintable(run.output()));
        // The upper bound is exclusive, so the kill comes 20 to 299 ms later and hits a different
        // point of a save from round to round.
        QTest::qWait(int(rng->bounded(20, 300)));
        run.kill();
        acks.insert(run.acks());
        // The killed copy's journal files stay behind; the next open must recover from them.
        QCOMPARE(fx.scalar("pragma integrity_check").toString(), QString("ok"));
        QCOMPARE(firstMissingAck(fx.databaseFile(), acks), QString());
        QCOMPARE(firstHistoryMismatch(fx.databaseFile()), QString());
    }
    // Twelve rounds with one acknowledgement each would give 12. More than that shows that at
    // least one copy was killed after going on past its first save.
    QVERIFY(acks.size() > 12);
}

void TestConcurrentCopies::killedBulkChangeLeavesAllOrNothing_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// A copy killed at some moment of changing 300 defects in one step leaves every defect as the last
// stored step left it: the same status on all, and the same comments and status entries on each.
void TestConcurrentCopies::killedBulkChangeLeavesAllOrNothing()
{
    FETCH_ENGINE();
    EngineProject p(engine);
    constexpr int kDefects = 300;
    TestSupport::fillBulkSample(p, kDefects);
    p.exec("update HV_DEFECT set DEFECT_PRIORITY_CODE = 'P1'");
    auto* rng = QRandomGenerator::global();
    int stored = 0; // steps stored over all rounds
    for (int round = 0; round < 6; ++round) {
        DriverRun run(p.dir(), {"bulk", "1000", "b", p.projectName()});
        // The first step is acknowledged before the kill, so each round stores at least one.
        QVERIFY2(run.waitForOutput("BULK 0", 60000), qPrintable(run.output()));
        QTest::qWait(int(rng->bounded(0, 400)));
        run.kill();
        // Lines that the process printed before it died may still be in the pipe. Without reading
        // them the acknowledged count would be too low, and a correct result could look like one
        // step too many.
        run.drain();
        const int acknowledged =
            int(run.output().count(QRegularExpression("^BULK ", QRegularExpression::MultilineOption)));
        if (!p.server())
            QCOMPARE(p.scalar("pragma integrity_check").toString(), QString("ok"));
        const int comments = p.scalar("select count(*) from HV_COMMENT").toInt();
        // A step adds one comment to each of the 300 defects, so a remainder means a step stored
        // in part.
        QCOMPARE(comments % kDefects, 0);
        // Only this round's steps are wanted. With 2100 comments and 4 steps from earlier rounds
        // this gives 7 - 4 = 3, which passes with 3 or 2 steps acknowledged.
        const int steps = comments / kDefects - stored;
        // The step under way when the kill came is stored whole or not at all.
        QVERIFY2(steps == acknowledged || steps == acknowledged + 1,
                 qPrintable(QString("%1 steps stored, %2 acknowledged").arg(steps).arg(acknowledged)));
        stored += steps;
        QCOMPARE(p.scalar("select count(distinct DEFECT_STATUS_CODE) from HV_DEFECT").toInt(), 1);
        // The remainder above would miss a step that gave one defect two comments and another
        // none, as the total still fits. Equal counts for each defect rule that out.
        QCOMPARE(p.scalar("select count(distinct n) from (select count(*) n from HV_COMMENT group by "
                          "HV_DEFECT_ID) c")
                     .toInt(),
                 1);
        QCOMPARE(
            p.scalar("select count(*) from HV_HISTORY where FIELD_NAME_TXT = 'DEFECT_STATUS_CODE'").toInt() %
                kDefects,
            0);
    }
    // Six rounds with at least one acknowledged step each.
    QVERIFY(stored >= 6);
}

class TestLostUpdates : public QObject
{
    Q_OBJECT
private slots:
    void secondSaveGetsTheConflict_data();
    void secondSaveGetsTheConflict();
};

void TestLostUpdates::secondSaveGetsTheConflict_data()
{
    // The name is the object name by which the test finds the dataset, and the field is the text
    // column that both copies change.
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("field");
    QTest::newRow("defect") << "qryHVDefect"
                            << "DEFECT_SUMMARY_TXT";
    QTest::newRow("code") << "qryHVCode"
                          << "HV_CODE_DESC";
    QTest::newRow("user") << "qryHVUser"
                          << "USER_FULL_NAME";
    QTest::newRow("release note") << "qryHVReleaseNote"
                                  << "RELEASE_NOTE_SUMMARY";
}

// Two data modules load the same row and both edit it before either saves. The second save must be
// refused without losing what was typed, and must go through once the edit is cancelled and made
// again.
void TestLostUpdates::secondSaveGetsTheConflict()
{
    QFETCH(QString, dataset);
    QFETCH(QString, field);
    TestSupport::Seams seams;
    ProjectFixture fx(false);
    fx.addStandardCodes();
    const int defect = fx.addDefect("original");
    // Gives the release note dataset a row, as the test needs one to edit in whichever dataset it
    // is given.
    fx.exec(
        "insert into HV_RELEASE_NOTE (HV_BUILD_ID, HV_DEFECT_ID, RELEASE_NOTE_SUMMARY) values (1, ?, 'note')",
        {defect});

    // Opens the datasets for all data rows alike, so the test body need not know which one it will
    // look up.
    auto open = [&](TdmHalvorn& dm) {
        LoginDialogSeam::queueLogin("admin", "secret");
        QVERIFY(dm.Connect(TestSupport::dialogs()));
        dm.OpenDefect(defect);
        dm.OpenCodes();
        dm.OpenBuilds();
        dm.OpenReleaseNotes();
    };
    TdmHalvorn first(nullptr, "Halvorn");
    TdmHalvorn second(nullptr, "Halvorn");
    open(first);
    open(second);
    Dataset* a = first.findChild<Dataset*>(dataset);
    Dataset* b = second.findChild<Dataset*>(dataset);
    QVERIFY(a && b && !a->isEmpty());

    a->edit();
    a->fieldByName(field).setAsString("first");
    // The second edit has to begin before the first post. Begun later, it could start from the new
    // value, and there would be no conflict.
    b->edit();
    b->fieldByName(field).setAsString("second");
    a->post();
    try {
        b->post();
        QFAIL("the second save went through");
    } catch (const DatabaseError& e) {
        QCOMPARE(e.text(),
                 QString("Row cannot be located for updating. Some values may have been changed since it "
                         "was last read."));
    }
    // The refused save leaves the dataset in its edit state with the typed text, so a user could
    // still copy it out.
    QCOMPARE(b->state(), Dataset::Edit);
    QCOMPARE(b->fieldByName(field).asString(), QString("second"));
    // Maps the dataset to its table for the direct queries below; a dataset not named here falls
    // through to the release notes.
    const QString table = dataset == "qryHVDefect" ? "HV_DEFECT"
                          : dataset == "qryHVCode" ? "HV_CODE"
                          : dataset == "qryHVUser" ? "HV_USER"
                                                   : "HV_RELEASE_NOTE";
    QCOMPARE(fx.scalar(QString("select %1 from %2 where %1 = 'first'").arg(field, table)).toString(),
             QString("first"));
    QVERIFY(fx.scalar(QString("select count(*) from %2 where %1 = 'second'").arg(field, table)).toInt() == 0);

    // Cancel shows what the first copy stored, and the second copy's next edit saves.
    b->cancel();
    QCOMPARE(b->fieldByName(field).asString(), QString("first"));
    b->edit();
    b->fieldByName(field).setAsString("second");
    b->post();
    QCOMPARE(fx.scalar(QString("select count(*) from %2 where %1 = 'second'").arg(field, table)).toInt(), 1);
}

class TestCrashSafeFiles : public QObject
{
    Q_OBJECT
private slots:
    void killedProjectWriteLeavesOldOrComplete();
    void killedRegistryWriteLeavesOldOrComplete();
    void nextWriteRemovesOnlyDeadWritersFiles();
};

// The three project files are written over again in every round. After each kill all of them must
// exist and open as complete projects, whether a file holds the old or the new write.
void TestCrashSafeFiles::killedProjectWriteLeavesOldOrComplete()
{
    QTemporaryDir dir;
    auto* rng = QRandomGenerator::global();
    for (int round = 0; round < 10; ++round) {
        DriverRun run(dir.path(), {"project", "1000"});
        // Killed while it writes over files it wrote before, not while it starts.
        QVERIFY2(run.waitForOutput("WROTE " + dir.filePath("p2.mdb"), 60000), qPrintable(run.output()));
        QTest::qWait(int(rng->bounded(30, 400)));
        run.kill();
        for (int i = 0; i < 3; ++i) {
            const QString path = dir.filePath(QString("p%1.mdb").arg(i));
            QVERIFY2(QFile::exists(path), qPrintable(path));
            Connection c;
            c.open(path); // a half-written file would not open as a database with tables
            Dataset q(&c);
            q.setSql("select count(*) from HV_CODE_TYPE");
            q.open();
            // A new project has five code types, so a file that opens but lacks rows fails here
            // too.
            QCOMPARE(q.field(0)->asInteger(), 5);
        }
    }
}

// The registry has no structure that an open could verify, so whole lines stand in for it: the
// file must end with a line end, and each line must be one that the writer produces.
void TestCrashSafeFiles::killedRegistryWriteLeavesOldOrComplete()
{
    QTemporaryDir dir;
    auto* rng = QRandomGenerator::global();
    for (int round = 0; round < 10; ++round) {
        DriverRun run(dir.path(), {"registry", "100000"});
        QVERIFY2(run.waitForOutput("WROTE ", 60000), qPrintable(run.output()));
        QTest::qWait(int(rng->bounded(30, 300)));
        run.kill();
        QFile ini(dir.filePath("Halvorn.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray all = ini.readAll();
        QVERIFY(all.endsWith('\n'));
        // Splitting at the final line end yields an empty last piece, which is why empty lines
        // pass.
        for (const QByteArray& line : all.split('\n'))
            QVERIFY2(line.isEmpty() || line.startsWith('[') || line.startsWith("PROJECTFILENAME=/projects/"),
                     line);
    }
}

// Three unfinished writers leave files in one folder: one alive, one killed, and one made to look
// like another machine's. The next registry write must clear away the killed one's files and leave
// the other two alone.
void TestCrashSafeFiles::nextWriteRemovesOnlyDeadWritersFiles()
{
    QTemporaryDir dir;
    DriverRun live(dir.path(), {"unfinished"});
    QVERIFY2(live.waitForOutput("WRITING", 60000), qPrintable(live.output()));
    // Taken before the second writer starts, so that the list holds the live writer's files and no
    // others.
    const QStringList liveFiles = TestSupport::temporaries(dir.path());
    {
        DriverRun killed(dir.path(), {"unfinished"});
        QVERIFY2(killed.waitForOutput("WRITING", 60000), qPrintable(killed.output()));
        killed.kill();
    }
    // What is left is the program's own by its name, database journals included.
    QStringList left = TestSupport::temporaries(dir.path());
    // Both writers were in the middle of a database, hence one -wal file from each.
    QVERIFY2(left.size() > liveFiles.size() && left.filter("-wal").size() == 2, qPrintable(left.join(' ')));
    // The same writer's file as another machine's, on a folder that machines share: whether its writer
    // lives cannot be asked, so it stays.
    const QStringList killedFiles = left.filter(QRegularExpression("\\.tmp$"));
    QCOMPARE(killedFiles.size(), 2);
    // The order of the listing does not tell whose file is whose, so the killed writer's is the
    // one missing from the earlier list.
    const QString killedFile = liveFiles.contains(killedFiles[0]) ? killedFiles[1] : killedFiles[0];
    const QString foreign =
        killedFile.section('@', 0, 0) + "@elsewhere." + killedFile.section('@', 1).section('.', 1);
    TestSupport::writeFile(dir.filePath(foreign), "being written elsewhere");
    // If the made-up name did not count as a temporary file, its survival below would prove
    // nothing.
    QVERIFY(TestSupport::temporaries(dir.path()).contains(foreign));

    // An ordinary registry write, which is what sets off the cleaning.
    IniFile(dir.filePath("Halvorn.ini")).writeString("P", "PROJECTFILENAME", "/p.mdb");
    const auto sorted = [](QStringList names) {
        names.sort();
        return names;
    };
    QCOMPARE(sorted(TestSupport::temporaries(dir.path())), sorted(liveFiles + QStringList{foreign}));
    // The live writer may now finish. It takes its own files away, and the foreign one is still
    // left.
    live.process().write("\n");
    live.process().closeWriteChannel();
    QVERIFY2(live.finish(60000) && live.output().contains("DONE"), qPrintable(live.output()));
    QCOMPARE(TestSupport::temporaries(dir.path()), QStringList{foreign});
    // The live writer's project can be opened under its final name, so the cleaning did not
    // disturb it.
    Connection c;
    c.open(dir.filePath("p.mdb"));
}

HV_TEST_CLASS(TestConcurrentCopies);
HV_TEST_CLASS(TestLostUpdates);
HV_TEST_CLASS(TestCrashSafeFiles);
#include "tst_concurrency.moc"
