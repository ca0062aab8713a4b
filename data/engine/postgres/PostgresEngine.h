/*
 * Declares the engine that the rest of the program drives through SqlEngine, with the little state
 * it keeps between calls: the columns read so far, the wait for a silent server and a second link
 * for lists. The location or login is set before the database is opened, configure follows once it
 * is open, and only then do reads and writes find the session they count on. That state describes
 * one server at a time, so changing to another connection means another configure.
 */
#pragma once

#include "data/engine/SqlEngine.h"
#include "data/engine/postgres/PostgresCatalog.h"
#include "data/engine/postgres/PostgresLink.h"
#include "data/engine/postgres/PostgresListReader.h"

// The PostgreSQL engine: the only place that knows libpq, the server's SQL dialect and its catalog.
// Statements go through libpq on the connection that Qt's driver opened, so whole results land in the
// compact rows directly and attachments move in pieces.
class PostgresEngine final : public SqlEngine
{
public:
    PostgresEngine();
    // Qt's PostgreSQL driver hands out its PGconn, which everything that talks to the server here
    // is built on.
    QString driverName() const override { return QStringLiteral("QPSQL"); }
    QString describe(Connection& connection) override;
    void setLocation(QSqlDatabase& database, const QString& location) const override;
    QString locationWarning(const QString& location) const override;
    // With existing set, a database without tables throws DatabaseError; leave it unset for one
    // whose schema is still to be created.
    void configure(Connection& connection, bool existing) override;
    void closed(const QString& location, bool readOnly) const override;
    bool linkBroken(Connection& connection) const override;
    bool inTransaction(Connection& connection) const override;
    // Throws within an open transaction: writes do not nest.
    void beginWrite(Connection& connection) override;
    void commit(Connection& connection) override;
    void rollback(Connection& connection) override;
    void lockTable(Connection& connection, const QString& table) override;

    // Replaces setLocation for a connection with a login, as it sets the connect options anew and
    // adds the user.
    void setLogin(QSqlDatabase& database, const QString& location, const QString& user,
                  const QString& password) const override;
    QString loginRole(const QString& location, const QString& login) const override;
    bool refusesCredentials(const QString& errorText) const override;
    bool refusesDisabledLogin(const QString& errorText) const override;
    bool secured(Connection& connection) override;
    void secure(Connection& connection) override;
    std::optional<ProjectRoles::Role> grantedRole(Connection& connection) override;
    void keepLogin(Connection& connection, const QString& oldLogin, const QString& login,
                   ProjectRoles::Role role, bool mayLogIn, const std::optional<QString>& password) override;
    void dropLogin(Connection& connection, const QString& login) override;

    // Gives the number of rows the statement touched; values stand in the order of its parameters.
    int execute(Connection& connection, const QString& sql, const QVariantList& values) override;
    void select(Connection& connection, const QString& sql, const QVariantMap& parameters,
                RowStore& out) override;
    QString listStatement(Connection& connection, const ListPlan& list) override;
    void selectList(Connection& connection, const ListPlan& list, const QVariantMap& parameters,
                    RowStore& out) override;
    std::unique_ptr<ListCursor> openList(Connection& connection, const ListPlan& list,
                                         const QVariantMap& parameters, RowStore& out) override;
    // Gives the new row's key, or an invalid value when keyColumn is empty. Values given for
    // zeroBlobColumns are ignored, but they still hold their places in values.
    QVariant insert(Connection& connection, const QString& table, const QStringList& columns,
                    const QVariantList& values, const QString& keyColumn,
                    const QStringList& zeroBlobColumns) override;
    void insertRows(Connection& connection, const QString& table, const QStringList& columns,
                    const QList<QVariantList>& rows) override;
    void selectInBatches(Connection& connection, const QString& sql, int batchRows, RowStore& out,
                         const std::function<void(RowStore&)>& batch) override;
    // Here a null in a reserved column is kept as null, whereas insert starts each of its reserved
    // columns empty.
    void copyRows(Connection& connection, const QString& table, const QStringList& columns,
                  const std::vector<QVariantList>& rows, const QStringList& reservedBlobColumns) override;

    QList<TableColumn> tableColumns(Connection& connection, const QString& table) override;
    bool isAutoNumberKey(Connection& connection, const QString& table, const QString& column) override;
    QString sameValueCondition(const QString& columnSql) const override;
    // Goes with containsValue: one folds the column, the other the text sought, and a match needs
    // both.
    QString containsCondition(const QString& column, const QString& parameter) const override;
    QString containsValue(const QString& text) const override;
    QString codeOrder(const QString& descriptionSql, const QString& keySql) const override;
    QString blobSizeExpression(const QString& columnSql) const override;
    QString dayExpression(const QString& column) const override;
    // Holds one parameter, the blob's size, so the values bound with the statement need an entry
    // at its place.
    QString reservedBlobExpression() const override;

    // Holds the whole blob in memory; readBlobToFile hands it to a device instead.
    QByteArray readBlob(Connection& connection, const QString& table, const QString& column,
                        qint64 rowId) override;
    void readBlobToFile(Connection& connection, const QString& table, const QString& column, qint64 rowId,
                        QIODevice& target, const Progress& progress) override;
    void writeBlobFromFile(Connection& connection, const QString& table, const QString& column, qint64 rowId,
                           QFile& source, qint64 size, const Progress& progress) override;
    qint64 maxBlobSize(Connection& connection) const override;

    qint64 keyCounter(Connection& connection, const QString& table) override;
    void setKeyCounter(Connection& connection, const QString& table, qint64 value) override;

protected:
    QString schemaResource() const override { return QStringLiteral(":/halvorn/schema-postgres.sql"); }
    QString additionsResource() const override { return QStringLiteral(":/halvorn/additions-postgres.sql"); }
    void runScript(Connection& connection, const QString& script) override;

private:
    // Made afresh for each operation, so that a broken link is noticed before a statement is sent
    // and the current wait applies.
    postgres::Link link(Connection& connection) const;

    // Answers from memory after a table's first read, so a change of the schema that does not go
    // through runScript stays unseen.
    postgres::Catalog catalog_;
    // In milliseconds, and at all times the statement timeout plus the grace: openList subtracts
    // the grace to get the timeout back, so a new assignment has to keep that sum.
    qint64 waitMs_;
    // Belongs to one login at one location, so configure and closed both drop it. The object
    // itself lives on, and the pointer is never null.
    std::shared_ptr<postgres::ListLink> listLink_ = std::make_shared<postgres::ListLink>();
};
