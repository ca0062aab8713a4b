// A secured server enforces the roles itself: each user logs in as a server login of their own whose
// group holds exactly the role's privileges, so what the program's windows refuse is refused to the
// same login with any other client, while the program's own saves (with their history) still work.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/project/PasswordHash.h"
#include "data/project/ProjectAdmin.h"
#include "data/project/dm_Halvorn.h"
#include "ui/MessageDlg.h"

#include <QFile>
#include <QTest>

using TestSupport::EngineProject;
using TestSupport::errorOf;

namespace {

// Whether the server login of the project user exists, may log in and is in the group, e.g.
// "login member", "nologin viewer" or "none".
QString loginState(const QString& location, const QString& name)
{
    const QString database = TestSupport::scalarAt(location, "select current_database()").toString();
    const QString role = name + QLatin1Char('@') + database;
    const QVariant canLogIn =
        TestSupport::scalarAt(location, "select rolcanlogin from pg_roles where rolname = ?", {role});
    if (!canLogIn.isValid() || canLogIn.isNull())
        return QStringLiteral("none");
    QStringList groups;
    for (const char* g : {"admin", "member", "viewer"})
        if (TestSupport::scalarAt(location, "select pg_has_role(?, ?, 'MEMBER')",
                                  {role, database + QLatin1Char('/') + QLatin1String(g)})
                .toBool())
            groups << QString::fromLatin1(g);
    return (canLogIn.toBool() ? QStringLiteral("login ") : QStringLiteral("nologin ")) +
           groups.join(QLatin1Char(','));
}

// Whether the server holds a password verifier for the login.
bool hasVerifier(const QString& location, const QString& name)
{
    const QString database = TestSupport::scalarAt(location, "select current_database()").toString();
    return TestSupport::scalarAt(location, "select rolpassword from pg_authid where rolname = ?",
                                 {name + QLatin1Char('@') + database})
        .toString()
        .startsWith("SCRAM-SHA-256$");
}

// How many roles of the database's project the server has: its groups and its logins.
int projectRoles(const TestSupport::ServerDatabase& db)
{
    Connection c;
    c.open(db.url(), Connection::OpenMode::CreateNew);
    Dataset q(&c);
    q.setSql("select count(*) from pg_roles where rolname like :LOGINS or rolname like :GROUPS");
    q.setParameter("LOGINS", "%@" + db.name());
    q.setParameter("GROUPS", db.name() + "/%");
    q.open();
    return q.field(0)->asInteger();
}

// A server project with the Member mia, the Viewer vic and the inactive Member old, secured with the
// admin password "secret".
struct SecuredProject
{
    SecuredProject()
    {
        for (const auto& [login, role, active] :
             {std::tuple("mia", "Member", "Y"), std::tuple("vic", "Viewer", "Y"),
              std::tuple("old", "Member", "N")}) {
            p.exec(QStringLiteral("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, USER_PASSWORD, "
                                  "ACTIVE_FLAG) values (?, ?, ?, ?)"),
                   {QString::fromLatin1(login), QString::fromLatin1(login).toUpper(),
                    PasswordHash::hash("pw"), QString::fromLatin1(active)});
            p.exec(QStringLiteral("insert into HV_USER_ROLE (HV_USER_ID, ROLE_TXT) "
                                  "select HV_USER_ID, ? from HV_USER where USER_LOGIN_NAME = ?"),
                   {QString::fromLatin1(role), QString::fromLatin1(login)});
        }
        p.exec(QStringLiteral("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values ('first')"));
        const QString error = errorOf(
            [&] { withoutPassword = ProjectAdmin::secureProject(p.location(), QStringLiteral("secret")); });
        if (!error.isEmpty())
            QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        database = p.scalar(QStringLiteral("select current_database()")).toString();
    }
    QString login(const QString& name) const { return loginState(p.location(), name); }

    EngineProject p{QStringLiteral("postgres")};
    QStringList withoutPassword;
    QString database;
};

} // namespace

