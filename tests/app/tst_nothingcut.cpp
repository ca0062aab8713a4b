// The windows at their default sizes show whole what they are made to show: no column cut by the
// grid's edge, no cell text shortened, no date-time without its seconds.
#include "TestRegistry.h"
#include "TestSupport.h"

#include "admin/frm_HVBuild.h"
#include "admin/frm_HVCode.h"
#include "admin/frm_HVUser.h"
#include "app/frm_HalvornMain.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/dataset/Field.h"
#include "data/project/dm_Halvorn.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/DBGrid.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

using TestSupport::ProjectFixture;
using TestSupport::Seams;

namespace {

// Runs the pair three times because the events of one round can post more work, such as a layout
// that resizes columns, and the tests measure widths straight afterwards.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        ActionUpdater::updateAll();
        QCoreApplication::processEvents();
    }
}

// Columns [0, count) lie inside the viewport, and neither their titles nor their cells are shortened.
void checkWhole(const DBGrid* grid, int count)
{
    // A failed check here returns from this helper alone. The test is recorded as failed, but its
    // caller goes on with the next statement.
    const QHeaderView* header = grid->horizontalHeader();
    for (int v = 0; v < count; ++v) {
        // v counts columns as they stand on the screen, and c is the same column's logical index,
        // which the titles, widths and hints below are asked by. The two differ once a column has
        // been dragged.
        const int c = header->logicalIndex(v);
        const QString title = grid->columnTitles().value(c);
        const int left = header->sectionViewportPosition(c);
        // A column may end exactly at the edge: with a viewport of 600, one at 500 that is 100
        // wide passes and one that is 101 wide fails. A negative left means the grid has been
        // scrolled sideways.
        QVERIFY2(left >= 0 && left + header->sectionSize(c) <= grid->viewport()->width(),
                 qPrintable(QStringLiteral("%1 reaches past the grid's edge").arg(title)));
        // QTableView hides the public measure of a column's cells; QAbstractItemView offers it.
        QVERIFY2(static_cast<const QAbstractItemView*>(grid)->sizeHintForColumn(c) <= header->sectionSize(c),
                 qPrintable(QStringLiteral("a cell of %1 is cut: %2 > %3")
                                .arg(title)
                                .arg(static_cast<const QAbstractItemView*>(grid)->sizeHintForColumn(c))
                                .arg(header->sectionSize(c))));
        // The header's own hint is the width it wants for the title, so a wide cell cannot hide a
        // title that is too long for its column, nor the other way round.
        QVERIFY2(header->sectionSizeHint(c) <= header->sectionSize(c),
                 qPrintable(QStringLiteral("the title %1 is cut: %2 > %3")
                                .arg(title)
                                .arg(header->sectionSizeHint(c))
                                .arg(header->sectionSize(c))));
    }
}

} // namespace

// Each slot makes its own seams and project, so no test sees the rows of another and their order
// does not matter.
class TestNothingCut : public QObject
{
    Q_OBJECT
private slots:
    void mainListShowsItsColumnsUpToFoundOnWhole();
    void administrationGridsFitTheirWindows();
    void editorGridsShowEveryColumn();
    void editorShowsDateTimesWithTheirSeconds();
};

void TestNothingCut::mainListShowsItsColumnsUpToFoundOnWhole()
{
    // Declared first so that it is destroyed last, after the window and the project that run under
    // it.
    Seams seams;
    ProjectFixture fx;
    const int maria = fx.addUser("mkowalski", "Maria Kowalski");
    for (int i = 0; i < 40; ++i) // more rows than the list shows
        fx.exec(
            "insert into HV_DEFECT (DEFECT_SUMMARY_TXT, CREATE_USER_ID, CREATE_DATETIME) values (?, ?, ?)",
            {QStringLiteral("Import stops at the first row with a quoted comma"), maria,
             QStringLiteral("2026-12-28 23:59:59")});
    // The main window takes the data module over from the fixture, while the dialogs in the other
    // tests are lent it through dm().
    TfrmHalvornMain w(nullptr, fx.takeDm());
    w.show();
    settle();
    const DBGrid* grid = w.dbgDefects;
    // The titles are compared first because the checks below go by position: 5 columns end with
    // "Found On", whose index is 4.
    QCOMPARE(grid->columnTitles().mid(0, 6),
             (QStringList{"Defect ID", "Summary", "Module", "Found By", "Found On", "Found in Build"}));
    checkWhole(grid, 5);
    // "Found On" ends at the edge: nothing of the next column shows.
    const QHeaderView* header = grid->horizontalHeader();
    // Stricter than checkWhole, which also accepts a column that ends short of the edge. Here a
    // gap fails as well as an overlap.
    QCOMPARE(header->sectionViewportPosition(4) + header->sectionSize(4), grid->viewport()->width());
    w.close();
}

