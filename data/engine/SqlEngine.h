#pragma once

#include "data/engine/ListPlan.h"
#include "data/engine/ProjectRoles.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Connection;
class QFile;
class QSqlDatabase;
class QIODevice;
class RowStore;

// Everything that differs between database engines lives behind this interface: connection settings,
// how writes begin, how keys come back, how whole results are read fast and how blobs are streamed.
class SqlEngine
{
public:
    struct TableColumn
    {
        QString name; // as results name it
        QString declaredType;
        bool primaryKey = false;
        bool blob = false;
        QString sqlName; // as a statement names it: the catalog's own spelling, quoted
    };

    // Called with bytes done and total while a blob moves; returning false cancels the transfer.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    virtual ~SqlEngine() = default;

    static std::unique_ptr<SqlEngine> create(const QString& driverName);
    // A project location names a server when it is a postgresql:// (or postgres://) URL, as libpq
    // reads them; anything else is a database file.
    static bool isServerLocation(const QString& location);
    static QString driverFor(const QString& location);
    // The one form in which date times are stored, so that stored dates compare as text.
    static constexpr const char* kStoredDateTimeFormat = "yyyy-MM-dd HH:mm:ss";
    // A value as it is bound: date times in the storage form.
    static QVariant storable(const QVariant& value);
    // An identifier that a statement reads as a name whatever it holds: in double quotes, inner ones
    // doubled (the rule of both engines).
    static QString quoted(const QString& identifier);
    // The table's columns as statements name them, resolved against the table's catalog, so that no
    // column name read from a project file changes what a statement does; DatabaseError for a name that
    // the table does not have.
    QStringList columnsSql(Connection& connection, const QString& table, const QStringList& columns);
    QString columnSql(Connection& connection, const QString& table, const QString& column);

    virtual QString driverName() const = 0;
    // The engine behind the connection and its version, e.g. "SQLite 3.40.1".
    virtual QString describe(Connection& connection) = 0;
    // The version of the SQLite library the program uses.
    static QString sqliteVersion();
    // Points the database at the location before it opens; throws DatabaseError for a location that
    // must not be used (a server URL holding a password).
    virtual void setLocation(QSqlDatabase& database, const QString& location) const = 0;
    // What the user is told before credentials go to the location (a connection that does not check
    // the server it reaches); empty when nothing need be said.
    virtual QString locationWarning(const QString&) const { return {}; }
    // Settings applied right after the connection opened; `existing` files are checked to be a
    // database before anything is written to them.
    virtual void configure(Connection& connection, bool existing) = 0;
    // True when this copy may only read the database (its account cannot write the project file).
    virtual bool readOnly(Connection&) const { return false; }
    // Called just before the connection closes (or its link is made anew), while it is still open.
    virtual void closing(Connection&) {}
    // Called once the connection to the location has closed; `readOnly` as it was open.
    virtual void closed(const QString&, bool) const {}
    // From now on the connection does only what the role may (ProjectRoles) and changes no table's
    // shape: a project file is held to that by the engine, a server by the privileges of the role's group.
    virtual void restrictTo(Connection&, ProjectRoles::Role) {}

    // A project on a server may be secured: each user then logs in to the server as a login of their
    // own, whose group the server gives exactly the privileges of the user's role (ProjectRoles); the
    // server checks the password and keeps its verifier. A project file has no server logins.
    // Points the database at the location as that login instead of the one the location gives.
    virtual void setLogin(QSqlDatabase& database, const QString& location, const QString& user,
                          const QString& password) const;
    // The server login of the project user at the location; DatabaseError when there can be none.
    virtual QString loginRole(const QString& location, const QString& login) const;
    // Whether a refused connection was refused for its credentials (none, a wrong password, no such
    // login), not because the server or the database is missing.
    virtual bool refusesCredentials(const QString&) const { return false; }
    // Whether a refused connection was refused for a login that may not log in, which a server that
    // checks passwords says only once the password was right.
    virtual bool refusesDisabledLogin(const QString&) const { return false; }
    virtual bool secured(Connection&) { return false; }
    // On the connection of the database's owner, who may create roles, inside the caller's
    // transaction: the project's groups with their privileges and what Administrators keep the
    // logins with. Again on a secured project, it brings the privileges to this version.
    virtual void secure(Connection& connection);
    // The role that the server grants the connection's login; none when it grants none.
    virtual std::optional<ProjectRoles::Role> grantedRole(Connection&) { return std::nullopt; }
    // Creates, renames or changes the server login of a user of a secured project (`oldLogin` empty
    // for a new one): its role, whether it may log in and, when given, its new password.
    virtual void keepLogin(Connection& connection, const QString& oldLogin, const QString& login,
                           ProjectRoles::Role role, bool mayLogIn, const std::optional<QString>& password);
    virtual void dropLogin(Connection& connection, const QString& login);
    // True when the link to the database is gone (a server that restarted or stopped answering), so
    // the connection must be opened again before its next statement.
    virtual bool linkBroken(Connection&) const { return false; }
    // True while a transaction is open on the connection.
    virtual bool inTransaction(Connection& connection) const = 0;
    virtual void beginWrite(Connection& connection) = 0;
    virtual void commit(Connection& connection) = 0;
    virtual void rollback(Connection& connection) = 0;
    // Inside a write transaction: keeps every other writer of the table out until the transaction
    // ends (readers go on), so that what it checked in the table before writing still holds when it
    // commits.
    virtual void lockTable(Connection& connection, const QString& table) = 0;

