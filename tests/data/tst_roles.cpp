// Who may do what: each role's writes through the data module are made or refused by the connection
// itself, whatever window or command asks; the users' rules hold in the data layer; an older project
// gets its roles once.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/SqlEngine.h"
#include "data/project/FixedLoginPrompter.h"
#include "data/project/PasswordHash.h"
#include "data/project/ProjectAdmin.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/NamedQueries.h"

#include <QFileInfo>
#include <QTest>
#include <functional>

using TestSupport::EngineProject;
using TestSupport::errorOf;

namespace {

// mia is a Member and vic a Viewer, both with the password "pw"; admin is the project's Administrator.
// Defect 1 is related to defect 2.
void addTeam(const EngineProject& p)
{
    // The login doubles as the full name in capitals, so mia is stored with the full name MIA.
    for (const auto& [login, role] : {std::pair("mia", "Member"), std::pair("vic", "Viewer")}) {
        p.exec(QStringLiteral("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, USER_PASSWORD) "
                              "values (?, ?, ?)"),
               {QString::fromLatin1(login), QString::fromLatin1(login).toUpper(), PasswordHash::hash("pw")});
        // The role row takes the user's id by looking up the login just inserted, so no id has to
        // be assumed here.
        p.exec(QStringLiteral("insert into HV_USER_ROLE (HV_USER_ID, ROLE_TXT) "
                              "select HV_USER_ID, ? from HV_USER where USER_LOGIN_NAME = ?"),
               {QString::fromLatin1(role), QString::fromLatin1(login)});
    }
    // In a new project these two inserts get the ids 1 and 2, which the link below and the works
    // of writesByRole_data name directly; another defect inserted before them would break both.
    p.exec(QStringLiteral("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values ('first')"));
    p.exec(QStringLiteral("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values ('second')"));
    p.exec(QStringLiteral("insert into HV_LINK (FROM_DEFECT_ID, TO_DEFECT_ID, LINK_KIND_TXT) "
                          "values (1, 2, 'RELATED')"));
}

// The password follows from the login: "secret" for admin, "pw" for anyone else, as addTeam stored
// it. The caller owns the module that comes back and checks it for null.
std::unique_ptr<TdmHalvorn> logIn(const EngineProject& p, const QString& login)
{
    return p.open(login, login == QLatin1String("admin") ? QStringLiteral("secret") : QStringLiteral("pw"));
}

// Leaves the users' dataset on the row of that login and in edit mode. Nothing is stored until the
// caller posts, which lets a test set fields or a pending role in between.
Dataset& editUser(TdmHalvorn& dm, const QString& login)
{
    Dataset* users = dm.OpenUsers();
    if (!users->locate(QStringLiteral("USER_LOGIN_NAME"), login))
        QTest::qFail("no such user", __FILE__, __LINE__);
    users->edit();
    return *users;
}

using Work = std::function<void(TdmHalvorn&)>;

} // namespace

// The two tests with a _data slot run once for each row, and each run builds its own project, so
// what one work stores can't be seen by the next. The remaining tests make a project in the state
// they need.
class TestProjectRoles : public QObject
{
    Q_OBJECT
private slots:
    void writesByRole_data();
    void writesByRole();
    void usersRules_data();
    void usersRules();
    void everyTableHasRights();
    void olderProjectGetsRoles();
    void duplicateLoginsOfAnOlderFile();
    void statementsRunBeforeTheRightsAreRefusedAfter();
};

