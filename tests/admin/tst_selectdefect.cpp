#include "TestRegistry.h"
#include "TestSupport.h"

#include "admin/frm_SelectDefect.h"
#include "data/dataset/Dataset.h"
#include "data/project/dm_Halvorn.h"
#include "ui/DBGrid.h"
#include "ui/ModalResult.h"

#include <QPushButton>
#include <QTest>

namespace {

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
};

void TestSelectDefect::showsTheFixedDefects()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addDefect("Crash on start", "FIXD");
    fx.addDefect("Still open", "OPEN");
    fx.addDefect("Lower-case status", "fixd");
    ModalHooks::push([](Form& form) {
        auto& f = static_cast<TfrmSelectDefect&>(form);
        QCOMPARE(f.windowTitle(), QString("Select Defect"));
        QCOMPARE(f.size(), QSize(379, 194));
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
    const int second = fx.addDefect("Second fixed", "FIXD");
    ModalHooks::push([](Form& form) {
        auto& f = static_cast<TfrmSelectDefect&>(form);
        clickRow(f.dbgDefects, 1);
        QTest::keyClick(f.dbgDefects, Qt::Key_Return);
    });
    QString summary;
    QCOMPARE(TfrmSelectDefect::PickFixedDefect(nullptr, fx.dm(), summary), second);
    QCOMPARE(summary, QString("Second fixed"));

    // The next opening starts on the row the list was left on.
    ModalHooks::push([](Form& form) { static_cast<TfrmSelectDefect&>(form).btnOK->click(); });
    QCOMPARE(TfrmSelectDefect::PickFixedDefect(nullptr, fx.dm(), summary), second);
}

void TestSelectDefect::leavingReturnsNothing_data()
{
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
        clickRow(f.dbgDefects, 1);
        QCOMPARE(f.dsDefects->dataSet()->recNo(), 2);
        TestSupport::leave(f, f.btnCancel, how, f.dbgDefects);
        QVERIFY(!f.isVisible());
    });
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
        f.btnOK->click();
    });
    QString summary = "stale";
    QCOMPARE(TfrmSelectDefect::PickFixedDefect(nullptr, fx.dm(), summary), -1);
    QVERIFY(summary.isEmpty());
}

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
    auto countRows = [&rows](Form& form) {
        rows = static_cast<TfrmSelectDefect&>(form).dbgDefects->model()->rowCount();
    };
    QString summary;
    ModalHooks::push(countRows);
    TfrmSelectDefect::PickFixedDefect(nullptr, fx.dm(), summary);
    QCOMPARE(rows, 1);

    fx.exec("update HV_DEFECT set DEFECT_STATUS_CODE = 'FIXD' where HV_DEFECT_ID = ?", {late});
    ModalHooks::push(countRows);
    TfrmSelectDefect::PickFixedDefect(nullptr, fx.dm(), summary);
    QCOMPARE(rows, 1);
}

HV_TEST_CLASS(TestSelectDefect);
#include "tst_selectdefect.moc"
