// Where the registry, the default project and the working copies live: beside a program whose folder
// its user may write, in the user's own folders when it is read-only (a package, a system install).
#include "TestRegistry.h"
#include "TestSupport.h"

#include "app/frm_HVProjectNew.h"
#include "app/frm_HalvornProject.h"
#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/DirectoryEdit.h"
#include "ui/Form.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

// A program folder, read-only for everyone (root included) while `readOnly` is set.
class ProgramFolder
{
public:
    explicit ProgramFolder(bool readOnly) : readOnly_(readOnly)
    {
        AppPaths::setProgramPath(dir.filePath("Halvorn"));
        // Written before the permissions are taken away, since afterwards the folder may refuse
        // new files. It also puts Halvorn into what entries() lists.
        TestSupport::writeFile(dir.filePath("Halvorn"), "program");
        if (readOnly_)
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    ~ProgramFolder()
    {
        // Write permission comes back before the member dir is destroyed; otherwise QTemporaryDir
        // could not delete what the folder holds.
        if (readOnly_)
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        AppPaths::setProgramPath(QString());
    }
    QStringList entries() const
    {
        // The list is sorted by name and covers the top level only, so it can be compared with a
        // fixed list.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    QTemporaryDir dir;

private:
    bool readOnly_;
};

// Shared by both data-driven tests, which fetch the column under the name readOnly.
void addProgramFolderRows()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("writable: beside the program") << false;
    QTest::newRow("read-only: the user's folders") << true;
}

// Select Project, New, a project named Widget in `folder`, back in Select Project: Open.
QString createThroughSelectProject(const QString& folder)
{
    QString locationShown;
    // The hooks are nested as the dialogs are: the inner one is pushed only once Select Project is
    // running, so it is there for the form that New opens. Both capture by reference, which holds
    // because SelectProject returns before the locals go out of scope.
    ModalHooks::push([&](Form& form) {
        auto& select = static_cast<TfrmHalvornProject&>(form);
        ModalHooks::push([&](Form& inner) {
            auto& f = static_cast<TfrmHVProjectNew&>(inner);
            f.txtProjectName->setText("Widget");
            f.txtProjectLocation->setText(folder);
            f.txtInitialPassword->setText("pw");
            ActionUpdater::updateAll();
            f.alMain->action("actSave")->execute();
        });
        select.btnNew->click();
        // The click on New returns after the inner dialog has closed, so this reads the location
        // of the project just created.
        locationShown = select.txtProjectLocation->text();
        ActionUpdater::updateAll();
        // When creation failed there is nothing to open and the button is disabled. The hook then
        // ends without a choice, and the function returns an empty string.
        if (select.btnOpen->isEnabled())
            select.btnOpen->click();
    });
    const QString chosen = TfrmHalvornProject::SelectProject(nullptr);
    // Name and location are joined so that one comparison checks both, for example
    // WIDGET@/tmp/x/Widget.mdb for the folder /tmp/x.
    return chosen.isEmpty() ? QString() : chosen + "@" + locationShown;
}

} // namespace

class TestWhereFilesLive : public QObject
{
    Q_OBJECT
private slots:
    void placesFollowTheProgramFolder_data();
    void placesFollowTheProgramFolder();
    void newProjectRegistersWhereTheUserMayWrite_data();
    void newProjectRegistersWhereTheUserMayWrite();
    void registryThatCannotBeWrittenLeavesNoProjectFile();
    void rootKeepsItsFilesOutOfASystemInstall();
};

void TestWhereFilesLive::placesFollowTheProgramFolder_data()
{
    addProgramFolderRows();
}

void TestWhereFilesLive::placesFollowTheProgramFolder()
{
    QFETCH(bool, readOnly);
    TestSupport::Seams seams;
    const TestSupport::UserFolders& user = seams.userFolders();
    ProgramFolder program(readOnly);
    const QDir beside(program.dir.path());
    // Checks the premise first: if the permissions had not taken effect, the places compared below
    // would say nothing about a read-only folder.
    QCOMPARE(AppPaths::isWritableFolder(program.dir.path()), !readOnly);
    if (readOnly) {
        QCOMPARE(AppPaths::placement(), AppPaths::Placement::UserFolders);
        QCOMPARE(AppPaths::registryFileName(), user.config() + "/halvorn/Halvorn.ini");
        QCOMPARE(AppPaths::defaultProjectFileName(), user.data() + "/halvorn/Halvorn.mdb");
        QCOMPARE(AppPaths::workingFolder(), user.cache() + "/halvorn/Working");
        // Only the program's own folder is ruled out here; which folder is offered instead is left
        // open.
        QVERIFY(AppPaths::projectsFolder() != program.dir.path());
    } else {
        QCOMPARE(AppPaths::placement(), AppPaths::Placement::BesideProgram);
        QCOMPARE(AppPaths::registryFileName(), beside.filePath("Halvorn.ini"));
        QCOMPARE(AppPaths::defaultProjectFileName(), beside.filePath("Halvorn.mdb"));
        QCOMPARE(AppPaths::workingFolder(), beside.filePath("Working"));
        QCOMPARE(AppPaths::projectsFolder(), program.dir.path());
    }
    // Remembered windows and choices are the user's wherever the program is.
    QCOMPARE(AppPaths::settingsFileName(), user.config() + "/halvorn/Halvorn.conf");
}

