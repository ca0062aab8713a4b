// halvorn-admin run as an administrator runs it: init, register and copy, with their refusals.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "app/frm_HalvornProject.h"
#include "data/AppPaths.h"
#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/IniFile.h"
#include "data/PasswordHash.h"
#include "data/ProjectAdmin.h"
#include "data/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/Form.h"
#include "ui/LoginDialog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::EngineProject;
using TestSupport::ServerDatabase;

namespace {

struct Run
{
    int exitCode = -1;
    QString output; // standard output and error together
};

Run admin(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(HV_ADMIN_PATH), arguments);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

int userCount(const QString& location)
{
    return TestSupport::scalarAt(location, "select count(*) from HV_USER").toInt();
}

} // namespace

class TestAdminTool : public QObject
{
    Q_OBJECT
private slots:
    void initCreatesProject();
    void initRefusals_data();
    void initRefusals();
    void registerAndOpen();
    void registerRefusals_data();
    void registerRefusals();
    void copyShowsProgress();
    void copyHashesPasswordsStoredAsTyped_data();
    void copyHashesPasswordsStoredAsTyped();
    void usage();
};

void TestAdminTool::initCreatesProject()
{
    HV_REQUIRE_SERVER();
    ServerDatabase db;
    const Run r = admin({"init", db.url()}, "N3w-pass\n");
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.output.contains("Created the project"), qPrintable(r.output));
    QVERIFY(!r.output.contains("N3w-pass"));

    Connection c;
    c.open(db.url());
    Dataset users(&c);
    users.setWritableTable("HV_USER");
    users.setSql("select * from HV_USER");
    users.open();
    QCOMPARE(users.recordCount(), 1);
    QCOMPARE(users.fieldByName("USER_LOGIN_NAME").asString(), "admin");
    const QString stored = users.fieldByName("USER_PASSWORD").asString();
    QVERIFY(PasswordHash::isHash(stored));
    QVERIFY(PasswordHash::verify(stored, "N3w-pass"));

    // A second init finds the project there and leaves it alone.
    const Run again = admin({"init", db.url()}, "other\n");
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.output.contains("is not empty"), qPrintable(again.output));
    QCOMPARE(userCount(db.url()), 1);
}

void TestAdminTool::initRefusals_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");
    QTest::newRow("no input") << QByteArray() << "no password was given";
    QTest::newRow("blank") << QByteArray("   \n") << "must not be blank";
    QTest::newRow("too long for the login box") << QByteArray(51, 'p') + "\n"
                                                << "more than 50 characters";
}

void TestAdminTool::initRefusals()
{
    HV_REQUIRE_SERVER();
    QFETCH(QByteArray, input);
    QFETCH(QString, message);
    ServerDatabase db;
    const Run r = admin({"init", db.url()}, input);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.output.contains(message), qPrintable(r.output));
    QVERIFY(ProjectAdmin::isEmptyLocation(db.url()));
}

void TestAdminTool::registerAndOpen()
{
    HV_REQUIRE_SERVER();
    TestSupport::Seams seams;
    ServerDatabase db;
    QCOMPARE(admin({"init", db.url()}, "secret\n").exitCode, 0);
    QTemporaryDir dir;
    const QString program = QDir(dir.path()).filePath("Halvorn");
    const Run r = admin({"--program", program, "register", "Team", db.url()});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.output.contains("Registered TEAM"), qPrintable(r.output));

    AppPaths::setProgramPath(program);
    const IniFile registry(AppPaths::registryFileName());
    QCOMPARE(registry.sections(), QStringList{"TEAM"});
    QCOMPARE(registry.readString("TEAM", "PROJECTNAME"), "TEAM");
    QCOMPARE(registry.readString("TEAM", "PROJECTFILENAME"), db.url());

    // The Select Project dialog offers it with its URL as Location and lets it be opened.
    ModalHooks::push([&](Form& f) {
        auto& dialog = static_cast<TfrmHalvornProject&>(f);
        TestSupport::userPick(dialog.cbxProjectName, 0);
        QCOMPARE(dialog.txtProjectLocation->text(), db.url());
        ActionUpdater::updateAll();
        QVERIFY(dialog.btnOpen->isEnabled());
        dialog.btnOpen->click();
    });
    const QString chosen = TfrmHalvornProject::SelectProject(nullptr);
    QCOMPARE(chosen, "TEAM");
    LoginDialogSeam::queueLogin("admin", "secret");
    auto dm = TdmHalvorn::OpenProject(chosen, TestSupport::dialogs());
    QVERIFY(dm);
    QCOMPARE(dm->UserId(), 1);
    dm.reset();
    AppPaths::setProgramPath(QString());
}

void TestAdminTool::registerRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("location"); // "db" stands for the test project's URL
    QTest::addColumn<QString>("message");
    QTest::newRow("name taken") << "team"
                                << "db"
                                << "already registered";
    QTest::newRow("the default project's name") << "HALVORN"
                                                << "db"
                                                << "is the name of the default project";
    // The registry reads section names trimmed: " TEAM " would become a second TEAM.
    QTest::newRow("taken, with blanks around") << " team "
                                               << "db"
                                               << "already registered";
    QTest::newRow("blank name") << " "
                                << "db"
                                << "must not be blank";
    QTest::newRow("name breaking the registry") << "a]b"
                                                << "db"
                                                << "no control characters";
    QTest::newRow("password in the URL") << "Other"
                                         << "postgresql://halvorn:s3cret@localhost/halvorn"
                                         << "holds a password";
    QTest::newRow("no project there") << "Other"
                                      << "postgresql:///postgres?host=/nonexistent"
                                      << "halvorn-admin:";
    QTest::newRow("no file there") << "Other"
                                   << "/nonexistent/Other.mdb"
                                   << "does not exist";
}

