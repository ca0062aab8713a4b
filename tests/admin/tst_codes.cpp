/*
 * Drives the codes window the way a user would and checks the outcome twice, in the window's
 * controls and by SQL on the project database. A test sets up the seams, then the project fixture,
 * then the rows it needs, and only then opens the window, so the list it reads already holds them;
 * the duplicate test turns that order round on purpose. CodesWindow shows the window and tidies up
 * after it, while the last test goes through the modal entry point and acts from a hook.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "admin/frm_HVCode.h"
#include "data/dataset/Dataset.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/DBGrid.h"
#include "ui/EditBox.h"
#include "ui/EditingLook.h"
#include "ui/MessageDlg.h"
#include "ui/ModalResult.h"
#include "ui/frm_ErrorDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QToolButton>

using TestSupport::actionEnabled;
using TestSupport::runAction;

namespace {

// As the user picks an item of the drop-down list.
void pickType(TfrmHVCode& w, const QString& description)
{
    // findText gives -1 for an unknown description. QVERIFY in a helper returns from the helper
    // alone, so a wrong name records a failure here and the calling test carries on with the old
    // type still selected.
    const int index = w.cbxCodeType->findText(description);
    QVERIFY(index >= 0);
    TestSupport::userPick(w.cbxCodeType, index);
}

// Makes the record with this code current by selecting its row in the grid, as a click would,
// instead of moving the dataset. The comparison is case sensitive, and a code that is not in the
// list gives false.
bool selectCode(TfrmHVCode& w, const QString& code)
{
    Dataset* list = w.dsHVCode->dataSet();
    for (int row = 0; row < list->recordCount(); ++row) {
        if (list->valueAt(row, list->fieldByName(QStringLiteral("HV_CODE"))).toString() == code) {
            w.dbgHVCode->selectRow(row);
            // Grid rows count from 0 and recNo from 1, so grid row 2 must leave the dataset on
            // record 3. Checking this proves that the dataset followed the grid.
            return list->recNo() == row + 1;
        }
    }
    return false;
}

// Keeps the window on screen for the length of a scope. Declare it after the fixture: locals are
// destroyed in reverse order, so the window goes while the data module it was given still exists.
struct CodesWindow
{
    explicit CodesWindow(TestSupport::ProjectFixture& fx) : w(nullptr, fx.dm()) { w.show(); }
    ~CodesWindow()
    {
        // The error window is reached through a static instance and not owned by this one, so it
        // has to be closed here. Left open, it would make a later data row fail that expects no
        // error window at all.
        w.hide();
        TestSupport::closeErrorsWindow();
    }
    TfrmHVCode w;
};

// Counts the codes of all types, active or not, so the figure can be higher than the number of
// rows the window lists for one type.
int codeCount(const TestSupport::ProjectFixture& fx)
{
    return fx.scalar(QStringLiteral("select count(*) from HV_CODE")).toInt();
}

// Reads the description through the view, as joined to the defect, not from the code table. A null
// turns into an empty string, which is how a status without a description shows up here.
QString statusDescription(const TestSupport::ProjectFixture& fx, int defectId)
{
    return fx
        .scalar(QStringLiteral("select STATUS_DESC from HV_DEFECT_VIEW where HV_DEFECT_ID = ?"), {defectId})
        .toString();
}

} // namespace

class TestCodesWindow : public QObject
{
    Q_OBJECT
private slots:
    void firstTypeShown();
    void typeWithoutCodes();
    void noCodeTypes();
    void newCode();
    void blankEntries_data();
    void blankEntries();
    void editKeepsCode();
    void inactiveCodeStillDescribed();
    void deleteAsks();
    void duplicateRefused_data();
    void duplicateRefused();
    void closeRefusedWhileEditing();
};

// The STAT code is added first, yet the window must open on Module, the first item of the
// drop-down list. With one code in each type, a record count of 1 shows that the list is limited
// to the selected type.
void TestCodesWindow::firstTypeShown()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addCode(QStringLiteral("STAT"), QStringLiteral("NEW"), QStringLiteral("New"));
    // Stored as inactive so that the cleared check box below reflects the record; NEW, added
    // without a flag, has to show as ticked after the change of type.
    fx.addCode(QStringLiteral("MODL"), QStringLiteral("CORE"), QStringLiteral("Core"), QStringLiteral("N"));
    CodesWindow cw(fx);
    TfrmHVCode& w = cw.w;
    QCOMPARE(w.objectName(), QStringLiteral("frmHVCode"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Codes"));
    QCOMPARE(w.size(), QSize(417, 289));
    // This test adds no types, so the five come with the fixture's project; a type added there
    // changes this count.
    QCOMPARE(w.cbxCodeType->count(), 5);
    QCOMPARE(w.cbxCodeType->itemIndex(), 0);
    QCOMPARE(w.cbxCodeType->currentText(), QStringLiteral("Module"));
    QCOMPARE(w.SelectedCodeType(), QStringLiteral("MODL"));
    QCOMPARE(w.dbgHVCode->columnTitles(), QStringList({"Code", "Description"}));
    // The code column fits four capitals, the description takes the rest (TestNothingCut).
    QCOMPARE(w.dbgHVCode->horizontalHeader()->sectionSize(0), w.dbgHVCode->columnWidthFor("WWWW"));
    QCOMPARE(w.dbgHVCode->horizontalHeader()->sectionResizeMode(1), QHeaderView::Stretch);
    QCOMPARE(w.dsHVCode->dataSet()->recordCount(), 1);
    QCOMPARE(w.txtCode->text(), QStringLiteral("CORE"));
    QCOMPARE(w.txtDescription->text(), QStringLiteral("Core"));
    QVERIFY(!w.chkActive->isChecked());
    // Until Edit or New is run, the boxes must not look editable and the check box must not react.
    QVERIFY(!hasEditingLook(w.txtCode));
    QVERIFY(!hasEditingLook(w.txtDescription));
    QVERIFY(!w.chkActive->isEnabled());

    pickType(w, QStringLiteral("Status"));
    QCOMPARE(w.dsHVCode->dataSet()->recordCount(), 1);
    QCOMPARE(w.txtCode->text(), QStringLiteral("NEW"));
    QVERIFY(w.chkActive->isChecked());
}

// Opens on a type that has a code, so the boxes hold something that the move to Priority must
// clear. Without a record, Edit and Delete have nothing to work on, but New needs just a type and
// stays enabled.
void TestCodesWindow::typeWithoutCodes()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addCode(QStringLiteral("MODL"), QStringLiteral("CORE"), QStringLiteral("Core"));
    CodesWindow cw(fx);
    TfrmHVCode& w = cw.w;
    QCOMPARE(w.txtCode->text(), QStringLiteral("CORE"));
    pickType(w, QStringLiteral("Priority"));
    QVERIFY(w.txtCode->text().isEmpty());
    QVERIFY(w.txtDescription->text().isEmpty());
    QVERIFY(!w.chkActive->isChecked());
    QVERIFY(actionEnabled(w.alMain, "actNew"));
    QVERIFY(actionEnabled(w.alMain, "actClose"));
    QVERIFY(!actionEnabled(w.alMain, "actEdit"));
    QVERIFY(!actionEnabled(w.alMain, "actDelete"));
    QVERIFY(!actionEnabled(w.alMain, "actSave"));
}

// The types are deleted before the window opens, while a code row remains in the table. The empty
// code box therefore shows that a code is not displayed without a selected type, and New is off
// because a new code would have no type to belong to.
void TestCodesWindow::noCodeTypes()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.exec(QStringLiteral("delete from HV_CODE_TYPE"));
    fx.addCode(QStringLiteral("MODL"), QStringLiteral("CORE"), QStringLiteral("Core"));
    CodesWindow cw(fx);
    TfrmHVCode& w = cw.w;
    QCOMPARE(w.cbxCodeType->itemIndex(), -1);
    QVERIFY(w.txtCode->text().isEmpty());
    QVERIFY(!actionEnabled(w.alMain, "actNew"));
    QVERIFY(!actionEnabled(w.alMain, "actEdit"));
    QVERIFY(actionEnabled(w.alMain, "actClose"));
}

void TestCodesWindow::newCode()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // The existing code is inactive, so the check box starts cleared. When New ticks it, that must
    // be the default for a new record and not a leftover from the previous one.
    fx.addCode(QStringLiteral("STAT"), QStringLiteral("NEW"), QStringLiteral("New"), QStringLiteral("N"));
    CodesWindow cw(fx);
    TfrmHVCode& w = cw.w;
    pickType(w, QStringLiteral("Status"));
    QVERIFY(!w.chkActive->isChecked());

    w.btnNew->click();
    QVERIFY(w.txtCode->text().isEmpty());
    QVERIFY(w.txtDescription->text().isEmpty());
    QVERIFY(w.chkActive->isChecked());
    QCOMPARE(w.focusWidget(), w.txtCode);
    // While a record is being entered, the type list and the grid are blocked, since using either
    // would move away from the unsaved record. Close is disabled for the same time.
    QVERIFY(!w.cbxCodeType->isEnabled());
    QVERIFY(w.dbgHVCode->locked());
    QVERIFY(!actionEnabled(w.alMain, "actClose"));

    // Keys are sent one by one so that the box's own input rules apply, which a plain setText
    // might pass by. "fixd" turns into FIXD, and the fifth letter is dropped because a code has at
    // most four.
    QTest::keyClicks(w.txtCode, QStringLiteral("fixd"));
    QCOMPARE(w.txtCode->text(), QStringLiteral("FIXD"));
    QTest::keyClicks(w.txtCode, QStringLiteral("x"));
    QCOMPARE(w.txtCode->text(), QStringLiteral("FIXD"));
    // 49 letters and "ef" make 51 characters; the limit is 50, so the "e" still fits and the "f"
    // is lost.
    QTest::keyClicks(w.txtDescription, QString(49, QLatin1Char('d')) + QStringLiteral("ef"));
    QCOMPARE(w.txtDescription->text(), QString(49, QLatin1Char('d')) + QStringLiteral("e"));
    w.btnSave->click();

    // The new id is not known here, so the row is found by its description. Joining the three
    // columns checks type, code and flag in one comparison: the type comes from the drop-down list
    // and the Y from the default.
    QCOMPARE(fx.scalar(QStringLiteral("select HV_CODE_TYPE || '/' || HV_CODE || '/' || HV_CODE_ACTIVE_FLAG "
                                      "from HV_CODE where HV_CODE_DESC like 'ddd%'"))
                 .toString(),
             QStringLiteral("STAT/FIXD/Y"));
    // The list now holds NEW and FIXD, and the saved record is the current one. The controls must
    // also be released again, or the user could not move on.
    QCOMPARE(w.dsHVCode->dataSet()->recordCount(), 2);
    QCOMPARE(w.txtCode->text(), QStringLiteral("FIXD"));
    QVERIFY(w.cbxCodeType->isEnabled());
    QVERIFY(!w.dbgHVCode->locked());
    QVERIFY(!hasEditingLook(w.txtCode));
}

// Gives the typed texts, the messages in the order they are listed, and the box that has the focus
// afterwards. With both entries blank the focus is on the description, the box of the last
// message, not on the code.
void TestCodesWindow::blankEntries_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("focus");
    QTest::newRow("both blank") << QString() << QString()
                                << QStringList{"Code summary is required.", "Description is required."}
                                << "txtDescription";
    // Blanks count as no entry, so two spaces are refused just as an empty box is.
    QTest::newRow("code of blanks") << "  "
                                    << "Fixed" << QStringList{"Code summary is required."} << "txtCode";
    QTest::newRow("description blank") << "FIXD"
                                       << " " << QStringList{"Description is required."} << "txtDescription";
}

void TestCodesWindow::blankEntries()
{
    QFETCH(QString, code);
    QFETCH(QString, description);
    QFETCH(QStringList, messages);
    QFETCH(QString, focus);
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    CodesWindow cw(fx);
    TfrmHVCode& w = cw.w;
    // No type is picked, so the new code belongs to the type the window opened on. The project has
    // no codes yet, which lets the count of 0 at the end prove that nothing was stored.
    runAction(w.alMain, "actNew");
    QTest::keyClicks(w.txtCode, code);
    QTest::keyClicks(w.txtDescription, description);
    runAction(w.alMain, "actSave");

    // Checked first because the lines below use the instance without testing it for null.
    QVERIFY(TfrmErrorDialog::instance());
    QCOMPARE(TestSupport::shownErrors(), messages);
    QCOMPARE(TfrmErrorDialog::instance()->windowTitle(), QStringLiteral("Edit Error"));
    QCOMPARE(TfrmErrorDialog::instance()->lblMessage->text(),
             QStringLiteral("There were errors editing the record."));
    QCOMPARE(w.focusWidget()->objectName(), focus);
    // Save still being enabled means the record is still in editing, so the user can correct the
    // entry without typing it all again.
    QVERIFY(actionEnabled(w.alMain, "actSave"));
    QCOMPARE(codeCount(fx), 0);
}

// Once a code exists, its text is fixed and only the description and the active flag can change.
// That is why Edit puts the focus on the description and gives the code box no editing look.
void TestCodesWindow::editKeepsCode()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    const int id = fx.addCode(QStringLiteral("MODL"), QStringLiteral("CORE"), QStringLiteral("Core"));
    CodesWindow cw(fx);
    TfrmHVCode& w = cw.w;
    runAction(w.alMain, "actEdit");
    QVERIFY(!hasEditingLook(w.txtCode));
    QVERIFY(hasEditingLook(w.txtDescription));
    QVERIFY(w.chkActive->isEnabled());
    QVERIFY(!w.cbxCodeType->isEnabled());
    QVERIFY(w.dbgHVCode->locked());
    QCOMPARE(w.focusWidget(), w.txtDescription);

    // keyClicks sends to the widget whether or not it has the focus, so the unchanged text shows
    // that the box itself refuses input.
    QTest::keyClicks(w.txtCode, QStringLiteral("X"));
    QCOMPARE(w.txtCode->text(), QStringLiteral("CORE"));
    // A box filled from the table shows its start; the user adds at the end.
    w.txtDescription->end(false);
    // Typed after "Core", this gives "Core engine". The click that follows flips the flag from Y
    // to N, and one query then checks both changes along with the untouched code.
    QTest::keyClicks(w.txtDescription, QStringLiteral(" engine"));
    w.chkActive->click();
    runAction(w.alMain, "actSave");
    QCOMPARE(fx.scalar(QStringLiteral("select HV_CODE || '/' || HV_CODE_DESC || '/' || HV_CODE_ACTIVE_FLAG "
                                      "from HV_CODE where HV_CODE_ID = ?"),
                       {id})
                 .toString(),
             QStringLiteral("CORE/Core engine/N"));
    QVERIFY(w.cbxCodeType->isEnabled());
}

// Switching a code off removes it from the choices for new entries, but defects that already use
// it must keep their description. Compare deleteAsks, where the description is lost.
void TestCodesWindow::inactiveCodeStillDescribed()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addStandardCodes();
    const int defect = fx.addDefect(QStringLiteral("Crash"), QStringLiteral("FIXD"));
    {
        // Lives in a block of its own so that the window is gone before the statuses are loaded.
        CodesWindow cw(fx);
        TfrmHVCode& w = cw.w;
        pickType(w, QStringLiteral("Status"));
        QVERIFY(selectCode(w, QStringLiteral("FIXD")));
        runAction(w.alMain, "actEdit");
        w.chkActive->click();
        runAction(w.alMain, "actSave");
    }
    ComboList statuses;
    fx.dm()->LoadStatuses(statuses);
    // The standard codes contain three statuses; with FIXD inactive, two are left to choose from.
    QCOMPARE(statuses.Count(), 2);
    QCOMPARE(statuses.findText(QStringLiteral("Fixed")), -1);
    QCOMPARE(statusDescription(fx, defect), QStringLiteral("Fixed"));
}

void TestCodesWindow::deleteAsks()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addStandardCodes();
    const int defect = fx.addDefect(QStringLiteral("Crash"), QStringLiteral("FIXD"));
    CodesWindow cw(fx);
    TfrmHVCode& w = cw.w;
    pickType(w, QStringLiteral("Status"));
    QVERIFY(selectCode(w, QStringLiteral("FIXD")));

    // Empties the record of shown messages so that the count of 1 below belongs to this deletion
    // alone.
    MessageDlgSeam::clearShown();
    // The answer must be queued before the action runs, because the question is asked and answered
    // inside that call. No leaves all 7 standard codes in place; the Yes queued later brings them
    // to 6.
    MessageDlgSeam::queueAnswer(mrNo);
    runAction(w.alMain, "actDelete");
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(MessageDlgSeam::shown()[0].text, QStringLiteral("Are you sure you wish to delete this record?"));
    QCOMPARE(codeCount(fx), 7);

    MessageDlgSeam::queueAnswer(mrYes);
    w.btnDelete->click();
    QCOMPARE(codeCount(fx), 6);
    QCOMPARE(w.dsHVCode->dataSet()->recordCount(), 2);
    // Either remaining status may become the current record; the test does not tie itself to one,
    // but the boxes must show an existing code.
    QVERIFY(w.txtCode->text() == QLatin1String("NEW") || w.txtCode->text() == QLatin1String("OPEN"));
    // Deletion is allowed although a defect uses the code, and the view then has no description
    // for it.
    QVERIFY(statusDescription(fx, defect).isEmpty());
}

// A code is unique within its type and after conversion to capitals. So "fixd" clashes with FIXD
// under Status, FIXD under Module is accepted, and FIX is a different code although FIXD begins
// with it.
void TestCodesWindow::duplicateRefused_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("refused");
    QTest::newRow("same code") << "Status"
                               << "FIXD" << true;
    QTest::newRow("typed in lower case") << "Status"
                                         << "fixd" << true;
    QTest::newRow("other type") << "Module"
                                << "FIXD" << false;
    QTest::newRow("other code") << "Status"
                                << "FIX" << false;
}

void TestCodesWindow::duplicateRefused()
{
    QFETCH(QString, type);
    QFETCH(QString, code);
    QFETCH(bool, refused);
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // Stored by another copy of the program after this one read its code list.
    fx.dm()->OpenCodes();
    // The order matters: added before OpenCodes, this row would already be in the loaded list, and
    // a check against those rows alone would be enough to pass.
    fx.addCode(QStringLiteral("STAT"), QStringLiteral("FIXD"), QStringLiteral("Fixed"));
    CodesWindow cw(fx);
    TfrmHVCode& w = cw.w;
    pickType(w, type);
    runAction(w.alMain, "actNew");
    QTest::keyClicks(w.txtCode, code);
    QTest::keyClicks(w.txtDescription, QStringLiteral("Again"));
    runAction(w.alMain, "actSave");
    // Save stays enabled after a refusal, because editing goes on, and is disabled after a
    // successful save. The table then holds the one row from the setup, or two with the new one.
    QCOMPARE(actionEnabled(w.alMain, "actSave"), refused);
    QCOMPARE(codeCount(fx), refused ? 1 : 2);
    if (refused) {
        QCOMPARE(TestSupport::shownErrors(),
                 QStringList{QStringLiteral("Code \"FIXD\" already exists for this code type.")});
        QCOMPARE(w.focusWidget(), w.txtCode);
    } else {
        // Depends on CodesWindow having closed the error window of the refused rows that ran
        // before.
        QVERIFY(!TfrmErrorDialog::instance());
    }
}

void TestCodesWindow::closeRefusedWhileEditing()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addCode(QStringLiteral("MODL"), QStringLiteral("CORE"), QStringLiteral("Core"));
    bool ran = false;
    // Must be pushed before ShowCodesWindow, which is modal and returns after the window has
    // closed. A failing check in here leaves just the lambda, and the test function continues
    // behind the call.
    ModalHooks::push([&](Form& f) {
        auto& w = static_cast<TfrmHVCode&>(f);
        ran = true;
        QCOMPARE(w.txtCode->text(), QStringLiteral("CORE"));
        runAction(w.alMain, "actEdit");
        // close() returns false when the window rejects it. Cancel has to end the editing first;
        // after that Close works and the result is mrOk, even though nothing was saved.
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        runAction(w.alMain, "actCancel");
        QCOMPARE(w.focusWidget(), w.dbgHVCode);
        runAction(w.alMain, "actClose");
        QVERIFY(!w.isVisible());
        QCOMPARE(w.modalResult(), mrOk);
    });
    TfrmHVCode::ShowCodesWindow(nullptr, fx.dm());
    // Without this, a hook that never ran would skip the checks inside it unnoticed.
    QVERIFY(ran);
    // The list stays open in the data module, filtered to the type shown last.
    QVERIFY(fx.dm()->qryHVCode()->active());
    QVERIFY(fx.dm()->qryHVCode()->filtered());
}

HV_TEST_CLASS(TestCodesWindow);
#include "tst_codes.moc"
