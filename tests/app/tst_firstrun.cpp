/*
 * Drives the whole program in one process, from an empty program folder to a defect marked as
 * fixed, and then checks the database it wrote. Each window is answered by a hook queued in
 * ModalHooks, and the order in which hooks are pushed has to match the order in which windows
 * open. Inside a hook the helpers find controls by object name and work them with keys and clicks;
 * what goes wrong is gathered in problems and what is seen is kept in Seen. Both are checked only
 * after runHalvorn has returned.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "app/CommandLine.h"
#include "app/Startup.h"
#include "app/frm_HalvornMain.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"
#include "ui/Action.h"
#include "ui/ButtonEdit.h"
#include "ui/FileChoosers.h"
#include "ui/Form.h"
#include "ui/LoginDialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What went wrong inside the windows' hooks, where a failed check cannot end the test.
QStringList problems;

// A failed QVERIFY only returns from the function it stands in, here a hook, and the walk would go
// on regardless; the text is kept for the test to check at the end.
void problem(const Form& f, const QString& text)
{
    problems << f.objectName() + QStringLiteral(": ") + text;
}

// Ends the process when the control is missing, since callers use the pointer at once.
template <class T> T* child(const Form& f, const char* name)
{
    T* w = f.findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qFatal("%s has no %s", qPrintable(f.objectName()), name);
    return w;
}

// Action states are brought up to date first, then waiting events are handled. The second round
// takes up what those events changed, so a button's state is read only after that.
void settle()
{
    for (int i = 0; i < 2; ++i) {
        ActionUpdater::updateAll();
        QCoreApplication::processEvents();
    }
}

// Settles first so that the button's state is current. A disabled button is noted and clicked all
// the same, which Qt ignores. When the button opens a modal window, its hook runs inside click(),
// so the call returns once that window has closed.
void click(const Form& f, const char* button)
{
    settle();
    QAbstractButton* b = child<QAbstractButton>(f, button);
    if (!b->isEnabled())
        problem(f, QString::fromLatin1(button) + QStringLiteral(" is disabled"));
    b->click();
    settle();
}

void type(const Form& f, const char* box, const QString& text)
{
    QWidget* w = child<QWidget>(f, box);
    w->setFocus();
    QTest::keyClicks(w, text);
}

// text is the description the box shows, not the code stored: Major, not MAJR.
void pick(const Form& f, const char* combo, const QString& text)
{
    auto* c = child<QComboBox>(f, combo);
    const int index = c->findText(text);
    if (index < 0)
        problem(f, QString::fromLatin1(combo) + QStringLiteral(" offers no ") + text);
    TestSupport::userPick(c, index);
}

// One code entered in the Codes window as the README tells: type, New, code, description, Save.
void enterCode(const Form& codes, const QString& type, const QString& code, const QString& description)
{
    // The code type is chosen before New, as the new code is entered under it. The parameter type
    // hides the function of that name, hence the :: in front of the calls below.
    pick(codes, "cbxCodeType", type);
    click(codes, "btnNew");
    ::type(codes, "txtCode", code);
    ::type(codes, "txtDescription", description);
    click(codes, "btnSave");
}

// A fresh program folder: no registry and no default project beside the program yet.
struct ProgramFolder
{
    QTemporaryDir dir;
    ProgramFolder() { AppPaths::setProgramPath(QDir(dir.path()).filePath(QStringLiteral("Halvorn"))); }
    ~ProgramFolder() { AppPaths::setProgramPath(QString()); }
};

// Values read while the windows are open, because their controls are gone by the time the test
// compares them.
struct Seen
{
    QString selected;
    QString projectLocation;
    QString mainCaption;
    int listedAfterNew = -1;
    QString newDefectId;
    QString buildNumber;
};

} // namespace

// The README's first run, step by step, through the program's start and its windows' controls.
class TestFirstRun : public QObject
{
    Q_OBJECT

private slots:
    void readmeWalkthroughReachesAFixedDefect()
    {
        TestSupport::Seams seams;
        // Takes the login seam out again, so the real login window opens and its hook can type the
        // name and password.
        LoginDialogSeam::uninstall();
        problems.clear();
        ProgramFolder program;
        const QString folder = QDir(program.dir.path()).filePath(QStringLiteral("projects"));
        QVERIFY(QDir().mkpath(folder));
        Seen seen;

        // 1-3: New in Select Project, the New Project dialog, back to the new project, Open.
        // Hooks answer the windows in the order in which they open.
        ModalHooks::push([&](Form& select) {
            if (child<QComboBox>(select, "cbxProjectName")->count() != 0)
                problem(select, QStringLiteral("the list is not empty at first"));
            // By the time this returns the New Project window has been answered by the next hook
            // and closed, so the box already shows the new project.
            click(select, "btnNew");
            seen.selected = child<QComboBox>(select, "cbxProjectName")->currentText();
            seen.projectLocation = child<QLineEdit>(select, "txtProjectLocation")->text();
            click(select, "btnOpen");
        });
        ModalHooks::push([&](Form& newProject) {
            type(newProject, "txtProjectName", QStringLiteral("Widget"));
            FileChooserSeam::queueAnswer(folder);
            child<ButtonEdit>(newProject, "txtProjectLocation")->buttonAction()->trigger();
            type(newProject, "txtInitialPassword", QStringLiteral("s3cret"));
            click(newProject, "btnSave");
        });
        // 4: the login as admin.
        ModalHooks::push([&](Form& login) {
            type(login, "txtUserName", QStringLiteral("admin"));
            type(login, "txtPassword", QStringLiteral("s3cret"));
            click(login, "btnOK");
        });
        // 5-10: the main window and, from it, the Codes, Builds and Users windows and the defect editor.
        ModalHooks::push([&](Form& main) {
            seen.mainCaption = main.windowTitle();
            settle();
            if (child<QAbstractButton>(main, "btnOpen")->isEnabled())
                problem(main, QStringLiteral("Open is enabled on an empty list"));
            // Hooks for windows opened from here are pushed one at a time, just before the click
            // that needs them. The four outer hooks have all been taken by now, so the one pushed
            // is the next to run.
            ModalHooks::push([&](Form& codes) {
                enterCode(codes, QStringLiteral("Status"), QStringLiteral("new"), QStringLiteral("New"));
                enterCode(codes, QStringLiteral("Status"), QStringLiteral("OPEN"), QStringLiteral("Open"));
                enterCode(codes, QStringLiteral("Status"), QStringLiteral("FIXD"), QStringLiteral("Fixed"));
                enterCode(codes, QStringLiteral("Severity"), QStringLiteral("MAJR"), QStringLiteral("Major"));
                enterCode(codes, QStringLiteral("Priority"), QStringLiteral("P1"), QStringLiteral("Urgent"));
                enterCode(codes, QStringLiteral("Module"), QStringLiteral("CORE"), QStringLiteral("Core"));
                enterCode(codes, QStringLiteral("Resolution"), QStringLiteral("CODE"),
                          QStringLiteral("Code change"));
                click(codes, "btnClose");
            });
            click(main, "btnCodes");
            ModalHooks::push([&](Form& builds) {
                ModalHooks::push([&](Form& newBuild) {
                    type(newBuild, "txtBuildNumber", QStringLiteral("1.0.0"));
                    click(newBuild, "btnSave");
                });
                click(builds, "btnNewBuild");
                seen.buildNumber = child<QLineEdit>(builds, "txtBuildNumber")->text();
                click(builds, "btnClose");
            });
            click(main, "btnBuilds");
            ModalHooks::push([&](Form& users) {
                click(users, "btnNew");
                type(users, "txtFullName", QStringLiteral("Jo Smith"));
                type(users, "txtLoginName", QStringLiteral("jo"));
                type(users, "txtPassword", QStringLiteral("pw"));
                click(users, "btnSave");
                click(users, "btnClose");
            });
            click(main, "btnUsers");
            ModalHooks::push([&](Form& editor) {
                pick(editor, "cbxStatus", QStringLiteral("New"));
                pick(editor, "cbxSeverity", QStringLiteral("Major"));
                pick(editor, "cbxPriority", QStringLiteral("Urgent"));
                pick(editor, "cbxFoundInBuild", QStringLiteral("1.0.0"));
                pick(editor, "cbxModuleCode", QStringLiteral("Core"));
                pick(editor, "cbxAssignedUser", QStringLiteral("Jo Smith"));
                type(editor, "txtSummary", QStringLiteral("Crash on save"));
                type(editor, "memDetails", QStringLiteral("Save a large file."));
                click(editor, "btnSave");
                // The label has its number only after the save; for a new defect it is empty until
                // then.
                seen.newDefectId = child<QLabel>(editor, "lblDefectID")->text();
                ModalHooks::push([&](Form& comment) {
                    type(comment, "txtSummary", QStringLiteral("Seen twice"));
                    type(comment, "memFullText", QStringLiteral("On both machines."));
                    click(comment, "btnSave");
                });
                click(editor, "btnCommentAdd");
                click(editor, "btnClose");
            });
            click(main, "btnNew");
            // The editor has closed by now, so this counts the list as it stands after the save.
            seen.listedAfterNew = qobject_cast<TfrmHalvornMain*>(&main)->dsMain->dataSet()->recordCount();
            ModalHooks::push([&](Form& editor) {
                pick(editor, "cbxStatus", QStringLiteral("Fixed"));
                pick(editor, "cbxResolution", QStringLiteral("Code change"));
                pick(editor, "cbxFixedInBuild", QStringLiteral("1.0.0"));
                click(editor, "btnSave");
                click(editor, "btnClose");
            });
            click(main, "btnOpen");
            click(main, "btnExit");
        });

        // An empty request names neither a file nor a project, which leads to the Select Project
        // window.
        QCOMPARE(runHalvorn(StartRequest{}), 0);
        // A window that never opened leaves its hook in the queue.
        QCOMPARE(ModalHooks::pending(), 0);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        QCOMPARE(seen.listedAfterNew, 1);

        // The file keeps the name as typed, Widget.mdb, while the project goes by WIDGET in the
        // registry and the caption.
        const QString file = QDir(folder).filePath(QStringLiteral("Widget.mdb"));
        QCOMPARE(seen.selected, QStringLiteral("WIDGET"));
        QCOMPARE(seen.projectLocation, file);
        QCOMPARE(IniFile(AppPaths::registryFileName())
                     .readString(QStringLiteral("WIDGET"), QStringLiteral("PROJECTFILENAME")),
                 file);
        QCOMPARE(seen.mainCaption, QStringLiteral("Halvorn::WIDGET"));
        QCOMPARE(seen.buildNumber, QStringLiteral("1.0.0"));
        QVERIFY(!seen.newDefectId.isEmpty());

        Connection db;
        db.open(file);
        Dataset q(&db);
        // The joins are inner ones, so a defect without an assignee or a fixed build would give no
        // row and fail the count of 1. The comments are counted in a subquery, which keeps them
        // from multiplying the row.
        q.setSql(
            QStringLiteral("select d.DEFECT_STATUS_CODE, d.DEFECT_RESOLUTION_CODE, u.USER_LOGIN_NAME, "
                           "b.BUILD_NUMBER_TXT, (select count(*) from HV_COMMENT c where c.HV_DEFECT_ID = "
                           "d.HV_DEFECT_ID) as COMMENTS from HV_DEFECT d join HV_USER u on u.HV_USER_ID = "
                           "d.ASSIGNED_USER_ID join HV_BUILD b on b.HV_BUILD_ID = d.FIXED_BUILD_ID"));
        q.open();
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.field(0)->asString(), QStringLiteral("FIXD"));
        QCOMPARE(q.field(1)->asString(), QStringLiteral("CODE"));
        QCOMPARE(q.field(2)->asString(), QStringLiteral("jo"));
        QCOMPARE(q.field(3)->asString(), QStringLiteral("1.0.0"));
        QCOMPARE(q.field(4)->asInteger(), 1);
        q.close();
        db.close();
    }
};

HV_TEST_CLASS(TestFirstRun);

#include "tst_firstrun.moc"