void TestNothingCut::administrationGridsFitTheirWindows()
{
    Seams seams;
    ProjectFixture fx;
    // Enough rows for a vertical scroll bar, which takes its width from the columns.
    for (int i = 0; i < 12; ++i) {
        // The number keeps the login names apart; the full name may repeat.
        fx.addUser(QStringLiteral("mkowalski%1").arg(i), QStringLiteral("Maria Kowalski"));
        fx.exec("insert into HV_BUILD (BUILD_NUMBER_TXT, BUILD_USER_ID, BUILD_DATETIME) values (?, ?, ?)",
                {QStringLiteral("2.%1.0-rc1").arg(i), 1, QStringLiteral("2026-12-28 23:59:59")});
    }
    {
        TfrmHVUser users(nullptr, fx.dm());
        users.show();
        settle();
        // Without the scroll bar the viewport would be wider and the column check easier than the
        // case it is meant for.
        QVERIFY(users.dbgHVUser->verticalScrollBar()->isVisible());
        checkWhole(users.dbgHVUser, int(users.dbgHVUser->columnTitles().size()));
        users.close();
    }
    {
        // W and M are among the widest letters of a proportional font, so these codes ask for more
        // room than ordinary ones.
        for (const char* code : {"WWWW", "OPEN", "MMMM", "FIXD", "NEW", "CLSD", "HOLD", "WAIT", "DUPL"})
            fx.addCode("STAT", code, QStringLiteral("Status %1").arg(code));
        TfrmHVCode codes(nullptr, fx.dm());
        codes.show();
        // The type is picked before settling, so that the grid is measured with the codes of that
        // type in it.
        TestSupport::userPick(codes.cbxCodeType, codes.cbxCodeType->findText("Status"));
        settle();
        QVERIFY(codes.dbgHVCode->verticalScrollBar()->isVisible());
        // Just the first two columns are held to this rule; what follows them may be cut.
        checkWhole(codes.dbgHVCode, 2);
        codes.close();
    }
    {
        TfrmHVBuild builds(nullptr, fx.dm());
        builds.show();
        settle();
        QVERIFY(builds.dbgHVBuild->verticalScrollBar()->isVisible());
        QCOMPARE(builds.dbgHVBuild->columnTitles(),
                 (QStringList{"Build Number", "Created By", "Created On"}));
        checkWhole(builds.dbgHVBuild, 3);
        builds.close();
    }
}

void TestNothingCut::editorGridsShowEveryColumn()
{
    Seams seams;
    ProjectFixture fx;
    fx.addStandardCodes();
    const int maria = fx.addUser("mkowalski", "Maria Kowalski");
    const int id = fx.addDefect(QStringLiteral("Import stops"), QStringLiteral("OPEN"));
    // One comment and one attachment per user give the two rows that each page is expected to
    // show, with a different author name in each.
    for (const int user : {1, maria}) {
        fx.exec("insert into HV_COMMENT (HV_DEFECT_ID, COMMENT_SUMMARY_TXT, CREATE_USER_ID, CREATE_DATETIME) "
                "values (?, ?, ?, ?)",
                {id, QStringLiteral("Parser splits before it looks at quotes"), user,
                 QStringLiteral("2026-12-28 23:59:59")});
        fx.exec("insert into HV_ATTACHMENT (HV_DEFECT_ID, ATTACHMENT_SHORT_TXT, ATTACHMENT_STORED_FLAG, "
                "CREATE_USER_ID, CREATE_DATETIME) values (?, ?, 'F', ?, ?)",
                {id, QStringLiteral("customers.csv as sent"), user, QStringLiteral("2026-12-28 23:59:59")});
    }
    TfrmHVDefect editor(nullptr, fx.dm(), id);
    editor.show();
    // A page's grid is made when its tab is first shown.
    const std::pair<QWidget*, DBGrid * TfrmHVDefect::*> pages[] = {
        {editor.tsComments, &TfrmHVDefect::dbgComments},
        {editor.tsAttachments, &TfrmHVDefect::dbgAttachments}};
    // The pages hold pointers to members and not the grids themselves: the value of a grid's
    // member is read after its tab has been shown, when the grid exists.
    for (const auto& [page, member] : pages) {
        editor.pcDefectSubdetails->setCurrentWidget(page);
        settle();
        const DBGrid* grid = editor.*member;
        QCOMPARE(grid->model()->rowCount(), 2);
        checkWhole(grid, int(grid->columnTitles().size()));
        // The object name in the message tells which of the two pages failed.
        QVERIFY2(!grid->horizontalScrollBar()->isVisible(), qPrintable(grid->objectName()));
    }
    editor.close();
}

void TestNothingCut::editorShowsDateTimesWithTheirSeconds()
{
    Seams seams;
    ProjectFixture fx;
    fx.addStandardCodes();
    const int id = fx.addDefect(QStringLiteral("Late"), QStringLiteral("OPEN"));
    // There is no where clause, so this writes to every defect; the project holds just the one
    // added above. It runs before the editor is made, which then loads these values.
    fx.exec("update HV_DEFECT set CREATE_DATETIME = ?, UPDATE_DATETIME = ?",
            {QStringLiteral("2026-12-28 23:59:58"), QStringLiteral("2026-09-30 22:58:59")});
    TfrmHVDefect editor(nullptr, fx.dm(), id);
    editor.show();
    settle();
    for (QLabel* label : {editor.lblReportedDate, editor.lblLastUpdatedDate}) {
        QVERIFY2(label->text().contains(QStringLiteral(":5")), qPrintable(label->text()));
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text() + " is cut"));
        // right() is the last pixel inside a rectangle, and the comparison is strict. If the
        // parent's contents end at pixel 399, a label that ends at 398 passes and one that ends at
        // 399 fails.
        QVERIFY2(label->geometry().right() < label->parentWidget()->contentsRect().right(),
                 qPrintable(label->text() + " reaches past the window"));
    }
    editor.close();
}

HV_TEST_CLASS(TestNothingCut);

#include "tst_nothingcut.moc"
