// A team server that crashes, restarts, stops answering or runs out of disk while the program works on
// it. Every test runs a server of its own, since it stops or restarts it.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/engine/DatabaseError.h"
#include "data/project/ProjectAdmin.h"
#include "data/project/dm_Halvorn.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/EditBox.h"
#include "ui/Memo.h"
#include "ui/MessageDlg.h"
#include "ui/frm_ServerWait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <thread>

using TestSupport::actionEnabled;
using TestSupport::EngineProject;
using TestSupport::errorOf;
using TestSupport::OwnServer;
using TestSupport::runAction;
using TestSupport::userPickValue;

namespace {

const QString kUnreachable = QStringLiteral(
    "The database server cannot be reached.  Please try again once it is back; nothing you entered is lost.");

void addDefect(Dataset* defects, const QString& summary)
{
    defects->append();
    defects->fieldByName(QStringLiteral("DEFECT_SUMMARY_TXT")).setAsString(summary);
    defects->post();
}

qint64 backendOf(TdmHalvorn& dm)
{
    Dataset q(dm.ADOCE());
    q.setSql(QStringLiteral("select pg_backend_pid()"));
    q.open();
    return q.field(0)->asLargeInt();
}

// Stops a server process, as a hung server or a dead link looks to the program, and lets it go on at
// the end of the scope, or after a minute at the latest: a program that waits for ever then fails the
// test instead of hanging it.
class StoppedProcess
{
public:
    explicit StoppedProcess(qint64 pid) : pid_(pid_t(pid))
    {
        ::kill(pid_, SIGSTOP);
        watchdog_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait_for(lock, std::chrono::minutes(1), [this] { return ended_; });
            ::kill(pid_, SIGCONT);
        });
    }
    ~StoppedProcess()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        done_.notify_all();
        watchdog_.join();
    }
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;

private:
    pid_t pid_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool ended_ = false;
    std::thread watchdog_;
};

// A team project on a server of its own with the codes that the defect editor requires, logged in.
struct TeamProject
{
    explicit TeamProject(const QStringList& settings = {}) : server(settings)
    {
        for (const char* code : {"('STAT', 'NEW', 'New')", "('SEVR', 'HIGH', 'High')",
                                 "('PRIO', 'P1', 'Urgent')", "('MODL', 'CORE', 'Core')"})
            team.exec(QStringLiteral("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values %1")
                          .arg(QLatin1String(code)));
        dm = team.open();
    }
    int count(const QString& where = QStringLiteral("1 = 1")) const
    {
        return team.scalar(QStringLiteral("select count(*) from HV_DEFECT where %1").arg(where)).toInt();
    }

    OwnServer server;
    EngineProject team{QStringLiteral("postgres"), {}, &server};
    std::unique_ptr<TdmHalvorn> dm;
};

// Enters a new defect with every required value into the editor, pressing New first when it shows
// another defect.
void enterNew(TfrmHVDefect& f, const QString& summary)
{
    if (f.dsMain->dataSet()->state() != Dataset::Insert)
        runAction(f.alMain, "actNew");
    userPickValue(f.cbxStatus, QStringLiteral("NEW"));
    userPickValue(f.cbxSeverity, QStringLiteral("HIGH"));
    userPickValue(f.cbxPriority, QStringLiteral("P1"));
    userPickValue(f.cbxFoundInBuild, QStringLiteral("1"));
    userPickValue(f.cbxModuleCode, QStringLiteral("CORE"));
    userPickValue(f.cbxAssignedUser, QStringLiteral("1"));
    QTest::keyClicks(f.txtSummary, summary);
    QTest::keyClicks(f.memDetails, QStringLiteral("Details"));
}

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count() const { return count_; }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count_;
        return false;
    }

private:
    int count_ = 0;
};

