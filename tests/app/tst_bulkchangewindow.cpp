// Several rows of the main list selected and changed in one step through Change Selected.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "app/frm_HalvornMain.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/project/dm_Halvorn.h"
#include "defects/frm_HVBulkChange.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/DBGrid.h"
#include "ui/Memo.h"
#include "ui/MessageDlg.h"
#include "ui/ModalResult.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QMap>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <algorithm>

using TestSupport::EngineProject;
using TestSupport::runAction;
using TestSupport::userPickValue;

namespace {

// Each defect's status as the list shows it, by id (a server may return changed rows in another order).
QMap<int, QString> statuses(TfrmHalvornMain& w)
{
    Dataset* list = w.dsMain->dataSet();
    QMap<int, QString> out;
    for (int row = 0; row < list->recordCount(); ++row)
        out.insert(list->valueAt(row, list->fieldByName("HV_DEFECT_ID")).toInt(),
                   list->displayTextAt(row, list->fieldByName("STATUS_DESC")));
    return out;
}

QList<int> selectedIds(TfrmHalvornMain& w)
{
    Dataset* list = w.dsMain->dataSet();
    QList<int> out;
    for (const int row : w.dbgDefects->selectedRows())
        out << list->valueAt(row, list->fieldByName("HV_DEFECT_ID")).toInt();
    std::sort(out.begin(), out.end());
    return out;
}

// Selects rows of the list as Ctrl+clicks would.
void select(TfrmHalvornMain& w, const QList<int>& rows)
{
    QItemSelection selection;
    for (const int row : rows)
        selection.select(w.dbgDefects->model()->index(row, 0),
                         w.dbgDefects->model()->index(row, w.dbgDefects->model()->columnCount() - 1));
    w.dbgDefects->selectionModel()->select(selection,
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The most rows that one read of the defect table gave while the work ran (the links' reads aside, which
// are bounded by one defect's links).
qsizetype mostDefectRowsRead(TfrmHalvornMain& w, const std::function<void()>& work)
{
    static const QRegularExpression defects(QStringLiteral("\\bHV_DEFECT\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression links(QStringLiteral("\\bFROM HV_LINK\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    qsizetype most = 0;
    w.dataModule()->ADOCE()->setReadObserver([&](const QString& sql, qsizetype rows) {
        if (defects.match(sql).hasMatch() && !links.match(sql).hasMatch())
            most = std::max(most, rows);
    });
    work();
    w.dataModule()->ADOCE()->setReadObserver({});
    return most;
}

} // namespace

class TestBulkChangeWindow : public QObject
{
    Q_OBJECT
private slots:
    void changesTheSelectedRows_data();
    void changesTheSelectedRows();
    void invalidDefectKeepsTheDialog();
    void anotherCopysSaveIsReadAgainOnRequest();
    void conflictBoxNamesTwentyAtMost_data();
    void conflictBoxNamesTwentyAtMost();
};

void TestBulkChangeWindow::changesTheSelectedRows_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// Ctrl+A selects every row and the status bar counts them; the dialog starts at "(keep)" everywhere and
// offers only active codes; OK changes exactly the selected defects, which stay selected.
void TestBulkChangeWindow::changesTheSelectedRows()
{
    FETCH_ENGINE();
    TestSupport::Seams seams;
    EngineProject p(engine);
    const QList<int> ids = TestSupport::fillBulkSample(p, 4);
    p.exec("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG) values ('MODL', "
           "'OLD', "
           "'Retired', 'N')");
    auto w = TestSupport::mainWindowOnTab(p.open(), 0);
    w->dbgDefects->setFocus();
    QTest::keyClick(w->dbgDefects, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w->dbgDefects->selectedRows(), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(w->sbrMain->currentMessage(), QString("4 defects selected"));
    select(*w, {1, 3});
    QCOMPARE(w->sbrMain->currentMessage(), QString("2 defects selected"));
    const QList<int> chosen = selectedIds(*w);
    QVERIFY(TestSupport::actionEnabled(w->alMain, "actBulkChange"));
    QCOMPARE(w->alMain->action("actBulkChange")->text(), QString("Change Selected…"));

    ModalHooks::push([](Form& form) {
        auto& d = static_cast<TfrmHVBulkChange&>(form);
        QCOMPARE(d.objectName(), QString("frmHVBulkChange"));
        for (ComboList* c : {d.cbxStatus, d.cbxSeverity, d.cbxPriority, d.cbxResolution, d.cbxModuleCode,
                             d.cbxAssignedUser, d.cbxFoundInBuild, d.cbxFixedInBuild}) {
            QCOMPARE(c->currentText(), QString("(keep)"));
            QCOMPARE(c->itemIndex(), 0);
        }
        QCOMPARE(d.cbxModuleCode->count(), 3); // (keep), Core, Windows
        QStringList captions;
        for (ComboList* c : {d.cbxStatus, d.cbxResolution, d.cbxSeverity, d.cbxPriority, d.cbxFoundInBuild,
                             d.cbxFixedInBuild, d.cbxModuleCode, d.cbxAssignedUser})
            captions << d.findChild<QLabel*>("lbl" + c->objectName().mid(3))->text();
        QCOMPARE(captions, (QStringList{"Status:", "Resolution:", "Severity:", "Priority:", "Found in Build:",
                                        "Fixed in Build:", "Module Code:", "Assigned User:"}));
        QVERIFY(!TestSupport::actionEnabled(d.alMain, "actOK"));
        userPickValue(d.cbxStatus, "OPEN");
        userPickValue(d.cbxModuleCode, "UI");
        d.memComment->setText("Moved for the release");
        runAction(d.alMain, "actOK");
    });
    // The chosen defects are read by key, and each changed row again where it is (the notice a save
    // sends): one row a read, never the whole list.
    QCOMPARE(mostDefectRowsRead(*w, [&] { runAction(w->alMain, "actBulkChange"); }), qsizetype(1));
    QMap<int, QString> expected;
    for (const int id : ids)
        expected.insert(id, chosen.contains(id) ? "Open" : "New");
    QCOMPARE(statuses(*w), expected);
    QCOMPARE(selectedIds(*w), chosen);
    QCOMPARE(
        p.scalar(
             "select count(*) from HV_DEFECT where DEFECT_STATUS_CODE = 'OPEN' and MODULE_CODE = 'UI' and "
             "HV_DEFECT_ID in (?, ?)",
             {chosen[0], chosen[1]})
            .toInt(),
        2);
    QCOMPARE(p.scalar("select count(*) from HV_COMMENT").toInt(), 2);
    QCOMPARE(p.scalar("select count(*) from HV_HISTORY").toInt(), 2 * 3);
    select(*w, {0});
    QCOMPARE(w->sbrMain->currentMessage(), QString()); // one row is no count
}

// A change that leaves a defect breaking the editor's rules lists each defect and problem in the Errors
// window, changes nothing, and keeps the dialog for another choice.
void TestBulkChangeWindow::invalidDefectKeepsTheDialog()
{
    TestSupport::Seams seams;
    TestSupport::ErrorsWindowCloser closer;
    EngineProject p("sqlite");
    const QList<int> ids = TestSupport::fillBulkSample(p, 2);
    auto w = TestSupport::mainWindowOnTab(p.open(), 0);
    select(*w, {0, 1});
    ModalHooks::push([&](Form& form) {
        auto& d = static_cast<TfrmHVBulkChange&>(form);
        userPickValue(d.cbxStatus, "FIXD");
        userPickValue(d.cbxResolution, "DONE");
        runAction(d.alMain, "actOK");
        QVERIFY(d.isVisible());
        QCOMPARE(TestSupport::shownErrors(),
                 (QStringList{
                     QString("Defect %1: If the defect is marked as fixed, then fixed in build is required.")
                         .arg(ids[0]),
                     QString("Defect %1: If the defect is marked as fixed, then fixed in build is required.")
                         .arg(ids[1])}));
        d.btnCancel->click();
    });
    runAction(w->alMain, "actBulkChange");
    QCOMPARE(p.scalar("select count(*) from HV_DEFECT where DEFECT_STATUS_CODE = 'NEW'").toInt(), 2);
    QCOMPARE(p.scalar("select count(*) from HV_HISTORY").toInt(), 0);
}

// Another copy saved one of the selected defects after the list read it: nothing is changed, the box
// names the defect and what changed, and Yes reads it again and applies the change.
void TestBulkChangeWindow::anotherCopysSaveIsReadAgainOnRequest()
{
    TestSupport::Seams seams;
    EngineProject p("sqlite");
    const QList<int> ids = TestSupport::fillBulkSample(p, 3);
    auto w = TestSupport::mainWindowOnTab(p.open(), 0);
    select(*w, {0, 1, 2});
    p.exec(
        "update HV_DEFECT set DEFECT_SUMMARY_TXT = 'Renamed', UPDATE_DATETIME = '2026-03-05 10:00:00' where "
        "HV_DEFECT_ID = ?",
        {ids[2]});
    ModalHooks::push([&](Form& form) {
        auto& d = static_cast<TfrmHVBulkChange&>(form);
        userPickValue(d.cbxStatus, "OPEN");
        runAction(d.alMain, "actOK"); // answered No
        QVERIFY(d.isVisible());
        QCOMPARE(p.scalar("select count(*) from HV_DEFECT where DEFECT_STATUS_CODE = 'OPEN'").toInt(), 0);
        MessageDlgSeam::queueAnswer(mrYes);
        runAction(d.alMain, "actOK");
    });
    runAction(w->alMain, "actBulkChange");
    QCOMPARE(MessageDlgSeam::shown().size(), 2);
    QCOMPARE(
        MessageDlgSeam::shown().front().text,
        QString(
            "Nothing was changed: another copy of the program saved these defects since the list read "
            "them:\n\n%1  Renamed  (Summary, Last Updated Date)\n\nRead them again and apply the change to "
            "their current values?")
            .arg(ids[2]));
    QCOMPARE(statuses(*w), (QMap<int, QString>{{ids[0], "Open"}, {ids[1], "Open"}, {ids[2], "Open"}}));
    QCOMPARE(p.scalar("select DEFECT_SUMMARY_TXT from HV_DEFECT where HV_DEFECT_ID = ?", {ids[2]}).toString(),
             QString("Renamed"));
}

void TestBulkChangeWindow::conflictBoxNamesTwentyAtMost_data()
{
    QTest::addColumn<int>("saved");
    QTest::newRow("20, all named") << 20;
    QTest::newRow("21, one counted") << 21;
}

// However many defects another copy saved meanwhile, the box names the first 20 and counts the rest.
void TestBulkChangeWindow::conflictBoxNamesTwentyAtMost()
{
    QFETCH(int, saved);
    TestSupport::Seams seams;
    EngineProject p("sqlite");
    TestSupport::fillBulkSample(p, saved);
    auto w = TestSupport::mainWindowOnTab(p.open(), 0);
    w->dbgDefects->selectAll();
    p.exec("update HV_DEFECT set DEFECT_SUMMARY_TXT = 'Renamed', UPDATE_DATETIME = '2026-03-05 10:00:00'");
    ModalHooks::push([&](Form& form) {
        auto& d = static_cast<TfrmHVBulkChange&>(form);
        userPickValue(d.cbxStatus, "OPEN");
        runAction(d.alMain, "actOK"); // answered No
        d.btnCancel->click();
    });
    runAction(w->alMain, "actBulkChange");
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    const QStringList lines = MessageDlgSeam::shown().front().text.split('\n');
    QCOMPARE(lines.filter("  Renamed  (Summary, Last Updated Date)").size(), 20);
    QCOMPARE(lines.contains("… and 1 more"), saved == 21);
    QCOMPARE(p.scalar("select count(*) from HV_DEFECT where DEFECT_STATUS_CODE = 'OPEN'").toInt(), 0);
}

HV_TEST_CLASS(TestBulkChangeWindow);

#include "tst_bulkchangewindow.moc"