    // Runs one statement with positional or named bound values (in the order in which the names first
    // appear); returns the number of rows affected.
    virtual int execute(Connection& connection, const QString& sql, const QVariantList& values) = 0;
    // Reads the whole result of a query into `out`. Columns named in `lazyBlobs` are blob columns
    // whose content stays in the database; their cells hold only the size.
    virtual void select(Connection& connection, const QString& sql, const QVariantMap& parameters,
                        RowStore& out) = 0;
    // Reads the rows and columns that the plan's statement gives, in the way the engine reads such a
    // list fastest: by default that statement as it is.
    virtual void selectList(Connection& connection, const ListPlan& list, const QVariantMap& parameters,
                            RowStore& out);
    // The statement that selectList reads the list's rows with.
    virtual QString listStatement(Connection& connection, const ListPlan& list);
    // A list read a slice at a time, rows as selectList gives them, while the connection goes on with
    // other work: each fetch appends up to `rows` rows to the store that openList was given.
    class ListCursor
    {
    public:
        virtual ~ListCursor() = default;
        // False once every row is read.
        virtual bool fetch(RowStore& out, int rows) = 0;
    };
    // Sets the store's columns and returns the cursor; none where the engine cannot read this list
    // apart from the connection's own work (the caller then reads it whole).
    virtual std::unique_ptr<ListCursor> openList(Connection& connection, const ListPlan& list,
                                                 const QVariantMap& parameters, RowStore& out);
    // How many rows the list has.
    qint64 countList(Connection& connection, const ListPlan& list, const QVariantMap& parameters);
    // The rows of `sql`, a query of all of the table's columns, with the table's blob columns left in
    // the database: their cells hold only the size.
    void selectRows(Connection& connection, const QString& table, const QString& sql,
                    const QVariantMap& parameters, RowStore& out);
    // The row with the key, read as selectRows reads it; no row when it is gone.
    void readRow(Connection& connection, const QString& table, const QString& keyColumn, const QVariant& key,
                 RowStore& out);

    // A change of one row, written only while the columns it read still hold what it read.
    struct RowUpdate
    {
        QString table;
        QString keyColumn;
        QVariant key;
        QStringList columns; // the columns written
        QVariantList values; // their new values; for a reserved blob column its size
        QStringList reservedBlobColumns;
        QStringList checkedColumns; // the columns whose values must be as read
        QVariantList readValues;
    };
    // The rows written: 0 when another copy changed or removed the row since it was read.
    int update(Connection& connection, const RowUpdate& change);
    void deleteRow(Connection& connection, const QString& table, const QString& keyColumn,
                   const QVariant& key);

    // Inserts one row and returns its key as stored (the auto-number the engine gave it, or the value
    // given for a key of another kind); invalid when `keyColumn` is empty.
    virtual QVariant insert(Connection& connection, const QString& table, const QStringList& columns,
                            const QVariantList& values, const QString& keyColumn,
                            const QStringList& zeroBlobColumns) = 0;
    // Inserts rows of the same columns, in one statement where that saves round trips to a server.
    virtual void insertRows(Connection& connection, const QString& table, const QStringList& columns,
                            const QList<QVariantList>& rows) = 0;

