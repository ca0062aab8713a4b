/*
 * Drives the users window the way a user does, through its actions, buttons and typed keys, and
 * then checks three places: the widgets, the dataset behind the grid and, by plain SQL, the
 * HV_USER table. The tests declare the seams first, then the project fixture, then the window, so
 * the window is destroyed before the data module it shows and the seams go last. Rows are seeded
 * before the window is built, except where a change behind its back is the point. Two kinds of
 * opening are used: a plain shown window, and the modal ShowUsersWindow, whose steps run in a hook
 * pushed beforehand.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "admin/frm_HVUser.h"
#include "data/dataset/Dataset.h"
#include "data/project/PasswordHash.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/DBGrid.h"
#include "ui/EditBox.h"
#include "ui/EditingLook.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"
#include "ui/ModalResult.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using TestSupport::actionEnabled;

namespace {

// Goes straight to the named action, so it says nothing about the button; tests use click() where
// the button's link to its action matters too.
void run(TfrmHVUser& w, const char* action)
{
    TestSupport::runAction(w.alMain, action);
}

// Clicks a button as the user sees it: after the actions have been brought up to date.
void click(QAbstractButton* button)
{
    // The enabled state of a button follows its action, so without this update the check below
    // could see the state from before the last step. When the check fails it leaves just this
    // helper: nothing is clicked and the calling test runs on, already marked as failed.
    ActionUpdater::updateAll();
    QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    button->click();
}

// The window over the fixture's project, shown; boxes are typed into as a user types.
struct UsersWindow
{
    // The window works on the fixture's data module, so the fixture has to be declared before this
    // object and outlive it. It is shown at once because the tests look at focus and send keys to
    // the boxes.
    explicit UsersWindow(TestSupport::ProjectFixture& fx) : w(nullptr, fx.dm()) { w.show(); }
    ~UsersWindow() { w.hide(); }
    TfrmHVUser w;
};

// Moves the grid to the user with that login name, as a click on its row does.
bool selectLogin(TfrmHVUser& w, const QString& login)
{
    // Searches the dataset and not the grid's texts. The comparison is exact, so "Admin" and
    // "admin" are different users here and blanks count.
    Dataset* list = w.dsHVUser->dataSet();
    for (int row = 0; row < list->recordCount(); ++row) {
        if (list->valueAt(row, list->fieldByName(QStringLiteral("USER_LOGIN_NAME"))).toString() == login) {
            w.dbgHVUser->selectRow(row);
            // Rows count from 0 and recNo from 1: for the third row, row is 2 and recNo must be 3.
            // The result is therefore false both when no such user is listed and when the grid did
            // not move to it.
            return list->recNo() == row + 1;
        }
    }
    return false;
}

// Counts what is stored, so a row that is still pending in the window's dataset is not included. A
// fresh fixture gives 1, the seed account.
int userCount(const TestSupport::ProjectFixture& fx)
{
    return fx.scalar(QStringLiteral("select count(*) from HV_USER")).toInt();
}

// Reads one stored field of the user, past the window and its dataset. The column name is put into
// the SQL text, since names cannot be bound, and must be a literal from the test; the login is
// bound and may hold blanks.
QVariant column(const TestSupport::ProjectFixture& fx, const char* name, const QString& login)
{
    return fx.scalar(
        QStringLiteral("select %1 from HV_USER where USER_LOGIN_NAME = ?").arg(QLatin1String(name)), {login});
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies rows to the slot of the
// same name, which then runs once per row with a fixture of its own, so no row sees what another
// one stored.
class TestUsersWindow : public QObject
{
    Q_OBJECT
private slots:
    void layout();
    void emptyList();
    void withoutDataModule();
    void adminRow_data();
    void adminRow();
    void blankLoginName_data();
    void blankLoginName();
    void blankTextsStoredAsNull_data();
    void blankTextsStoredAsNull();
    void lowerCaseFlag();
    void newDefaultsAndSave();
    void newThenCancel();
    void deleteAsks();
    void titleBarClose_data();
    void titleBarClose();
    void pendingRowCancelledWithWindow();
    void createdUserLogsIn();
    void storedPassword_data();
    void storedPassword();
    void conflictingSaveKeepsEditing();
    void roleShownAndSet();
    void duplicateNamesSaid();
};

void TestUsersWindow::layout()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    UsersWindow uw(fx);
    TfrmHVUser& w = uw.w;
    QCOMPARE(w.objectName(), QStringLiteral("frmHVUser"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Users"));
    QCOMPARE(w.size(), QSize(417, 370));
    QCOMPARE(w.dbgHVUser->columnTitles(), QStringList({"User Login Name", "User Full Name"}));
    QCOMPARE(w.txtPassword->echoMode(), QLineEdit::Password);
    QCOMPARE(w.chkActive->text(), QStringLiteral("Active?"));
    QCOMPARE(w.chkLocked->text(), QStringLiteral("Locked"));
    QCOMPARE(w.btnClose->text(), QStringLiteral("Close"));
    // The tool buttons show an icon and no text, so a missing icon would leave a button with
    // nothing on it.
    for (const QToolButton* b : {w.btnNew, w.btnEdit, w.btnDelete, w.btnSave, w.btnCancel}) {
        QVERIFY(b->text().isEmpty());
        QVERIFY(!b->icon().isNull());
    }
    // Opening the window must not start an edit: the boxes look read-only and the check boxes
    // cannot be clicked until Edit or New.
    for (QWidget* box : {w.txtFullName, w.txtLoginName, w.txtPassword})
        QVERIFY(!hasEditingLook(box));
    QVERIFY(!w.chkActive->isEnabled());
    QVERIFY(!w.chkLocked->isEnabled());
    // The seed account is shown at once; its name boxes take at most the column's 50 characters.
    QCOMPARE(w.txtLoginName->text(), QStringLiteral("admin"));
    QCOMPARE(w.txtFullName->maxLength(), 50);
    QCOMPARE(w.txtLoginName->maxLength(), 50);
}

void TestUsersWindow::emptyList()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // Done before the window is built, because SQL run directly does not change a list that is
    // already read.
    fx.exec(QStringLiteral("delete from HV_USER"));
    UsersWindow uw(fx);
    TfrmHVUser& w = uw.w;
    // Without a current row there is nothing to edit or delete, but New has to stay available, or
    // an empty list could not be filled from here.
    QVERIFY(actionEnabled(w.alMain, "actNew"));
    QVERIFY(!actionEnabled(w.alMain, "actEdit"));
    QVERIFY(!actionEnabled(w.alMain, "actDelete"));
    QVERIFY(!actionEnabled(w.alMain, "actSave"));
    QVERIFY(!actionEnabled(w.alMain, "actCancel"));
    QVERIFY(actionEnabled(w.alMain, "actClose"));
    for (EditBox* box : {w.txtFullName, w.txtLoginName, w.txtPassword})
        QVERIFY(box->text().isEmpty());
    QVERIFY(!w.chkActive->isChecked());
    QVERIFY(!w.chkLocked->isChecked());
}

void TestUsersWindow::withoutDataModule()
{
    TestSupport::Seams seams;
    // With neither parent nor data module the window must still construct, show and close;
    // everything that would need the user list stays disabled.
    TfrmHVUser w(nullptr, nullptr);
    w.show();
    for (const char* action : {"actNew", "actEdit", "actDelete", "actSave", "actCancel"})
        QVERIFY2(!actionEnabled(w.alMain, action), action);
    QVERIFY(actionEnabled(w.alMain, "actClose"));
    click(w.btnClose);
    QVERIFY(!w.isVisible());
}

// The rows fix how the administrator account is recognised: letter case is ignored but blanks are
// not trimmed. "ADMIN" is therefore protected, while " Admin" and "Admin " are ordinary users.
void TestUsersWindow::adminRow_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<bool>("isAdmin");
    QTest::newRow("Admin") << "Admin" << true;
    QTest::newRow("ADMIN") << "ADMIN" << true;
    QTest::newRow("admin") << "admin" << true;
    QTest::newRow("leading blank") << " Admin" << false;
    QTest::newRow("trailing blank") << "Admin " << false;
}

// The protected account can change its password and flags but not its names, and it cannot be
// deleted. The same steps run for both kinds of login, and isAdmin turns the expectations round.
void TestUsersWindow::adminRow()
{
    QFETCH(QString, login);
    QFETCH(bool, isAdmin);
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // Renames the seed account, which has id 1, instead of adding a user, so its full name and
    // flags are the same in all rows of data.
    fx.exec(QStringLiteral("update HV_USER set USER_LOGIN_NAME = ? where HV_USER_ID = 1"), {login});
    // Another Administrator, so that this one may be locked.
    fx.setRole(fx.addUser(QStringLiteral("boss"), QStringLiteral("Boss")), QStringLiteral("Administrator"));
    UsersWindow uw(fx);
    TfrmHVUser& w = uw.w;
    QCOMPARE(w.txtLoginName->text(), login);
    QCOMPARE(actionEnabled(w.alMain, "actDelete"), !isAdmin);
    QVERIFY(actionEnabled(w.alMain, "actEdit"));

    run(w, "actEdit");
    QCOMPARE(hasEditingLook(w.txtFullName), !isAdmin);
    QCOMPARE(hasEditingLook(w.txtLoginName), !isAdmin);
    QVERIFY(hasEditingLook(w.txtPassword));
    QVERIFY(w.chkActive->isEnabled());
    QVERIFY(w.chkLocked->isEnabled());
    // Focus goes to the first box that may be edited: the full name as a rule, the password where
    // the names are closed.
    QCOMPARE(w.focusWidget(), isAdmin ? static_cast<QWidget*>(w.txtPassword) : w.txtFullName);

    // Boxes filled from the table show their start; the user adds at the end.
    w.txtLoginName->end(false);
    QTest::keyClicks(w.txtLoginName, QStringLiteral("X"));
    w.txtFullName->end(false);
    QTest::keyClicks(w.txtFullName, QStringLiteral("X"));
    // The seed account starts active and not locked, so one click on each box turns the stored
    // flags into 'Y' for locked and 'N' for active.
    w.chkLocked->click();
    w.chkActive->click();
    run(w, "actSave");
    QVERIFY(!actionEnabled(w.alMain, "actSave"));
    // The lookup by name is a check as well. For " Admin" the typed X was accepted, so the row is
    // found under " AdminX"; for "ADMIN" it was ignored and the row is still found under "ADMIN".
    QCOMPARE(column(fx, "LOCKED_FLAG", isAdmin ? login : login + "X").toString(), QStringLiteral("Y"));
    QCOMPARE(column(fx, "ACTIVE_FLAG", isAdmin ? login : login + "X").toString(), QStringLiteral("N"));
    QCOMPARE(column(fx, "USER_FULL_NAME", isAdmin ? login : login + "X").toString(),
             isAdmin ? QStringLiteral("Administrator") : QStringLiteral("AdministratorX"));
}

void TestUsersWindow::blankLoginName_data()
{
    QTest::addColumn<QString>("login");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << QStringLiteral("   ");
}

// A login of blanks counts as missing, just as an empty one does. The refusal has to keep the row
// pending and the other entries in place, so that the user can add the name and save again.
void TestUsersWindow::blankLoginName()
{
    QFETCH(QString, login);
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    UsersWindow uw(fx);
    TfrmHVUser& w = uw.w;
    run(w, "actNew");
    QTest::keyClicks(w.txtFullName, QStringLiteral("Nobody"));
    QTest::keyClicks(w.txtLoginName, login);
    // Forgets boxes from earlier steps, so the count of one below belongs to this save alone.
    MessageDlgSeam::clearShown();
    run(w, "actSave");
    const auto shown = MessageDlgSeam::shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QStringLiteral("A login name is required."));
    QCOMPARE(shown[0].type, mtError);
    QCOMPARE(shown[0].buttons, int(mbOK));
    QCOMPARE(w.focusWidget(), w.txtLoginName);
    QVERIFY(actionEnabled(w.alMain, "actSave"));
    QCOMPARE(w.txtFullName->text(), QStringLiteral("Nobody"));
    // The seed account is still the one stored user; the refused row did not reach the table.
    QCOMPARE(userCount(fx), 1);
}

void TestUsersWindow::blankTextsStoredAsNull_data()
{
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<QString>("password");
    // The first row is nothing but blanks and must end as null in both columns. The second has
    // blanks around real text, which must survive untrimmed.
    QTest::newRow("blanks") << "   "
                            << "   ";
    QTest::newRow("kept as typed") << " Bob B "
                                   << " pw ";
}

void TestUsersWindow::blankTextsStoredAsNull()
{
    QFETCH(QString, fullName);
    QFETCH(QString, password);
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    UsersWindow uw(fx);
    TfrmHVUser& w = uw.w;
    run(w, "actNew");
    QTest::keyClicks(w.txtFullName, fullName);
    // The login name keeps its outer blanks too: the lookups below find the row under " bob " and
    // not under "bob".
    QTest::keyClicks(w.txtLoginName, QStringLiteral(" bob "));
    QTest::keyClicks(w.txtPassword, password);
    run(w, "actSave");
    QVERIFY(!actionEnabled(w.alMain, "actSave"));

    const QVariant storedName = column(fx, "USER_FULL_NAME", QStringLiteral(" bob "));
    const QVariant storedPassword = column(fx, "USER_PASSWORD", QStringLiteral(" bob "));
    // One test on the full name decides for both columns, which works because the data rows make
    // name and password either both blank or both filled. A row that mixes them would need a
    // branch for each.
    if (fullName.trimmed().isEmpty()) {
        QVERIFY(storedName.isNull());
        QVERIFY(storedPassword.isNull());
    } else {
        QCOMPARE(storedName.toString(), fullName);
        QVERIFY(PasswordHash::isHash(storedPassword.toString()));
        QVERIFY(PasswordHash::verify(storedPassword.toString(), password));
        // Shows that the password was hashed as typed: " pw " matches the hash and "pw" does not.
        QVERIFY(!PasswordHash::verify(storedPassword.toString(), password.trimmed()));
    }
}

void TestUsersWindow::lowerCaseFlag()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addUser(QStringLiteral("bob"), QStringLiteral("Bob"));
    // The window itself writes upper-case flags, so the lower-case ones have to be set by SQL.
    fx.exec(QStringLiteral(
        "update HV_USER set ACTIVE_FLAG = 'y', LOCKED_FLAG = 'y' where USER_LOGIN_NAME = 'bob'"));
    UsersWindow uw(fx);
    TfrmHVUser& w = uw.w;
    QVERIFY(selectLogin(w, QStringLiteral("bob")));
    // Only an upper-case 'Y' ticks a box; 'y' is shown as not set.
    QVERIFY(!w.chkActive->isChecked());
    QVERIFY(!w.chkLocked->isChecked());
    // Nothing is changed between Edit and Save, yet the flags are written as the boxes show them:
    // 'y' was displayed as unticked and so becomes 'N' in the table.
    run(w, "actEdit");
    run(w, "actSave");
    QCOMPARE(column(fx, "ACTIVE_FLAG", QStringLiteral("bob")).toString(), QStringLiteral("N"));
    QCOMPARE(column(fx, "LOCKED_FLAG", QStringLiteral("bob")).toString(), QStringLiteral("N"));
}

void TestUsersWindow::newDefaultsAndSave()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    UsersWindow uw(fx);
    TfrmHVUser& w = uw.w;
    run(w, "actNew");
    for (EditBox* box : {w.txtFullName, w.txtLoginName, w.txtPassword}) {
        QVERIFY(box->text().isEmpty());
        QVERIFY(hasEditingLook(box));
    }
    // A new user starts active and unlocked. The save below leaves both boxes alone, so 'Y' and
    // 'N' in the table come from these defaults.
    QVERIFY(w.chkActive->isChecked());
    QVERIFY(!w.chkLocked->isChecked());
    QCOMPARE(w.focusWidget(), w.txtFullName);
    // Only Save and Cancel, and the grid cannot drop the pending row.
    QVERIFY(!actionEnabled(w.alMain, "actNew"));
    QVERIFY(!actionEnabled(w.alMain, "actEdit"));
    QVERIFY(!actionEnabled(w.alMain, "actDelete"));
    QVERIFY(!actionEnabled(w.alMain, "actClose"));
    QVERIFY(actionEnabled(w.alMain, "actSave"));
    QVERIFY(actionEnabled(w.alMain, "actCancel"));
    QVERIFY(w.dbgHVUser->locked());

    QTest::keyClicks(w.txtLoginName, QStringLiteral("carol"));
    // 5 characters and then 60 more are typed, but the box stops at 50: "carol" followed by 45
    // times "x".
    QTest::keyClicks(w.txtLoginName, QString(60, QLatin1Char('x')));
    QCOMPARE(w.txtLoginName->text().size(), 50);
    click(w.btnSave);
    QCOMPARE(userCount(fx), 2);
    // Read back from the box after the save, so the lookups below also prove that the name on
    // display is the name stored.
    const QString login = w.txtLoginName->text();
    QVERIFY(login.startsWith(QStringLiteral("carol")));
    QCOMPARE(column(fx, "ACTIVE_FLAG", login).toString(), QStringLiteral("Y"));
    QCOMPARE(column(fx, "LOCKED_FLAG", login).toString(), QStringLiteral("N"));
    // Boxes left empty are stored as null and not as empty strings.
    QVERIFY(column(fx, "USER_PASSWORD", login).isNull());
    QVERIFY(column(fx, "USER_FULL_NAME", login).isNull());
    QVERIFY(!w.dbgHVUser->locked());
    QVERIFY(!hasEditingLook(w.txtLoginName));
    // The saved row has to be the current one, or the window would show one user while the dataset
    // stood on another.
    QCOMPARE(w.dsHVUser->dataSet()->fieldByName(QStringLiteral("USER_LOGIN_NAME")).asString(), login);
    QVERIFY(actionEnabled(w.alMain, "actClose"));
}

void TestUsersWindow::newThenCancel()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    UsersWindow uw(fx);
    TfrmHVUser& w = uw.w;
    run(w, "actNew");
    QTest::keyClicks(w.txtLoginName, QStringLiteral("dave"));
    click(w.btnCancel);
    // The pending row must leave the list as well as never reach the table, hence one count from
    // the dataset and one by SQL.
    QCOMPARE(w.dsHVUser->dataSet()->recordCount(), 1);
    QCOMPARE(userCount(fx), 1);
    // After the cancel the window is back on the row it showed before New.
    QCOMPARE(w.txtLoginName->text(), QStringLiteral("admin"));
    QVERIFY(!hasEditingLook(w.txtLoginName));
    QVERIFY(!w.chkActive->isEnabled());
    QVERIFY(!w.dbgHVUser->locked());
    QVERIFY(actionEnabled(w.alMain, "actNew"));
}

void TestUsersWindow::deleteAsks()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // The seed account cannot be deleted, so a second user is needed for Delete to be enabled.
    fx.addUser(QStringLiteral("bob"), QStringLiteral("Bob"));
    UsersWindow uw(fx);
    TfrmHVUser& w = uw.w;
    QVERIFY(selectLogin(w, QStringLiteral("bob")));
    QVERIFY(actionEnabled(w.alMain, "actDelete"));

    MessageDlgSeam::clearShown();
    // The answer is queued before the action runs, because the box takes it while the action is
    // still executing.
    MessageDlgSeam::queueAnswer(mrNo);
    run(w, "actDelete");
    const auto shown = MessageDlgSeam::shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QStringLiteral("Are you sure you wish to delete this record?"));
    QCOMPARE(shown[0].type, mtConfirmation);
    QCOMPARE(shown[0].buttons, int(mbYes | mbNo));
    QCOMPARE(userCount(fx), 2);
    // Answering No changes neither the table nor the current row, so the second attempt below
    // deletes the same user.
    QCOMPARE(w.txtLoginName->text(), QStringLiteral("bob"));

    MessageDlgSeam::queueAnswer(mrYes);
    click(w.btnDelete);
    QCOMPARE(userCount(fx), 1);
    // With bob gone the grid falls back to the administrator, and Delete must go off again for
    // that row.
    QCOMPARE(w.txtLoginName->text(), QStringLiteral("admin"));
    QVERIFY(!actionEnabled(w.alMain, "actDelete"));
}

void TestUsersWindow::titleBarClose_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("inserting") << "actNew";
    QTest::newRow("editing") << "actEdit";
}

// Closing from the title bar is refused while a row is being inserted or edited, without a
// message; after Cancel it works and ends the dialog with mrOk.
void TestUsersWindow::titleBarClose()
{
    QFETCH(QString, action);
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // Set inside the hook and checked at the end. Without it the test would pass with none of the
    // hook's checks made if the hook were never called.
    bool ran = false;
    // The hook has to be pushed before ShowUsersWindow, which returns only once the window is
    // closed. It captures by reference, which holds because it runs while this function is still
    // waiting in that call.
    ModalHooks::push([&](Form& f) {
        auto& w = static_cast<TfrmHVUser&>(f);
        ran = true;
        // Executed directly because the name comes from the data row as a QString, while run()
        // takes a plain C string.
        w.alMain->action(action)->execute();
        MessageDlgSeam::clearShown();
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QVERIFY(MessageDlgSeam::shown().isEmpty());
        run(w, "actCancel");
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        QCOMPARE(w.modalResult(), mrOk);
    });
    TfrmHVUser::ShowUsersWindow(nullptr, fx.dm());
    QVERIFY(ran);
    // The data module's own list must be out of insert or edit state once the window has gone.
    QCOMPARE(fx.dm()->qryHVUser()->state(), Dataset::Browse);
}

void TestUsersWindow::pendingRowCancelledWithWindow()
{
    // The user list belongs to the data module and outlives the window: no half-typed row may stay.
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    ModalHooks::push([&](Form& f) {
        run(static_cast<TfrmHVUser&>(f), "actNew");
        // Leaves the modal window by an exception, with the new row still pending, so neither Save
        // nor Cancel gets a chance to run.
        throw std::runtime_error("window left while inserting");
    });
    // The exception must reach the caller unchanged, and the pending row must be cancelled on the
    // way.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, TfrmHVUser::ShowUsersWindow(nullptr, fx.dm()));
    QCOMPARE(fx.dm()->qryHVUser()->state(), Dataset::Browse);
    QCOMPARE(fx.dm()->qryHVUser()->recordCount(), 1);
}

// Follows a password the whole way: typed in this window, stored as a hash, then accepted by the
// login of a newly opened project.
void TestUsersWindow::createdUserLogsIn()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    ModalHooks::push([&](Form& f) {
        auto& w = static_cast<TfrmHVUser&>(f);
        run(w, "actNew");
        QTest::keyClicks(w.txtFullName, QStringLiteral("Erin"));
        QTest::keyClicks(w.txtLoginName, QStringLiteral("erin"));
        QTest::keyClicks(w.txtPassword, QStringLiteral("s3cret pw"));
        run(w, "actSave");
        // Close is disabled while a row is pending, so the save has to come first.
        run(w, "actClose");
    });
    TfrmHVUser::ShowUsersWindow(nullptr, fx.dm());
    const int id = column(fx, "HV_USER_ID", QStringLiteral("erin")).toInt();
    // The seed account has id 1, so a new user must be above it. A null result turns into 0 and
    // fails here as well.
    QVERIFY(id > 1);

    // Queued before OpenProject, which asks for the login while it is opening.
    LoginDialogSeam::queueLogin(QStringLiteral("erin"), QStringLiteral("s3cret pw"));
    const std::unique_ptr<TdmHalvorn> dm =
        TdmHalvorn::OpenProject(QStringLiteral("Halvorn"), TestSupport::dialogs());
    QVERIFY(dm);
    QCOMPARE(dm->UserId(), id);
}

void TestUsersWindow::storedPassword_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("newPassword"); // empty: null expected; "=": the old hash kept
    QTest::newRow("untouched") << QString() << "=";
    QTest::newRow("typed over") << "new pw"
                                << "new pw";
    // Stands for one press of the Backspace key, which must empty the whole box and not just
    // remove the last character.
    QTest::newRow("backspace clears") << "\b" << QString();
    QTest::newRow("blanks clear") << "  " << QString();
    // 60 characters are typed and the box keeps 50, so the stored hash must match the 50-character
    // password.
    QTest::newRow("at most 50 typed") << QString(60, QLatin1Char('p')) << QString(50, QLatin1Char('p'));
}

void TestUsersWindow::storedPassword()
{
    QFETCH(QString, edit);
    QFETCH(QString, newPassword);
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // Taken before the window opens, to compare the stored value with it after the save.
    const QString hash = column(fx, "USER_PASSWORD", QStringLiteral("admin")).toString();
    QVERIFY(PasswordHash::isHash(hash));
    // A second Administrator, so that the seed account may be locked below. No password is set for
    // bob, which also gives the row with an empty password box.
    fx.setRole(fx.addUser(QStringLiteral("bob"), QStringLiteral("Bob")), QStringLiteral("Administrator"));
    UsersWindow uw(fx);
    TfrmHVUser& w = uw.w;

    // Neither the hash nor anything of it reaches the box; a user without a password shows nothing.
    QVERIFY(!w.txtPassword->text().isEmpty());
    QVERIFY(!w.txtPassword->text().contains(hash));
    // An empty text is contained in any string, so this line depends on the box having been found
    // non-empty above.
    QVERIFY(!hash.contains(w.txtPassword->text()));
    QVERIFY(selectLogin(w, QStringLiteral("bob")));
    QVERIFY(w.txtPassword->text().isEmpty());
    // Back to the administrator, whose password is the one edited below.
    QVERIFY(selectLogin(w, QStringLiteral("admin")));

    run(w, "actEdit");
    QCOMPARE(w.focusWidget(), w.txtPassword);
    // With the cursor at the end, a plain box would append the typed text to what it shows. The
    // expected passwords hold just the new text, so the first key has to replace the content.
    w.txtPassword->end(false);
    if (edit == QLatin1String("\b"))
        QTest::keyClick(w.txtPassword, Qt::Key_Backspace);
    else if (!edit.isEmpty())
        QTest::keyClicks(w.txtPassword, edit);
    // Gives the save a change to store even when the password is untouched; the 'Y' checked below
    // proves that the row was written.
    w.chkLocked->click();
    run(w, "actSave");
    QVERIFY(!actionEnabled(w.alMain, "actSave"));

    const QVariant stored = column(fx, "USER_PASSWORD", QStringLiteral("admin"));
    QCOMPARE(column(fx, "LOCKED_FLAG", QStringLiteral("admin")).toString(), QStringLiteral("Y"));
    // Compares the hash text itself and not whether it verifies: an untouched password must not be
    // hashed again, nor what the box shows be stored in its place.
    if (newPassword == QLatin1String("="))
        QCOMPARE(stored.toString(), hash);
    else if (newPassword.isEmpty())
        QVERIFY(stored.isNull());
    else
        QVERIFY(PasswordHash::verify(stored.toString(), newPassword));
}

// A row changed by someone else since it was read is not overwritten: the save fails and the window
// stays editing with the user's entries. Cancel then shows the row as stored now, which can be edited
// and saved.
void TestUsersWindow::conflictingSaveKeepsEditing()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addUser(QStringLiteral("bob"), QStringLiteral("Bob"));
    UsersWindow uw(fx);
    TfrmHVUser& w = uw.w;
    QVERIFY(selectLogin(w, QStringLiteral("bob")));
    run(w, "actEdit");
    w.txtFullName->selectAll();
    QTest::keyClicks(w.txtFullName, QStringLiteral("Mine"));
    // Runs after Edit, when the window already holds the old values, so the save meets a row that
    // no longer matches what was read.
    fx.exec(QStringLiteral("update HV_USER set USER_FULL_NAME = 'Theirs' where USER_LOGIN_NAME = 'bob'"));

    click(w.btnSave);
    // Not silently: the user is told why nothing was stored.
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(
        MessageDlgSeam::shown().front().text,
        QStringLiteral("Row cannot be located for updating. Some values may have been changed since it was "
                       "last read."));
    QCOMPARE(MessageDlgSeam::shown().front().type, mtError);
    QCOMPARE(w.dsHVUser->dataSet()->state(), Dataset::Edit);
    QCOMPARE(w.txtFullName->text(), QStringLiteral("Mine"));
    QVERIFY(hasEditingLook(w.txtFullName));
    QVERIFY(w.dbgHVUser->locked());
    QVERIFY(actionEnabled(w.alMain, "actSave"));
    // The row is still pending, so the user has to save or cancel before leaving.
    QVERIFY(!actionEnabled(w.alMain, "actClose"));
    QCOMPARE(column(fx, "USER_FULL_NAME", QStringLiteral("bob")).toString(), QStringLiteral("Theirs"));

    run(w, "actCancel");
    QCOMPARE(w.txtFullName->text(), QStringLiteral("Theirs"));
    run(w, "actEdit");
    w.txtFullName->selectAll();
    QTest::keyClicks(w.txtFullName, QStringLiteral("Mine again"));
    click(w.btnSave);
    // Still the one box from the failed save: the second save raised none, as Cancel had brought
    // in the current values.
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(w.dsHVUser->dataSet()->state(), Dataset::Browse);
    QCOMPARE(column(fx, "USER_FULL_NAME", QStringLiteral("bob")).toString(), QStringLiteral("Mine again"));
}

// Reads the role from its own table. The inner join gives no row for a user without a stored role,
// so the "Member" that the window shows for such a user is a default and not something read here.
QString storedRole(const TestSupport::ProjectFixture& fx, const QString& login)
{
    return fx
        .scalar(QStringLiteral("select r.ROLE_TXT from HV_USER_ROLE r join HV_USER u on u.HV_USER_ID = "
                               "r.HV_USER_ID where u.USER_LOGIN_NAME = ?"),
                {login})
        .toString();
}

// Each row shows its role; Edit and New set it, but never the ADMIN account's.
void TestUsersWindow::roleShownAndSet()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    fx.addUser(QStringLiteral("bob"), QStringLiteral("Bob")); // no role stored: a Member
    UsersWindow uw(fx);
    TfrmHVUser& w = uw.w;
    QCOMPARE(w.cbxRole->currentText(), QStringLiteral("Administrator"));
    QVERIFY(!w.cbxRole->isEnabled());
    // Edit opens other boxes for this account but leaves the role box disabled; the cancel ends
    // that edit before the grid moves on.
    run(w, "actEdit");
    QVERIFY(!w.cbxRole->isEnabled());
    run(w, "actCancel");

    QVERIFY(selectLogin(w, QStringLiteral("bob")));
    QCOMPARE(w.cbxRole->currentText(), QStringLiteral("Member"));
    run(w, "actEdit");
    QVERIFY(w.cbxRole->isEnabled());
    TestSupport::userPick(w.cbxRole, w.cbxRole->findText(QStringLiteral("Viewer")));
    click(w.btnSave);
    QCOMPARE(storedRole(fx, QStringLiteral("bob")), QStringLiteral("Viewer"));
    QCOMPARE(w.cbxRole->currentText(), QStringLiteral("Viewer"));
    QVERIFY(!w.cbxRole->isEnabled());

    run(w, "actNew");
    // A new user starts as a Member, although the row shown just before was a Viewer: the role is
    // not carried over from the last row.
    QCOMPARE(w.cbxRole->currentText(), QStringLiteral("Member"));
    QTest::keyClicks(w.txtLoginName, QStringLiteral("carl"));
    TestSupport::userPick(w.cbxRole, w.cbxRole->findText(QStringLiteral("Administrator")));
    click(w.btnSave);
    QCOMPARE(storedRole(fx, QStringLiteral("carl")), QStringLiteral("Administrator"));

    // A refused role leaves the row pending with the user's choice, and nothing stored.
    QVERIFY(selectLogin(w, QStringLiteral("admin")));
    run(w, "actNew");
    // Differs from the stored "bob" in letter case alone, which is enough for the save to be
    // refused.
    QTest::keyClicks(w.txtLoginName, QStringLiteral("Bob"));
    click(w.btnSave);
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(MessageDlgSeam::shown().front().text,
             QStringLiteral("The login name \"Bob\" is taken by the user \"bob\"; login names must differ in "
                            "more than letter case."));
    QCOMPARE(w.dsHVUser->dataSet()->state(), Dataset::Insert);
    // The administrator, bob and carl; the refused "Bob" is not among them.
    QCOMPARE(userCount(fx), 3);
    run(w, "actCancel");
}

// An older file whose login names differ only in letter case opens, and the window names them.
void TestUsersWindow::duplicateNamesSaid()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    UsersWindow plain(fx);
    // With one user there is nothing to confuse, so the label stays empty.
    QCOMPARE(plain.w.lblDuplicates->text(), QString());
    plain.w.hide();
    // Added through the fixture, since the window refuses such names on save. This one pairs with
    // the seed account "admin"; the next two form a second pair.
    fx.addUser(QStringLiteral("Admin"), QStringLiteral("Second"));
    fx.addUser(QStringLiteral("eve"), QStringLiteral("Eve"));
    fx.addUser(QStringLiteral("EVE"), QStringLiteral("Eve too"));
    // The list belongs to the data module and was read for the first window. Closing it makes the
    // second window read it again, with the added users.
    fx.dm()->qryHVUser()->close();
    UsersWindow uw(fx);
    // Names that clash are joined by a comma and the groups are separated by a semicolon, so two
    // pairs give two groups.
    QCOMPARE(uw.w.lblDuplicates->text(),
             QStringLiteral("The login cannot tell these names apart; rename all but one of each: \"admin\", "
                            "\"Admin\"; \"eve\", \"EVE\"."));
}

HV_TEST_CLASS(TestUsersWindow);
#include "tst_users.moc"