class TestServerRoles : public QObject
{
    Q_OBJECT
private slots:
    void secureMakesLogins();
    void attacksRefused_data();
    void attacksRefused();
    void membersSaveWithHistory();
    void usersKeepTheirLogins();
    void serverChecksPasswords();
    void copyToAFileKnowsNoPassword();
    void createSecuresTheProject();
    void copyToAServerSecuresIt_data();
    void copyToAServerSecuresIt();
    void failedCopyLeavesNoLogins();
};

void TestServerRoles::secureMakesLogins()
{
    HV_REQUIRE_SERVER();
    TestSupport::Seams seams;
    const SecuredProject s;
    QCOMPARE(s.withoutPassword, (QStringList{"mia", "vic", "old"}));
    QCOMPARE(s.login("admin"), "login admin");
    QCOMPARE(s.login("mia"), "login member");
    QCOMPARE(s.login("vic"), "login viewer");
    QCOMPARE(s.login("old"), "nologin member");
    // No password hash of a user is left in the project's tables.
    QCOMPARE(s.p.scalar("select count(*) from HV_USER where USER_PASSWORD is not null").toInt(), 0);
    // Each user logs in as their own login and gets the role the server grants it.
    for (const auto& [login, role] : {std::pair("admin", "Administrator"), std::pair("vic", "Viewer")}) {
        const std::unique_ptr<TdmHalvorn> dm = s.p.open(login, "any");
        QVERIFY(dm);
        QCOMPARE(ProjectRoles::name(dm->Role()), QString::fromLatin1(role));
        QCOMPARE(dm->ADOCE()->engine().grantedRole(*dm->ADOCE()), ProjectRoles::fromName(role));
    }
    // Securing again changes no login.
    QCOMPARE(ProjectAdmin::secureProject(s.p.location(), "secret").size(), 3);
    QCOMPARE(s.login("vic"), "login viewer");
}

void TestServerRoles::attacksRefused_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("attack");
    const QStringList attacks{
        "select rolpassword from pg_authid",
        "update HV_HISTORY set NEW_VALUE_TXT = 'forged'",
        "delete from HV_HISTORY",
        "truncate HV_HISTORY",
        "drop table HV_DEFECT",
        "grant \"%1/admin\" to current_user",
        "create table HV_EXTRA (A integer)",
        "alter table HV_DEFECT add column EXTRA integer",
        "select halvorn_keep_login(null, 'halvorn', 'admin', true, null)",
    };
    for (const char* login : {"admin", "mia", "vic"}) {
        QStringList tried = attacks;
        // Every login may change its own password, so only another one's is an attack.
        if (qstrcmp(login, "admin") != 0)
            tried << "alter role \"admin@%1\" password 'forged'";
        for (const QString& attack : tried)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(login, attack))) << login << attack;
    }
}

// What the server's probe tried as each role: reading the verifiers, rewriting and deleting history,
// copying a password onto admin, dropping a table, raising one's own role, changing the tables, and
// taking over the owner's login through the Administrators' function.
void TestServerRoles::attacksRefused()
{
    HV_REQUIRE_SERVER();
    QFETCH(QString, login);
    QFETCH(QString, attack);
    TestSupport::Seams seams;
    const SecuredProject s;
    const std::unique_ptr<TdmHalvorn> dm = s.p.open(login, "any");
    QVERIFY(dm);
    const int history = s.p.scalar("select count(*) from HV_HISTORY").toInt();
    const QString error =
        errorOf([&] { dm->ADOCE()->execute(attack.contains("%1") ? attack.arg(s.database) : attack); });
    QVERIFY2(error.contains("permission denied") || error.contains("must be owner") ||
                 error.contains("must have admin option") || error.contains("not one of this project"),
             qPrintable(error));
    QCOMPARE(s.p.scalar("select count(*) from HV_HISTORY").toInt(), history);
    QCOMPARE(s.p.scalar("select count(*) from HV_DEFECT").toInt(), 1);
    QCOMPARE(s.login(login), login == QLatin1String("admin")
                                 ? QString("login admin")
                                 : QStringLiteral("login ") + (login == "mia" ? "member" : "viewer"));
}