// Long waits on the server show the busy window, as in the program.
struct ServerWaitWindows
{
    ServerWaitWindows() { TfrmServerWait::install(); }
    ~ServerWaitWindows() { TfrmServerWait::uninstall(); }
    ServerWaitWindows(const ServerWaitWindows&) = delete;
    ServerWaitWindows& operator=(const ServerWaitWindows&) = delete;
};

} // namespace

class TestServerOutages : public QObject
{
    Q_OBJECT
private slots:
    void acknowledgedSavesSurviveACrash();
    void silentServerFailsWithinTheBound_data();
    void silentServerFailsWithinTheBound();
    void editorSavesAgainAfterServerRestart_data();
    void editorSavesAgainAfterServerRestart();
    void editorTellsWhenServerStaysAway();
    void saveBrokenInItsCommitIsNotRepeated();
    void copyCutByARestartLeavesTheTargetEmpty();
    void fullServerDiskReadsAsAFullDisk_data();
    void fullServerDiskReadsAsAFullDisk();
    void ownServerEndsWithAKilledTest();
    void cancelEndsAWaitOnTheServer_data();
    void cancelEndsAWaitOnTheServer();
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

void TestServerOutages::silentServerFailsWithinTheBound_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("save") << true;
    QTest::newRow("list read") << false;
}

void TestServerOutages::silentServerFailsWithinTheBound()
{
    QFETCH(bool, save);
    TestSupport::Seams seams;
    // The server cancels a statement after two seconds, which a stopped server never does: the
    // program gives up five seconds later on its own.
    TeamProject p({QStringLiteral("statement_timeout=2s")});
    QVERIFY(p.dm);
    Dataset* defects = p.dm->OpenDefect(-1);
    addDefect(defects, QStringLiteral("before"));
    const auto work = [&] {
        if (save)
            addDefect(defects, QStringLiteral("meanwhile"));
        else
            p.dm->OpenDefectList(QStringLiteral("select * from HV_DEFECT_VIEW"));
    };
    const qint64 backend = backendOf(*p.dm);
    {
        StoppedProcess stopped(backend);
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(errorOf(work),
                 QStringLiteral("The database server did not answer within 7 seconds.  Please try again."));
        QVERIFY2(waited.elapsed() < 30000, "the program waited far beyond its bound");
        if (save) {
            QCOMPARE(defects->state(), Dataset::Insert);
            QCOMPARE(defects->fieldByName(QStringLiteral("DEFECT_SUMMARY_TXT")).asString(),
                     QStringLiteral("meanwhile"));
            defects->post();
        } else {
            work();
            QCOMPARE(p.dm->qryHVDefectList()->recordCount(), 1);
        }
    }
    // The stopped session goes on, finds its link closed and ends without storing anything.
    QTRY_COMPARE_WITH_TIMEOUT(
        p.team.scalar(QStringLiteral("select count(*) from pg_stat_activity where pid = ?"), {backend})
            .toInt(),
        0, 10000);
    QCOMPARE(p.count(), save ? 2 : 1);
}

void TestServerOutages::editorSavesAgainAfterServerRestart_data()
{
    QTest::addColumn<bool>("newDefect");
    QTest::newRow("changed defect") << false;
    QTest::newRow("new defect") << true;
}

void TestServerOutages::editorSavesAgainAfterServerRestart()
{
    QFETCH(bool, newDefect);
    TestSupport::Seams seams;
    TestSupport::ErrorsWindowCloser errors;
    TeamProject p;
    QVERIFY(p.dm);
    auto f = std::make_unique<TfrmHVDefect>(nullptr, p.dm.get(), -1);
    f->show();
    enterNew(*f, QStringLiteral("first"));
    runAction(f->alMain, "actSave");
    QCOMPARE(MessageDlgSeam::shown().size(), 0);

    p.server.restart();
    QVERIFY(p.server.running());
    if (newDefect) {
        enterNew(*f, QStringLiteral("second"));
    } else {
        f->txtSummary->clear();
        QTest::keyClicks(f->txtSummary, QStringLiteral("first, changed"));
    }
    runAction(f->alMain, "actSave");
    QCOMPARE(MessageDlgSeam::shown().size(), 0);
    QCOMPARE(p.dm->qryHVDefect()->state(), Dataset::Browse);
    QVERIFY(actionEnabled(f->alMain, "actClose"));
    if (newDefect) {
        QCOMPARE(p.count(), 2);
        QCOMPARE(p.count(QStringLiteral("DEFECT_SUMMARY_TXT = 'second'")), 1);
    } else {
        QCOMPARE(p.count(), 1);
        QCOMPARE(p.count(QStringLiteral("DEFECT_SUMMARY_TXT = 'first, changed'")), 1);
    }
}