void TestProjectRoles::writesByRole_data()
{
    // A row gives the engine, who logs in, what they try, how to measure it and the message
    // expected. Holding the work as a function lets the same action run under several logins, so
    // that only the role differs between those rows.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("login");
    QTest::addColumn<Work>("work");
    QTest::addColumn<QString>("stored");  // a count that the work raises by one when it is allowed
    QTest::addColumn<QString>("refusal"); // empty: allowed

    const Work addCode = [](TdmHalvorn& dm) {
        Dataset* codes = dm.OpenCodes();
        codes->append();
        codes->fieldByName("HV_CODE_TYPE").setAsString("STAT");
        codes->fieldByName("HV_CODE").setAsString("NEW");
        codes->post();
    };
    // Changes vic's row whoever is logged in, and the new name is one that no user has at first,
    // so the count of renamed users goes from 0 to 1.
    const Work renameUser = [](TdmHalvorn& dm) {
        Dataset& users = editUser(dm, "vic");
        users.fieldByName("USER_FULL_NAME").setAsString("Renamed");
        users.post();
    };
    const Work addBuild = [](TdmHalvorn& dm) {
        dm.OpenBuilds();
        dm.AddBuild("9.9");
    };
    // No defect has the id -1, so the dataset is opened without one of the team's defects and a
    // new row is appended to it.
    const Work addDefect = [](TdmHalvorn& dm) {
        Dataset* d = dm.OpenDefect(-1);
        d->append();
        d->fieldByName("DEFECT_SUMMARY_TXT").setAsString("second");
        d->post();
    };
    const Work changeDefect = [](TdmHalvorn& dm) {
        Dataset* d = dm.OpenDefect(1);
        d->edit();
        d->fieldByName("DEFECT_SUMMARY_TXT").setAsString("changed");
        d->post();
    };
    // The comment's defect is set by hand to 1, the defect opened just before.
    const Work addComment = [](TdmHalvorn& dm) {
        dm.OpenDefect(1);
        Dataset* c = dm.RefreshComments();
        c->append();
        c->fieldByName("HV_DEFECT_ID").setAsInteger(1);
        c->fieldByName("COMMENT_SUMMARY_TXT").setAsString("seen");
        c->post();
    };
    // A query left at its defaults is enough here, since only the right to store a row under a
    // name is in question.
    const Work saveQuery = [](TdmHalvorn& dm) {
        NamedQueries(*dm.ADOCE(), dm.UserId()).Save("mine", TclsDefectQuery());
    };
    // Defect 1 is already linked to defect 2 as related; the link added here is of another kind,
    // so it makes a second row rather than repeating the first.
    const Work addLink = [](TdmHalvorn& dm) {
        dm.Links().add(*dm.ADOCE(), 1, DefectLinks::Kind::Blocks, 2, dm.UserId());
    };
    // Finds the id of the link through defect 1 instead of assuming it. On an empty list value(0)
    // gives a default-made link rather than reading out of range, so the count would then show
    // that nothing was removed.
    const Work removeLink = [](TdmHalvorn& dm) {
        dm.Links().remove(*dm.ADOCE(), dm.Links().linksOf(*dm.ADOCE(), 1).value(0).id, dm.UserId());
    };
    // Goes past the module's own methods with plain SQL on its connection, which shows that the
    // refusal comes from the connection and not from a check in some method above it.
    const Work rewriteHistory = [](TdmHalvorn& dm) {
        dm.ADOCE()->execute("update HV_HISTORY set NEW_VALUE_TXT = 'forged'");
    };
    // Like the rewrite of the history this is raw SQL, but it changes the structure of the
    // database and not its rows, and that is refused even to an Administrator.
    const Work dropTable = [](TdmHalvorn& dm) {
        dm.ADOCE()->execute("drop table HV_HISTORY");
    };

    const QString codes = "select count(*) from HV_CODE";
    const QString renamed = "select count(*) from HV_USER where USER_FULL_NAME = 'Renamed'";
    const QString builds = "select count(*) from HV_BUILD";
    const QString defects = "select count(*) from HV_DEFECT";
    // Counts only the defects with the new summary, because a change leaves the number of defects
    // as it was.
    const QString changed = "select count(*) from HV_DEFECT where DEFECT_SUMMARY_TXT = 'changed'";
    const QString comments = "select count(*) from HV_COMMENT";
    const QString queries = "select count(*) from HV_QUERY";
    const QString links = "select count(*) from HV_LINK";
    // Negated so that a removal also raises the value by one: with the single link of addTeam it
    // reads -1 before and 0 after, and the test needs no separate case for deletions.
    const QString removed = "select -count(*) from HV_LINK";
    // This work is expected to fail for every role, so the value has to stay as it was. The added
    // 1 keeps it above zero even when no line matches.
    const QString forged = "select count(*) + 1 from HV_HISTORY where NEW_VALUE_TXT = 'forged'";
    // Reads the very table that the work tries to drop, so the comparison afterwards also needs
    // the table to be there still.
    const QString tables = "select count(*) + 1 from HV_HISTORY";

    const QString nobodyChangesHistory = "Nobody may change the history: its lines are only ever added.";
    for (const QString& engine : {QStringLiteral("sqlite")}) {
        // Names the row after the action and the login, such as "add a code as mia", because tags
        // must tell apart rows that share an action. The engine is passed to newRow; the four
        // values streamed here fill the columns after it.
        auto row = [&](const char* tag, const char* login, const Work& work, const QString& stored,
                       const QString& refusal) {
            EngineProject::newRow(engine, QStringLiteral("%1 as %2").arg(tag, login))
                << QString::fromLatin1(login) << work << stored << refusal;
        };
        // The messages are compared word for word. They name the role and the kind of record, so a
        // change of wording in the data layer has to be repeated here.
        row("add a code", "admin", addCode, codes, {});
        row("add a code", "mia", addCode, codes, "A Member may not add codes.");
        row("add a code", "vic", addCode, codes, "A Viewer may not add codes.");
        row("change a user", "admin", renameUser, renamed, {});
        row("change a user", "mia", renameUser, renamed, "A Member may not change users.");
        row("add a build", "admin", addBuild, builds, {});
        row("add a build", "mia", addBuild, builds, "A Member may not add builds.");
        // Defects, comments, named queries and links are the records a Member may write; codes,
        // users and builds above are kept for the Administrator. A Viewer is refused in both
        // groups.
        row("add a defect", "mia", addDefect, defects, {});
        row("add a defect", "vic", addDefect, defects, "A Viewer may not add defects.");
        row("change a defect", "mia", changeDefect, changed, {});
        row("change a defect", "vic", changeDefect, changed, "A Viewer may not change defects.");
        row("add a comment", "mia", addComment, comments, {});
        row("add a comment", "vic", addComment, comments, "A Viewer may not add comments.");
        row("save a named query", "mia", saveQuery, queries, {});
        row("save a named query", "vic", saveQuery, queries, "A Viewer may not change named queries.");
        row("add a link", "mia", addLink, links, {});
        row("add a link", "vic", addLink, links, "A Viewer may not add links.");
        row("remove a link", "mia", removeLink, removed, {});
        row("remove a link", "vic", removeLink, removed, "A Viewer may not remove links.");
        // The history is closed to direct changes under each of the three logins, with one message
        // that names no role.
        for (const char* login : {"admin", "mia", "vic"})
            row("rewrite the history", login, rewriteHistory, forged, nobodyChangesHistory);
        row("drop a table", "admin", dropTable, tables,
            "An Administrator may not change the project's tables.");
        row("drop a table", "vic", dropTable, tables, "A Viewer may not change the project's tables.");
    }
}

