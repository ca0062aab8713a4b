/*
 * Runs the main window against a fixture database and checks its defect list, tool bar, tabs and
 * role limits. Most tests fill the fixture first and then call shownMain, which hands the data
 * module to the window and shows it; the list is read by then. Modal windows are answered by
 * functions pushed to ModalHooks, which must be in place before the click or call that opens the
 * window. Changes written through the fixture stand for another copy of the program and reach the
 * list only when it is read again.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "app/frm_HalvornMain.h"
#include "data/dataset/Dataset.h"
#include "data/project/PasswordHash.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/DefectListQuery.h"
#include "data/query/cls_QueryDef.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/DBGrid.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using TestSupport::actionEnabled;
using TestSupport::ProjectFixture;
using TestSupport::Seams;

namespace {

// The list query as the design words it, written out independently of the window's code.
const QString kListSql = QStringLiteral(
    "select d.HV_DEFECT_ID, d.CREATE_USER_ID, d.CREATE_DATETIME, d.DEFECT_SUMMARY_TXT, d.DEFECT_DETAILS_TXT, "
    "d.DEFECT_STATUS_CODE, d.DEFECT_RESOLUTION_CODE, d.DEFECT_SEVERITY_CODE, d.DEFECT_PRIORITY_CODE, "
    "d.BUILD_ID, "
    "d.FIXED_BUILD_ID, d.MODULE_CODE, d.ASSIGNED_USER_ID, d.UPDATE_USER_ID, d.UPDATE_DATETIME, "
    "(select HV_CODE_DESC from HV_CODE where HV_CODE = d.MODULE_CODE and HV_CODE_TYPE = 'MODL') AS "
    "MODULE_NAME, "
    "(select HV_CODE_DESC from HV_CODE where HV_CODE = d.DEFECT_STATUS_CODE and HV_CODE_TYPE = 'STAT') AS "
    "STATUS_DESC, "
    "(select HV_CODE_DESC from HV_CODE where HV_CODE = d.DEFECT_SEVERITY_CODE and HV_CODE_TYPE = 'SEVR') AS "
    "SEVERITY_DESC, "
    "(select HV_CODE_DESC from HV_CODE where HV_CODE = d.DEFECT_PRIORITY_CODE and HV_CODE_TYPE = 'PRIO') AS "
    "PRIORITY_DESC, "
    "(select HV_CODE_DESC from HV_CODE where HV_CODE = d.DEFECT_RESOLUTION_CODE and HV_CODE_TYPE = 'RESL') "
    "AS RESOLUTION_DESC, "
    "(select BUILD_NUMBER_TXT FROM HV_BUILD WHERE HV_BUILD_ID = d.BUILD_ID) AS BUILD_DESC, "
    "(select BUILD_NUMBER_TXT FROM HV_BUILD WHERE HV_BUILD_ID = d.FIXED_BUILD_ID) AS FIXED_BUILD_DESC, "
    "(select USER_FULL_NAME from HV_USER WHERE HV_USER_ID = d.CREATE_USER_ID) AS CREATE_USER, "
    "(select USER_FULL_NAME from HV_USER WHERE HV_USER_ID = d.ASSIGNED_USER_ID) AS ASSIGNED_USER, "
    "(select USER_FULL_NAME from HV_USER WHERE HV_USER_ID = d.UPDATE_USER_ID) AS UPDATE_USER "
    "from HV_DEFECT d");
// Appended directly to kListSql, hence the leading space. The parentheses matter because AND binds
// tighter than OR: without them the OPEN defects of every user would be in the queue.
const QString kInQueueWhere =
    QStringLiteral(" where d.ASSIGNED_USER_ID = :ASSIGNED_USER_ID and (d.DEFECT_STATUS_CODE = 'NEW' OR "
                   "d.DEFECT_STATUS_CODE = 'OPEN')");

// The window takes over the data module, so the fixture must be declared first in a test and
// outlive the window. The actions are updated explicitly so that the enabled states read right
// afterwards are current.
std::unique_ptr<TfrmHalvornMain> shownMain(ProjectFixture& fx)
{
    auto w = std::make_unique<TfrmHalvornMain>(nullptr, fx.takeDm());
    w->show();
    ActionUpdater::updateAll();
    return w;
}

// The data set belongs to the window's data module, so the pointer is good only while the window
// lives.
Dataset* list(const TfrmHalvornMain& w)
{
    return w.dataModule()->qryHVDefectList();
}

// Reads by row index instead of moving through the data set, so tests can check recNo afterwards
// and still find the user's place. The indexes start at 0, while recNo starts at 1.
QStringList summaries(const TfrmHalvornMain& w)
{
    Dataset* ds = list(w);
    QStringList out;
    const Field& f = ds->fieldByName("DEFECT_SUMMARY_TXT");
    for (int i = 0; i < ds->recordCount(); ++i)
        out << ds->valueAt(i, f).toString();
    // The list query has no ORDER BY, so the texts are sorted here and expected lists must be
    // written in sorted order.
    out.sort();
    return out;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void roleLimitsTools_data();
    void roleLimitsTools();
    void emptyProject();
    void layoutAndToolBar();
    void allListSqlAndColumns();
    void allAndInQueue();
    void inQueueWithoutOwnDefects();
    void lookedUpColumns();
    void gridIsReadOnly();
    void failedListShownAndWindowStays();
    void exitEndsShowMainWindowAndFreesDataModule();
    void openEditsCurrentRowAndKeepsThePlace();
    void newReadsNothingUntilRefresh();
    void toolWindows_data();
    void toolWindows();
};

// With no rows the data set is still open, which separates the two states: New needs only an open
// list, while Open needs a current defect as well.
void TestMainWindow::emptyProject()
{
    Seams seams;
    ProjectFixture fx;
    auto w = shownMain(fx);
    QVERIFY(list(*w)->active());
    QCOMPARE(w->dbgDefects->model()->rowCount(), 0);
    QVERIFY(actionEnabled(w->alMain, "actNew"));
    QVERIFY(!actionEnabled(w->alMain, "actOpen"));
    QVERIFY(w->btnNew->isEnabled());
    QVERIFY(!w->btnOpen->isEnabled());
    QVERIFY(actionEnabled(w->alMain, "actExit"));
    // The list's tools work on an empty list too; going on with a find or clearing a query needs one.
    for (const char* name : {"actFind", "actQuery", "actPrint", "actExport", "actHelp", "actRefresh"})
        QVERIFY2(actionEnabled(w->alMain, name), name);
    for (QToolButton* b : {w->btnFind, w->btnQuery, w->btnPrint, w->btnExport, w->btnOptions})
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    for (const char* name : {"actFindNext", "actFindPrevious", "actQueryClear"})
        QVERIFY2(!actionEnabled(w->alMain, name), name);
    // These are the administrator's tools, so their being enabled also shows that the fixture's
    // default login has that role.
    for (QToolButton* b : {w->btnBuilds, w->btnUsers, w->btnCodes, w->btnImport})
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
    QCOMPARE(w->windowTitle(), QStringLiteral("Halvorn::Halvorn"));
    QCOMPARE(w->lblCriteria->text(), QStringLiteral("Criteria: N/A"));
}

// Walks the tool bar once, checking each button's size and visibility while building a text
// description of the groups, and then compares that description as a whole. The order, grouping
// and captions are thus fixed by one expected list.
void TestMainWindow::layoutAndToolBar()
{
    Seams seams;
    ProjectFixture fx;
    auto w = shownMain(fx);
    QCOMPARE(w->objectName(), QStringLiteral("frmHalvornMain"));
    QCOMPARE(w->height(), 510);              // the width fits the list's first columns (TestNothingCut)
    QVERIFY(w->maximumWidth() > w->width()); // sizeable

    // A separator closes the current group. For example, New, Open and Change become "btnNew=New
    // btnOpen=Open btnBulkChange=Change".
    QStringList groups;
    QString group;
    for (QAction* a : w->tbrMain->actions()) {
        if (a->isSeparator()) {
            groups << group;
            group.clear();
            continue;
        }
        // Everything is on the bar itself at the default size: nothing squeezed into its overflow menu.
        const QWidget* item = w->tbrMain->widgetForAction(a);
        QVERIFY2(item->isVisible() && item->geometry().left() >= w->tbrMain->contentsRect().left() &&
                     item->geometry().right() <= w->tbrMain->contentsRect().right(),
                 qPrintable(item->objectName()));
        // The query box is no tool button, so it is listed by name only and leaves before the
        // button checks, where the cast would give null. It follows btnQuery in its group, so the
        // leading space is right.
        if (item == w->cbxQueries) {
            group += " cbxQueries";
            continue;
        }
        auto* b = qobject_cast<QToolButton*>(w->tbrMain->widgetForAction(a));
        QVERIFY(b);
        QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QVERIFY2(!b->icon().isNull(), qPrintable(b->objectName()));
        // 37 by 36 as designed, wider where the caption would otherwise be cut.
        QCOMPARE(b->height(), 36);
        // The width is a minimum and the height is exact. The next two checks make sure that a
        // longer caption has widened its button instead of being cut off.
        QVERIFY(b->width() >= 37);
        QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->objectName()));
        QVERIFY2(b->contentsRect().width() >= b->fontMetrics().horizontalAdvance(b->text()),
                 qPrintable(b->objectName()));
        group += (group.isEmpty() ? "" : " ") + b->objectName() + "=" + b->text();
    }
    // No separator follows the last button, so the final group has to be added after the loop.
    groups << group;
    QCOMPARE(groups, (QStringList{"btnExit=Exit", "btnNew=New btnOpen=Open btnBulkChange=Change",
                                  "btnFind=Find btnQuery=Query cbxQueries",
                                  "btnPrint=Print btnExport=Export btnReports=Reports",
                                  "btnBuilds=Builds btnUsers=Users btnCodes=Codes btnImport=Import",
                                  "btnOptions=Help"}));

    // There are two tab controls. The page control has a single page and hides its own tab bar;
    // the tab set below the grid is what switches between the lists.
    QCOMPARE(w->pcMain->count(), 1);
    QVERIFY(!w->pcMain->tabBar()->isVisible());
    QCOMPARE(w->lblCriteria->height(), 17);
    QVERIFY(w->lblCriteria->font().bold());
    // Tested as a bit, since the alignment value also carries the horizontal setting.
    QVERIFY(w->lblCriteria->alignment() & Qt::AlignVCenter);
    QVERIFY(w->dbgDefects->tabKeyNavigation());
    QCOMPARE(w->tabsMain->count(), 2);
    QCOMPARE(w->tabsMain->tabText(0), QStringLiteral("All"));
    QCOMPARE(w->tabsMain->tabText(1), QStringLiteral("In Queue"));
    QCOMPARE(w->tabsMain->currentIndex(), 0);
    // From top to bottom: criteria line, grid, tab set.
    QVERIFY(w->lblCriteria->geometry().bottom() < w->dbgDefects->geometry().top());
    QVERIFY(w->dbgDefects->geometry().bottom() < w->tabsMain->geometry().top());
}

void TestMainWindow::allListSqlAndColumns()
{
    Seams seams;
    ProjectFixture fx;
    auto w = shownMain(fx);
    // The expected text is a separate literal, so a changed column or lookup in the shared
    // definition fails here even if the window and DefectListQuery still agree with each other.
    QCOMPARE(list(*w)->sql(), kListSql);
    // What the window reads is the list's one definition, which the tools and the benchmark read too.
    const int user = w->dataModule()->UserId();
    QCOMPARE(DefectListQuery::Query(false, user).GetSQL(), kListSql);
    const TclsQueryDef queue = DefectListQuery::Query(true, user);
    // The user id travels as a parameter and not in the SQL text, so the queue's SQL is the same
    // for every user.
    QCOMPARE(queue.GetSQL(), kListSql + kInQueueWhere);
    QCOMPARE(queue.Parameters.value("ASSIGNED_USER_ID").toInt(), user);
    QCOMPARE(w->dbgDefects->columnTitles(),
             (QStringList{"Defect ID", "Summary", "Module", "Found By", "Found On", "Found in Build",
                          "Status", "Severity", "Priority", "Assigned To", "Resolution", "Fixed in Build",
                          "Last Updated By", "Last Updated On", "Links"}));
    // Columns count from 0, so 14 is the fifteenth, Links. It is among the titles above although
    // hidden.
    QVERIFY(w->dbgDefects->horizontalHeader()->isSectionHidden(14)); // until the user shows it
}

// User 1 is the one logged in. The seven defects differ in owner and status so that each part of
// the queue's condition has a row that passes it and one that fails.
void TestMainWindow::allAndInQueue()
{
    Seams seams;
    ProjectFixture fx;
    const int bob = fx.addUser("bob", "Bob");
    fx.addDefect("mine new", "NEW", 1);
    fx.addDefect("mine open", "OPEN", 1);
    fx.addDefect("mine open lower case", "open", 1);
    fx.addDefect("mine fixed", "FIXD", 1);
    fx.addDefect("mine without status", QString(), 1);
    fx.addDefect("bob open", "OPEN", bob);
    fx.addDefect("bob new", "NEW", bob);
    auto w = shownMain(fx);
    const QStringList all{"bob new",
                          "bob open",
                          "mine fixed",
                          "mine new",
                          "mine open",
                          "mine open lower case",
                          "mine without status"};
    QCOMPARE(summaries(*w), all);

    // Changing the tab reads the list again before the call returns, so it can be checked at once.
    w->tabsMain->setCurrentIndex(1);
    QCOMPARE(list(*w)->sql(), kListSql + kInQueueWhere);
    // Three of the five defects of user 1 remain. The lower-case open counts too, so the status is
    // compared without regard to case, while the null status equals neither code and drops out.
    QCOMPARE(summaries(*w), (QStringList{"mine new", "mine open", "mine open lower case"}));
    QCOMPARE(w->dbgDefects->model()->rowCount(), 3);
    QCOMPARE(w->lblCriteria->text(), QStringLiteral("Criteria: N/A"));

    // Another copy's change shows on the next tab change.
    fx.exec("update HV_DEFECT set ASSIGNED_USER_ID = 1 where DEFECT_SUMMARY_TXT = 'bob new'");
    // Going back must remove the queue's condition completely; a leftover would cut the list of
    // all defects. The reassigned defect changes nothing here, as this list does not look at the
    // owner.
    w->tabsMain->setCurrentIndex(0);
    QCOMPARE(list(*w)->sql(), kListSql);
    QVERIFY(w->QueryDef->Conditions.isEmpty());
    QCOMPARE(summaries(*w), all);
    QCOMPARE(w->lblCriteria->text(), QStringLiteral("Criteria: N/A"));
    // The queue grows from three to four, because bob new now belongs to user 1 and has a matching
    // status.
    w->tabsMain->setCurrentIndex(1);
    QCOMPARE(summaries(*w), (QStringList{"bob new", "mine new", "mine open", "mine open lower case"}));
    // Reading through a tab change starts at the first row, unlike the refresh action, which keeps
    // the place.
    QCOMPARE(list(*w)->recNo(), 1);
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// Each defect fails one half of the condition: the first has another owner, the second a finished
// status. The list becomes empty although the project is not.
void TestMainWindow::inQueueWithoutOwnDefects()
{
    Seams seams;
    ProjectFixture fx;
    const int bob = fx.addUser("bob", "Bob");
    fx.addDefect("bob open", "OPEN", bob);
    fx.addDefect("mine fixed", "FIXD", 1);
    auto w = shownMain(fx);
    // Checked before the tab change too, so that the disabled state below is shown to come from
    // the emptied list.
    QVERIFY(actionEnabled(w->alMain, "actOpen"));
    w->tabsMain->setCurrentIndex(1);
    QVERIFY(list(*w)->isEmpty());
    QCOMPARE(w->dbgDefects->model()->rowCount(), 0);
    QVERIFY(actionEnabled(w->alMain, "actNew"));
    QVERIFY(!actionEnabled(w->alMain, "actOpen"));
}

// The list looks up descriptions by subquery, so a reference to nothing gives an empty cell and
// the defect stays in the list. An inner join would lose the whole row. One defect has valid
// references and the other has none.
void TestMainWindow::lookedUpColumns()
{
    Seams seams;
    ProjectFixture fx;
    fx.addStandardCodes();
    const int fixedIn = fx.addBuild("2.0.1");
    const int known = fx.addDefect("known references", "NEW", 1);
    fx.exec("update HV_DEFECT set DEFECT_RESOLUTION_CODE = 'DONE', FIXED_BUILD_ID = ? where HV_DEFECT_ID = ?",
            {fixedIn, known});
    // Status GONE and user 99 do not exist, and neither do the codes, builds and users set below.
    const int dangling = fx.addDefect("dangling references", "GONE", 99);
    fx.exec(
        "update HV_DEFECT set DEFECT_SEVERITY_CODE = 'XX', DEFECT_PRIORITY_CODE = 'YY', MODULE_CODE = 'ZZ', "
        "DEFECT_RESOLUTION_CODE = 'QQ', BUILD_ID = 77, FIXED_BUILD_ID = 78, CREATE_USER_ID = 97, "
        "UPDATE_USER_ID = 0 where HV_DEFECT_ID = ?",
        {dangling});
    // A code of the right value but another type is not its description.
    fx.addCode("MODL", "NEW", "Module named like a status");
    auto w = shownMain(fx);
    Dataset* ds = list(*w);
    QAbstractItemModel* grid = w->dbgDefects->model();
    QCOMPARE(grid->rowCount(), 2);

    // Finds the grid row through the data set: recNo counts from 1 and grid rows from 0, hence the
    // subtraction. If the id is not found the result is an empty list, so the comparison fails
    // instead of describing some other row. The call moves the current record.
    auto row = [&](int id) {
        QStringList cells;
        if (ds->locate("HV_DEFECT_ID", id))
            for (int c = 0; c < grid->columnCount(); ++c)
                cells << grid->data(grid->index(ds->recNo() - 1, c)).toString();
        return cells;
    };
    // The status must still read New although a module code NEW now exists as well.
    QCOMPARE(row(known), (QStringList{QString::number(known), "known references", "Core", "Administrator",
                                      "03/04/2026", "1.2.0", "New", "High", "Urgent", "Administrator", "Done",
                                      "2.0.1", "Administrator", "03/04/2026", ""}));
    // Only the id, the summary and the two dates are left, as they come from the defect's own row.
    QCOMPARE(row(dangling), (QStringList{QString::number(dangling), "dangling references", "", "",
                                         "03/04/2026", "", "", "", "", "", "", "", "", "03/04/2026", ""}));
    // The grid shows a null and an empty string alike, so the fields are asked directly.
    for (const char* name : {"MODULE_NAME", "STATUS_DESC", "BUILD_DESC", "ASSIGNED_USER", "UPDATE_USER"})
        QVERIFY2(ds->fieldByName(name).isNull(), name);
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// Sends keys and a click that could alter data in an editable grid, and then checks that nothing
// but the current row has changed.
void TestMainWindow::gridIsReadOnly()
{
    Seams seams;
    ProjectFixture fx;
    fx.addDefect("one", "NEW", 1);
    fx.addDefect("two", "NEW", 1);
    auto w = shownMain(fx);
    // The list has the focus from the start: a stray Space must not press Exit.
    QCOMPARE(w->focusWidget(), w->dbgDefects);
    QTest::keyClick(w->dbgDefects, Qt::Key_Space);
    QVERIFY(w->isVisible());
    QTest::keyClick(w->dbgDefects, Qt::Key_Delete, Qt::ControlModifier);
    QTest::keyClick(w->dbgDefects, Qt::Key_Delete);
    // Index (1, 1) is the second row's Summary cell. Cell rectangles are given in viewport
    // coordinates, so the click has to go to the viewport and not to the grid itself.
    const QModelIndex cell = w->dbgDefects->model()->index(1, 1);
    QTest::mouseClick(w->dbgDefects->viewport(), Qt::LeftButton, {},
                      w->dbgDefects->visualRect(cell).center());
    // Counted in the list and in the database, since a row could vanish from one and remain in the
    // other.
    QCOMPARE(list(*w)->recordCount(), 2);
    QCOMPARE(fx.scalar("select count(*) from HV_DEFECT").toInt(), 2);
    QVERIFY(!list(*w)->editing());
    QVERIFY(MessageDlgSeam::shown().isEmpty());
    // The click moved to the row and opened nothing (a modal window would have failed the strict seam).
    QCOMPARE(list(*w)->recNo(), 2);
    QCOMPARE(ModalHooks::pending(), 0);
}

// Renaming the table makes the first read fail while the window is being created. The window must
// report that once and stay usable, so that a later read can succeed.
void TestMainWindow::failedListShownAndWindowStays()
{
    Seams seams;
    ProjectFixture fx;
    fx.exec("drop view HV_DEFECT_VIEW");
    fx.exec("alter table HV_DEFECT rename to HV_DEFECT_GONE");
    auto w = shownMain(fx);
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Halvorn::Halvorn"));
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(MessageDlgSeam::shown().first().type, mtError);
    QVERIFY2(MessageDlgSeam::shown().first().text.contains("HV_DEFECT"),
             qPrintable(MessageDlgSeam::shown().first().text));
    // A closed list disables New as well, in contrast to an empty project, where only Open is
    // disabled.
    QVERIFY(!list(*w)->active());
    QVERIFY(!actionEnabled(w->alMain, "actNew"));
    QVERIFY(!actionEnabled(w->alMain, "actOpen"));

    // Once the table is back, a tab change reads the list again.
    fx.exec("alter table HV_DEFECT_GONE rename to HV_DEFECT");
    fx.addDefect("back", "NEW", 1);
    w->tabsMain->setCurrentIndex(1);
    QCOMPARE(summaries(*w), QStringList{"back"});
    QVERIFY(actionEnabled(w->alMain, "actOpen"));
    // Still the one box from the start: the successful read added none.
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
}

// ShowMainWindow takes the data module and returns only when the window has closed, so the checks
// on the open window run inside the hook and those on clean-up after the call.
void TestMainWindow::exitEndsShowMainWindowAndFreesDataModule()
{
    Seams seams;
    ProjectFixture fx;
    fx.addDefect("one", "NEW", 1);
    auto dm = fx.takeDm();
    // A QPointer turns null when its object is destroyed, which makes it possible to test for
    // deletion after ownership has been given away.
    const QPointer<TdmHalvorn> watched = dm.get();
    const QPointer<Dataset> listSet = dm->qryHVDefectList();
    bool sawList = false;
    // The cast to a reference throws if a different window opens. What the hook sees is stored in
    // a flag and verified outside, because a failing QVERIFY in here leaves only the lambda and
    // not the test.
    ModalHooks::push([&](Form& f) {
        auto& w = dynamic_cast<TfrmHalvornMain&>(f);
        sawList = w.dsMain->dataSet() == listSet && listSet->recordCount() == 1;
        QTest::mouseClick(w.btnExit, Qt::LeftButton);
        QVERIFY(!w.isVisible());
    });
    TfrmHalvornMain::ShowMainWindow(std::move(dm));
    QVERIFY(sawList);
    QCOMPARE(ModalHooks::pending(), 0);
    // Both must be gone on return. A data module kept alive would hold its data set as well.
    QVERIFY(watched.isNull());
    QVERIFY(listSet.isNull());
}

// The editor's own saves change the list by row (the editor tests show it); what another copy changed
// meanwhile shows once F5 reads the list again, the current defect still current.
void TestMainWindow::openEditsCurrentRowAndKeepsThePlace()
{
    Seams seams;
    ProjectFixture fx;
    fx.addStandardCodes();
    fx.addDefect("first", "NEW", 1);
    const int second = fx.addDefect("second", "OPEN", 1);
    auto w = shownMain(fx);
    // Makes the second defect current by a click, as a user would. With the first row current,
    // opening the wrong defect could go unnoticed.
    const QModelIndex row2 = w->dbgDefects->model()->index(1, 1);
    QTest::mouseClick(w->dbgDefects->viewport(), Qt::LeftButton, {},
                      w->dbgDefects->visualRect(row2).center());
    QCOMPARE(list(*w)->recNo(), 2);

    int editorId = 0;
    int editorRow = 0;
    QWidget* owner = nullptr;
    // Runs while the editor is open and only collects what it sees; the comparisons follow once
    // the click below has returned.
    ModalHooks::push([&](Form& f) {
        auto& editor = dynamic_cast<TfrmHVDefect&>(f);
        editorId = editor.DefectId();
        // The editor works on a data set of its own, which must hold the same defect as the one
        // the editor names.
        editorRow = w->dataModule()->qryHVDefect()->fieldByName("HV_DEFECT_ID").asInteger();
        owner = f.parentWidget();
        // Stands for the edit: the list must show it once the editor has closed.
        fx.exec("update HV_DEFECT set DEFECT_SUMMARY_TXT = 'second, edited' where HV_DEFECT_ID = ?",
                {second});
    });
    QTest::mouseClick(w->btnOpen, Qt::LeftButton);
    QCOMPARE(ModalHooks::pending(), 0);
    QCOMPARE(editorId, second);
    QCOMPARE(editorRow, second);
    QCOMPARE(owner, w.get());
    // The summary is still the old one: it was changed directly in the database, and closing the
    // editor does not read the list again.
    QCOMPARE(summaries(*w), (QStringList{"first", "second"}));
    QCOMPARE(list(*w)->recNo(), 2);
    TestSupport::runAction(w->alMain, "actRefresh");
    QCOMPARE(summaries(*w), (QStringList{"first", "second, edited"}));
    // Without the place being restored the first row would be current after reading.
    QCOMPARE(list(*w)->recNo(), 2);
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// Two defects are added behind the editor's back. Neither may show when it closes, and a refresh
// may then show only the one that fits the current tab.
void TestMainWindow::newReadsNothingUntilRefresh()
{
    Seams seams;
    ProjectFixture fx;
    fx.addStandardCodes();
    auto w = shownMain(fx);
    w->tabsMain->setCurrentIndex(1);
    int editorId = 0;
    // Pushed before the action is executed, since the action returns only after the editor has
    // closed.
    ModalHooks::push([&](Form& f) {
        editorId = dynamic_cast<TfrmHVDefect&>(f).DefectId();
        fx.addDefect("created meanwhile", "NEW", 1);
        fx.addDefect("someone else's", "NEW", 99);
    });
    QVERIFY(actionEnabled(w->alMain, "actNew"));
    w->alMain->action("actNew")->execute();
    QCOMPARE(ModalHooks::pending(), 0);
    // An id of -1 marks a defect that is not stored yet.
    QCOMPARE(editorId, -1);
    // Nothing was saved in the editor, so nothing was read; F5 reads with the SQL of the current tab.
    QVERIFY(summaries(*w).isEmpty());
    // The defect of user 99 stays out, so the refresh has kept the queue's condition and has not
    // fallen back to all defects.
    TestSupport::runAction(w->alMain, "actRefresh");
    QCOMPARE(summaries(*w), QStringList{"created meanwhile"});
    QCOMPARE(list(*w)->sql(), kListSql + kInQueueWhere);
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// Pairs the object name of each button with that of the window it must open.
void TestMainWindow::toolWindows_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("window");
    QTest::newRow("builds") << "btnBuilds"
                            << "frmHVBuild";
    QTest::newRow("users") << "btnUsers"
                           << "frmHVUser";
    QTest::newRow("codes") << "btnCodes"
                           << "frmHVCode";
    QTest::newRow("import") << "btnImport"
                            << "frmHVImport";
}

// The defect added while the window is open works as a probe: if closing the window read the list
// again, it would show up next to "one".
void TestMainWindow::toolWindows()
{
    QFETCH(QString, button);
    QFETCH(QString, window);
    Seams seams;
    ProjectFixture fx;
    fx.addDefect("one", "NEW", 1);
    auto w = shownMain(fx);
    QString shown;
    QWidget* owner = nullptr;
    ModalHooks::push([&](Form& f) {
        shown = f.objectName();
        owner = f.parentWidget();
        fx.addDefect("added while the window was open", "NEW", 1);
    });
    // The click returns once the hook has run and the window has closed. Nothing left pending
    // proves that a window did open.
    QTest::mouseClick(w->findChild<QToolButton*>(button), Qt::LeftButton);
    QCOMPARE(ModalHooks::pending(), 0);
    QCOMPARE(shown, window);
    QCOMPARE(owner, w.get());
    QCOMPARE(summaries(*w), QStringList{"one"}); // these windows leave the list as it was (nothing imported)
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// What the role may not use is disabled as the user sees it, its tool tip saying why.
void TestMainWindow::roleLimitsTools_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("mayWrite");
    QTest::addColumn<bool>("mayAdminister");
    QTest::newRow("Administrator") << "Administrator" << true << true;
    QTest::newRow("Member") << "Member" << true << false;
    QTest::newRow("Viewer") << "Viewer" << false << false;
}

// Logs in as a user of the given role instead of taking the fixture's ready data module, so the
// limits come from the role stored in the database.
void TestMainWindow::roleLimitsTools()
{
    QFETCH(QString, role);
    QFETCH(bool, mayWrite);
    QFETCH(bool, mayAdminister);
    Seams seams;
    ProjectFixture fx(false);
    // The role has to be stored before the login, and the login needs the password given here.
    fx.setRole(fx.addUser("pat", "Pat", "pw"), role);
    fx.addDefect("Stuck", "NEW", 1); // a row to change
    LoginDialogSeam::queueLogin("pat", "pw");
    // The result is null if the project was not opened, which is checked before the module is
    // handed on.
    std::unique_ptr<TdmHalvorn> dm =
        TdmHalvorn::OpenProject(QStringLiteral("Halvorn"), TestSupport::dialogs());
    QVERIFY(dm);
    const std::unique_ptr<TfrmHalvornMain> w = TestSupport::mainWindowOnTab(std::move(dm), 0);
    // Each disabled tool is checked together with its tip: a Viewer reads the reason where the
    // others read the name and shortcut.
    QCOMPARE(actionEnabled(w->alMain, "actNew"), mayWrite);
    QCOMPARE(w->btnNew->toolTip(),
             mayWrite ? QString("New (Ctrl+N)") : QString("A Viewer may not add defects."));
    QCOMPARE(actionEnabled(w->alMain, "actBulkChange"), mayWrite);
    QCOMPARE(w->btnBulkChange->toolTip(),
             mayWrite ? QString("Change Selected (Ctrl+B)") : QString("A Viewer may not change defects."));
    // Searching and exporting only read, so they are open to every role.
    QVERIFY(actionEnabled(w->alMain, "actQuery"));
    QVERIFY(actionEnabled(w->alMain, "actExport"));
    for (QToolButton* b : {w->btnUsers, w->btnCodes, w->btnBuilds}) {
        QCOMPARE(b->isEnabled(), mayAdminister);
        // The caption fills the placeholder, for example "Only an Administrator may open the Users
        // window." Where the button is enabled, only its state is checked.
        if (!mayAdminister)
            QCOMPARE(b->toolTip(), QString("Only an Administrator may open the %1 window.").arg(b->text()));
    }
}

HV_TEST_CLASS(TestMainWindow);

#include "tst_mainwindow.moc"
