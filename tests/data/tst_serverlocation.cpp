// Which locations open a server, in which forms, and what is refused before anything is sent.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/SqlEngine.h"
#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"
#include "data/project/dm_Halvorn.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace {

QString setting(const QString& url, const QString& key)
{
    return QUrlQuery(QUrl(url).query()).queryItemValue(key, QUrl::FullyDecoded);
}

QString openError(const QString& location)
{
    try {
        Connection c;
        c.open(location);
    } catch (const DatabaseError& e) {
        return e.text();
    }
    return {};
}

} // namespace

class TestServerLocation : public QObject
{
    Q_OBJECT
private slots:
    void whichEngine_data();
    void whichEngine();
    void passwordRefused_data();
    void passwordRefused();
    void socketForms_data();
    void socketForms();
    void unreachableOrNoProject_data();
    void unreachableOrNoProject();
};

void TestServerLocation::whichEngine_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("server");
    QTest::newRow("URL") << "postgresql://db.example/halvorn" << true;
    QTest::newRow("short scheme") << "postgres://db.example:5433/halvorn" << true;
    QTest::newRow("scheme in capitals, blanks around") << "  PostgreSQL://db/h " << true;
    QTest::newRow("socket in the query") << "postgresql:///halvorn?host=/run/postgresql" << true;
    QTest::newRow("file") << "/home/me/Widget.mdb" << false;
    QTest::newRow("file named like a scheme") << "postgresql/Widget.mdb" << false;
    QTest::newRow("other scheme") << "mysql://db/halvorn" << false;
    QTest::newRow("empty") << "" << false;
}

void TestServerLocation::whichEngine()
{
    QFETCH(QString, location);
    QFETCH(bool, server);
    QCOMPARE(SqlEngine::isServerLocation(location), server);
    QCOMPARE(SqlEngine::driverFor(location), server ? "QPSQL" : "QSQLITE");
}

void TestServerLocation::passwordRefused_data()
{
    QTest::addColumn<QString>("location");
    QTest::newRow("user and password") << "postgresql://alice:s3cret@localhost/halvorn";
    QTest::newRow("empty user") << "postgres://:s3cret@localhost/halvorn";
    QTest::newRow("password in the query") << "postgresql:///halvorn?host=/tmp&password=s3cret";
    QTest::newRow("key password in the query") << "postgresql://localhost/halvorn?sslpassword=s3cret";
}

void TestServerLocation::passwordRefused()
{
    QFETCH(QString, location);
    const QString error = openError(location);
    QVERIFY2(error.contains("holds a password") && error.contains("~/.pgpass"), qPrintable(error));
    QVERIFY(!error.contains("s3cret"));

    // The data module says why instead of failing silently: the registry entry needs mending.
    TestSupport::Seams seams;
    QTemporaryDir dir;
    AppPaths::setProgramPath(QDir(dir.path()).filePath("Halvorn"));
    IniFile(AppPaths::registryFileName()).writeString("TEAM", "PROJECTFILENAME", location);
    TdmHalvorn dm(nullptr, "Team");
    QVERIFY(!dm.Connect(TestSupport::dialogs()));
    QVERIFY(LoginDialogSeam::asked().isEmpty());
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(MessageDlgSeam::shown().front().text, error);
    QCOMPARE(MessageDlgSeam::shown().front().type, mtError);
    AppPaths::setProgramPath(QString());
}

void TestServerLocation::socketForms_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("host in the query") << "query";
    QTest::newRow("encoded path as host") << "encoded";
    QTest::newRow("short scheme") << "short";
    QTest::newRow("user in the URL") << "user";
}

void TestServerLocation::socketForms()
{
    HV_REQUIRE_SERVER();
    QFETCH(QString, form);
    TestSupport::ServerDatabase db;
    const QString url = db.url();
    const QString host = setting(url, "host");
    const QString port = setting(url, "port");
    const QString user = setting(url, "user");
    const QString encodedHost = QString::fromLatin1(QUrl::toPercentEncoding(host));
    QString location;
    if (form == "query")
        location = url;
    else if (form == "encoded")
        location = QString("postgresql://%1:%2/%3?user=%4").arg(encodedHost, port, db.name(), user);
    else if (form == "short")
        location = QString("postgres://%1:%2/%3?user=%4").arg(encodedHost, port, db.name(), user);
    else
        location = QString("postgresql://%1@%2:%3/%4").arg(user, encodedHost, port, db.name());
    Connection c;
    c.open(location, Connection::OpenMode::CreateNew);
    QVERIFY(c.connected());
    Dataset q(&c);
    q.setSql("select current_database()");
    q.open();
    QCOMPARE(q.field(0)->asString(), db.name());
}

void TestServerLocation::unreachableOrNoProject_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("no server on the socket") << "socket";
    QTest::newRow("no such database") << "database";
    QTest::newRow("a database without a project") << "empty";
}

void TestServerLocation::unreachableOrNoProject()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    QString location;
    std::unique_ptr<TestSupport::ServerDatabase> db;
    if (what == "socket") {
        location = QString("postgresql:///halvorn?host=%1").arg(dir.path());
    } else {
        HV_REQUIRE_SERVER();
        db = std::make_unique<TestSupport::ServerDatabase>();
        location = what == "empty" ? db->url() : TestSupport::serverUrl("no_such_database");
    }
    const QString reason = openError(location);
    QVERIFY(!reason.isEmpty());

    TestSupport::Seams seams;
    AppPaths::setProgramPath(QDir(dir.path()).filePath("Halvorn"));
    IniFile(AppPaths::registryFileName()).writeString("TEAM", "PROJECTFILENAME", location);
    TdmHalvorn dm(nullptr, "TEAM");
    QVERIFY(!dm.Connect(TestSupport::dialogs()));
    QCOMPARE(dm.DatabaseFileName(), location);
    QVERIFY(!dm.ADOCE()->connected());
    QVERIFY(LoginDialogSeam::asked().isEmpty());
    // One box says which server and why, in the engine's words.
    const auto shown = MessageDlgSeam::shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].type, mtError);
    QVERIFY2(shown[0].text.startsWith("The project database at " + location + " cannot be opened.  "),
             qPrintable(shown[0].text));
    QVERIFY2(shown[0].text.contains(reason.mid(1, 40)), qPrintable(shown[0].text));
    AppPaths::setProgramPath(QString());
}

HV_TEST_CLASS(TestServerLocation);

#include "tst_serverlocation.moc"
