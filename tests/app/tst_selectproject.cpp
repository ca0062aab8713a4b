/*
 * Drives the project selection dialog against real files in a temporary program folder. The tests
 * set up the seams first, then the program folder with its registry, then the form, because the
 * list they expect comes from files that must be there before the form is built. Choices go
 * through userPick, and enabled states are read after ActionUpdater::updateAll. Where a dialog
 * runs modally, a hook is pushed beforehand to play the user, since the call returns only when the
 * dialog has closed.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "app/frm_HVProjectNew.h"
#include "app/frm_HalvornProject.h"
#include "data/files/AppPaths.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/DirectoryEdit.h"
#include "ui/EditingLook.h"
#include "ui/FileChoosers.h"
#include "ui/MessageDlg.h"
#include "ui/ModalResult.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A program folder with an optional default project and registry.
class ProgramFolder
{
public:
    explicit ProgramFolder(bool defaultProject, const QByteArray& registry = {})
    {
        // Sets the path only: no file named Halvorn is created, and the default project and
        // registry are looked for beside it.
        AppPaths::setProgramPath(dir.filePath("Halvorn"));
        if (defaultProject)
            TdmHalvorn::WriteProjectDatabase(dir.filePath("Halvorn.mdb"));
        // A null array, the default, leaves the folder without a registry; an empty but non-null
        // one would still create an empty file.
        if (!registry.isNull())
            TestSupport::writeFile(dir.filePath("Halvorn.ini"), registry);
    }
    // The program path is shared by the whole process, so it is cleared for the next test. This
    // body runs before the member dir is destroyed, so the path is reset while the folder still
    // exists.
    ~ProgramFolder() { AppPaths::setProgramPath(QString()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

QStringList items(ComboList* c)
{
    QStringList list;
    for (int i = 0; i < c->Count(); ++i)
        list << c->Strings(i);
    return list;
}

bool openEnabled(TfrmHalvornProject& f)
{
    // Enabled states are refreshed on demand here; without this call the answer could date from
    // before the last pick.
    ActionUpdater::updateAll();
    return f.alMain->action("actOpen")->isEnabled();
}

} // namespace

class TestSelectProject : public QObject
{
    Q_OBJECT
private slots:
    void defaultProjectOnly();
    void registryOrderAndDefaultFirst();
    void sectionNamedLikeTheTitle();
    void emptyOrMissingFileName();
    void nothingToChoose();
    void closingReturnsNothing_data();
    void closingReturnsNothing();
    void openReturnsTheProject();
    void newProjectIsSelected();
    void addRegistersAnExistingFile();
};

void TestSelectProject::defaultProjectOnly()
{
    TestSupport::Seams seams;
    ProgramFolder p(true);
    TfrmHalvornProject f(nullptr);
    QCOMPARE(items(f.cbxProjectName), QStringList{"Halvorn"});
    // Even a lone project is not chosen by itself: the index stays -1, and Open stays disabled
    // until the pick below.
    QCOMPARE(f.cbxProjectName->itemIndex(), -1);
    QVERIFY(!openEnabled(f));
    QVERIFY(!hasEditingLook(f.txtProjectLocation));
    TestSupport::userPick(f.cbxProjectName, 0);
    QCOMPARE(f.ProjectName(), QString("Halvorn"));
    QCOMPARE(f.txtProjectLocation->text(), p.path("Halvorn.mdb"));
    QVERIFY(openEnabled(f));
}

void TestSelectProject::registryOrderAndDefaultFirst()
{
    TestSupport::Seams seams;
    ProgramFolder p(true,
                    "[ZED]\nPROJECTNAME=ZED\nPROJECTFILENAME=/z.mdb\n[ALPHA]\nPROJECTFILENAME=/a.mdb\n");
    TfrmHalvornProject f(nullptr);
    // The default project leads although the registry does not mention it, then the sections
    // follow in file order, not by alphabet. ALPHA has no PROJECTNAME, so its section name is
    // listed. Index 2 is therefore ALPHA, with /a.mdb.
    QCOMPARE(items(f.cbxProjectName), (QStringList{"Halvorn", "ZED", "ALPHA"}));
    TestSupport::userPick(f.cbxProjectName, 2);
    QCOMPARE(f.ProjectFileName(), QString("/a.mdb"));
    QCOMPARE(f.txtProjectLocation->text(), QString("/a.mdb"));
    QVERIFY(!openEnabled(f)); // no such file
}

void TestSelectProject::sectionNamedLikeTheTitle()
{
    TestSupport::Seams seams;
    ProgramFolder p(true);
    TdmHalvorn::WriteProjectDatabase(p.path("Elsewhere.mdb"));
    // HALVORN differs from the default project's title only in case, so the two share one entry
    // and the registered one wins. Both database files exist, so the path compared below tells
    // which was taken.
    TestSupport::writeFile(p.path("Halvorn.ini"),
                           "[HALVORN]\nPROJECTFILENAME=" + p.path("Elsewhere.mdb").toUtf8() + "\n");
    TfrmHalvornProject f(nullptr);
    QCOMPARE(items(f.cbxProjectName), QStringList{"HALVORN"});
    TestSupport::userPick(f.cbxProjectName, 0);
    QCOMPARE(f.ProjectFileName(), p.path("Elsewhere.mdb"));
    QVERIFY(openEnabled(f));
}

void TestSelectProject::emptyOrMissingFileName()
{
    TestSupport::Seams seams;
    // One section has the key with no value, the other lacks the key. Without a default project
    // they are entries 0 and 1, and both must stay listed yet impossible to open.
    ProgramFolder p(false, "[EMPTY]\nPROJECTFILENAME=\n[MISSING]\nPROJECTNAME=MISSING\n");
    TfrmHalvornProject f(nullptr);
    for (int i : {0, 1}) {
        TestSupport::userPick(f.cbxProjectName, i);
        // A name shows that the pick landed on an entry, so the empty location below is not just
        // the state before any choice.
        QVERIFY(!f.ProjectName().isEmpty());
        QCOMPARE(f.txtProjectLocation->text(), QString());
        QVERIFY(!openEnabled(f));
    }
}

void TestSelectProject::nothingToChoose()
{
    TestSupport::Seams seams;
    ProgramFolder p(false);
    TfrmHalvornProject f(nullptr);
    QCOMPARE(f.cbxProjectName->Count(), 0);
    ActionUpdater::updateAll();
    QVERIFY(f.alMain->action("actNew")->isEnabled());
    QVERIFY(f.alMain->action("actCancel")->isEnabled());
    QVERIFY(!f.alMain->action("actOpen")->isEnabled());
}

void TestSelectProject::closingReturnsNothing_data()
{
    TestSupport::addLeavingRows();
}

void TestSelectProject::closingReturnsNothing()
{
    QFETCH(QString, how);
    TestSupport::Seams seams;
    ProgramFolder p(true);
    // A project is picked before leaving, so an empty result shows that the choice is dropped and
    // not that there was none.
    ModalHooks::push([how](Form& form) {
        auto& f = static_cast<TfrmHalvornProject&>(form);
        TestSupport::userPick(f.cbxProjectName, 0);
        TestSupport::leave(f, f.btnCancel, how);
    });
    QCOMPARE(TfrmHalvornProject::SelectProject(nullptr), QString());
    // An empty result alone would also fit a dialog that never ran; no pending hook means this one
    // was used.
    QCOMPARE(ModalHooks::pending(), 0);
}

void TestSelectProject::openReturnsTheProject()
{
    TestSupport::Seams seams;
    ProgramFolder p(true);
    ModalHooks::push([](Form& form) {
        auto& f = static_cast<TfrmHalvornProject&>(form);
        TestSupport::userPick(f.cbxProjectName, 0);
        // A disabled button ignores mouse clicks, so Open has to be refreshed after the pick or
        // the dialog would not close.
        ActionUpdater::updateAll();
        QTest::mouseClick(f.btnOpen, Qt::LeftButton);
    });
    QCOMPARE(TfrmHalvornProject::SelectProject(nullptr), QString("Halvorn"));
}

void TestSelectProject::newProjectIsSelected()
{
    TestSupport::Seams seams;
    ProgramFolder p(false);
    QTemporaryDir where;
    ModalHooks::push([&](Form& form) {
        auto& n = static_cast<TfrmHVProjectNew&>(form);
        n.txtProjectName->setText("Widget");
        n.txtProjectLocation->setText(where.path());
        n.txtInitialPassword->setText("s3cret");
        ActionUpdater::updateAll();
        // A failing QVERIFY returns from the hook only, not from the test, which then goes on
        // after actNew.
        QVERIFY(n.alMain->action("actSave")->isEnabled());
        n.alMain->action("actSave")->execute();
    });
    TfrmHalvornProject f(nullptr);
    f.alMain->action("actNew")->execute();
    // The registered name is upper-cased while the file keeps the typed case: Widget gives the
    // entry WIDGET and the file Widget.mdb.
    QCOMPARE(items(f.cbxProjectName), QStringList{"WIDGET"});
    QCOMPARE(f.cbxProjectName->itemIndex(), 0);
    QCOMPARE(f.txtProjectLocation->text(), QDir(where.path()).filePath("Widget.mdb"));
    QVERIFY(openEnabled(f));
}

// Add registers a project file as the command line does: its name upper-cased, a number added on a
// clash, only when it opens as a project; the file registered already is chosen again.
void TestSelectProject::addRegistersAnExistingFile()
{
    TestSupport::Seams seams;
    QTemporaryDir colleague;
    const QString theirs = QDir(colleague.path()).filePath("Widget.mdb");
    QVERIFY(TdmHalvorn::WriteProjectDatabase(theirs));
    const QString notes = QDir(colleague.path()).filePath("notes.mdb");
    TestSupport::writeFile(notes, "not a project");
    // The name WIDGET is already taken by a different file, so adding the colleague's Widget.mdb
    // has to clash.
    ProgramFolder p(false, "[WIDGET]\r\nPROJECTNAME=WIDGET\r\nPROJECTFILENAME=/elsewhere/Widget.mdb\r\n");
    TfrmHalvornProject f(nullptr);
    QCOMPARE(f.btnAdd->text(), QStringLiteral("Add\u2026"));

    // The answer must be queued before the click, because the chooser is asked while the click is
    // being handled.
    FileChooserSeam::queueAnswer(notes);
    QTest::mouseClick(f.btnAdd, Qt::LeftButton);
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QVERIFY2(MessageDlgSeam::shown()[0].text.startsWith(notes + " cannot be opened as a project"),
             qPrintable(MessageDlgSeam::shown()[0].text));
    QCOMPARE(items(f.cbxProjectName), QStringList{"WIDGET"});

    // The first pass registers the file as WIDGET 2. The second offers the same path and must
    // select index 1 again instead of adding WIDGET 3.
    for (int twice = 0; twice < 2; ++twice) {
        FileChooserSeam::queueAnswer(theirs);
        QTest::mouseClick(f.btnAdd, Qt::LeftButton);
        QCOMPARE(items(f.cbxProjectName), (QStringList{"WIDGET", "WIDGET 2"}));
        QCOMPARE(f.cbxProjectName->itemIndex(), 1);
        QCOMPARE(f.txtProjectLocation->text(), theirs);
        QVERIFY(openEnabled(f));
    }
    QCOMPARE(FileChooserSeam::asked().last().caption, QStringLiteral("Add Project"));
    // A cancelled chooser changes nothing.
    QTest::mouseClick(f.btnAdd, Qt::LeftButton);
    QCOMPARE(f.cbxProjectName->itemIndex(), 1);
    // The one message is still the refusal of notes.mdb: neither the two successful adds nor the
    // cancelled chooser showed another.
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
}

HV_TEST_CLASS(TestSelectProject);
#include "tst_selectproject.moc"
