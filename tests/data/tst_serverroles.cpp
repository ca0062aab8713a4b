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
    // Whether the server login exists, may log in and is in the group.
    QString login(const QString& name) const
    {
        const QString role = name + QLatin1Char('@') + database;
        const QVariant canLogIn =
            p.scalar(QStringLiteral("select rolcanlogin from pg_roles where rolname = ?"), {role});
        if (!canLogIn.isValid() || canLogIn.isNull())
            return QStringLiteral("none");
        QStringList groups;
        for (const char* g : {"admin", "member", "viewer"})
            if (p.scalar(QStringLiteral("select pg_has_role(?, ?, 'MEMBER')"),
                         {role, database + QLatin1Char('/') + QLatin1String(g)})
                    .toBool())
                groups << QString::fromLatin1(g);
        return (canLogIn.toBool() ? QStringLiteral("login ") : QStringLiteral("nologin ")) +
               groups.join(QLatin1Char(','));
    }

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
}

// A copy of a secured project in a file lets nobody in with an empty password, the one that the
// server's tables hold, until halvorn-admin password gives one.
void TestServerRoles::copyToAFileKnowsNoPassword()
{
    HV_REQUIRE_SERVER();
    TestSupport::Seams seams;
    const SecuredProject s;
    const EngineProject file("sqlite");
    QFile::remove(file.location());
    ProjectAdmin::copyProject(s.p.location(), file.location());
    for (const char* login : {"admin", "mia"})
        QVERIFY(!file.open(login, ""));
    ProjectAdmin::setPassword(file.location(), "admin", "back home");
    QVERIFY(file.open("admin", "back home"));
}

HV_TEST_CLASS(TestServerRoles);

#include "tst_serverroles.moc"