void TestServerRoles::membersSaveWithHistory()
{
    HV_REQUIRE_SERVER();
    TestSupport::Seams seams;
    const SecuredProject s;
    const std::unique_ptr<TdmHalvorn> dm = s.p.open("mia", "any");
    QVERIFY(dm);
    Dataset* d = dm->OpenDefect(1);
    d->edit();
    d->fieldByName("DEFECT_SUMMARY_TXT").setAsString("changed by mia");
    d->post();
    d->append();
    d->fieldByName("DEFECT_SUMMARY_TXT").setAsString("new by mia");
    d->post();
    QCOMPARE(s.p.scalar("select count(*) from HV_HISTORY where CHANGE_USER_ID = ?", {dm->UserId()}).toInt(),
             2);
    QCOMPARE(s.p.scalar("select count(*) from HV_DEFECT").toInt(), 2);

    // What the Viewer may not do, the server refuses too.
    const std::unique_ptr<TdmHalvorn> viewer = s.p.open("vic", "any");
    QVERIFY(viewer);
    const QString refused = errorOf([&] {
        Dataset* v = viewer->OpenDefect(1);
        v->edit();
        v->fieldByName("DEFECT_SUMMARY_TXT").setAsString("changed by vic");
        v->post();
    });
    QVERIFY2(refused.contains("permission denied"), qPrintable(refused));
    QCOMPARE(s.p.scalar("select DEFECT_SUMMARY_TXT from HV_DEFECT where HV_DEFECT_ID = 1").toString(),
             "changed by mia");
}

// The Users window's saves keep each user's server login: a new user's, a new role, a lock, a rename
// and a removal; a password is never stored in the project.
void TestServerRoles::usersKeepTheirLogins()
{
    HV_REQUIRE_SERVER();
    TestSupport::Seams seams;
    const SecuredProject s;
    const std::unique_ptr<TdmHalvorn> dm = s.p.open();
    QVERIFY(dm);
    QVERIFY(dm->ServerLogins());
    Dataset* users = dm->OpenUsers();
    users->append();
    users->fieldByName("USER_LOGIN_NAME").setAsString("Zoe");
    users->fieldByName("ACTIVE_FLAG").setAsString("Y");
    users->fieldByName("LOCKED_FLAG").setAsString("N");
    dm->setPendingUserRole(ProjectRoles::Role::Viewer);
    dm->setPendingUserPassword(QStringLiteral("zoe's password"));
    users->post();
    QCOMPARE(s.login("zoe"), "login viewer");
    QVERIFY(s.p.scalar("select rolpassword from pg_authid where rolname = ?", {"zoe@" + s.database})
                .toString()
                .startsWith("SCRAM-SHA-256$"));
    QCOMPARE(s.p.scalar("select count(*) from HV_USER where USER_PASSWORD is not null").toInt(), 0);

    QVERIFY(users->locate("USER_LOGIN_NAME", "Zoe"));
    users->edit();
    users->fieldByName("USER_LOGIN_NAME").setAsString("zoey");
    users->fieldByName("LOCKED_FLAG").setAsString("Y");
    dm->setPendingUserRole(ProjectRoles::Role::Member);
    users->post();
    QCOMPARE(s.login("zoe"), "none");
    QCOMPARE(s.login("zoey"), "nologin member");

    dm->setPendingUserPassword(QStringLiteral("  "));
    const QString blank = errorOf([&] {
        users->edit();
        users->fieldByName("LOCKED_FLAG").setAsString("N");
        users->post();
    });
    QCOMPARE(blank, "A login on the server needs a password that is not blank.");
    users->cancel();

    users->deleteRecord();
    QCOMPARE(s.login("zoey"), "none");
}