void TestServerOutages::editorTellsWhenServerStaysAway()
{
    TestSupport::Seams seams;
    TestSupport::ErrorsWindowCloser errors;
    TeamProject p;
    QVERIFY(p.dm);
    auto f = std::make_unique<TfrmHVDefect>(nullptr, p.dm.get(), -1);
    f->show();
    enterNew(*f, QStringLiteral("typed while the server is away"));

    p.server.crash();
    runAction(f->alMain, "actSave");
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(MessageDlgSeam::shown().front().text, kUnreachable);
    // The entries wait for another Save.
    QCOMPARE(p.dm->qryHVDefect()->state(), Dataset::Insert);
    QCOMPARE(f->txtSummary->text(), QStringLiteral("typed while the server is away"));
    QVERIFY(actionEnabled(f->alMain, "actSave"));
    runAction(f->alMain, "actSave");
    QCOMPARE(MessageDlgSeam::shown().size(), 2);
    QCOMPARE(MessageDlgSeam::shown().back().text, kUnreachable);

    // And the window still closes: Cancel (whose re-read of the comments says the same), then Close.
    runAction(f->alMain, "actCancel");
    runAction(f->alMain, "actClose");
    QVERIFY(!f->isVisible());
    for (const MessageDlgSeam::Shown& shown : MessageDlgSeam::shown())
        QCOMPARE(shown.text, kUnreachable);

    p.server.restart();
    QVERIFY(p.server.running());
    Dataset* defects = p.dm->OpenDefect(-1);
    addDefect(defects, QStringLiteral("once it is back"));
    QCOMPARE(p.count(), 1);
}

void TestServerOutages::saveBrokenInItsCommitIsNotRepeated()
{
    TestSupport::Seams seams;
    TeamProject p;
    QVERIFY(p.dm);
    // The first commit of a new defect ends its own session midway: the program cannot know whether
    // the commit went through, so it must not save again by itself.
    p.team.exec(QStringLiteral("create sequence commits"));
    p.team.exec(
        QStringLiteral("create function end_first_commit() returns trigger language plpgsql as $$ "
                       "begin if nextval('commits') = 1 then perform pg_terminate_backend(pg_backend_pid()); "
                       "perform pg_sleep(5); end if; return null; end $$"));
    p.team.exec(
        QStringLiteral("create constraint trigger end_first_commit after insert on HV_DEFECT deferrable "
                       "initially deferred for each row execute function end_first_commit()"));
    Dataset* defects = p.dm->OpenDefect(-1);
    defects->append();
    defects->fieldByName(QStringLiteral("DEFECT_SUMMARY_TXT")).setAsString(QStringLiteral("once"));
    QCOMPARE(
        errorOf([&] { defects->post(); }),
        QStringLiteral("The connection to the database server broke while the save was being completed, so "
                       "it is not known whether it was stored.  Please check the record before you save it "
                       "again."));
    QCOMPARE(p.team.scalar(QStringLiteral("select last_value from commits")).toInt(), 1);
    QCOMPARE(defects->state(), Dataset::Insert);

    // Saved again by the user, on a new link.
    defects->post();
    QCOMPARE(p.count(QStringLiteral("DEFECT_SUMMARY_TXT = 'once'")), 1);
}

HV_TEST_CLASS(TestServerOutages);