// Runs one work under one login and checks two things: the message of the error, empty when there
// was none, and the count in the database. The second catches a write that reported a refusal but
// was stored anyway, or one that reported nothing and stored nothing.
void TestProjectRoles::writesByRole()
{
    FETCH_ENGINE();
    QFETCH(QString, login);
    QFETCH(Work, work);
    QFETCH(QString, stored);
    QFETCH(QString, refusal);
    TestSupport::Seams seams;
    const EngineProject p(engine);
    addTeam(p);
    const std::unique_ptr<TdmHalvorn> dm = logIn(p, login);
    QVERIFY(dm);
    // Taken after the login and just before the work, so that anything the login itself writes is
    // not counted. The value is read through the project helper, not through the module whose
    // rights are restricted.
    const int before = p.scalar(stored).toInt();
    QCOMPARE(errorOf([&] { work(*dm); }), refusal);
    // For mia adding a defect the count goes from 2 to 3; for vic it has to stay at 2.
    QCOMPARE(p.scalar(stored).toInt(), refusal.isEmpty() ? before + 1 : before);
}

// The rules of the users, kept by the data layer whoever saves: names that the login tells apart, an
// ADMIN account that stays an Administrator, and an Administrator who can log in.
void TestProjectRoles::usersRules_data()
{
    // There is no login column, because these works run as admin, who may change users. A refusal
    // therefore comes from a rule about the users and not from a missing right.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<Work>("work");
    QTest::addColumn<QString>("refusal");

    // The new name differs from the existing "admin" only in case. The post is where the row is
    // checked, so the append and the field before it go through.
    const Work addSecondAdmin = [](TdmHalvorn& dm) {
        Dataset* users = dm.OpenUsers();
        users->append();
        users->fieldByName("USER_LOGIN_NAME").setAsString("ADMIN");
        users->post();
    };
    const Work renameToTaken = [](TdmHalvorn& dm) {
        Dataset& users = editUser(dm, "vic");
        users.fieldByName("USER_LOGIN_NAME").setAsString("MIA");
        users.post();
    };
    // The role is not a field of the users' dataset: it is handed to the module as pending and
    // goes in with the next post. It must be set after the edit has begun and before the post.
    const Work demoteAdmin = [](TdmHalvorn& dm) {
        Dataset& users = editUser(dm, "admin");
        dm.setPendingUserRole(ProjectRoles::Role::Member);
        users.fieldByName("USER_FULL_NAME").setAsString("Demoted");
        users.post();
    };
    const Work renameAdmin = [](TdmHalvorn& dm) {
        Dataset& users = editUser(dm, "admin");
        users.fieldByName("USER_LOGIN_NAME").setAsString("root");
        users.post();
    };
    const Work deleteAdmin = [](TdmHalvorn& dm) {
        Dataset* users = dm.OpenUsers();
        users->locate("USER_LOGIN_NAME", "admin");
        users->deleteRecord();
    };
    // Neither mia, a Member, nor vic, a Viewer, could take over, so locking admin would leave no
    // Administrator able to log in.
    const Work lockAdmin = [](TdmHalvorn& dm) {
        Dataset& users = editUser(dm, "admin");
        users.fieldByName("LOCKED_FLAG").setAsString("Y");
        users.post();
    };
    // The order matters: mia has to be stored as an Administrator before admin is locked, or the
    // lock would be refused as in lockAdmin. Her row is posted with no field changed, so the
    // pending role alone must be enough for a save.
    const Work lockAdminWithAnother = [](TdmHalvorn& dm) {
        Dataset& mia = editUser(dm, "mia");
        dm.setPendingUserRole(ProjectRoles::Role::Administrator);
        mia.post();
        Dataset& users = editUser(dm, "admin");
        users.fieldByName("LOCKED_FLAG").setAsString("Y");
        users.post();
    };
    // Three saves, of which only the last may fail. Once vic is an Administrator admin can be made
    // inactive, and from then on vic is the only one who can log in with that role. The message
    // must name vic; a failure at the second step would name admin.
    const Work promoteAndDemote = [](TdmHalvorn& dm) {
        Dataset& vic = editUser(dm, "vic");
        dm.setPendingUserRole(ProjectRoles::Role::Administrator);
        vic.post();
        // The one who may still log in as an Administrator keeps the role.
        Dataset& admin = editUser(dm, "admin");
        admin.fieldByName("ACTIVE_FLAG").setAsString("N");
        admin.post();
        Dataset& again = editUser(dm, "vic");
        dm.setPendingUserRole(ProjectRoles::Role::Viewer);
        again.post();
    };
    const QString lastAdmin =
        "admin is the last Administrator who can log in to the project; make another user an Administrator "
        "first.";
    for (const QString& engine : {QStringLiteral("sqlite")}) {
        EngineProject::newRow(engine, "a second ADMIN") << addSecondAdmin
                                                        << "The login name \"ADMIN\" is taken by the user "
                                                           "\"admin\"; login names must differ in more than "
                                                           "letter case.";
        EngineProject::newRow(engine, "renamed to a name in other case")
            << renameToTaken
            << "The login name \"MIA\" is taken by the user \"mia\"; login names must differ in more than "
               "letter case.";
        EngineProject::newRow(engine, "ADMIN made a Member")
            << demoteAdmin << "The admin account is always an Administrator.";
        EngineProject::newRow(engine, "ADMIN renamed")
            << renameAdmin << "The admin account keeps its login name.";
        EngineProject::newRow(engine, "ADMIN deleted")
            << deleteAdmin << "The admin account cannot be deleted.";
        EngineProject::newRow(engine, "last Administrator locked") << lockAdmin << lastAdmin;
        // An empty refusal means that the work must go through, the counterpart to the row before
        // it.
        EngineProject::newRow(engine, "locked with another Administrator")
            << lockAdminWithAnother << QString();
        EngineProject::newRow(engine, "other Administrator made a Viewer")
            << promoteAndDemote
            << "vic is the last Administrator who can log in to the project; make another user an "
               "Administrator first.";
    }
}

