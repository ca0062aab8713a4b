/*
 * Checks the dialog that makes a new project: which entries enable Save, what saving puts on the
 * disk and in Halvorn.ini, and that cancelling leaves both alone. Each test sets up the seams
 * first and then a temporary program folder, since the dialog looks at the files there. Some tests
 * fill in a dialog object directly, while those for save and cancel queue a hook that fills it in
 * while AskNewProject runs it. The saved project is then opened through the login, which proves
 * that file, ini entry and password fit together.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "app/frm_HVProjectNew.h"
#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"
#include "data/project/PasswordHash.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/DirectoryEdit.h"
#include "ui/FileChoosers.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"
#include "ui/ModalResult.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

// Points the program at a temporary folder for as long as the object lives. The program path is
// shared by the whole process, so two of these must not be alive at once.
class ProgramFolder
{
public:
    ProgramFolder()
    {
        AppPaths::setProgramPath(dir.filePath("Halvorn"));
        // WIDGET has a file name that leads elsewhere and GADGET has none. "Widget" therefore
        // clashes by name alone, with no file of that name in the projects folder.
        TestSupport::writeFile(dir.filePath("Halvorn.ini"),
                               "[WIDGET]\nPROJECTNAME=WIDGET\nPROJECTFILENAME=/nowhere/Widget.mdb\n[GADGET]\n"
                               "PROJECTNAME=GADGET\n");
        // Gadget clashes by name and by file, Gizmo by file alone. Empty files will do, as the
        // tests need them merely to exist. Writing them also brings the "projects" folder into
        // being.
        for (const char* name : {"projects/Gadget.mdb", "projects/Gizmo.mdb"})
            TestSupport::writeFile(dir.filePath(name), {});
    }
    // The path is reset before the folder goes, because a destructor's body runs before the
    // members are destroyed.
    ~ProgramFolder() { AppPaths::setProgramPath(QString()); }
    // Members are built before the constructor's body runs, so the folder exists by the time its
    // path is used there.
    QTemporaryDir dir;
};

} // namespace

class TestProjectNew : public QObject
{
    Q_OBJECT
private slots:
    void checkEntries_data();
    void checkEntries();
    void errorLineKeepsItsText();
    void saveCreatesProjectThatLogsIn();
    void fileAppearsWithTheAdminPassword();
    void cancelWritesNothing();
    void browsingChoosesTheFolder();
};

void TestProjectNew::checkEntries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("location"); // "projects", "missing" or ""
    QTest::addColumn<QString>("password");
    // Whether Save is enabled. A row with false here and an empty error is refused without a
    // message.
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("error");

    const QString unsafe = "A project name cannot contain a slash, a backslash, \"..\", a control character, "
                           "\"[\", \"]\" or \"=\".";
    QTest::newRow("valid") << "Tool"
                           << "projects"
                           << "pw" << true << "";
    QTest::newRow("file exists") << "Gizmo"
                                 << "projects"
                                 << "pw" << false
                                 << "A projectfile with the selected filename already exists.";
    // The ini section is WIDGET, so this row passes only if names are compared without regard to
    // case.
    QTest::newRow("name taken, other case")
        << "widget"
        << "projects"
        << "pw" << false << "A project with the selected name already exists.";
    QTest::newRow("name taken, blanks around")
        << " Widget\t"
        << "projects"
        << "pw" << false << "A project with the selected name already exists.";
    // Without trimming, the dialog would look for "Gizmo .mdb", find nothing and accept the name.
    QTest::newRow("file exists, blanks around")
        << "Gizmo "
        << "projects"
        << "pw" << false << "A projectfile with the selected filename already exists.";
    // Connect would open the program's own file for it.
    QTest::newRow("the program's title") << " HALVORN"
                                         << "projects"
                                         << "pw" << false
                                         << "The name Halvorn belongs to the default project.  Please "
                                            "choose another name.";
    QTest::newRow("both: the file message wins")
        << "Gadget"
        << "projects"
        << "pw" << false << "A projectfile with the selected filename already exists.";
    QTest::newRow("missing directory") << "Tool"
                                       << "missing"
                                       << "pw" << false << "The selected directory does not exist.";
    QTest::newRow("blank name") << "   "
                                << "projects"
                                << "pw" << false << "";
    QTest::newRow("empty location") << "Tool"
                                    << ""
                                    << "pw" << false << "";
    // A password of blanks alone is refused, though blanks around other text are part of the
    // password, as the save test shows.
    QTest::newRow("blank password") << "Tool"
                                    << "projects"
                                    << " \t" << false << "";
    QTest::newRow("slash") << "../evil"
                           << "projects"
                           << "pw" << false << unsafe;
    // Two dots without a slash, which the row above cannot tell apart from the slash rule.
    QTest::newRow("dot dot") << ".."
                             << "projects"
                             << "pw" << false << unsafe;
    QTest::newRow("backslash") << "a\\b"
                               << "projects"
                               << "pw" << false << unsafe;
    // Brackets and equals signs have a meaning of their own in an ini file, where the project's
    // name becomes a section.
    QTest::newRow("bracket") << "a]b"
                             << "projects"
                             << "pw" << false << unsafe;
    QTest::newRow("equals") << "a=b"
                            << "projects"
                            << "pw" << false << unsafe;
    // The line feed stands inside the name, where trimming does not reach it.
    QTest::newRow("control character") << "a\nb"
                                       << "projects"
                                       << "pw" << false << unsafe;
}

void TestProjectNew::checkEntries()
{
    QFETCH(QString, name);
    QFETCH(QString, location);
    QFETCH(QString, password);
    QFETCH(bool, valid);
    QFETCH(QString, error);

    TestSupport::Seams seams;
    ProgramFolder p;
    TfrmHVProjectNew f(nullptr);
    f.txtProjectName->setText(name);
    // An empty location has to stay empty: filePath() of an empty name would give the temporary
    // folder itself, which exists.
    f.txtProjectLocation->setText(location.isEmpty() ? QString() : p.dir.filePath(location));
    f.txtInitialPassword->setText(password);
    // The entries are judged when the actions are updated, so this comes before the button and the
    // error line are read.
    ActionUpdater::updateAll();
    QCOMPARE(f.alMain->action("actSave")->isEnabled(), valid);
    QCOMPARE(f.lblErrorCondition->text(), error);
}

void TestProjectNew::errorLineKeepsItsText()
{
    TestSupport::Seams seams;
    ProgramFolder p;
    TfrmHVProjectNew f(nullptr);
    f.txtProjectName->setText("widget");
    f.txtProjectLocation->setText(p.dir.filePath("projects"));
    f.txtInitialPassword->setText("pw");
    QVERIFY(!f.CheckEntries());
    f.txtProjectName->setText("Tool");
    QVERIFY(f.CheckEntries());
    // A check that succeeds leaves the earlier message standing. Whether the entries are valid now
    // is told by the result of CheckEntries, not by this label.
    QCOMPARE(f.lblErrorCondition->text(), QString("A project with the selected name already exists."));
}

void TestProjectNew::saveCreatesProjectThatLogsIn()
{
    TestSupport::Seams seams;
    ProgramFolder p;
    const QString where = p.dir.filePath("projects");
    // Queued beforehand because AskNewProject does not return until the dialog is closed.
    ModalHooks::push([&](Form& form) {
        auto& f = static_cast<TfrmHVProjectNew&>(form);
        // The blanks around the name are dropped and those around the password are kept: " Tool
        // Box " becomes "Tool Box", but the login below needs " pass word " to the letter.
        f.txtProjectName->setText(" Tool Box ");
        f.txtProjectLocation->setText(where);
        f.txtInitialPassword->setText(" pass word ");
        ActionUpdater::updateAll();
        f.alMain->action("actSave")->execute();
    });
    QString name;
    QVERIFY(TfrmHVProjectNew::AskNewProject(nullptr, name));
    QCOMPARE(name, QString("Tool Box"));
    const QString file = QDir(where).filePath("Tool Box.mdb");
    QVERIFY(QFileInfo(file).isFile());

    IniFile ini(p.dir.filePath("Halvorn.ini"));
    // The section is the name in upper case, added after the existing ones, while the file keeps
    // the case as typed.
    QCOMPARE(ini.sections(), (QStringList{"WIDGET", "GADGET", "TOOL BOX"}));
    QCOMPARE(ini.readString("TOOL BOX", "PROJECTNAME"), QString("TOOL BOX"));
    QCOMPARE(ini.readString("TOOL BOX", "PROJECTFILENAME"), file);
    QVERIFY(!TestSupport::readFile(p.dir.filePath("Halvorn.ini")).contains("pass word"));
    QVERIFY(!TestSupport::readFile(file).contains("pass word"));

    // Queued before OpenProject, which asks for the login as it runs.
    LoginDialogSeam::queueLogin("admin", " pass word ");
    auto dm = TdmHalvorn::OpenProject("Tool Box", TestSupport::dialogs());
    QVERIFY(dm);
    QCOMPARE(dm->UserId(), 1);
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// Whoever opens the new project the moment it appears (another copy, or this one after a crash) finds
// the admin's password already in it.
void TestProjectNew::fileAppearsWithTheAdminPassword()
{
    TestSupport::Seams seams;
    ProgramFolder p;
    const QString file = p.dir.filePath("projects/Tool.mdb");
    std::atomic<bool> created{false};
    // Written by the reader thread alone and read here after join(), so it needs no lock.
    QString seen = "<not read>";
    std::thread reader([&] {
        for (bool last = false; !last;) {
            // The flag is read before the file is looked for, which gives one full pass after
            // creation has ended. Read afterwards, the file could appear between the two steps and
            // the loop would end without having seen it.
            last = created.load();
            if (!QFileInfo::exists(file))
                continue;
            // The file may be there and still refuse a read for a moment; the next pass tries
            // again. The first read that succeeds ends the thread, since the earliest content is
            // what counts.
            try {
                seen = TestSupport::scalarAt(file, "select USER_PASSWORD from HV_USER where HV_USER_ID = 1")
                           .toString();
                return;
            } catch (const std::exception&) {
            }
        }
    });
    TfrmHVProjectNew f(nullptr);
    f.txtProjectName->setText("Tool");
    f.txtProjectLocation->setText(p.dir.filePath("projects"));
    f.txtInitialPassword->setText("pw");
    // The result is kept and checked after join(). A failing QVERIFY here would return with the
    // thread still running, and destroying a joinable std::thread ends the process.
    const bool ok = f.CreateProject();
    // Set whether or not the creation succeeded, or the reader would wait for the file for ever.
    created = true;
    reader.join();
    QVERIFY(ok);
    QVERIFY2(PasswordHash::verify(seen, "pw"), qPrintable(seen));
}

void TestProjectNew::cancelWritesNothing()
{
    TestSupport::Seams seams;
    ProgramFolder p;
    const QByteArray before = TestSupport::readFile(p.dir.filePath("Halvorn.ini"));
    ModalHooks::push([&](Form& form) {
        auto& f = static_cast<TfrmHVProjectNew&>(form);
        f.txtProjectName->setText("Tool");
        f.txtProjectLocation->setText(p.dir.filePath("projects"));
        f.txtInitialPassword->setText("pw");
        // The entries are complete and valid by now, so cancelling is the one thing that keeps the
        // project from being written.
        QTest::keyClick(&f, Qt::Key_Escape);
    });
    QString name;
    QVERIFY(!TfrmHVProjectNew::AskNewProject(nullptr, name));
    QCOMPARE(TestSupport::readFile(p.dir.filePath("Halvorn.ini")), before);
    QVERIFY(!QFile::exists(p.dir.filePath("projects/Tool.mdb")));
}

void TestProjectNew::browsingChoosesTheFolder()
{
    TestSupport::Seams seams;
    ProgramFolder p;
    TfrmHVProjectNew f(nullptr);
    // The answer has to be waiting before the action is triggered, as the chooser takes it at
    // once.
    FileChooserSeam::queueAnswer(p.dir.filePath("projects"));
    const QList<QAction*> actions = f.txtProjectLocation->actions();
    QVERIFY(!actions.isEmpty());
    actions.first()->trigger();
    QCOMPARE(f.txtProjectLocation->text(), p.dir.filePath("projects"));
    // Typing goes nowhere.
    QTest::keyClicks(f.txtProjectLocation, "xyz");
    QCOMPARE(f.txtProjectLocation->text(), p.dir.filePath("projects"));
}

HV_TEST_CLASS(TestProjectNew);
#include "tst_projectnew.moc"