// A copy to a server that restarts midway says that the target was left empty and may be copied to again,
// and the second run copies everything.
void TestServerOutages::copyCutByARestartLeavesTheTargetEmpty()
{
    TestSupport::Seams seams;
    OwnServer server;
    QVERIFY(server.running());
    EngineProject source(QStringLiteral("sqlite"));
    for (int i = 0; i < 50; ++i)
        source.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values (?)",
                    {QStringLiteral("defect %1").arg(i)});
    TestSupport::ServerDatabase target(server.stateFile());
    bool restarted = false;
    const QString error = errorOf([&] {
        ProjectAdmin::copyProject(
            source.location(), target.url(),
            [&](const ProjectAdmin::CopyProgress& p) {
                if (p.table == QLatin1String("HV_DEFECT") && !restarted) {
                    restarted = true;
                    server.restart();
                }
            },
            {}, ProjectAdmin::ServerSecurity::Plain);
    });
    QVERIFY(restarted);
    QVERIFY2(error.endsWith("  The target was left empty; the copy can be run again."), qPrintable(error));
    QVERIFY(ProjectAdmin::isEmptyLocation(target.url()));

    ProjectAdmin::copyProject(source.location(), target.url(), {}, {}, ProjectAdmin::ServerSecurity::Plain);
    QCOMPARE(TestSupport::scalarAt(target.url(), "select count(*) from HV_DEFECT").toInt(), 50);
}

void TestServerOutages::fullServerDiskReadsAsAFullDisk_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("while saving") << QStringLiteral(
        "create trigger disk_full before insert on HV_DEFECT for each "
        "row execute function disk_full()");
    QTest::newRow("at the commit") << QStringLiteral("create constraint trigger disk_full after insert on "
                                                     "HV_DEFECT deferrable initially deferred for each "
                                                     "row execute function disk_full()");
}

// The server refuses the write as it does when its disk is full, with its own SQLSTATE and words.
void TestServerOutages::fullServerDiskReadsAsAFullDisk()
{
    QFETCH(QString, trigger);
    TestSupport::Seams seams;
    TestSupport::ErrorsWindowCloser errors;
    TeamProject p;
    QVERIFY(p.dm);
    p.team.exec(
        QStringLiteral("create function disk_full() returns trigger language plpgsql as $$ begin raise "
                       "exception using errcode = 'disk_full', message = 'could not extend file "
                       "\"base/16384/16390\": No space left on device'; end $$"));
    p.team.exec(trigger);
    auto f = std::make_unique<TfrmHVDefect>(nullptr, p.dm.get(), -1);
    f->show();
    enterNew(*f, QStringLiteral("typed while the disk is full"));
    runAction(f->alMain, "actSave");
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(MessageDlgSeam::shown().front().text, QStringLiteral("database or disk is full"));
    QCOMPARE(p.count(), 0);
    QCOMPARE(p.dm->qryHVDefect()->state(), Dataset::Insert);
    QCOMPARE(f->txtSummary->text(), QStringLiteral("typed while the disk is full"));

    // Room again: the same entries are saved.
    p.team.exec(QStringLiteral("drop trigger disk_full on HV_DEFECT"));
    runAction(f->alMain, "actSave");
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(p.count(QStringLiteral("DEFECT_SUMMARY_TXT = 'typed while the disk is full'")), 1);
}