// Runs the work as admin and, where it is refused, checks that the database still holds what it
// held before.
void TestProjectRoles::usersRules()
{
    FETCH_ENGINE();
    QFETCH(Work, work);
    QFETCH(QString, refusal);
    TestSupport::Seams seams;
    const EngineProject p(engine);
    addTeam(p);
    const std::unique_ptr<TdmHalvorn> dm = logIn(p, "admin");
    QVERIFY(dm);
    // The number of users shows an added or deleted row, and the greatest login name shows a
    // rename of vic: the values are 3 and vic, and after vic became MIA the greatest would be mia.
    const QStringList before = {p.scalar("select count(*) from HV_USER").toString(),
                                p.scalar("select max(USER_LOGIN_NAME) from HV_USER").toString()};
    QCOMPARE(errorOf([&] { work(*dm); }), refusal);
    // An allowed work changes the users on purpose, so the comparison with the earlier state is
    // made for refusals only.
    if (!refusal.isEmpty()) {
        // Nothing of the refused save stays: neither the row nor a role.
        dm->OpenUsers()->cancel();
        QCOMPARE(QStringList({p.scalar("select count(*) from HV_USER").toString(),
                              p.scalar("select max(USER_LOGIN_NAME) from HV_USER").toString()}),
                 before);
        // User 1 is admin. In the row where vic is demoted admin has been made inactive by an
        // accepted save, yet the role and the unlocked flag must still be in place.
        QCOMPARE(dm->UserRole(1, "admin"), ProjectRoles::Role::Administrator);
        QCOMPARE(p.scalar("select LOCKED_FLAG from HV_USER where HV_USER_ID = 1").toString(), QString("N"));
    }
}

