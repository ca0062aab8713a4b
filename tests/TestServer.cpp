/*
 * Gives tests real projects to work on, in a SQLite file or in a PostgreSQL database. The server's
 * address comes from a state file of key=value lines, out of which the connection URLs are built;
 * databases are created and dropped over short connections to the maintenance database. An
 * EngineProject owns a temporary program folder and, for PostgreSQL, a ServerDatabase, and creates
 * or copies a project at that location. The state file is read again when a database is dropped,
 * so an OwnServer must outlive the projects placed on it. The program path is shared by the whole
 * process, so open() sets it anew.
 */
#include "TestServer.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"
#include "data/project/PasswordHash.h"
#include "data/project/ProjectAdmin.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Guarded.h"
#include "ui/LoginDialog.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUrlQuery>

namespace {

// Keeps the names of databases made by one process apart, even when an object reuses the address
// of an earlier one.
QAtomicInt databaseCounter;

// The first line that starts with the key and an equals sign wins: for "port", the line
// "port=5433" gives "5433", while "portal=1" does not match. A file that cannot be opened and a
// key that is absent both give an empty string.
QString setting(const QString& key, const QString& stateFile = TestSupport::serverStateFile())
{
    QFile f(stateFile);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString prefix = key + QLatin1Char('=');
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (text.startsWith(prefix))
            return text.mid(prefix.size());
    }
    return {};
}

// Statements that the server runs outside any transaction, on its maintenance database.
void maintain(const QString& stateFile, const QString& sql)
{
    Connection c;
    c.open(TestSupport::serverUrl(QStringLiteral("postgres"), stateFile), Connection::OpenMode::CreateNew);
    QSqlQuery q(c.database());
    // Thrown, so that each caller decides: the constructor of ServerDatabase lets it escape, its
    // destructor turns it into a warning.
    if (!q.exec(sql))
        throw DatabaseError(q.lastError().databaseText());
}

} // namespace

namespace TestSupport {

QString serverStateFile()
{
    const QString fromEnvironment = qEnvironmentVariable("HALVORN_TEST_POSTGRES");
    // The environment goes before the path fixed at build time; a variable that is set but empty
    // counts as not set.
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
#ifdef HV_POSTGRES_STATE
    return QStringLiteral(HV_POSTGRES_STATE);
#else
    return {};
#endif
}

bool serverAvailable()
{
    // Judged by the host entry of the state file alone; no connection is tried.
    return !setting(QStringLiteral("host")).isEmpty();
}

QString serverUrl(const QString& database, const QString& stateFile)
{
    QUrlQuery query;
    for (const char* key : {"host", "port", "user"})
        query.addQueryItem(QString::fromLatin1(key), setting(QString::fromLatin1(key), stateFile));
    return QStringLiteral("postgresql:///%1?%2").arg(database, query.toString(QUrl::FullyEncoded));
}

QString serverScript()
{
    return QStringLiteral(HV_SOURCE_DIR "/scripts/test-postgres.sh");
}

// The path is built from dir_, which therefore has to stay declared before stateFile_.
OwnServer::OwnServer(const QStringList& settings) : stateFile_(dir_.filePath(QStringLiteral("server.env")))
{
    running_ = script(QStringList{QStringLiteral("start"), stateFile_} + settings);
    // This records a failure but does not leave the test function, so the test's code goes on with
    // running() false.
    if (!running_)
        QTest::qFail("the test's own PostgreSQL server did not start", __FILE__, __LINE__);
}

OwnServer::~OwnServer()
{
    // The members are destroyed after this body, so the folder with the state file still exists
    // while the script runs.
    script({QStringLiteral("stop"), stateFile_});
}

void OwnServer::crash()
{
    // If the script fails, the flag keeps its value, since the server may still be up.
    if (script({QStringLiteral("crash"), stateFile_}))
        running_ = false;
}

void OwnServer::restart()
{
    // Unlike in crash(), a failure here clears the flag even if the server was running before.
    running_ = script({QStringLiteral("restart"), stateFile_});
}

bool OwnServer::script(const QStringList& arguments)
{
    QProcess p;
    // Puts the script's error output into what readAll() returns, so the warning below shows it
    // too.
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The script's watcher stops the server should this test be killed before its destructor runs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HALVORN_TEST_OWNER"),
                       QString::number(QCoreApplication::applicationPid()));
    // This replaces the child's whole environment, hence the copy of the current one with one
    // variable added.
    p.setProcessEnvironment(environment);
    p.start(serverScript(), arguments);
    // waitForFinished() is false after two minutes or when the script could not be started, and
    // the exit status is then not looked at. A script still running is killed by the destructor of
    // QProcess.
    const bool done =
        p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!done)
        qWarning("test-postgres.sh %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))),
                 p.readAll().constData());
    return done;
}

