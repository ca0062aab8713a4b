/*
 * Exercises logging in to a project from end to end, with scripted answers in place of a user. A
 * test fills a ProjectFixture, queues the dialog answers in LoginDialogSeam and calls
 * TdmHalvorn::Connect. It then compares the return value, the boxes recorded by MessageDlgSeam and
 * the dialogs that were asked for. Answers must be queued before Connect, because the whole login
 * loop runs inside that one call. The last two tests skip the data module and build the dialogs
 * directly to check their input limits and warning label.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "app/frm_HVProjectNew.h"
#include "data/engine/Connection.h"
#include "data/project/PasswordHash.h"
#include "data/project/dm_Halvorn.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"

#include <QLabel>
#include <QTest>

using TestSupport::ProjectFixture;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {
// The four texts are compared with the boxes character for character, so the double spaces count.
const QString LF = "Login Failed.  Please try again.";
const QString LOCKED = "This account is locked and cannot be used.  Please see the administrator.";
const QString INACTIVE = "This account is inactive and cannot be used.  Please see the administrator.";
const QString MAX = "Maximum Login Attempts exceeded.  Closing application.";
} // namespace

class TestLogin : public QObject
{
    Q_OBJECT
private slots:
    void loginLoop_data();
    void loginLoop();
    void nameOfFailedTryShownAgain();
    void plainTextPasswordRehashed_data();
    void plainTextPasswordRehashed();
    void defaultProjectByTitleInAnyCase();
    void missingRegistryEntryOrFile();
    void notAProjectDatabase();
    void boxesTakeWhatCanBeStored_data();
    void boxesTakeWhatCanBeStored();
    void connectionWarningShown();
};

// Each row is the script of one Connect call. The users come on top of the fixture's own admin,
// whose password is secret, and messages lists the expected boxes in the order they appear.
void TestLogin::loginLoop_data()
{
    // users: "login|full name|stored password|locked|active" (stored "-" for null, "=x" stored as typed)
    // tries: "name|password" or "cancel"
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QStringList>("tries");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("loggedIn"); // login name of the expected user

    QTest::newRow("cancel first") << QStringList() << QStringList{"cancel"} << QStringList() << false
                                  << QString();
    QTest::newRow("right first") << QStringList() << QStringList{"admin|secret"} << QStringList() << true
                                 << "admin";
    // Three failures each give LF, while the fourth gives MAX instead of a fourth LF. The unknown
    // name nobody gets the same text as a wrong password, so the answer does not tell which of the
    // two was wrong.
    QTest::newRow("four wrong") << QStringList()
                                << QStringList{"admin|x", "admin|y", "nobody|z", "admin|SECRET"}
                                << QStringList{LF, LF, LF, MAX} << false << QString();
    QTest::newRow("wrong then right")
        << QStringList() << QStringList{"admin|x", "admin|secret"} << QStringList{LF} << true << "admin";
    QTest::newRow("wrong then cancel")
        << QStringList() << QStringList{"admin|x", "cancel"} << QStringList{LF} << false << QString();
    QTest::newRow("login name in another case")
        << QStringList() << QStringList{"ADMIN|secret"} << QStringList() << true << "admin";
    QTest::newRow("password in another case")
        << QStringList() << QStringList{"admin|Secret", "cancel"} << QStringList{LF} << false << QString();
    // A locked user ends only the try, not the loop: the next dialog may log in somebody else.
    QTest::newRow("locked counts, another user logs in")
        << QStringList{"bob|Bob|pw|Y|Y"} << QStringList{"bob|pw", "admin|secret"} << QStringList{LOCKED}
        << true << "admin";
    QTest::newRow("inactive") << QStringList{"bob|Bob|pw|N|N"} << QStringList{"bob|pw", "cancel"}
                              << QStringList{INACTIVE} << false << QString();
    // One try can show two boxes, so the number of messages need not match the number of tries.
    QTest::newRow("locked and inactive: both, locked first")
        << QStringList{"bob|Bob|pw|Y|N"} << QStringList{"bob|pw", "cancel"} << QStringList{LOCKED, INACTIVE}
        << false << QString();
    // Four tries give five boxes. The third has a wrong password and gets LF, so the lock is told
    // only to someone who typed the right one. On the fourth, LOCKED is still shown and MAX
    // follows it, whereas a wrong password on the fourth try shows MAX alone.
    QTest::newRow("locked four times")
        << QStringList{"bob|Bob|pw|Y|Y"} << QStringList{"bob|pw", "bob|pw", "bob|wrong", "bob|pw"}
        << QStringList{LOCKED, LOCKED, LF, LOCKED, MAX} << false << QString();
    // The flags are compared exactly. A lower-case y is not Y, so it leaves this user unlocked,
    // and in the next row it leaves the user inactive.
    QTest::newRow("lower-case y locked is not locked")
        << QStringList{"bob|Bob|pw|y|Y"} << QStringList{"bob|pw"} << QStringList() << true << "bob";
    QTest::newRow("lower-case y active is inactive")
        << QStringList{"bob|Bob|pw|N|y"} << QStringList{"bob|pw", "cancel"} << QStringList{INACTIVE} << false
        << QString();
    QTest::newRow("null stored password is the empty one")
        << QStringList{"bob|Bob|-|N|Y"} << QStringList{"bob|"} << QStringList() << true << "bob";
    // The "=" form with nothing after it stores an empty string unhashed, which is a different
    // column value from the null of the row above but must log in the same way.
    QTest::newRow("empty stored password")
        << QStringList{"bob|Bob|=|N|Y"} << QStringList{"bob|"} << QStringList() << true << "bob";
    QTest::newRow("empty password typed for a set one")
        << QStringList() << QStringList{"admin|", "cancel"} << QStringList{LF} << false << QString();
    // Both tries must end as plain failures: the typed text is matched as a value and never
    // becomes part of the SQL condition.
    QTest::newRow("quotes in the login name log nobody in")
        << QStringList() << QStringList{"' or '1'='1|secret", "' or '1'='1|' or '1'='1", "cancel"}
        << QStringList{LF, LF} << false << QString();
    // The typed password belongs to the second bob, yet the login fails, because the first row
    // with the name decides and later ones are not tried.
    QTest::newRow("first of two rows with one name")
        << QStringList{"bob|First|pw|N|Y", "bob|Second|other|N|Y"} << QStringList{"bob|other", "cancel"}
        << QStringList{LF} << false << QString();
}

// Inserts the row's users, queues its tries and runs a single Connect. Everything is compared
// afterwards, since no test code runs between two tries.
void TestLogin::loginLoop()
{
    QFETCH(QStringList, users);
    QFETCH(QStringList, tries);
    QFETCH(QStringList, messages);
    QFETCH(bool, connected);
    QFETCH(QString, loggedIn);

    TestSupport::Seams seams;
    ProjectFixture fx(false);
    for (const QString& u : users) {
        // Empty parts are kept, so "bob|Bob|=|N|Y" still gives five. A bar inside a stored
        // password would shift the flags, which is why passwords in the users column must not
        // contain one.
        const QStringList p = u.split('|');
        QVariant stored;
        // An untouched variant is bound as null, which is how "-" works. The "=" form bypasses the
        // hash, and other text is stored as its hash, as a normal account would have it.
        if (p[2].startsWith('='))
            stored = p[2].mid(1);
        else if (p[2] != "-")
            stored = PasswordHash::hash(p[2]);
        fx.exec(
            "insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, USER_PASSWORD, LOCKED_FLAG, ACTIVE_FLAG) "
            "values (?, ?, ?, ?, ?)",
            {p[0], p[1], stored, p[3], p[4]});
    }
    // The name ends at the first bar and the rest is the password, so "bob|" types an empty one.
    for (const QString& t : tries) {
        if (t == "cancel")
            LoginDialogSeam::queueCancel();
        else
            LoginDialogSeam::queueLogin(t.section('|', 0, 0), t.section('|', 1));
    }

    TdmHalvorn dm(nullptr, "Halvorn");
    QCOMPARE(dm.Connect(TestSupport::dialogs()), connected);
    QCOMPARE(dm.ADOCE()->connected(), connected);
    QStringList shown;
    for (const auto& m : MessageDlgSeam::shown()) {
        QCOMPARE(m.type, mtError);
        QCOMPARE(m.buttons, int(mbOK));
        shown << m.text;
    }
    // The whole list is compared at once, so a missing, extra or reordered box fails here.
    QCOMPARE(shown, messages);
    // Every queued answer must be used and no further dialog asked for. After four failures this
    // shows that there is no fifth dialog.
    QCOMPARE(LoginDialogSeam::asked().size(), tries.size());
    // The id is looked up by the expected name and not by the typed one: the try with ADMIN must
    // yield the id of admin. Ordering by id puts the first of several equal names on top.
    if (connected) {
        const int expectedId =
            fx.scalar("select HV_USER_ID from HV_USER where USER_LOGIN_NAME = ? order by HV_USER_ID",
                      {loggedIn})
                .toInt();
        QCOMPARE(dm.UserId(), expectedId);
    }
}

// The first dialog opens with an empty name. After a failure the next one is given the name just
// as it was typed, capital letter included, so that only the password has to be entered again.
void TestLogin::nameOfFailedTryShownAgain()
{
    TestSupport::Seams seams;
    ProjectFixture fx(false);
    LoginDialogSeam::queueLogin("Admin", "wrong");
    LoginDialogSeam::queueCancel();
    TdmHalvorn dm(nullptr, "Halvorn");
    QVERIFY(!dm.Connect(TestSupport::dialogs()));
    const auto asked = LoginDialogSeam::asked();
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0].databaseName, QString("Halvorn"));
    QCOMPARE(asked[0].userName, QString());
    QCOMPARE(asked[1].userName, QString("Admin"));
}

void TestLogin::plainTextPasswordRehashed_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("written at once") << false;
    QTest::newRow("another copy holds the write lock") << true;
}

// A password stored as plain text still logs in, and the login replaces it with a hash. If the
// database cannot be written at that moment the text stays, and the next login makes up for it.
void TestLogin::plainTextPasswordRehashed()
{
    QFETCH(bool, locked);
    TestSupport::Seams seams;
    ProjectFixture fx(false);
    fx.exec("update HV_USER set USER_PASSWORD = 'typed' where HV_USER_ID = 1");
    // Reads the column anew on each call, so the same helper shows the value before and after the
    // second login.
    auto stored = [&] {
        return fx.scalar("select USER_PASSWORD from HV_USER where HV_USER_ID = 1").toString();
    };
    {
        // The order of declaration matters. Locals are destroyed in reverse, so the transaction
        // ends before the connection it refers to goes away. The end of the block also releases
        // the write lock, which the second login below needs gone.
        Connection other;
        std::unique_ptr<WriteTransaction> held;
        if (locked) {
            other.open(fx.databaseFile());
            held = std::make_unique<WriteTransaction>(other);
        }
        LoginDialogSeam::queueLogin("admin", "typed");
        TdmHalvorn dm(nullptr, "Halvorn");
        // The hash is no part of the login: a login that cannot write it still stands.
        QVERIFY(dm.Connect(TestSupport::dialogs()));
        QCOMPARE(dm.UserId(), 1);
        QVERIFY(MessageDlgSeam::shown().isEmpty());
    }
    // The first login had to leave the text untouched. The second finds no lock and must write the
    // hash, so the checks below hold for both rows.
    if (locked) {
        QCOMPARE(stored(), "typed");
        LoginDialogSeam::queueLogin("admin", "typed");
        TdmHalvorn next(nullptr, "Halvorn");
        QVERIFY(next.Connect(TestSupport::dialogs()));
    }
    // Three separate demands: the value has the form of a hash, it accepts the old password, and
    // it does not contain that password in readable form.
    QVERIFY(PasswordHash::isHash(stored()));
    QVERIFY(PasswordHash::verify(stored(), "typed"));
    QVERIFY(!stored().contains("typed"));
}

void TestLogin::defaultProjectByTitleInAnyCase()
{
    TestSupport::Seams seams;
    ProjectFixture fx(false);
    // A registry section of the title's name points elsewhere; the program's own file wins.
    writeFile(fx.dir() + "/Halvorn.ini",
              "[HALVORN]\nPROJECTNAME=HALVORN\nPROJECTFILENAME=/nonexistent/Other.mdb\n");
    LoginDialogSeam::queueLogin("admin", "secret");
    TdmHalvorn dm(nullptr, "HALVORN");
    QVERIFY(dm.Connect(TestSupport::dialogs()));
    // Tells the two candidates apart: had the registry section been used, this would be the path
    // of Other.mdb.
    QCOMPARE(dm.DatabaseFileName(), fx.databaseFile());
}

// A project whose file cannot be found fails quietly, with neither a login dialog nor a box. This
// differs from a file that exists but is no database, which gets an error box in the next test.
void TestLogin::missingRegistryEntryOrFile()
{
    TestSupport::Seams seams;
    ProjectFixture fx(false);
    writeFile(fx.dir() + "/Halvorn.ini",
              "[GONE]\nPROJECTFILENAME=" + fx.dir().toUtf8() +
                  "/Gone.mdb\n[EMPTY]\nPROJECTFILENAME=\n[DIR]\nPROJECTFILENAME=" + fx.dir().toUtf8() + "\n");
    // Four ways to have no file: no section of that name, a path to a missing file, an empty path,
    // and a path that is a directory. No login is queued, as none may be asked for.
    for (const char* name : {"Unknown", "GONE", "Empty", "dir"}) {
        TdmHalvorn dm(nullptr, name);
        QVERIFY2(!dm.Connect(TestSupport::dialogs()), name);
    }
    QVERIFY(LoginDialogSeam::asked().isEmpty());
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

void TestLogin::notAProjectDatabase()
{
    TestSupport::Seams seams;
    ProjectFixture fx(false);
    writeFile(fx.dir() + "/Other.mdb", "just some text, not a database\n");
    writeFile(fx.dir() + "/Halvorn.ini", "[OTHER]\nPROJECTFILENAME=" + fx.dir().toUtf8() + "/Other.mdb\n");
    TdmHalvorn dm(nullptr, "Other");
    QVERIFY(!dm.Connect(TestSupport::dialogs()));
    QVERIFY(LoginDialogSeam::asked().isEmpty());
    // Not a silent end: one box names the file and gives the engine's reason.
    const auto shown = MessageDlgSeam::shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].type, mtError);
    QCOMPARE(shown[0].text, "The project database at " + fx.dir() +
                                "/Other.mdb cannot be opened.  "
                                "File is not a database.");
    // The failed attempt must leave a foreign file as it was, byte for byte.
    QCOMPARE(readFile(fx.dir() + "/Other.mdb"), QByteArray("just some text, not a database\n"));
}

void TestLogin::boxesTakeWhatCanBeStored_data()
{
    // The Users window stores login names and passwords of 50 characters.
    QTest::addColumn<QString>("box");
    QTest::newRow("login name") << "txtUserName";
    QTest::newRow("password") << "txtPassword";
    QTest::newRow("new project's admin password") << "txtInitialPassword";
}

// Types 52 characters into each box: 49 times p, then q, r and s. The fiftieth, q, must still be
// accepted and the last two dropped, so a limit that is one too low or too high fails.
void TestLogin::boxesTakeWhatCanBeStored()
{
    QFETCH(QString, box);
    TestSupport::Seams seams;
    TfrmDatabaseLogin login("Halvorn", QString());
    TfrmHVProjectNew newProject(nullptr);
    // The login boxes are found by object name and the new project's box through its member. A
    // name that matches nothing gives null, which must be caught before keys are sent to it.
    auto* edit = box == "txtInitialPassword" ? newProject.txtInitialPassword : login.findChild<EditBox*>(box);
    QVERIFY(edit);
    QTest::keyClicks(edit, QString(49, 'p'));
    QTest::keyClicks(edit, "qrs");
    QCOMPARE(edit->text(), QString(49, 'p') + "q");
}

// A connection that does not check its server is said in the dialog, as plain text; none otherwise.
void TestLogin::connectionWarningShown()
{
    // The markup in the text is deliberate. A label left to detect the format itself would turn it
    // into bold type, so both the unchanged text and the plain format are checked. The dialog has
    // to be shown first, because a child of a hidden window never counts as visible.
    TestSupport::Seams seams;
    const QString warning =
        "The connection to <b>db</b> is not verified; a server pretending to be <b>db</b> "
        "could read your password.";
    TfrmDatabaseLogin warned("TEAM", "admin", warning);
    warned.show();
    QVERIFY(warned.lblWarning->isVisible());
    QCOMPARE(warned.lblWarning->text(), warning);
    QCOMPARE(warned.lblWarning->textFormat(), Qt::PlainText);
    warned.hide();
    // Leaving out the third argument means there is nothing to warn about, and the label must then
    // stay hidden.
    TfrmDatabaseLogin plain("TEAM", "admin");
    plain.show();
    QVERIFY(!plain.lblWarning->isVisible());
    plain.hide();
}

// A class with Q_OBJECT declared in a .cpp file needs its moc output included in that same file,
// after the class; without it the meta-object code would be missing at link time.
HV_TEST_CLASS(TestLogin);
#include "tst_login.moc"