void TestAdminTool::registerRefusals()
{
    HV_REQUIRE_SERVER();
    QFETCH(QString, name);
    QFETCH(QString, location);
    QFETCH(QString, message);
    ServerDatabase db;
    QCOMPARE(admin({"init", db.url()}, "secret\n").exitCode, 0);
    QTemporaryDir dir;
    const QString program = QDir(dir.path()).filePath("Halvorn");
    QCOMPARE(admin({"--program", program, "register", "Team", db.url()}).exitCode, 0);
    QFile ini(QDir(dir.path()).filePath("Halvorn.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray before = ini.readAll();
    ini.close();

    const Run r = admin({"--program", program, "register", name, location == "db" ? db.url() : location});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.output.contains(message), qPrintable(r.output));
    QVERIFY(!r.output.contains("s3cret"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QCOMPARE(ini.readAll(), before);
}

void TestAdminTool::copyShowsProgress()
{
    HV_REQUIRE_SERVER();
    EngineProject file("sqlite");
    // More defects than the copy reads at once.
    file.exec("with recursive n(i) as (select 1 union all select i + 1 from n where i < 12000) "
              "insert into HV_DEFECT (DEFECT_SUMMARY_TXT) select 'defect ' || i from n");
    file.exec("insert into HV_ATTACHMENT (ATTACHMENT) values (?)", {QByteArray(3 << 20, 'a')});
    ServerDatabase db;
    const Run r = admin({"copy", file.location(), db.url()});
    QCOMPARE(r.exitCode, 0);
    for (const char* line :
         {"HV_CODE_TYPE: 5 of 5 rows", "HV_USER: 1 of 1 rows", "HV_DEFECT: 12000 of 12000 rows",
          "HV_ATTACHMENT: 1 of 1 rows, 3.0 MB of attachments", "HV_RELEASE_NOTE: 0 of 0 rows"})
        QVERIFY2(r.output.contains(line), qPrintable(r.output));
    QVERIFY(r.output.contains("Copied "));
    QCOMPARE(userCount(db.url()), 1);

    // The same target again: refused, and the target keeps its rows.
    const Run again = admin({"copy", file.location(), db.url()});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.output.contains("is not empty"), qPrintable(again.output));
    QCOMPARE(userCount(db.url()), 1);

    // And back to a new file beside the old one.
    QTemporaryDir dir;
    const QString back = QDir(dir.path()).filePath("Back.mdb");
    QCOMPARE(admin({"copy", db.url(), back}).exitCode, 0);
    QCOMPARE(userCount(back), 1);
    Connection c;
    c.open(back);
    Dataset defects(&c);
    defects.setWritableTable("HV_DEFECT");
    defects.setSql("select * from HV_DEFECT");
    defects.open();
    QCOMPARE(defects.recordCount(), 12000);
    defects.last();
    QCOMPARE(defects.fieldByName("HV_DEFECT_ID").asInteger(), 12000);
    QCOMPARE(defects.fieldByName("DEFECT_SUMMARY_TXT").asString(), "defect 12000");
}

void TestAdminTool::copyHashesPasswordsStoredAsTyped_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("file to server") << "sqlite";
    QTest::newRow("server to file") << "postgres";
}

void TestAdminTool::copyHashesPasswordsStoredAsTyped()
{
    HV_REQUIRE_SERVER();
    QFETCH(QString, from);
    EngineProject source(from);
    // A project from before hashing: passwords as typed, one of them empty.
    source.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, USER_PASSWORD) values ('bob', 'Bob', "
                "'Pl@in text'), ('eve', 'Eve', '')");
    const QString adminHash =
        source.scalar("select USER_PASSWORD from HV_USER where HV_USER_ID = 1").toString();
    ServerDatabase db;
    QTemporaryDir dir;
    const QString target = from == "sqlite" ? db.url() : QDir(dir.path()).filePath("Copy.mdb");
    const Run r = admin({"copy", source.location(), target});
    QCOMPARE(r.exitCode, 0);

    auto stored = [&](const char* login) {
        return TestSupport::scalarAt(target, "select USER_PASSWORD from HV_USER where USER_LOGIN_NAME = ?",
                                     {QString::fromLatin1(login)})
            .toString();
    };
    const QString bob = stored("bob");
    QVERIFY2(PasswordHash::isHash(bob), qPrintable(bob));
    QVERIFY(PasswordHash::verify(bob, "Pl@in text"));
    QVERIFY(!PasswordHash::verify(bob, "pl@in text"));
    // A hash arrives as it was; the empty password stays the empty password.
    QCOMPARE(stored("admin"), adminHash);
    QCOMPARE(stored("eve"), QString());
}

void TestAdminTool::usage()
{
    for (const QStringList& args : {QStringList(), QStringList{"frobnicate"}, QStringList{"copy", "one"}}) {
        const Run r = admin(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.output.contains("usage: halvorn-admin"), qPrintable(r.output));
    }
}

HV_TEST_CLASS(TestAdminTool);

#include "tst_admintool.moc"
