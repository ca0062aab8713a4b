/*
 * Opens the program's windows one by one, presses keys in them as a user would, and compares the
 * Tab order and the control positions with expected values. A test row names a window; openWindow
 * calls that window's own entry routine, and a hook brings the form into the wanted state and runs
 * the test's check while it is on screen. The checks only store what they see in locals of the
 * test function, which judges them after the window has gone. The error window and the main
 * window's defect list have tests of their own that handle their window directly.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "admin/frm_HVBuild.h"
#include "admin/frm_HVBuildNew.h"
#include "admin/frm_HVCode.h"
#include "admin/frm_HVUser.h"
#include "admin/frm_SelectDefect.h"
#include "app/frm_HVProjectNew.h"
#include "app/frm_HalvornMain.h"
#include "app/frm_HalvornProject.h"
#include "data/project/dm_Halvorn.h"
#include "defects/frm_HVAttachment.h"
#include "defects/frm_HVComment.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/DBGrid.h"
#include "ui/LoginDialog.h"
#include "ui/frm_ErrorDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <functional>
#include <map>

namespace {

// A control as a user meets it: Qt's own parts (the tab bar of a page control) by their owner's name.
QString controlName(const QWidget* w)
{
    while (w && (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))))
        w = w->parentWidget();
    return w ? w->objectName() : QStringLiteral("<none>");
}

// Handling events can change what the next action update decides, and an update can cause new
// events, so the pair runs three times. Tab skips disabled controls, so their enabled state has to
// have settled before a walk begins.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        ActionUpdater::updateAll();
        QCoreApplication::processEvents();
    }
}

// Keyboard focus belongs to the active window, so the window system has to confirm the activation
// before a test can rely on focusWidget().
void activate(QWidget& window)
{
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    settle();
}

// Presses Tab from the focus the window opened with until the focus comes back there. Returns the
// controls passed in order, or an empty list with `trapped` set when Tab stopped or never came back.
QStringList tabCycle(bool& trapped)
{
    // Cleared at one place only, where the focus is back on the starting widget. The other ways
    // out leave it true: no focus at all, a press that does not move the focus, or 40 presses
    // without coming back. The names passed so far are still returned then, for the failure
    // message.
    trapped = true;
    QWidget* start = QApplication::focusWidget();
    if (!start)
        return {};
    QStringList cycle{controlName(start)};
    // The limit ends a walk that circles without its start: with A, B, C, B, C the focus keeps
    // moving but never reaches A again.
    for (int i = 0; i < 40; ++i) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* to = QApplication::focusWidget();
        // A control that uses Tab for itself keeps the focus, so from and to are the same. Leaving
        // on a null focus also means that the next round has a widget to send its key to.
        if (!to || to == from)
            return cycle;
        // Widgets are compared, not names, because controlName can give two inner parts of one
        // control the same name.
        if (to == start) {
            trapped = false;
            return cycle;
        }
        cycle << controlName(to);
    }
    return cycle;
}

// The same cycle read from another control on.
QStringList rotatedTo(const QStringList& cycle, const QString& first)
{
    // With btnClose, cbxCodeType, dbgHVCode and first = dbgHVCode, at is 2 and the result is
    // dbgHVCode, btnClose, cbxCodeType. A name that is not in the cycle leaves the list as it was,
    // so the comparison that follows shows the real order.
    const qsizetype at = cycle.indexOf(first);
    if (at < 0)
        return cycle;
    return cycle.mid(at) + cycle.mid(0, at);
}

// Lists the named controls that reach beyond the window's own area. Hidden ones, such as those on
// a page that is not in front, are left out because the user cannot see them in that state.
QStringList controlsOutside(const QWidget& window)
{
    QStringList outside;
    for (const QWidget* c : window.findChildren<QWidget*>()) {
        if (c->objectName().isEmpty() || c->objectName().startsWith(QLatin1String("qt_")) ||
            !c->isVisibleTo(&window))
            continue;
        // A control's own position is relative to its parent, so it is mapped to the window first;
        // otherwise a control inside a group box or page would be measured from the wrong corner.
        const QRect r(c->mapTo(&window, QPoint(0, 0)), c->size());
        // Touching the edge is allowed. In a window 400 wide, a control at x 390 with width 10
        // covers 390 to 399 and fits; with width 11 it is listed.
        if (!window.rect().contains(r))
            outside << c->objectName();
    }
    return outside;
}

using Check = std::function<void(Form&)>;

// Gives the windows something to show: the codes, a second user, and one defect with a comment and
// a release note. openWindow addresses that defect as number 1, so it has to stay the first one
// added.
struct Project
{
    TestSupport::ProjectFixture fx;
    Project()
    {
        fx.addStandardCodes();
        fx.addUser(QStringLiteral("jo"), QStringLiteral("Jo Smith"));
        const int defect = fx.addDefect(QStringLiteral("Crash on save"), QStringLiteral("FIXD"));
        fx.exec(QStringLiteral("insert into HV_COMMENT (HV_DEFECT_ID, CREATE_USER_ID, COMMENT_SUMMARY_TXT, "
                               "FULL_COMMENT_TXT) values (?, 1, 'Seen', 'Seen twice')"),
                {defect});
        fx.exec(
            QStringLiteral("insert into HV_RELEASE_NOTE (HV_BUILD_ID, HV_DEFECT_ID, RELEASE_NOTE_SUMMARY, "
                           "RELEASE_NOTE_TXT, CREATE_USER_ID) values (1, ?, 'Saves again', 'Fixed', 1)"),
            {defect});
    }
    TdmHalvorn* dm() const { return fx.dm(); }
};

// Opens each window through its own routine, as the program does, and runs the check on it while it
// is shown; `state` names what is done to it first.
void openWindow(const QString& window, const QString& state, Project& p, const Check& check)
{
    // The window is activated before the click or the pick, and the queue settles again
    // afterwards, so that the check finds the focus and the enabled controls that the new state
    // leads to.
    auto hook = [&](Form& f) {
        activate(f);
        if (state == QLatin1String("New"))
            f.findChild<QAbstractButton*>(QStringLiteral("btnNew"))->click();
        if (state == QLatin1String("picked")) {
            auto* combo = f.findChild<QComboBox*>(QStringLiteral("cbxProjectName"));
            TestSupport::userPick(combo, 0);
        }
        settle();
        check(f);
    };
    // The main window is shown without a modal loop, so the hook is called directly instead of
    // being queued. It takes the data module over from the fixture, which is why p.dm() is fetched
    // only further down, for the other windows.
    if (window == QLatin1String("frmHalvornMain")) {
        TfrmHalvornMain main(nullptr, p.fx.takeDm());
        main.show();
        hook(main);
        main.hide();
        return;
    }
    // Queued before the opener is called, because the check has to run while the opener still has
    // its window up.
    ModalHooks::push(hook);
    TdmHalvorn* dm = p.dm();
    if (window == QLatin1String("frmHalvornProject")) {
        TfrmHalvornProject::SelectProject(nullptr);
    } else if (window == QLatin1String("frmHVProjectNew")) {
        QString name;
        TfrmHVProjectNew::AskNewProject(nullptr, name);
    } else if (window == QLatin1String("frmDatabaseLogin")) {
        // Taken out for this one call so that the login window itself opens, and put back before
        // the test goes on.
        LoginDialogSeam::uninstall();
        QString user, password;
        LoginDialog(QStringLiteral("Halvorn"), user, password);
        LoginDialogSeam::install();
    } else if (window == QLatin1String("frmHVDefect")) {
        TfrmHVDefect::ExecuteOpen(nullptr, dm, 1);
    } else if (window == QLatin1String("frmHVComment")) {
        // RefreshComments takes no defect number; it works on the defect opened last, so the
        // defect is opened first. The attachment branch does the same.
        dm->OpenDefect(1);
        TfrmHVComment::ExecuteAdd(nullptr, dm->RefreshComments(), dm->UserId(), 1, 1, QStringLiteral("CORE"));
    } else if (window == QLatin1String("frmHVAttachment")) {
        dm->OpenDefect(1);
        TfrmHVAttachment::ExecuteAdd(nullptr, dm->RefreshAttachments(), dm->UserId(), 1);
    } else if (window == QLatin1String("frmHVUser")) {
        TfrmHVUser::ShowUsersWindow(nullptr, dm);
    } else if (window == QLatin1String("frmHVCode")) {
        TfrmHVCode::ShowCodesWindow(nullptr, dm);
    } else if (window == QLatin1String("frmHVBuild")) {
        TfrmHVBuild::ShowBuildsWindow(nullptr, dm);
    } else if (window == QLatin1String("frmHVBuildNew")) {
        QString number;
        TfrmHVBuildNew::AskBuildNumber(nullptr, number);
    } else if (window == QLatin1String("frmSelectDefect")) {
        QString summary;
        TfrmSelectDefect::PickFixedDefect(nullptr, dm, summary);
    } else {
        // The hook holds references to this call's arguments, so it must not stay queued for a
        // window that a later test opens.
        ModalHooks::clear();
        QFAIL(qPrintable(QStringLiteral("no opener for ") + window));
    }
    // Shows that the window really opened and took its hook. Without this, a window that never
    // appeared would leave the list of outside controls empty and its row would pass.
    QCOMPARE(ModalHooks::pending(), 0);
}

} // namespace

// Tab walks every window in the order of its design and never gets stuck; every control lies inside
// its window at the size the window is given.
class TestWindowKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void tabWalksTheDesignedOrder_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("order");
        // When false, only as many stops as order lists are compared, and the rest of the cycle is
        // left open. The first name in order is also where the cycle is made to start, so a list
        // need not begin with the control that has the focus on opening.
        QTest::addColumn<bool>("complete");

        // Disabled controls are skipped: Open only counts once a project is picked, Save of the
        // dialogs is disabled while they are empty, and the list grids are locked while editing.
        QTest::newRow("Select Project")
            << "frmHalvornProject"
            << "picked" << QStringList{"cbxProjectName", "btnNew", "btnAdd", "btnOpen", "btnCancel"} << true;
        QTest::newRow("New Project") << "frmHVProjectNew"
                                     << ""
                                     << QStringList{"btnCancel", "txtProjectName", "txtProjectLocation",
                                                    "txtInitialPassword"}
                                     << true;
        QTest::newRow("Database Login")
            << "frmDatabaseLogin"
            << "" << QStringList{"txtUserName", "txtPassword", "btnOK", "btnCancel"} << true;
        // The last stop is the tab bar of the page control, which controlName reports by its
        // owner's name. What follows it on the pages is not compared.
        QTest::newRow("Defect Details")
            << "frmHVDefect"
            << "" << QStringList{"cbxStatus",       "cbxResolution",   "cbxSeverity",       "cbxPriority",
                                 "cbxFoundInBuild", "cbxFixedInBuild", "cbxModuleCode",     "cbxAssignedUser",
                                 "txtSummary",      "memDetails",      "pcDefectSubdetails"}
            << false;
        QTest::newRow("Comment") << "frmHVComment"
                                 << "" << QStringList{"txtSummary", "memFullText", "btnCancel"} << true;
        QTest::newRow("Attachment") << "frmHVAttachment"
                                    << ""
                                    << QStringList{"txtDescription", "btnCancel", "txtFileName",
                                                   "chkStoreFile", "memDetails"}
                                    << true;
        QTest::newRow("Users") << "frmHVUser"
                               << "" << QStringList{"dbgHVUser", "btnClose"} << true;
        QTest::newRow("Users, new user")
            << "frmHVUser"
            << "New"
            << QStringList{"txtFullName", "txtLoginName", "txtPassword", "chkActive", "chkLocked", "cbxRole"}
            << true;
        QTest::newRow("Codes") << "frmHVCode"
                               << "" << QStringList{"dbgHVCode", "btnClose", "cbxCodeType"} << true;
        QTest::newRow("Codes, new code")
            << "frmHVCode"
            << "New" << QStringList{"txtCode", "txtDescription", "chkActive"} << true;
        QTest::newRow("Builds") << "frmHVBuild"
                                << ""
                                << QStringList{"PageControl1", "dbgHVReleaseNote", "btnClose", "dbgHVBuild"}
                                << true;
        QTest::newRow("Builds, new note")
            << "frmHVBuild"
            << "New" << QStringList{"PageControl1", "txtSummary", "memFullText", "txtDefect"} << true;
        QTest::newRow("Create New Build") << "frmHVBuildNew"
                                          << "" << QStringList{"txtBuildNumber", "btnCancel"} << true;
        QTest::newRow("Select Defect")
            << "frmSelectDefect"
            << "" << QStringList{"txtFind", "dbgDefects", "btnOK", "btnCancel"} << true;
    }

    void tabWalksTheDesignedOrder()
    {
        QFETCH(QString, window);
        QFETCH(QString, state);
        QFETCH(QStringList, order);
        QFETCH(bool, complete);
        // Declared before the project so that it is destroyed after it, and the seams still hold
        // while the project is taken down.
        TestSupport::Seams seams;
        Project p;
        QStringList cycle;
        // Starts as true so that a check that never ran fails the test instead of passing with an
        // empty cycle.
        bool trapped = true;
        openWindow(window, state, p, [&](Form&) { cycle = tabCycle(trapped); });
        QVERIFY2(!trapped,
                 qPrintable(QStringLiteral("Tab stops after: ") + cycle.join(QStringLiteral(", "))));
        cycle = rotatedTo(cycle, order.first());
        if (complete)
            QCOMPARE(cycle, order);
        else
            QCOMPARE(cycle.mid(0, order.size()), order);
    }

    void errorsWindowTabReachesClose()
    {
        TestSupport::Seams seams;
        TfrmErrorDialog::ShowErrors({QStringLiteral("One."), QStringLiteral("Two.")},
                                    QStringLiteral("Edit Error"),
                                    QStringLiteral("There were errors editing the record."));
        // ShowErrors returns while its window is still open, so the window is fetched afterwards.
        // The guarded pointer turns null if the window is deleted.
        QPointer<TfrmErrorDialog> errors = TfrmErrorDialog::instance();
        QVERIFY(errors);
        activate(*errors);
        bool trapped = true;
        const QStringList cycle = tabCycle(trapped);
        // Closed before the results are judged, because a failing check returns at once and would
        // leave the window open for the next test.
        errors->close();
        // Carries out a deletion that close() may have put off, so that the window does not live
        // on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(!trapped, qPrintable(cycle.join(QStringLiteral(", "))));
        QCOMPARE(rotatedTo(cycle, QStringLiteral("lvErrors")), (QStringList{"lvErrors", "btnOK"}));
    }

    // Tab moves between the cells of the defect list, as designed; Ctrl+Tab still leaves it, so the
    // All and In Queue tabs and the tool bar stay within reach of the keyboard.
    void mainWindowCtrlTabLeavesTheDefectList()
    {
        TestSupport::Seams seams;
        Project p;
        p.fx.addDefect(QStringLiteral("Second"), QStringLiteral("NEW"));
        TfrmHalvornMain main(nullptr, p.fx.takeDm());
        main.show();
        activate(main);
        main.dbgDefects->setFocus();
        // A plain Tab has to move within the list, so the widget with the focus stays the same.
        QTest::keyClick(main.dbgDefects, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), main.dbgDefects);
        QTest::keyClick(main.dbgDefects, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(controlName(QApplication::focusWidget()), QStringLiteral("tabsMain"));
        main.dbgDefects->setFocus();
        // Qt reports Shift+Tab as Backtab, so this is Ctrl+Shift+Tab. Only leaving the list is
        // checked, not which control comes next.
        QTest::keyClick(main.dbgDefects, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(QApplication::focusWidget() != main.dbgDefects);
        main.hide();
    }

    void controlsLieInsideTheirWindow_data()
    {
        QTest::addColumn<QString>("window");
        // These names have to match the branches of openWindow; a name without a branch fails
        // there with "no opener for".
        for (const char* w : {"frmHalvornProject", "frmHVProjectNew", "frmHalvornMain", "frmDatabaseLogin",
                              "frmHVDefect", "frmHVComment", "frmHVAttachment", "frmHVUser", "frmHVCode",
                              "frmHVBuild", "frmHVBuildNew", "frmSelectDefect"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }

    void controlsLieInsideTheirWindow()
    {
        QFETCH(QString, window);
        TestSupport::Seams seams;
        Project p;
        QStringList outside;
        // The empty state leaves each window as it opens, so it is measured at its initial size
        // and content.
        openWindow(window, QString(), p, [&](Form& f) { outside = controlsOutside(f); });
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral(", "))));
    }
};

HV_TEST_CLASS(TestWindowKeyboard);

#include "tst_windows.moc"