// Process 4711, its third database and an object address ending in 7ab0 give "hv_4711_2_7ab0". The
// name has only lower-case letters, digits and underscores, so the SQL can use it without quotes.
ServerDatabase::ServerDatabase(const QString& stateFile)
    : stateFile_(stateFile), name_(QStringLiteral("hv_%1_%2_%3")
                                       .arg(QCoreApplication::applicationPid())
                                       .arg(databaseCounter.fetchAndAddRelaxed(1))
                                       .arg(quintptr(this) & 0xffff, 0, 16))
{
    maintain(stateFile_, QStringLiteral("create database %1").arg(name_));
}

ServerDatabase::~ServerDatabase()
{
    // An exception that left a destructor would end the whole test run.
    try {
        // The database goes first, because PostgreSQL refuses to drop a role that still owns
        // objects or holds privileges in it.
        maintain(stateFile_, QStringLiteral("drop database if exists %1 with (force)").arg(name_));
        // A secured project's groups and logins are the server's, not the database's.
        maintain(stateFile_,
                 QStringLiteral("do $$ declare r text; begin for r in select rolname from pg_roles "
                                "where right(rolname, %2) = '@%1' or left(rolname, %2) = '%1/' "
                                "loop execute format('drop role %I', r); end loop; end $$")
                     .arg(name_)
                     .arg(name_.size() + 1));
    } catch (const std::exception& e) {
        qWarning("cannot drop the test database %s: %s", qPrintable(name_), e.what());
    }
}

EngineProject::EngineProject(const QString& engine, const QString& copyOf, const OwnServer* own)
{
    // Set before the registry and the default project file are asked for below, so that both
    // belong to this folder.
    AppPaths::setProgramPath(QDir(dir_.path()).filePath(QStringLiteral("Halvorn")));
    if (engine == QLatin1String("postgres")) {
        server_ = std::make_unique<ServerDatabase>(own ? own->stateFile() : serverStateFile());
        location_ = server_->url();
        // open() passes only a project name, so the URL has to be registered under the one that
        // projectName() returns.
        IniFile registry(AppPaths::registryFileName());
        registry.writeString(QStringLiteral("TEAM"), QStringLiteral("PROJECTNAME"), QStringLiteral("TEAM"));
        registry.writeString(QStringLiteral("TEAM"), QStringLiteral("PROJECTFILENAME"), location_);
    } else {
        location_ = AppPaths::defaultProjectFileName();
    }
    if (copyOf.isEmpty())
        ProjectAdmin::createProject(location_, QStringLiteral("secret"), ProjectAdmin::ServerSecurity::Plain);
    else
        ProjectAdmin::copyProject(copyOf, location_, {}, {}, ProjectAdmin::ServerSecurity::Plain);
}

EngineProject::~EngineProject()
{
    // The server database is dropped after this body, when the member server_ is destroyed.
    AppPaths::setProgramPath(QString());
}

QStringList EngineProject::engines()
{
    return {QStringLiteral("sqlite"), QStringLiteral("postgres")};
}

QTestData& EngineProject::newRow(const QString& engine, const QString& tag)
{
    const QString name = tag.isEmpty() ? engine : engine + QStringLiteral(": ") + tag;
    // The engine is already streamed in, so callers append the values of the second and later
    // columns to the row returned.
    return QTest::newRow(qPrintable(name)) << engine;
}