    // Reads the rows of `sql` (a query without bound values) in one pass, at most `batchRows` at a time:
    // `out` holds each batch in turn (its lazy blob columns read as `select` reads them) while `batch`
    // runs, so a table of any size is never held whole. On a server the rows come from one snapshot.
    virtual void selectInBatches(Connection& connection, const QString& sql, int batchRows, RowStore& out,
                                 const std::function<void(RowStore&)>& batch) = 0;
    // Writes rows of the table with the values given, their keys included, in the way the engine takes
    // many rows fastest. A column of `reservedBlobColumns` takes the blob's size, for which the row gets
    // room that writeBlobFromFile fills afterwards (a null size stays null).
    virtual void copyRows(Connection& connection, const QString& table, const QStringList& columns,
                          const std::vector<QVariantList>& rows, const QStringList& reservedBlobColumns) = 0;

    virtual QList<TableColumn> tableColumns(Connection& connection, const QString& table) = 0;
    // Whether the column is the table's whole primary key and an integer that the engine gives out
    // itself, as the program's keys are.
    virtual bool isAutoNumberKey(Connection& connection, const QString& table, const QString& column) = 0;
    // A condition that holds when the column (named as columnSql names it) equals the bound value, nulls
    // included, compared exactly.
    virtual QString sameValueCondition(const QString& columnSql) const = 0;
    // A condition that holds when the text column, folded as TextFold folds, contains the text whose
    // containsValue is bound to the named parameter (":NAME"), so it matches as the find bar does.
    virtual QString containsCondition(const QString& column, const QString& parameter) const = 0;
    // The value bound for containsCondition: the folded text (in the form the engine folds into),
    // matched as it is, without wildcards.
    virtual QString containsValue(const QString& text) const;
    // The calendar day (yyyy-MM-dd) of a date-time column, for grouping by day.
    virtual QString dayExpression(const QString& column) const = 0;
    // The ORDER BY items that put first, of several codes that share a type and code, the one that the
    // defect list shows: the lowest description (named as columnSql names it) with A to Z folded to
    // lower case, compared byte for byte, none first; then the lowest key, the first entered.
    virtual QString codeOrder(const QString& descriptionSql, const QString& keySql) const = 0;
    // A select-list item giving the size of a blob column (named as columnSql names it) without reading
    // it, under the column's own name.
    virtual QString blobSizeExpression(const QString& columnSql) const = 0;
    // A value that makes room for a blob written afterwards by writeBlobFromFile; it takes the blob's
    // size as its one bound value.
    virtual QString reservedBlobExpression() const = 0;

    // `rowId` is the row's integer key.
    virtual QByteArray readBlob(Connection& connection, const QString& table, const QString& column,
                                qint64 rowId) = 0;
    virtual void readBlobToFile(Connection& connection, const QString& table, const QString& column,
                                qint64 rowId, QIODevice& target, const Progress& progress) = 0;
    virtual void writeBlobFromFile(Connection& connection, const QString& table, const QString& column,
                                   qint64 rowId, QFile& source, qint64 size, const Progress& progress) = 0;
    // The largest blob the engine stores.
    virtual qint64 maxBlobSize(Connection& connection) const = 0;

    // Creates the project's tables, indexes, view and seed rows in an empty database, with every table
    // that later versions added.
    void createSchema(Connection& connection);
    // Creates the added tables that the database lacks, in one write transaction; the names of those
    // it created. `additions` replaces the program's own list (sections that each start with a line
    // "-- table NAME").
    QStringList addMissingTables(Connection& connection, const QString& additions = {});
    // The tables that later versions added, in their order.
    QStringList addedTables() const;
    // The last key that the table's auto-number has given out (0 when none yet, or the table has no
    // auto-number), and setting it, so the next key is one more.
    virtual qint64 keyCounter(Connection& connection, const QString& table) = 0;
    virtual void setKeyCounter(Connection& connection, const QString& table, qint64 value) = 0;

protected:
    // The text of a schema script carried inside the program.
    static QByteArray schemaScript(const QString& resource);
    // The resources of the first schema and of the added tables.
    virtual QString schemaResource() const = 0;
    virtual QString additionsResource() const = 0;
    // Runs a script of statements separated by ";" at the ends of lines.
    virtual void runScript(Connection& connection, const QString& script) = 0;
};

// The engines; SqlEngine::create picks one by driver name.
std::unique_ptr<SqlEngine> createSqliteEngine();
std::unique_ptr<SqlEngine> createPostgresEngine();
