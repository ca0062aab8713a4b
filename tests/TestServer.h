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
// A URL on the test server for the database, in the unix-socket form postgresql:///db?host=...
QString serverUrl(const QString& database);

// A new empty database on the test server, dropped again (with its connections) by the destructor.
class ServerDatabase
{
public:
    ServerDatabase();
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    const QString& name() const { return name_; }
    QString url() const { return serverUrl(name_); }

private:
    QString name_;
};

// A new project with the admin password "secret" in a program folder of its own, on one engine:
// "sqlite" is the default project file beside the program, "postgres" a database on the test server
// registered in the program's registry as the project TEAM.
class EngineProject
{
public:
    // With `copyOf`, the project is a copy of the one at that location instead of a new one.
    explicit EngineProject(const QString& engine, const QString& copyOf = {});
    ~EngineProject();
    EngineProject(const EngineProject&) = delete;
    EngineProject& operator=(const EngineProject&) = delete;

    static QStringList engines();
    // A row of a table of cases whose first column is the QString "engine", named "<engine>: <tag>".
    static QTestData& newRow(const QString& engine, const QString& tag = {});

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

private:
    QTemporaryDir dir_;
    std::unique_ptr<ServerDatabase> server_;
    QString location_;
};

} // namespace TestSupport

#define HV_REQUIRE_SERVER()                                                                                  \
    do {                                                                                                     \
        if (!TestSupport::serverAvailable())                                                                 \
            QSKIP(                                                                                           \
                "No PostgreSQL test server runs (scripts/test-postgres.sh starts one as ctest's fixture)");  \
    } while (false)