void EngineProject::engineRows()
{
    // Qt Test wants the columns declared before the first row; callers with more columns add them
    // after this one and use newRow() themselves.
    QTest::addColumn<QString>("engine");
    for (const QString& e : engines())
        newRow(e);
}

QString EngineProject::projectName() const
{
    return server_ ? QStringLiteral("TEAM") : AppPaths::applicationTitle();
}

std::unique_ptr<TdmHalvorn> EngineProject::open(const QString& user, const QString& password) const
{
    // Several projects of one test each have a program folder of their own.
    AppPaths::setProgramPath(QDir(dir_.path()).filePath(QStringLiteral("Halvorn")));
    // A seam that the test installed itself must survive this call, so only one installed here is
    // removed again.
    const bool seamWasInstalled = LoginDialogSeam::installed();
    if (!seamWasInstalled)
        LoginDialogSeam::install();
    // Has to be queued before OpenProject(), which asks for the login while it runs.
    LoginDialogSeam::queueLogin(user, password);
    auto dm = TdmHalvorn::OpenProject(projectName(), TestSupport::dialogs());
    if (!seamWasInstalled)
        LoginDialogSeam::uninstall();
    if (dm)
        dm->setErrorReporter(&errorBoxReporter());
    return dm;
}

int EngineProject::exec(const QString& sql, const QVariantList& values) const
{
    return execAt(location_, sql, values);
}

QVariant EngineProject::scalar(const QString& sql, const QVariantList& values) const
{
    return scalarAt(location_, sql, values);
}

void EngineProject::changeTables(const QStringList& statements) const
{
    Connection c;
    c.open(location_);
    for (const QString& sql : statements) {
        QSqlQuery q(c.database());
        // A failed statement marks the test as failed, yet the statements after it still run.
        if (!q.exec(sql))
            QTest::qFail(qPrintable(q.lastError().text()), __FILE__, __LINE__);
    }
}

// Meant for a new project: the defects refer to user 1 and build 1 by number, so both must exist
// already.
QList<int> fillBulkSample(const EngineProject& p, int count)
{
    const char* const codes[] = {
        "('STAT', 'NEW', 'New')",   "('STAT', 'OPEN', 'Open')",  "('STAT', 'FIXD', 'Fixed')",
        "('SEVR', 'HIGH', 'High')", "('PRIO', 'P1', 'Urgent')",  "('PRIO', 'P2', 'Later')",
        "('MODL', 'CORE', 'Core')", "('MODL', 'UI', 'Windows')", "('RESL', 'DONE', 'Done')"};
    for (const char* c : codes)
        p.exec(QString("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values %1").arg(c));
    p.exec("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG) values ('PRIO', "
           "'P3', "
           "'Never', 'N')");
    p.exec("insert into HV_BUILD (BUILD_NUMBER_TXT) values ('2.0')");
    p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, USER_PASSWORD) values ('bob', 'Bob', ?)",
           {PasswordHash::hash("pw")});
    QList<int> ids;
    for (int i = 1; i <= count; ++i) {
        // Only the second defect differs: a count of 3 gives the priorities P1, P2, P1, and a
        // count of 0 gives no defects and an empty list.
        p.exec(
            "insert into HV_DEFECT (CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT, DEFECT_DETAILS_TXT, "
            "DEFECT_STATUS_CODE, DEFECT_SEVERITY_CODE, DEFECT_PRIORITY_CODE, BUILD_ID, MODULE_CODE, "
            "ASSIGNED_USER_ID, UPDATE_USER_ID, UPDATE_DATETIME) values (1, '2026-03-04 10:00:00', ?, 'x', "
            "'NEW', 'HIGH', ?, 1, 'CORE', 1, 1, '2026-03-04 10:00:00')",
            {QString("Defect %1").arg(i), i == 2 ? "P2" : "P1"});
        // The highest id is the new row's as long as nothing else inserts defects meanwhile.
        ids << p.scalar("select max(HV_DEFECT_ID) from HV_DEFECT").toInt();
    }
    return ids;
}

} // namespace TestSupport
