/*
 * Runs the Builds window against a project database in a temporary folder: the builds, the release
 * notes of the current build, and adding, editing and deleting them. Each test creates the seams
 * first, then the fixture, then the window, so that destruction in reverse order removes the
 * window before the data module it works on, and both before the seams look for windows left
 * behind. Results are read from the window and its datasets, and again through the fixture's
 * second connection, which shows what was stored rather than what the window holds. Forms that
 * open on the way are answered by hooks, which must be pushed before the step that opens them.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "admin/frm_HVBuild.h"
#include "admin/frm_HVBuildNew.h"
#include "admin/frm_SelectDefect.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/project/dm_Halvorn.h"
#include "data/project/unt_CommonTypes.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/ComboEdit.h"
#include "ui/ComboList.h"
#include "ui/DBGrid.h"
#include "ui/EditBox.h"
#include "ui/EditingLook.h"
#include "ui/ImageList.h"
#include "ui/Memo.h"
#include "ui/MessageDlg.h"
#include "ui/ModalResult.h"
#include "ui/frm_ErrorDialog.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using TestSupport::actionEnabled;
using TestSupport::runAction;
using TestSupport::userPickValue;

namespace {

// The defect list as the release notes look their defects up in it; only the columns the notes read
// need real values.
const char* const kDefectListSql =
    "select d.*, null as MODULE_NAME, null as CREATE_USER, null as BUILD_DESC, null as STATUS_DESC, "
    "null as SEVERITY_DESC, null as PRIORITY_DESC, null as ASSIGNED_USER, null as RESOLUTION_DESC, "
    "null as FIXED_BUILD_DESC, null as UPDATE_USER from HV_DEFECT d";

// Shows the window without a modal loop, so that a test can work on it step by step. It uses the
// fixture's data module without owning it, so the fixture has to be declared before this object
// and outlive it.
struct BuildsWindow
{
    explicit BuildsWindow(TestSupport::ProjectFixture& fx) : w(nullptr, fx.dm()) { w.show(); }
    ~BuildsWindow()
    {
        // This body runs before the member w is destroyed, and also when a failed check leaves the
        // test early. A refused save leaves the Errors window open, and the seams would otherwise
        // find it at the end.
        w.hide();
        TestSupport::closeErrorsWindow();
    }
    Dataset& notes() const { return *w.dsHVReleaseNote->dataSet(); }
    // Gives the text as a grid shows it, not the stored value, so it also serves looked-up columns
    // such as DEFECT_DESC.
    QString noteCell(int row, const char* field) const
    {
        return notes().displayTextAt(row, notes().fieldByName(QString::fromLatin1(field)));
    }
    // The Defect button, answered by the picker on the given row of the fixed defects (-1: Cancel).
    void pickDefect(int row)
    {
        // Pushed before the trigger because the picker is modal: the trigger returns only after
        // the hook has closed it. The row is copied into the hook; 0 is the first defect listed.
        ModalHooks::push([row](Form& form) {
            auto& picker = static_cast<TfrmSelectDefect&>(form);
            if (row < 0) {
                picker.btnCancel->click();
                return;
            }
            picker.dbgDefects->selectRow(row);
            picker.btnOK->click();
        });
        w.txtDefect->buttonAction()->trigger();
    }
    TfrmHVBuild w;
};

// Counts the notes of all builds in the file, so a note stored under the wrong build would be
// counted too.
int noteCount(const TestSupport::ProjectFixture& fx)
{
    return fx.scalar("select count(*) from HV_RELEASE_NOTE").toInt();
}

// Inserts the row directly, past the window's own checks and stamps. The fixed creation time lets
// a test compare it exactly later. The highest key is the new one as long as keys ascend and
// nothing else inserts in between. The tests call this before they open the window, so that its
// lists read the row when they load.
int addNote(const TestSupport::ProjectFixture& fx, int buildId, int defectId, const QString& summary)
{
    fx.exec("insert into HV_RELEASE_NOTE (HV_BUILD_ID, HV_DEFECT_ID, RELEASE_NOTE_SUMMARY, RELEASE_NOTE_TXT, "
            "CREATE_USER_ID, CREATE_DATETIME) values (?, ?, ?, 'Text', 1, '2026-05-06 07:08:09')",
            {buildId, defectId, summary});
    return fx.scalar("select max(HV_RELEASE_NOTE_ID) from HV_RELEASE_NOTE").toInt();
}

} // namespace

// Being a Q_OBJECT class declared in a .cpp file, it needs the generated .moc file included at the
// end of this one.
class TestBuilds : public QObject
{
    Q_OBJECT
private slots:
    void layoutAndCaptions();
    void buildWithoutNotes();
    void noNoteWithoutBuild();
    void validation_data();
    void validation();
    void savedNoteShowsItsDefectAndCreator();
    void editKeepsTheNoteDefectAndStamps();
    void deleteAsksFirst();
    void newBuildWhileEditingIsNotPossible();
    void newBuildBecomesCurrent();
    void cancelledNewBuildCreatesNothing();
    void choosingAnotherBuildShowsItsNotes();
    void closeIsRefusedWhileEditing();
    void fixedDefectToReleaseNote();
};

void TestBuilds::layoutAndCaptions()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    BuildsWindow b(fx);
    QCOMPARE(b.w.objectName(), QString("frmHVBuild"));
    QCOMPARE(b.w.windowTitle(), QString("Builds"));
    QCOMPARE(b.w.size(), QSize(417, 420));
    QCOMPARE(b.w.PageControl1->count(), 1);
    QCOMPARE(b.w.PageControl1->tabText(0), QString("Release Notes"));
    QCOMPARE(b.w.lblBuildNumber->text(), QString("Build Number:"));
    QCOMPARE(b.w.lblSummary->text(), QString("Summary:"));
    QCOMPARE(b.w.lblDefect->text(), QString("Defect:"));
    QCOMPARE(b.w.lblFullText->text(), QString("Full Text:"));
    QCOMPARE(b.w.btnClose->text(), QString("Close"));
    QCOMPARE(b.w.dbgHVBuild->columnTitles(), QStringList({"Build Number", "Created By", "Created On"}));
    QCOMPARE(b.w.dbgHVReleaseNote->columnTitles(),
             QStringList({"Summary", "Defect", "Created By", "Created On"}));
    // The seed build of the template, by nobody, shown with its date only.
    QCOMPARE(b.w.txtBuildNumber->text(), QString("1.2.0"));
    QCOMPARE(
        b.w.dsHVBuild->dataSet()->displayTextAt(0, b.w.dsHVBuild->dataSet()->fieldByName("BUILD_DATETIME")),
        QString("02/13/2008"));
    // The casts give the list one element type; from four different pointer types the loop could
    // not deduce one.
    for (QWidget* box : {static_cast<QWidget*>(b.w.txtBuildNumber), static_cast<QWidget*>(b.w.txtSummary),
                         static_cast<QWidget*>(b.w.txtDefect), static_cast<QWidget*>(b.w.memFullText)})
        QVERIFY2(!hasEditingLook(box), qPrintable(box->objectName()));
    QCOMPARE(b.w.txtSummary->maxLength(), 255);
    QVERIFY(!b.w.txtDefect->directInput());
    // -1 stands for no defect chosen; a saved note needs a real key here.
    QCOMPARE(b.w.SelectedDefectId, -1);
    // The buttons of these actions carry only a picture, so an empty text has to go with a valid
    // image index.
    for (const char* name : {"actNew", "actEdit", "actDelete", "actSave", "actCancel", "actNewBuild"}) {
        QVERIFY2(b.w.alMain->action(name)->text().isEmpty(), name);
        QVERIFY2(b.w.alMain->action(name)->imageIndex() >= 0, name);
    }
    // With six images the indexes run from 0 to 5, so the New Build action uses the last one.
    QCOMPARE(b.w.alMain->action("actNewBuild")->imageIndex(), 5);
    QCOMPARE(b.w.ilMain->count(), 6);
}

void TestBuilds::buildWithoutNotes()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    BuildsWindow b(fx);
    QVERIFY(actionEnabled(b.w.alMain, "actNew"));
    QVERIFY(actionEnabled(b.w.alMain, "actNewBuild"));
    QVERIFY(actionEnabled(b.w.alMain, "actClose"));
    QVERIFY(!actionEnabled(b.w.alMain, "actEdit"));
    QVERIFY(!actionEnabled(b.w.alMain, "actDelete"));
    QVERIFY(!actionEnabled(b.w.alMain, "actSave"));
    QVERIFY(!actionEnabled(b.w.alMain, "actCancel"));
    QVERIFY(b.w.txtSummary->text().isEmpty());
    QVERIFY(b.w.txtDefect->text().isEmpty());
    QVERIFY(b.w.memFullText->text().isEmpty());

    // The Defect button does nothing while the box is read-only.
    b.w.txtDefect->buttonAction()->trigger();
    QCOMPARE(ModalHooks::pending(), 0);
}

void TestBuilds::noNoteWithoutBuild()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // Done before the window opens, so that it starts without any current build for a note to
    // belong to.
    fx.exec("delete from HV_BUILD");
    BuildsWindow b(fx);
    QVERIFY(b.w.txtBuildNumber->text().isEmpty());
    QVERIFY(!actionEnabled(b.w.alMain, "actNew"));
    QVERIFY(actionEnabled(b.w.alMain, "actNewBuild"));
    // Executed directly, because runAction fails the test for an action the user could not click.
    // The point here is that the disabled action does nothing even when called.
    b.w.alMain->action("actNew")->execute();
    QVERIFY(!b.notes().editing());
}

// The expected focus is the box of the last message, not of the first: "summary and detail" lists
// the summary first but ends in memFullText. With a single message it is simply the box at fault.
// Text made up of blanks or line breaks counts as missing, as " \n " shows.
void TestBuilds::validation_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("defectRow"); // -2: not picked, -1: picker cancelled
    QTest::addColumn<QString>("fullText");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("focus");

    const QString summary = "Release note summary is required.";
    const QString defect = "Related defect is required.";
    const QString detail = "Release note detail is required.";
    QTest::newRow("all missing") << "" << -2 << "" << QStringList{summary, defect, detail} << "memFullText";
    QTest::newRow("only the defect") << "Fix" << -2 << "Details" << QStringList{defect} << "txtDefect";
    QTest::newRow("picker cancelled") << "Fix" << -1 << "Details" << QStringList{defect} << "txtDefect";
    QTest::newRow("summary of blanks") << "   " << 0 << "Details" << QStringList{summary} << "txtSummary";
    QTest::newRow("summary and detail") << "" << 0 << " \n " << QStringList{summary, detail} << "memFullText";
}

// Fills in the editor as the row says, tries to save, and expects exactly the listed messages in
// their order, with the note still open for correction and nothing stored.
void TestBuilds::validation()
{
    QFETCH(QString, summary);
    QFETCH(int, defectRow);
    QFETCH(QString, fullText);
    QFETCH(QStringList, messages);
    QFETCH(QString, focus);

    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // The picker offers fixed defects, so the status FIXD is what makes row 0 exist.
    fx.addDefect("Fixed one", "FIXD");
    BuildsWindow b(fx);
    runAction(b.w.alMain, "actNew");
    QTest::keyClicks(b.w.txtSummary, summary);
    // Row -1 opens the picker twice: the first time it takes defect 0, the second time it is
    // cancelled. The message about the missing defect then proves that cancelling drops the
    // earlier choice instead of keeping it. Row -2 skips both calls, and row 0 picks once.
    if (defectRow == -1)
        b.pickDefect(0); // a defect chosen first, then dropped again
    if (defectRow > -2)
        b.pickDefect(defectRow);
    b.w.memFullText->setPlainText(fullText);
    runAction(b.w.alMain, "actSave");

    QCOMPARE(TestSupport::shownErrors(), messages);
    QCOMPARE(TfrmErrorDialog::instance()->windowTitle(), QString("Edit Error"));
    QCOMPARE(TfrmErrorDialog::instance()->lblMessage->text(),
             QString("There were errors editing the record."));
    // Checked first because the next line reads the name through this pointer.
    QVERIFY(b.w.focusWidget());
    QCOMPARE(b.w.focusWidget()->objectName(), focus);
    // A refused save must not end the edit, or the user would lose what was typed.
    QVERIFY(b.notes().editing());
    QVERIFY(actionEnabled(b.w.alMain, "actSave"));
    QCOMPARE(noteCount(fx), 0);
}

void TestBuilds::savedNoteShowsItsDefectAndCreator()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    const QString longSummary = "Crash when the build list is empty";
    const int defectId = fx.addDefect(longSummary, "FIXD");
    // DEFECT_DESC is looked up in this list, so it has to be open and contain the defect before
    // the note is shown. The end of the test closes it to show the dependence.
    fx.dm()->OpenDefectList(kDefectListSql);
    BuildsWindow b(fx);

    runAction(b.w.alMain, "actNew");
    QCOMPARE(b.w.focusWidget(), b.w.txtSummary);
    QVERIFY(hasEditingLook(b.w.txtSummary) && hasEditingLook(b.w.txtDefect) &&
            hasEditingLook(b.w.memFullText));
    QTest::keyClicks(b.w.txtSummary, "  Fixed the crash ");
    // The box takes no typing; its text comes only from the picker, so that it cannot differ from
    // the chosen key.
    QTest::keyClicks(b.w.txtDefect, "typed");
    QVERIFY(b.w.txtDefect->text().isEmpty());
    b.pickDefect(0);
    QCOMPARE(b.w.SelectedDefectId, defectId);
    // The description is cut to 20 characters: "Crash when the build list is empty" shows as
    // "Crash when the build".
    QCOMPARE(b.w.txtDefect->text(), longSummary.left(20));
    b.w.memFullText->setPlainText("First line\nSecond line");
    // One second earlier, because a stamp kept in whole seconds would lie before the exact time:
    // saved at 10:00:00.7 it would read 10:00:00, which is still later than 09:59:59.7.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    runAction(b.w.alMain, "actSave");

    QVERIFY(!TfrmErrorDialog::instance());
    QVERIFY(!b.notes().editing());
    QCOMPARE(b.w.focusWidget(), b.w.dbgHVReleaseNote);
    QVERIFY(!hasEditingLook(b.w.txtSummary));
    QCOMPARE(b.notes().recordCount(), 1);
    // Blanks around the summary are kept as typed, although a summary of nothing but blanks is
    // refused.
    QCOMPARE(b.noteCell(0, "RELEASE_NOTE_SUMMARY"), QString("  Fixed the crash "));
    QCOMPARE(b.noteCell(0, "DEFECT_DESC"), longSummary.left(20));
    QCOMPARE(b.noteCell(0, "USER_NAME"), QString("Administrator"));
    QVERIFY(b.notes().fieldByName("CREATE_DATETIME").asDateTime() >= before);
    QCOMPARE(b.w.txtDefect->text(), longSummary.left(20));
    // Line breaks come back as CR LF, in the box as in the database, although the text was set
    // with a single "\n".
    QCOMPARE(b.w.memFullText->text(), QString("First line\r\nSecond line"));

    QCOMPARE(fx.scalar("select RELEASE_NOTE_SUMMARY from HV_RELEASE_NOTE").toString(),
             QString("  Fixed the crash "));
    QCOMPARE(fx.scalar("select RELEASE_NOTE_TXT from HV_RELEASE_NOTE").toString(),
             QString("First line\r\nSecond line"));
    QCOMPARE(fx.scalar("select HV_DEFECT_ID from HV_RELEASE_NOTE").toInt(), defectId);
    // The window opened on the seed build, whose key is 1, and the note has to be stored under it.
    QCOMPARE(fx.scalar("select HV_BUILD_ID from HV_RELEASE_NOTE").toInt(), 1);
    QCOMPARE(fx.scalar("select CREATE_USER_ID from HV_RELEASE_NOTE").toInt(), fx.dm()->UserId());

    // Without the defect in the defect list the column stays empty.
    fx.dm()->qryHVDefectList()->close();
    // The text is looked up at each display and not stored with the note, so it disappears as soon
    // as the list is closed.
    QVERIFY(b.noteCell(0, "DEFECT_DESC").isEmpty());
}

void TestBuilds::editKeepsTheNoteDefectAndStamps()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    const int defectId = fx.addDefect("Fixed", "FIXD");
    const int otherUser = fx.addUser("bob", "Bob Other");
    const int noteId = addNote(fx, 1, defectId, "Old summary");
    // The note is given to another user because the one logged in does the editing: a save that
    // stamped the creator again would show up as a changed CREATE_USER_ID.
    fx.exec("update HV_RELEASE_NOTE set CREATE_USER_ID = ? where HV_RELEASE_NOTE_ID = ?",
            {otherUser, noteId});
    BuildsWindow b(fx);
    QCOMPARE(b.w.txtSummary->text(), QString("Old summary"));

    runAction(b.w.alMain, "actEdit");
    // Editing has to load the note's own defect key. If it stayed at -1, saving a changed summary
    // would be refused or would lose the defect.
    QCOMPARE(b.w.SelectedDefectId, defectId);
    QCOMPARE(b.w.focusWidget(), b.w.txtSummary);
    b.w.txtSummary->setText("New summary");
    runAction(b.w.alMain, "actSave");

    QVERIFY(!TfrmErrorDialog::instance());
    QVERIFY(!b.notes().editing());
    QCOMPARE(fx.scalar("select RELEASE_NOTE_SUMMARY from HV_RELEASE_NOTE").toString(),
             QString("New summary"));
    QCOMPARE(fx.scalar("select HV_DEFECT_ID from HV_RELEASE_NOTE").toInt(), defectId);
    QCOMPARE(fx.scalar("select CREATE_USER_ID from HV_RELEASE_NOTE").toInt(), otherUser);
    // Compares with the fixed time that addNote wrote, which no stamp set during the test could
    // equal.
    QCOMPARE(fx.scalar("select CREATE_DATETIME from HV_RELEASE_NOTE").toString(),
             QString("2026-05-06 07:08:09"));

    // A new note after it starts with no defect again.
    runAction(b.w.alMain, "actNew");
    // The key left over from the edited note must not carry over, or a new note could be saved
    // with a defect nobody chose.
    QCOMPARE(b.w.SelectedDefectId, -1);
    QVERIFY(b.w.txtDefect->text().isEmpty());
    runAction(b.w.alMain, "actCancel");
    QCOMPARE(b.w.focusWidget(), b.w.dbgHVReleaseNote);
    // Cancelling the new note brings the current one back into the boxes.
    QCOMPARE(b.w.txtSummary->text(), QString("New summary"));
}

void TestBuilds::deleteAsksFirst()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    addNote(fx, 1, fx.addDefect("Fixed", "FIXD"), "Kept");
    BuildsWindow b(fx);
    QVERIFY(actionEnabled(b.w.alMain, "actEdit"));
    QVERIFY(actionEnabled(b.w.alMain, "actDelete"));

    // The answer is queued first because the question is asked, and answered, inside the action.
    // No must leave both the row and the boxes as they were.
    MessageDlgSeam::queueAnswer(mrNo);
    runAction(b.w.alMain, "actDelete");
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(MessageDlgSeam::shown()[0].text, QString("Are you sure you wish to delete this record?"));
    QCOMPARE(MessageDlgSeam::shown()[0].type, mtConfirmation);
    QCOMPARE(MessageDlgSeam::shown()[0].buttons, int(mbYes | mbNo));
    QCOMPARE(noteCount(fx), 1);
    QCOMPARE(b.w.txtSummary->text(), QString("Kept"));

    MessageDlgSeam::queueAnswer(mrYes);
    runAction(b.w.alMain, "actDelete");
    QCOMPARE(noteCount(fx), 0);
    QVERIFY(b.w.txtSummary->text().isEmpty());
    // That was the only note, so there is no record left to delete.
    QVERIFY(!actionEnabled(b.w.alMain, "actDelete"));
}

void TestBuilds::newBuildWhileEditingIsNotPossible()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // With the seed build this makes two, the count that the end of the test expects unchanged.
    fx.addBuild("2.0");
    BuildsWindow b(fx);
    // The first pass holds a new note open, the second an existing one. Since there is no note
    // yet, the second pass first saves one to edit.
    for (const char* action : {"actNew", "actEdit"}) {
        if (QString(action) == "actEdit") {
            runAction(b.w.alMain, "actNew");
            b.w.txtSummary->setText("Note");
            b.pickDefect(-1);
            // Sets the key directly in place of a pick. The picker before it was cancelled, so
            // without this line the save would be refused for want of a defect.
            b.w.SelectedDefectId = fx.addDefect("Fixed", "FIXD");
            b.w.memFullText->setPlainText("Text");
            runAction(b.w.alMain, "actSave");
            QVERIFY(!b.notes().editing());
        }
        runAction(b.w.alMain, action);
        QVERIFY2(b.notes().editing(), action);
        QVERIFY(!actionEnabled(b.w.alMain, "actNewBuild"));
        QVERIFY(!actionEnabled(b.w.alMain, "actClose"));
        QVERIFY(!actionEnabled(b.w.alMain, "actNew"));
        // The notes follow the current build, so the build list must not move while one of them is
        // being edited.
        QVERIFY(b.w.dbgHVBuild->locked());
        // Called past its disabled state, which runAction would not allow. The count of builds at
        // the end shows that none was created.
        b.w.alMain->action("actNewBuild")->execute();
        QCOMPARE(ModalHooks::pending(), 0);
        runAction(b.w.alMain, "actCancel");
        QVERIFY(actionEnabled(b.w.alMain, "actNewBuild"));
        QVERIFY(!b.w.dbgHVBuild->locked());
    }
    QCOMPARE(fx.scalar("select count(*) from HV_BUILD").toInt(), 2);
}

void TestBuilds::newBuildBecomesCurrent()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // Gives the first build a note, so that the empty list further down proves that the notes
    // moved on to the new build.
    addNote(fx, 1, fx.addDefect("Fixed", "FIXD"), "Note of 1.2.0");
    BuildsWindow b(fx);
    QCOMPARE(b.notes().recordCount(), 1);

    ModalHooks::push([](Form& form) {
        auto& dialog = static_cast<TfrmHVBuildNew&>(form);
        QCOMPARE(dialog.parentWidget()->objectName(), QString("frmHVBuild"));
        QTest::keyClicks(dialog.txtBuildNumber, " 2.0 beta ");
        dialog.btnSave->click();
    });
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Returns only after the hook has typed the number and saved, so everything below sees the
    // finished result.
    b.w.btnNewBuild->click();

    // Nothing pending means that the dialog really opened and used up its hook.
    QCOMPARE(ModalHooks::pending(), 0);
    const Dataset& builds = *b.w.dsHVBuild->dataSet();
    QCOMPARE(builds.recordCount(), 2);
    // Fields are read from the current record, so these checks also prove that the new build, and
    // not 1.2.0, is now current. Its number keeps the blanks around it.
    QCOMPARE(builds.fieldByName("BUILD_NUMBER_TXT").asString(), QString(" 2.0 beta "));
    QCOMPARE(builds.fieldByName("USER_NAME").asString(), QString("Administrator"));
    QVERIFY(builds.fieldByName("BUILD_DATETIME").asDateTime() >= before);
    QCOMPARE(b.w.txtBuildNumber->text(), QString(" 2.0 beta "));
    QVERIFY(b.notes().isEmpty());
    QVERIFY(b.w.txtSummary->text().isEmpty());
    QVERIFY(!actionEnabled(b.w.alMain, "actEdit"));
    QCOMPARE(fx.scalar("select BUILD_NUMBER_TXT from HV_BUILD where HV_BUILD_ID = ?",
                       {builds.fieldByName("HV_BUILD_ID").asInteger()})
                 .toString(),
             QString(" 2.0 beta "));
    QCOMPARE(fx.scalar("select BUILD_USER_ID from HV_BUILD where BUILD_NUMBER_TXT = ' 2.0 beta '").toInt(),
             fx.dm()->UserId());
}

void TestBuilds::cancelledNewBuildCreatesNothing()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    BuildsWindow b(fx);
    ModalHooks::push([](Form& form) {
        auto& dialog = static_cast<TfrmHVBuildNew&>(form);
        QTest::keyClicks(dialog.txtBuildNumber, "3.0");
        dialog.btnCancel->click();
    });
    runAction(b.w.alMain, "actNewBuild");
    // Only the seed build is left: the number typed before Cancel reached neither the file nor, as
    // the next check shows, the list.
    QCOMPARE(fx.scalar("select count(*) from HV_BUILD").toInt(), 1);
    QCOMPARE(b.w.dsHVBuild->dataSet()->recordCount(), 1);
    QCOMPARE(b.w.txtBuildNumber->text(), QString("1.2.0"));
}

void TestBuilds::choosingAnotherBuildShowsItsNotes()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    const int defectId = fx.addDefect("Fixed", "FIXD");
    const int second = fx.addBuild("2.0");
    addNote(fx, 1, defectId, "First build note");
    addNote(fx, second, defectId, "Second build note A");
    addNote(fx, second, defectId, "Second build note B");
    BuildsWindow b(fx);
    QCOMPARE(b.notes().recordCount(), 1);
    QCOMPARE(b.w.txtSummary->text(), QString("First build note"));

    // Row 1 is the second build. The rectangle is in viewport coordinates, so the click has to go
    // to the viewport and not to the grid itself.
    const QRect cell = b.w.dbgHVBuild->visualRect(b.w.dbgHVBuild->model()->index(1, 0));
    QTest::mouseClick(b.w.dbgHVBuild->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(b.w.txtBuildNumber->text(), QString("2.0"));
    QCOMPARE(b.notes().recordCount(), 2);
    // Of the two notes of that build the first becomes current and fills the boxes.
    QCOMPARE(b.w.txtSummary->text(), QString("Second build note A"));

    // A note saved now belongs to the build chosen.
    runAction(b.w.alMain, "actNew");
    b.w.txtSummary->setText("Third");
    // Stands in for the picker: the save takes the defect from this key.
    b.w.SelectedDefectId = defectId;
    b.w.memFullText->setPlainText("Text");
    runAction(b.w.alMain, "actSave");
    QCOMPARE(
        fx.scalar("select HV_BUILD_ID from HV_RELEASE_NOTE where RELEASE_NOTE_SUMMARY = 'Third'").toInt(),
        second);
}

void TestBuilds::closeIsRefusedWhileEditing()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // A failed check inside the hook leaves only the hook, not the test. The flag is set on its
    // last line and so tells that the hook ran, and ran to its end.
    bool ran = false;
    ModalHooks::push([&ran](Form& form) {
        auto& w = static_cast<TfrmHVBuild&>(form);
        w.alMain->action("actNew")->execute();
        // With a new note open, closing has to be refused; once the note is cancelled, the same
        // call succeeds.
        w.close();
        QVERIFY(w.isVisible());
        w.alMain->action("actCancel")->execute();
        w.close();
        QVERIFY(!w.isVisible());
        // Closing the window counts as mrOk here, unlike the new build dialog, where leaving
        // without saving gives mrCancel.
        QCOMPARE(w.modalResult(), int(mrOk));
        ran = true;
    });
    TfrmHVBuild::ShowBuildsWindow(nullptr, fx.dm());
    QVERIFY(ran);
    // The shared lists stay open for the next opening.
    QVERIFY(fx.dm()->qryHVBuild()->active());
    QVERIFY(fx.dm()->qryHVReleaseNote()->active());
    QVERIFY(!fx.dm()->qryHVReleaseNote()->editing());
}

// Follows one defect through three forms: it is entered as fixed in the defect editor, offered by
// the picker, and named by a release note in the Builds window.
void TestBuilds::fixedDefectToReleaseNote()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // Has to come before the editor opens, because the picks below fail when no item carries the
    // wanted code.
    fx.addStandardCodes();

    // A defect reported and fixed in the defect editor.
    ModalHooks::push([](Form& form) {
        auto& editor = static_cast<TfrmHVDefect&>(form);
        userPickValue(editor.cbxStatus, "FIXD");
        userPickValue(editor.cbxResolution, "DONE");
        userPickValue(editor.cbxSeverity, "HIGH");
        userPickValue(editor.cbxPriority, "P1");
        // Builds and users are picked by their key written as text, so "1" is the build with key 1
        // and not a build number.
        userPickValue(editor.cbxFoundInBuild, "1");
        userPickValue(editor.cbxFixedInBuild, "1");
        userPickValue(editor.cbxModuleCode, "CORE");
        userPickValue(editor.cbxAssignedUser, "1");
        QTest::keyClicks(editor.txtSummary, "Login fails after upgrade");
        QTest::keyClicks(editor.memDetails, "Since 1.2.0");
        editor.btnSave->click();
        // No Errors window means that the save passed its checks; only then can the editor be
        // closed normally.
        QVERIFY(!TfrmErrorDialog::instance());
        editor.btnClose->click();
    });
    TfrmHVDefect::ExecuteNew(nullptr, fx.dm());
    const int defectId =
        fx.scalar("select HV_DEFECT_ID from HV_DEFECT where DEFECT_SUMMARY_TXT = 'Login fails after upgrade' "
                  "and DEFECT_STATUS_CODE = 'FIXD'")
            .toInt();
    // A query that finds nothing gives 0, so this stops the test here when the defect was not
    // stored as fixed.
    QVERIFY(defectId > 0);
    // Opened only now, so that the list contains the defect just saved and the note can show its
    // text.
    fx.dm()->OpenDefectList(kDefectListSql);

    // Its release note in the Builds window.
    ModalHooks::push([defectId](Form& form) {
        auto& w = static_cast<TfrmHVBuild&>(form);
        w.btnNew->click();
        QTest::keyClicks(w.txtSummary, "Login works again");
        // The hook for the Builds window is already running, so this one answers the next form,
        // the picker opened by the button below.
        ModalHooks::push([](Form& picker) {
            auto& p = static_cast<TfrmSelectDefect&>(picker);
            QCOMPARE(p.dbgDefects->model()->rowCount(), 1);
            // Return in the list accepts the current row, a second way besides the OK button that
            // pickDefect clicks.
            QTest::keyClick(p.dbgDefects, Qt::Key_Return);
        });
        w.txtDefect->buttonAction()->trigger();
        QCOMPARE(w.SelectedDefectId, defectId);
        QTest::keyClicks(w.memFullText, "The session cookie is renewed.");
        w.btnSave->click();
        QVERIFY(!TfrmErrorDialog::instance());
        // Again the first 20 characters, which here end within the word "upgrade".
        QCOMPARE(w.txtDefect->text(), QString("Login fails after up"));
        w.btnClose->click();
    });
    TfrmHVBuild::ShowBuildsWindow(nullptr, fx.dm());
    // Both hooks have been used, so the window and the picker did open.
    QCOMPARE(ModalHooks::pending(), 0);
    QCOMPARE(
        fx.scalar("select HV_DEFECT_ID from HV_RELEASE_NOTE where RELEASE_NOTE_SUMMARY = 'Login works again'")
            .toInt(),
        defectId);
}

HV_TEST_CLASS(TestBuilds);
#include "tst_builds.moc"
