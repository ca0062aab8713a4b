#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantList>
#include <memory>

class TdmHalvorn;

// The throwaway PostgreSQL server that scripts/test-postgres.sh starts for the tests (a ctest
// fixture). A test that needs it calls HV_REQUIRE_SERVER() first and is skipped when none runs.
namespace TestSupport {

// The settings file the start script wrote; empty when no server runs.
QString serverStateFile();
bool serverAvailable();
// A URL on the test server (or on the one that `stateFile` names) for the database, in the
// unix-socket form postgresql:///db?host=...
QString serverUrl(const QString& database, const QString& stateFile = serverStateFile());

// scripts/test-postgres.sh, which starts, stops, crashes and restarts test servers.
QString serverScript();

// A server of the test's own, for tests that stop or restart it: the shared test server serves the
// tests running in parallel and is never stopped by one. Started with the script's settings and
// `settings` ("name=value"); stopped and removed by the destructor, or by the script's watcher once the
// test has ended some other way (killed by ctest's timeout).
class OwnServer
{
public:
    explicit OwnServer(const QStringList& settings = {});
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    bool running() const { return running_; }
    const QString& stateFile() const { return stateFile_; }
    // Stops the server at once, as a crash or a pulled plug would; its data stays.
    void crash();
    // Starts it again on its data; a running server ends its sessions first.
    void restart();

private:
    bool script(const QStringList& arguments);

    QTemporaryDir dir_;
    QString stateFile_;
    bool running_ = false;
};

// A new empty database on the test server (or the one that `stateFile` names), dropped again (with
// its connections) by the destructor.
class ServerDatabase
{
public:
    explicit ServerDatabase(const QString& stateFile = serverStateFile());
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    const QString& name() const { return name_; }
    QString url() const { return serverUrl(name_, stateFile_); }

private:
    QString stateFile_;
    QString name_;
};

// A new project with the admin password "secret" in a program folder of its own, on one engine:
// "sqlite" is the default project file beside the program, "postgres" a database on the test server
// (or on `own`) registered in the program's registry as the project TEAM.
class EngineProject
{
public:
    // With `copyOf`, the project is a copy of the one at that location instead of a new one.
    explicit EngineProject(const QString& engine, const QString& copyOf = {}, const OwnServer* own = nullptr);
    ~EngineProject();
    EngineProject(const EngineProject&) = delete;
    EngineProject& operator=(const EngineProject&) = delete;

    static QStringList engines();
    // A row of a table of cases whose first column is the QString "engine", named "<engine>: <tag>".
    static QTestData& newRow(const QString& engine, const QString& tag = {});
    // The column "engine" and one row for each engine.
    static void engineRows();

    bool server() const { return server_ != nullptr; }
    QString dir() const { return dir_.path(); }
    QString projectName() const;
    const QString& location() const { return location_; }
    // Logs in through the login dialog's seam; null when that fails.
    std::unique_ptr<TdmHalvorn> open(const QString& user = QStringLiteral("admin"),
                                     const QString& password = QStringLiteral("secret")) const;

    // Statements on a connection of their own, as another copy of the program would run them.
    int exec(const QString& sql, const QVariantList& values = {}) const;
    QVariant scalar(const QString& sql, const QVariantList& values = {}) const;
    // Statements that change the tables, which the server does not take as prepared ones.
    void changeTables(const QStringList& statements) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<ServerDatabase> server_;
    QString location_;
};

// For changing many defects at once: codes of every type (P3 inactive), a second build and Bob (user 2,
// password "pw"); `count` valid defects, all NEW, P1, module CORE, assigned to the admin, and defect 2
// already P2. Returns their ids.
QList<int> fillBulkSample(const EngineProject& p, int count);

} // namespace TestSupport

#define HV_REQUIRE_SERVER()                                                                                  \
    do {                                                                                                     \
        if (!TestSupport::serverAvailable())                                                                 \
            QSKIP(                                                                                           \
                "No PostgreSQL test server runs (scripts/test-postgres.sh starts one as ctest's fixture)");  \
    } while (false)

// Takes the "engine" column of a row of EngineProject::newRow; a server row is skipped when none runs.
#define FETCH_ENGINE()                                                                                       \
    QFETCH(QString, engine);                                                                                 \
    if (engine == QLatin1String("postgres"))                                                                 \
    HV_REQUIRE_SERVER()