// Root may write every folder: a system install's folder is still not where its registry goes.
void TestWhereFilesLive::rootKeepsItsFilesOutOfASystemInstall()
{
    if (::geteuid() != 0)
        QSKIP("Only root may write the folders of a system install");
    TestSupport::Seams seams;
    const TestSupport::UserFolders& user = seams.userFolders();
    // Only the path is set and nothing is created or written there, so the placement is judged
    // from the location alone.
    for (const char* program : {"/usr/lib/Halvorn", "/opt/Halvorn"}) {
        AppPaths::setProgramPath(QString::fromLatin1(program));
        QCOMPARE(AppPaths::placement(), AppPaths::Placement::UserFolders);
        QCOMPARE(AppPaths::registryFileName(), user.config() + "/halvorn/Halvorn.ini");
        QCOMPARE(AppPaths::workingFolder(), user.cache() + "/halvorn/Working");
    }
    // No ProgramFolder is used in this test, so the shared path has to be cleared by hand.
    AppPaths::setProgramPath(QString());
}

void TestWhereFilesLive::newProjectRegistersWhereTheUserMayWrite_data()
{
    addProgramFolderRows();
}

void TestWhereFilesLive::newProjectRegistersWhereTheUserMayWrite()
{
    QFETCH(bool, readOnly);
    TestSupport::Seams seams;
    ProgramFolder program(readOnly);
    QTemporaryDir projects;
    const QString file = QDir(projects.path()).filePath("Widget.mdb");

    QCOMPARE(createThroughSelectProject(projects.path()), "WIDGET@" + file);
    // value(0) gives a default message when the list is empty, where indexing would be out of
    // range; the description can be evaluated even if the check passes.
    QVERIFY2(MessageDlgSeam::shown().isEmpty(), qPrintable(MessageDlgSeam::shown().value(0).text));
    const QString registry = readOnly ? seams.userFolders().config() + "/halvorn/Halvorn.ini"
                                      : QDir(program.dir.path()).filePath("Halvorn.ini");
    // Reads the registry file directly, so the entry is proved to be on disk at the expected place
    // and not just shown in the dialog.
    QCOMPARE(IniFile(registry).readString("WIDGET", "PROJECTFILENAME"), file);
    // A read-only folder must still hold the program alone, and a writable one gains just the
    // registry. The project file lies in the separate projects folder in both cases.
    QCOMPARE(program.entries(), readOnly ? QStringList{"Halvorn"} : (QStringList{"Halvorn", "Halvorn.ini"}));

    // The next start offers it chosen, and it opens.
    ModalHooks::push([&](Form& form) {
        auto& select = static_cast<TfrmHalvornProject&>(form);
        // This hook picks nothing: the entry must already be selected from the earlier run, with
        // its location filled in.
        QCOMPARE(select.cbxProjectName->currentText(), "WIDGET");
        QCOMPARE(select.txtProjectLocation->text(), file);
        ActionUpdater::updateAll();
        select.btnOpen->click();
    });
    const QString chosen = TfrmHalvornProject::SelectProject(nullptr);
    QCOMPARE(chosen, "WIDGET");
    // Queued before OpenProject, which asks for the login during the call. The password is the
    // initial one typed into the new project form by createThroughSelectProject.
    LoginDialogSeam::queueLogin("admin", "pw");
    auto dm = TdmHalvorn::OpenProject(chosen, TestSupport::dialogs());
    QVERIFY(dm);
    QCOMPARE(dm->DatabaseFileName(), file);
}

void TestWhereFilesLive::registryThatCannotBeWrittenLeavesNoProjectFile()
{
    TestSupport::Seams seams;
    // Read-only, so that the registry belongs in the user's configuration folder, which is then
    // made unusable.
    ProgramFolder program(true);
    // The configuration folder is a file: no registry can be made there, for root neither.
    QDir(seams.userFolders().config()).removeRecursively();
    // The folder had to be removed first so that a plain file can take its name. A halvorn
    // subfolder cannot be created beneath a file, whatever the permissions.
    TestSupport::writeFile(seams.userFolders().config(), "not a folder");
    QTemporaryDir projects;

    // The projects folder itself is writable, so the failure comes from the registry. Nothing
    // becomes openable, and the helper returns an empty string.
    QCOMPARE(createThroughSelectProject(projects.path()), QString());
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QVERIFY2(MessageDlgSeam::shown().first().text.contains("Cannot write"),
             qPrintable(MessageDlgSeam::shown().first().text));
    // A project that could not be registered must leave no Widget.mdb behind, since the user would
    // have a file that no list mentions.
    QCOMPARE(QDir(projects.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

HV_TEST_CLASS(TestWhereFilesLive);

#include "tst_wherefileslive.moc"