// A project from before roles opens as it did: its users log in, ADMIN as the Administrator and everyone
// else as a Member. The first Administrator to open it stores the roles and is told once.
// A table that the rights do not name is written by Administrators only, so a new one must be named.
void TestProjectRoles::everyTableHasRights()
{
    // The check goes one way: each table of the project must be known to the rights, while names
    // known beyond those do no harm here. The message of a failure is the name of the table left
    // out.
    const QStringList known = ProjectRoles::knownTables();
    for (const QString& table : ProjectAdmin::projectTables())
        QVERIFY2(known.contains(table), qPrintable(table));
}

void TestProjectRoles::olderProjectGetsRoles()
{
    TestSupport::Seams seams;
    const EngineProject p("sqlite");
    // Without its role table a new project looks like one from before roles existed.
    p.exec("drop table HV_USER_ROLE");
    const QString pw = PasswordHash::hash("pw");
    // Both can log in by password hash, but ina is inactive. That difference decides the role each
    // is given later.
    p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_PASSWORD, ACTIVE_FLAG) values ('bob', ?, 'Y'), "
           "('ina', ?, 'N')",
           {pw, pw});

    const QString notice =
        "Each user of this project now has a role: admin is its Administrator, every other "
        "active user a Member and every inactive user a Viewer.  Administrators change the "
        "roles in the Users window.";
    // Logs in with fixed answers and hands back the messages shown on the way. They are copied out
    // before the function returns, because the prompter ends with it. The list is replaced at each
    // call, so it holds the messages of the latest opening only.
    auto open = [&](const QString& login, const QString& password, QStringList* told) {
        FixedLoginPrompter prompter(login, password);
        auto dm = TdmHalvorn::OpenProject(p.projectName(), prompter);
        *told = prompter.errors();
        return dm;
    };
    QStringList told;
    {
        // Bob's role is worked out for the session and no row is stored, nor is he told anything:
        // a Member's login must not be the one that converts the project. The block closes his
        // module before admin opens the file.
        const auto bob = open("bob", "pw", &told);
        QVERIFY(bob);
        QCOMPARE(told, QStringList());
        QCOMPARE(bob->Role(), ProjectRoles::Role::Member);
        QCOMPARE(p.scalar("select count(*) from HV_USER_ROLE").toInt(), 0);
    }
    {
        // The first Administrator's opening stores the roles and gives the notice once, as the
        // only message.
        const auto admin = open("admin", "secret", &told);
        QVERIFY(admin);
        QCOMPARE(told, QStringList{notice});
        QCOMPARE(admin->Role(), ProjectRoles::Role::Administrator);
    }
    // Puts each login with its stored role into one string, so a missing, doubled or wrong role
    // shows in a single comparison. The inactive ina becomes a Viewer, the active bob a Member.
    QCOMPARE(p.scalar("select group_concat(u.USER_LOGIN_NAME || ':' || r.ROLE_TXT, ' ') from HV_USER u "
                      "join HV_USER_ROLE r on r.HV_USER_ID = u.HV_USER_ID")
                 .toString(),
             QString("admin:Administrator bob:Member ina:Viewer"));
    // With the roles stored, a second opening by the same user must be silent.
    const auto again = open("admin", "secret", &told);
    QVERIFY(again);
    QCOMPARE(told, QStringList());
}

