// A project file in a folder that two accounts share: one that can only read it never locks the owner
// out, and one that can write it writes whoever read it before. Runs hv-driver as two accounts of
// their own, so it needs root to start them.
#include "TestRegistry.h"
#include "TestSupport.h"

#include "app/frm_HalvornMain.h"
#include "data/project/PasswordHash.h"
#include "data/project/dm_Halvorn.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/EditBox.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kGroup = 47100; // the team both accounts belong to
constexpr int kOwner = 47101;
constexpr int kColleague = 47102;

struct Run
{
    int exitCode = -1;
    QString output;
};

// hv-driver as the account, with the umask and a home of its own, on the project beside `dir`.
Run driverAs(int account, mode_t umask, const QString& dir, const QStringList& arguments)
{
    const QString home = QDir(dir).filePath(QStringLiteral("../home-%1").arg(account));
    QDir().mkpath(home);
    ::chown(QFile::encodeName(home).constData(), uid_t(account), gid_t(account));
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(name), home);
    p.setProcessEnvironment(env);
    const QString script = QStringLiteral("umask %1; exec \"$@\"").arg(umask, 3, 8, QLatin1Char('0'));
    p.start(QStringLiteral("setpriv"),
            QStringList{QStringLiteral("--reuid=%1").arg(account), QStringLiteral("--regid=%1").arg(account),
                        QStringLiteral("--groups=%1").arg(kGroup), QStringLiteral("sh"), QStringLiteral("-c"),
                        script, QStringLiteral("sh"), QStringLiteral(HV_DRIVER_PATH), dir} +
                arguments);
    Run r;
    if (p.waitForFinished(60000)) {
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    } else {
        p.kill();
        p.waitForFinished();
    }
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

#ifdef __SANITIZE_ADDRESS__
// The sanitizers read their options and the stack's bounds from the process's own entries under /proc.
// Where another account may not read its own (a container that does not map the account), they stop it
// with faults that are none.
bool procHiddenFrom(int account)
{
    QProcess p;
    p.start(QStringLiteral("setpriv"),
            {QStringLiteral("--reuid=%1").arg(account), QStringLiteral("--regid=%1").arg(account),
             QStringLiteral("--clear-groups"), QStringLiteral("cat"), QStringLiteral("/proc/self/maps")});
    return !p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0;
}
#endif

QStringList logFiles(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("Halvorn.mdb-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestSharedFolder : public QObject
{
    Q_OBJECT
private slots:
    void readerNeverLocksTheOwnerOut_data();
    void readerNeverLocksTheOwnerOut();
    void readOnlyWindowSaysSo();
};

void TestSharedFolder::readerNeverLocksTheOwnerOut_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<bool>("colleagueWrites");
    QTest::newRow("umask 022: the colleague can only read") << 022 << false;
    QTest::newRow("umask 002: the colleague may write too") << 002 << true;
}

void TestSharedFolder::readerNeverLocksTheOwnerOut()
{
    QFETCH(int, umask);
    QFETCH(bool, colleagueWrites);
    if (::geteuid() != 0)
        QSKIP("Only root can run the program as two other accounts");
#ifdef __SANITIZE_ADDRESS__
    if (procHiddenFrom(kColleague))
        QSKIP("Here another account may not read its own /proc entries, without which the sanitizers fail");
#endif
    QTemporaryDir top;
    ::chmod(QFile::encodeName(top.path()).constData(), 0755);
    const QString dir = QDir(top.path()).filePath(QStringLiteral("shared"));
    QDir().mkpath(dir);
    // The team's folder: both may make files in it, and files made in it belong to the team.
    ::chown(QFile::encodeName(dir).constData(), 0, gid_t(kGroup));
    ::chmod(QFile::encodeName(dir).constData(), 02777);
    const QString project = QDir(dir).filePath(QStringLiteral("Halvorn.mdb"));
    QVERIFY(TdmHalvorn::WriteProjectDatabase(project, QStringLiteral("secret")));
    ::chown(QFile::encodeName(project).constData(), uid_t(kOwner), gid_t(kGroup));
    ::chmod(QFile::encodeName(project).constData(), 0666 & ~mode_t(umask));

    // The colleague reads the list while nobody else has the project open.
    const Run read = driverAs(kColleague, mode_t(umask), dir, {QStringLiteral("read"), QStringLiteral("1")});
    QVERIFY2(read.exitCode == 0 && read.output.contains("READ 0"), qPrintable(read.output));
    QCOMPARE(logFiles(dir), QStringList());

    const Run own = driverAs(kOwner, mode_t(umask), dir, {QStringLiteral("save"), QStringLiteral("1")});
    QVERIFY2(own.exitCode == 0 && own.output.contains("ACK HV_DEFECT 1"), qPrintable(own.output));

    const Run theirs = driverAs(kColleague, mode_t(umask), dir,
                                {QStringLiteral("save"), QStringLiteral("1"), QStringLiteral("c")});
    if (colleagueWrites) {
        QVERIFY2(theirs.exitCode == 0 && theirs.output.contains("ACK HV_DEFECT 2"),
                 qPrintable(theirs.output));
    } else {
        QCOMPARE(theirs.exitCode, 1);
        QVERIFY2(
            theirs.output.contains("The project file is read-only for you, so nothing can be saved in it."),
            qPrintable(theirs.output));
    }
    const Run again = driverAs(kOwner, mode_t(umask), dir,
                               {QStringLiteral("save"), QStringLiteral("1"), QStringLiteral("o")});
    QVERIFY2(again.exitCode == 0 && again.output.contains("ACK HV_DEFECT"), qPrintable(again.output));
}

// The main window of an account that may only read the project says so in its title, and a save says
// why it cannot be made and keeps what was typed.
void TestSharedFolder::readOnlyWindowSaysSo()
{
    if (::geteuid() != 0)
        QSKIP("Only root can work as another account");
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx(false);
    fx.addStandardCodes();
    const int id = fx.addDefect("typed before", "OPEN");
    ::chmod(QFile::encodeName(fx.dir()).constData(), 0777);
    ::chmod(QFile::encodeName(fx.databaseFile()).constData(), 0644);
    QVERIFY(::setegid(gid_t(kColleague)) == 0 && ::seteuid(uid_t(kColleague)) == 0);
    struct BackToRoot
    {
        ~BackToRoot()
        {
            if (::seteuid(0) != 0 || ::setegid(0) != 0)
                qFatal("cannot become root again");
        }
    };
    {
        BackToRoot back;
        LoginDialogSeam::queueLogin("admin", "secret");
        auto w = TestSupport::mainWindowOnTab(TdmHalvorn::OpenProject("Halvorn", TestSupport::dialogs()), 0);
        QVERIFY(w->windowTitle().endsWith("::Halvorn (read-only)"));
        TfrmHVDefect editor(nullptr, w->dataModule(), id);
        editor.show();
        editor.txtSummary->setText("typed now");
        TestSupport::runAction(editor.alMain, "actSave");
        QCOMPARE(MessageDlgSeam::shown().size(), 1);
        QVERIFY2(MessageDlgSeam::shown().first().text.startsWith("The project file is read-only for you"),
                 qPrintable(MessageDlgSeam::shown().first().text));
        QCOMPARE(editor.txtSummary->text(), QStringLiteral("typed now"));
        editor.hide();
    }
    QCOMPARE(fx.scalar("select DEFECT_SUMMARY_TXT from HV_DEFECT").toString(),
             QStringLiteral("typed before"));
    QCOMPARE(logFiles(fx.dir()), QStringList());
}

HV_TEST_CLASS(TestSharedFolder);
#include "tst_sharedfolder.moc"