// On a server that asks for passwords (SCRAM), the login dialog's password is the server login's:
// a wrong one fails as on a file, a user without a password cannot log in until one is set.
void TestServerRoles::serverChecksPasswords()
{
    HV_REQUIRE_SERVER();
    TestSupport::Seams seams;
    const TestSupport::OwnServer server({"auth=scram-sha-256"});
    QVERIFY(server.running());
    const EngineProject p("postgres", {}, &server);
    p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values ('mia', 'Mia')");
    p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, LOCKED_FLAG) values ('lee', 'Lee', 'Y')");
    ProjectAdmin::secureProject(p.location(), "secret");

    QVERIFY(!p.open("admin", "Secret"));
    QCOMPARE(MessageDlgSeam::shown().value(0).text, "Login Failed.  Please try again.");
    QVERIFY(!p.open("mia", ""));
    QVERIFY(!p.open("mia", "pw"));
    const std::unique_ptr<TdmHalvorn> admin = p.open("admin", "secret");
    QVERIFY(admin);
    QCOMPARE(admin->Role(), ProjectRoles::Role::Administrator);

    ProjectAdmin::setPassword(p.location(), "MIA", "mia's new password");
    const std::unique_ptr<TdmHalvorn> mia = p.open("mia", "mia's new password");
    QVERIFY(mia);
    QCOMPARE(mia->Role(), ProjectRoles::Role::Member);
    QCOMPARE(errorOf([&] { ProjectAdmin::setPassword(p.location(), "nobody", "pw"); }),
             "The project has no user \"nobody\".");

    // A locked user's login may not log in. The server says so only after the password was right, so
    // only who typed it is told why; a wrong one fails as any other.
    ProjectAdmin::setPassword(p.location(), "lee", "lee's password");
    MessageDlgSeam::clearShown();
    QVERIFY(!p.open("lee", "lee's password"));
    QVERIFY(!p.open("lee", "not lee's"));
    QVERIFY(!p.open("nobody", "pw"));
    QStringList shown;
    for (const auto& m : MessageDlgSeam::shown())
        shown << m.text;
    QCOMPARE(shown, (QStringList{"This account is locked or inactive and cannot be used.  Please see the "
                                 "administrator.",
                                 "Login Failed.  Please try again.", "Login Failed.  Please try again."}));
}

// A copy of a secured project in a file cannot have the passwords, which the server kept: it needs
// the admin account's new one, and lets nobody else in (not with an empty password, the one that the
// server's tables hold) until halvorn-admin password gives one.
void TestServerRoles::copyToAFileKnowsNoPassword()
{
    HV_REQUIRE_SERVER();
    TestSupport::Seams seams;
    const SecuredProject s;
    const EngineProject file("sqlite");
    QFile::remove(file.location());
    QVERIFY(ProjectAdmin::copyNeedsAdminPassword(s.p.location(), file.location()));
    QCOMPARE(errorOf([&] { ProjectAdmin::copyProject(s.p.location(), file.location()); }),
             "The admin password must not be blank.");
    QVERIFY(!QFile::exists(file.location()));

    QCOMPARE(ProjectAdmin::copyProject(s.p.location(), file.location(), {}, "back home"),
             (QStringList{"mia", "vic", "old"}));
    for (const char* login : {"admin", "mia"})
        QVERIFY(!file.open(login, ""));
    QVERIFY(file.open("admin", "back home"));
    ProjectAdmin::setPassword(file.location(), "mia", "mia's");
    QVERIFY(file.open("mia", "mia's"));
}

// A new project on a server is secured from the start: admin's login with its password, no hash in
// the tables.
void TestServerRoles::createSecuresTheProject()
{
    HV_REQUIRE_SERVER();
    TestSupport::ServerDatabase db;
    ProjectAdmin::createProject(db.url(), "first");
    QCOMPARE(loginState(db.url(), "admin"), "login admin");
    QVERIFY(hasVerifier(db.url(), "admin"));
    QCOMPARE(TestSupport::scalarAt(db.url(), "select count(*) from HV_USER where USER_PASSWORD is not null")
                 .toInt(),
             0);
    QCOMPARE(
        TestSupport::scalarAt(db.url(), "select ROLE_TXT from HV_USER_ROLE where HV_USER_ID = 1").toString(),
        "Administrator");
}

