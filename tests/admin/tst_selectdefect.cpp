/*
 * Checks the defect picker through its two entry points: PickFixedDefect offers the defects with
 * status FIXD from a list that is kept between openings, and PickDefect offers all defects from a
 * list read anew. Both calls are modal, so a test first pushes a hook that plays the user, one for
 * each opening, and then makes the call. The result is the id of the chosen defect, or -1 with an
 * empty summary if none was chosen.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "admin/frm_SelectDefect.h"
#include "data/dataset/Dataset.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/DBGrid.h"
#include "ui/EditBox.h"
#include "ui/ModalResult.h"

#include <QPushButton>
#include <QTest>

namespace {

// Clicks a row, counted from 0, as the user would. visualRect is in viewport coordinates, so the
// click goes to the viewport; sent to the grid itself, it would be off by the height of the
// header.
void clickRow(DBGrid* grid, int row)
{
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

} // namespace

class TestSelectDefect : public QObject
{
    Q_OBJECT
private slots:
    void showsTheFixedDefects();
    void okReturnsTheHighlightedRow();
    void leavingReturnsNothing_data();
    void leavingReturnsNothing();
    void emptyListReturnsNothing();
    void withoutDataModuleNothingIsBound();
    void listIsNotReadAgain();
    void linkTargetsAreAllDefectsFoundByText();
};

void TestSelectDefect::showsTheFixedDefects()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addDefect("Crash on start", "FIXD");
    fx.addDefect("Still open", "OPEN");
    // Stored in small letters to show that the status filter ignores case: two of the three
    // defects are listed.
    fx.addDefect("Lower-case status", "fixd");
    ModalHooks::push([](Form& form) {
        auto& f = static_cast<TfrmSelectDefect&>(form);
        QCOMPARE(f.windowTitle(), QString("Select Defect"));
        QCOMPARE(f.size(), QSize(379, 224)); // the design's 194 and the find box
        QCOMPARE(f.btnOK->text(), QString("OK"));
        QCOMPARE(f.btnCancel->text(), QString("Cancel"));
        QCOMPARE(f.defaultButton(), f.btnOK);
        QCOMPARE(f.cancelButton(), f.btnCancel);
        QCOMPARE(f.dbgDefects->columnTitles(), QStringList({"Defect Id", "Defect Summary"}));
        // The database compares text without regard to case.
        QCOMPARE(f.dbgDefects->model()->rowCount(), 2);
        f.btnCancel->click();
    });
    QString summary;
    QCOMPARE(TfrmSelectDefect::PickFixedDefect(nullptr, fx.dm(), summary), -1);
}

void TestSelectDefect::okReturnsTheHighlightedRow()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addDefect("First fixed", "FIXD");
    fx.addDefect("Open one", "OPEN");
    // The open defect is not listed, so row 1 of the grid is the third defect added. The id
    // returned therefore has to come from the record and not from the row's position.
    const int second = fx.addDefect("Second fixed", "FIXD");
    ModalHooks::push([](Form& form) {
        auto& f = static_cast<TfrmSelectDefect&>(form);
        clickRow(f.dbgDefects, 1);
        // Return pressed in the grid must reach the default button, OK, and close the window with
        // the clicked row.
        QTest::keyClick(f.dbgDefects, Qt::Key_Return);
    });
    QString summary;
    QCOMPARE(TfrmSelectDefect::PickFixedDefect(nullptr, fx.dm(), summary), second);
    QCOMPARE(summary, QString("Second fixed"));

    // The next opening starts on the row the list was left on.
    ModalHooks::push([](Form& form) { static_cast<TfrmSelectDefect&>(form).btnOK->click(); });
    // This time no row is clicked, so getting the same id again depends on the position kept in
    // the list.
    QCOMPARE(TfrmSelectDefect::PickFixedDefect(nullptr, fx.dm(), summary), second);
}

void TestSelectDefect::leavingReturnsNothing_data()
{
    // The ways of leaving are shared with other tests; each row's "how" is handed on to
    // TestSupport::leave, which carries it out.
    TestSupport::addLeavingRows();
}

void TestSelectDefect::leavingReturnsNothing()
{
    QFETCH(QString, how);
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addDefect("Fixed", "FIXD");
    fx.addDefect("Also fixed", "FIXD");
    ModalHooks::push([how](Form& form) {
        auto& f = static_cast<TfrmSelectDefect&>(form);
        // Moves off the first row before leaving, so a highlighted record exists and -1 proves
        // that it was ignored. Grid row 1 is record 2.
        clickRow(f.dbgDefects, 1);
        QCOMPARE(f.dsDefects->dataSet()->recNo(), 2);
        TestSupport::leave(f, f.btnCancel, how, f.dbgDefects);
        QVERIFY(!f.isVisible());
    });
    // Filled beforehand to show that the picker empties the summary itself and a caller does not
    // keep an old text.
    QString summary = "stale";
    QCOMPARE(TfrmSelectDefect::PickFixedDefect(nullptr, fx.dm(), summary), -1);
    QVERIFY(summary.isEmpty());
}

void TestSelectDefect::emptyListReturnsNothing()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addDefect("Not fixed", "OPEN");
    ModalHooks::push([](Form& form) {
        auto& f = static_cast<TfrmSelectDefect&>(form);
        QCOMPARE(f.dbgDefects->model()->rowCount(), 0);
        // OK on an empty list has no record to return, so it must give the same result as Cancel.
        f.btnOK->click();
    });
    QString summary = "stale";
    QCOMPARE(TfrmSelectDefect::PickFixedDefect(nullptr, fx.dm(), summary), -1);
    QVERIFY(summary.isEmpty());
}

// Without a data module the source stays without a dataset, and OK must cope with that. No project
// fixture is needed, as no database is used.
void TestSelectDefect::withoutDataModuleNothingIsBound()
{
    TestSupport::Seams seams;
    ModalHooks::push([](Form& form) {
        auto& f = static_cast<TfrmSelectDefect&>(form);
        QVERIFY(!f.dsDefects->dataSet());
        f.btnOK->click();
    });
    QString summary = "stale";
    QCOMPARE(TfrmSelectDefect::PickFixedDefect(nullptr, nullptr, summary), -1);
    QVERIFY(summary.isEmpty());
}

void TestSelectDefect::listIsNotReadAgain()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addDefect("Fixed early", "FIXD");
    const int late = fx.addDefect("Fixed late", "OPEN");
    int rows = -1;
    // Just counts the rows and presses nothing; the pick still returns afterwards, so a hook need
    // not close the window.
    auto countRows = [&rows](Form& form) {
        rows = static_cast<TfrmSelectDefect&>(form).dbgDefects->model()->rowCount();
    };
    QString summary;
    ModalHooks::push(countRows);
    TfrmSelectDefect::PickFixedDefect(nullptr, fx.dm(), summary);
    QCOMPARE(rows, 1);

    // Changes the status directly in the database, past the open list. A list read again would now
    // have two rows, so 1 shows that the second opening uses the rows read the first time.
    fx.exec("update HV_DEFECT set DEFECT_STATUS_CODE = 'FIXD' where HV_DEFECT_ID = ?", {late});
    ModalHooks::push(countRows);
    TfrmSelectDefect::PickFixedDefect(nullptr, fx.dm(), summary);
    QCOMPARE(rows, 1);
}

// Picking the other end of a link lists every defect, read again at each opening, and the find box
// goes to the first row that shows the text (an id, or part of a summary without regard to case or
// accents), F3 and Shift+F3 to the next and previous ones round the end.
void TestSelectDefect::linkTargetsAreAllDefectsFoundByText()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addDefect("Crash on start", "FIXD");
    const int open = fx.addDefect(QString::fromUtf8("Éclair crash when saving"), "OPEN");
    const int third = fx.addDefect("Slow list", "NEW");
    // Capturing by reference is fine here, because the hook runs inside the PickDefect call below,
    // while these locals still exist.
    ModalHooks::push([&](Form& form) {
        auto& f = static_cast<TfrmSelectDefect&>(form);
        f.activateWindow(); // its keys work in the active window
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QCOMPARE(f.dbgDefects->model()->rowCount(), 3);
        // Matches "Éclair" in record 2, which differs in case and in the accent.
        QTest::keyClicks(f.txtFind, "ECLAIR");
        QCOMPARE(f.dsDefects->dataSet()->recNo(), 2);
        f.txtFind->clear();
        // Records 1 and 2 both contain the word. Going from record 2 to 1 shows that typing
        // searches from the top and not onward from the current row.
        QTest::keyClicks(f.txtFind, "crash");
        QCOMPARE(f.dsDefects->dataSet()->recNo(), 1);
        ActionUpdater::updateAll(); // as the event loop would after the typing
        QTest::keyClick(&f, Qt::Key_F3);
        QCOMPARE(f.dsDefects->dataSet()->recNo(), 2);
        // Record 3 does not match, so the search passes the end and comes back to record 1.
        // Shift+F3 then goes from there backwards round the start to record 2.
        QTest::keyClick(&f, Qt::Key_F3);
        QCOMPARE(f.dsDefects->dataSet()->recNo(), 1);
        QTest::keyClick(&f, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(f.dsDefects->dataSet()->recNo(), 2);
        f.txtFind->clear();
        QTest::keyClicks(f.txtFind, QString::number(third));
        QCOMPARE(f.dsDefects->dataSet()->recNo(), 3);
        f.txtFind->clear();
        // A text that is not found leaves the current record where it was.
        QTest::keyClicks(f.txtFind, "zzz");
        QCOMPARE(f.dsDefects->dataSet()->recNo(), 3);
        // Set without typing; F3 takes the text as it stands and searches on from record 3 round
        // to record 2, this time by id.
        f.txtFind->setText(QString::number(open));
        QTest::keyClick(&f, Qt::Key_F3);
        QCOMPARE(f.dsDefects->dataSet()->recNo(), 2);
        // Return in the find box acts as OK, so the user can type, find and accept without leaving
        // it.
        QTest::keyClick(f.txtFind, Qt::Key_Return);
    });
    QString summary;
    QCOMPARE(TfrmSelectDefect::PickDefect(nullptr, fx.dm(), summary), open);
    QCOMPARE(summary, QString::fromUtf8("Éclair crash when saving"));

    // Added after the first opening; the fourth row shows that this list, unlike that of fixed
    // defects, is read again.
    const int later = fx.addDefect("Added by another copy", "NEW");
    ModalHooks::push([](Form& form) {
        auto& f = static_cast<TfrmSelectDefect&>(form);
        QCOMPARE(f.dbgDefects->model()->rowCount(), 4);
        // Moves the dataset and not the grid: OK returns the dataset's current record, here the
        // one just added.
        f.dsDefects->dataSet()->last();
        f.btnOK->click();
    });
    QCOMPARE(TfrmSelectDefect::PickDefect(nullptr, fx.dm(), summary), later);
}

HV_TEST_CLASS(TestSelectDefect);
#include "tst_selectdefect.moc"