// A test killed outright (ctest's timeout) runs no destructor: its server is stopped all the same.
void TestServerOutages::ownServerEndsWithAKilledTest()
{
    QTemporaryDir dir;
    const QString state = dir.filePath(QStringLiteral("server.env"));
    QProcess test;
    test.start(QStringLiteral("sleep"), {QStringLiteral("300")});
    QVERIFY(test.waitForStarted());
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HALVORN_TEST_OWNER"), QString::number(test.processId()));
    script.setProcessEnvironment(environment);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(TestSupport::serverScript(), {QStringLiteral("start"), state});
    QVERIFY(script.waitForFinished(120000));
    QVERIFY2(script.exitCode() == 0, script.readAll().constData());
    QString data;
    QFile settings(state);
    QVERIFY(settings.open(QIODevice::ReadOnly));
    for (const QByteArray& line : settings.readAll().split('\n'))
        if (line.startsWith("dir="))
            data = QString::fromUtf8(line.mid(4)) + QStringLiteral("/data");
    QFile pidFile(data + QStringLiteral("/postmaster.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const pid_t server = pid_t(pidFile.readLine().trimmed().toLongLong());
    QVERIFY(server > 0 && ::kill(server, 0) == 0);

    test.kill();
    QVERIFY(test.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(::kill(server, 0) != 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(data), 10000);
    QVERIFY(!QFileInfo::exists(state));
}

void TestServerOutages::cancelEndsAWaitOnTheServer_data()
{
    QTest::addColumn<bool>("stalled");
    QTest::newRow("server busy with the save") << false;
    QTest::newRow("server stalled") << true;
}

// A save that waits on the server shows the busy window while the editor goes on painting; its
// Cancel ends the wait with the entries kept, whether the server cancels the statement or has
// stopped and never answers, and the same entries are saved once the server is back.
void TestServerOutages::cancelEndsAWaitOnTheServer()
{
    QFETCH(bool, stalled);
    TestSupport::Seams seams;
    TestSupport::ErrorsWindowCloser errors;
    const ServerWaitWindows waits;
    TeamProject p;
    QVERIFY(p.dm);
    if (!stalled) {
        p.team.exec(QStringLiteral("create function slow_save() returns trigger language plpgsql as $$ begin "
                                   "perform pg_sleep(60); return new; end $$"));
        p.team.exec(QStringLiteral(
            "create trigger slow_save before insert on HV_DEFECT for each row execute function slow_save()"));
    }
    auto f = std::make_unique<TfrmHVDefect>(nullptr, p.dm.get(), -1);
    f->show();
    enterNew(*f, QStringLiteral("typed while the server waits"));
    const qint64 backend = backendOf(*p.dm);

    // Runs only while the program waits and lets events through: once the busy window is up and the
    // editor has painted twice behind it, the user presses Cancel.
    const PaintCounter painted(f.get());
    int paintsBefore = -1;
    QElapsedTimer sinceCancel;
    QTimer user;
    user.setInterval(20);
    connect(&user, &QTimer::timeout, [&] {
        TfrmServerWait* w = TfrmServerWait::instance();
        if (!w || !w->isVisible() || sinceCancel.isValid())
            return;
        if (paintsBefore < 0)
            paintsBefore = painted.count();
        f->update();
        if (painted.count() >= paintsBefore + 2) {
            sinceCancel.start();
            QTest::mouseClick(w->btnCancel, Qt::LeftButton);
        }
    });
    user.start();
    {
        std::optional<StoppedProcess> stopped;
        if (stalled)
            stopped.emplace(backend);
        runAction(f->alMain, "actSave");
    }
    user.stop();
    QVERIFY2(sinceCancel.isValid(), "no busy window, or the editor did not paint behind it");
    QVERIFY2(sinceCancel.elapsed() < 20000, "the wait went on long after Cancel");
    QVERIFY(!TfrmServerWait::instance());
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(MessageDlgSeam::shown().front().text,
             QStringLiteral("The work on the database server was cancelled.  Nothing you entered is lost."));
    QCOMPARE(p.dm->qryHVDefect()->state(), Dataset::Insert);
    QCOMPARE(f->txtSummary->text(), QStringLiteral("typed while the server waits"));
    if (!stalled) {
        // The server cancelled the statement and the link stayed.
        QCOMPARE(backendOf(*p.dm), backend);
        p.team.exec(QStringLiteral("drop trigger slow_save on HV_DEFECT"));
    }
    QCOMPARE(p.count(), 0);

    runAction(f->alMain, "actSave");
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(p.count(QStringLiteral("DEFECT_SUMMARY_TXT = 'typed while the server waits'")), 1);
}

#include "tst_serveroutage.moc"