void TestServerRoles::copyToAServerSecuresIt_data()
{
    QTest::addColumn<QString>("source");     // "file", a file from before roles; "secured", a server's
    QTest::addColumn<QStringList>("logins"); // each user's server login, in the order of the users
    QTest::newRow("file from before roles")
        << "file" << QStringList{"admin: login admin", "mia: login member", "old: nologin viewer"};
    QTest::newRow("secured server") << "secured"
                                    << QStringList{"admin: login admin", "mia: login member",
                                                   "vic: login viewer", "old: nologin member"};
}

// A copy to a server secures it in the copy's transaction: every user gets a login in the group of the
// role (a project from before roles gets its roles first, inactive users as Viewers), the admin
// account with its new password, the others with none, and no password hash arrives.
void TestServerRoles::copyToAServerSecuresIt()
{
    HV_REQUIRE_SERVER();
    QFETCH(QString, source);
    QFETCH(QStringList, logins);
    TestSupport::Seams seams;
    std::unique_ptr<SecuredProject> secured;
    std::unique_ptr<EngineProject> file;
    QString from;
    if (source == "file") {
        file = std::make_unique<EngineProject>("sqlite");
        file->exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, USER_PASSWORD, ACTIVE_FLAG) values "
                   "('mia', 'Mia', ?, 'Y'), ('old', 'Old', ?, 'N')",
                   {PasswordHash::hash("pw"), PasswordHash::hash("pw")});
        file->exec("delete from HV_USER_ROLE");
        from = file->location();
    } else {
        secured = std::make_unique<SecuredProject>();
        from = secured->p.location();
    }
    TestSupport::ServerDatabase db;
    QVERIFY(ProjectAdmin::copyNeedsAdminPassword(from, db.url()));
    QCOMPARE(ProjectAdmin::copyNeedsAdminPassword(from, db.url(), ProjectAdmin::ServerSecurity::Plain),
             source == "secured");
    QStringList expectedWithout;
    for (const QString& l : logins)
        if (!l.startsWith("admin:"))
            expectedWithout << l.section(':', 0, 0);
    QCOMPARE(ProjectAdmin::copyProject(from, db.url(), {}, "new admin"), expectedWithout);

    QStringList got;
    for (const QString& l : logins)
        got << l.section(':', 0, 0) + ": " + loginState(db.url(), l.section(':', 0, 0));
    QCOMPARE(got, logins);
    QVERIFY(hasVerifier(db.url(), "admin"));
    QVERIFY(!hasVerifier(db.url(), "mia"));
    QCOMPARE(TestSupport::scalarAt(db.url(), "select count(*) from HV_USER where USER_PASSWORD is not null")
                 .toInt(),
             0);
    // The roles stored agree with the groups.
    for (const QString& l : logins) {
        const QString stored =
            TestSupport::scalarAt(db.url(),
                                  "select r.ROLE_TXT from HV_USER_ROLE r join HV_USER u on "
                                  "u.HV_USER_ID = r.HV_USER_ID where u.USER_LOGIN_NAME = ?",
                                  {l.section(':', 0, 0)})
                .toString();
        QVERIFY2(l.endsWith(stored == "Administrator" ? QString("admin") : stored.toLower()),
                 qPrintable(l + " stored as " + stored));
    }
}

// A copy to a server that fails while it secures the project leaves the database empty and the
// server without the project's groups and logins: they were made in the copy's transaction. Here the
// second user's login name is too long for a server login, after admin's login was made.
void TestServerRoles::failedCopyLeavesNoLogins()
{
    HV_REQUIRE_SERVER();
    const EngineProject file("sqlite");
    file.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values (?, 'Long')", {QString(50, 'x')});
    TestSupport::ServerDatabase db;
    QCOMPARE(errorOf([&] { ProjectAdmin::copyProject(file.location(), db.url(), {}, "new admin"); }),
             QStringLiteral("The login name \"%1\" is too long for a login on this server.")
                 .arg(QString(50, 'x')));
    QVERIFY(ProjectAdmin::isEmptyLocation(db.url()));
    QCOMPARE(projectRoles(db), 0);
}

HV_TEST_CLASS(TestServerRoles);

#include "tst_serverroles.moc"