// An older file may hold login names that differ only in letter case: it still opens, the first of them
// logs in, and nothing new may join them.
void TestProjectRoles::duplicateLoginsOfAnOlderFile()
{
    TestSupport::Seams seams;
    const EngineProject p("sqlite");
    // Plain SQL puts in names that the module would refuse. After the built-in admin with id 1
    // they get the ids 2 to 5 in this order, and the second ADMIN has another password than the
    // first.
    p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_PASSWORD) values ('ADMIN', ?), ('Bob', null), "
           "('BOB', null), ('bob', null)",
           {PasswordHash::hash("other")});
    const auto dm = logIn(p, "admin");
    QVERIFY(dm);
    // The password "secret" belongs to user 1 only, so this login has to be matched with the first
    // of the two rows and not with the later ADMIN.
    QCOMPARE(dm->UserId(), 1);
    // Each group lists the names as they are stored, the earliest row first.
    QCOMPARE(dm->DuplicateLogins(), (QList<QStringList>{{"admin", "ADMIN"}, {"Bob", "BOB", "bob"}}));
    // Either ADMIN row is the admin account, and a change of another field of one still saves.
    QCOMPARE(dm->UserRole(2, "ADMIN"), ProjectRoles::Role::Administrator);
    // The row keeps its clashing login name and only the full name changes, so the rule on names
    // must not stop this save.
    Dataset& bob = editUser(*dm, "BOB");
    bob.fieldByName("USER_FULL_NAME").setAsString("Bob Two");
    bob.post();
    // Exactly one of the three rows may carry the new name, although their logins compare as
    // equal.
    QCOMPARE(p.scalar("select count(*) from HV_USER where USER_FULL_NAME = 'Bob Two'").toInt(), 1);
}

// A project file's connection keeps the statements it runs prepared; SQLite checks the rights when it
// prepares, so one run before the rights were set is checked anew after. Closed, the connection lets the
// file go whole (its write-ahead log merged and removed), prepared statements and all.
void TestProjectRoles::statementsRunBeforeTheRightsAreRefusedAfter()
{
    EngineProject p(QStringLiteral("sqlite"));
    addTeam(p);
    // Both calls below use this one text, so the second one finds the statement that the first
    // left prepared.
    const QString rename =
        QStringLiteral("update HV_DEFECT set DEFECT_SUMMARY_TXT = ? where HV_DEFECT_ID = ?");
    {
        // Opens the file directly, without a login, so that no rights are set until the test sets
        // them.
        Connection c;
        c.open(p.location());
        c.execute(rename, {QStringLiteral("before"), 1});
        // From here on the connection may only do what a Viewer may. The statement was prepared
        // while it was still unrestricted, and running it again as it stands would let the change
        // through.
        c.engine().restrictTo(c, ProjectRoles::Role::Viewer);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, c.execute(rename, {QStringLiteral("after"), 1}));
        // The refusal must also leave the row alone: the summary is still the one written before
        // the rights were set.
        QCOMPARE(p.scalar("select DEFECT_SUMMARY_TXT from HV_DEFECT where HV_DEFECT_ID = 1").toString(),
                 QStringLiteral("before"));
        // Makes sure that there is a log to remove; without it the last check would pass even if
        // closing did nothing.
        QVERIFY(QFileInfo::exists(p.location() + QStringLiteral("-wal")));
        c.close();
    }
    // SQLite merges and deletes the log when the last connection to the file closes, and a
    // prepared statement left open would hold that up.
    QVERIFY(!QFileInfo::exists(p.location() + QStringLiteral("-wal")));
}

HV_TEST_CLASS(TestProjectRoles);
#include "tst_roles.moc"
