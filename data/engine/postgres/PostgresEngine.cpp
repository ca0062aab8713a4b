/*
 * Carries out the program's database operations on PostgreSQL: it builds the statements and their
 * parameters here and hands lists, blobs, COPY, logins and key counters to the functions of
 * namespace postgres. Operations that talk to the server first turn the Connection into a Link,
 * the raw libpq handle with the longest silence to accept. configure has to run on a new
 * connection before the rest, since it sets up the session and derives that wait from the server's
 * statement timeout. Columns read from the catalog are kept between calls until runScript forgets
 * them. A write outside a transaction commits itself, and run is told so, because a link lost at
 * that point leaves the outcome unknown.
 */
#include "data/engine/postgres/PostgresEngine.h"

#include "data/engine/postgres/PostgresSecurity.h"

#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/postgres/PostgresBlobs.h"
#include "data/engine/postgres/PostgresCopy.h"
#include "data/engine/postgres/PostgresListReader.h"
#include "data/engine/postgres/PostgresLocation.h"
#include "data/engine/postgres/PostgresParameters.h"
#include "data/engine/postgres/PostgresTextFold.h"

#include <QSqlDatabase>
#include <cstdlib>

using namespace postgres;

namespace {

// A second writer waits this long for a row that another copy is writing, as a file's busy timeout.
const char* const kLockTimeout = "10s";
// Every statement is bounded: the server cancels one that runs longer than the statement timeout
// (this one, unless the server, the database, the role or the location sets another), and the program
// gives up on a server that has sent nothing for that long and a little more: a stopped server or a
// dead link never answers the cancel.
constexpr qint64 kStatementTimeoutMs = 30000;
// The program has to wait longer than the server: at 30 s the server cancels the statement and
// answers with an error, and the link stays usable; only after 35 s of silence is the link itself
// shut.
constexpr qint64 kAnswerGraceMs = 5000;

// Takes the place of libpq's default processor, which prints the server's notices to stderr.
void ignoreNotice(void*, const char*) {}

// Dates come back in the form that stored dates compare with; blobs in one known form. Compiling a
// statement to machine code (jit) costs more than whole lists take to read. A save is reported only
// once the server has it in its log, whatever the server's own default.
QByteArray sessionSettings()
{
    // The text ends without a semicolon, so whoever adds a further statement, as openList does,
    // has to begin with one.
    return QByteArrayLiteral("set client_encoding = 'UTF8'; set datestyle = 'ISO, YMD'; "
                             "set bytea_output = 'hex'; set standard_conforming_strings = on; "
                             "set jit = off; set synchronous_commit = on; set lock_timeout = '") +
           kLockTimeout + "'";
}

} // namespace

// Until configure has asked the server, the wait is 30000 + 5000 = 35000 ms.
PostgresEngine::PostgresEngine() : waitMs_(kStatementTimeoutMs + kAnswerGraceMs) {}

Link PostgresEngine::link(Connection& connection) const
{
    // Throws ConnectionLost when there is no libpq handle or the link is known to be broken, so
    // callers get a Link with an open connection or none at all. The wait is copied: a later
    // change of waitMs_ does not reach a Link already made.
    return linkOf(connection, waitMs_);
}

QString PostgresEngine::describe(Connection& connection)
{
    // Known from the connection's start-up; nothing goes to the server.
    PGconn* conn = rawHandle(connection);
    // The server's number carries the minor version in its last four digits: 150004 gives 15 and
    // 4, shown as 15.4. Without a handle both parts are 0.
    const int v = conn ? PQserverVersion(conn) : 0;
    return QStringLiteral("PostgreSQL %1.%2").arg(v / 10000).arg(v % 10000);
}

void PostgresEngine::setLocation(QSqlDatabase& database, const QString& location) const
{
    // Qt reads these options when the database is opened, so they have to be set before that.
    database.setConnectOptions(connectOptions(location));
}

void PostgresEngine::setLogin(QSqlDatabase& database, const QString& location, const QString& user,
                              const QString& password) const
{
    database.setConnectOptions(connectOptions(location, user));
    database.setPassword(password);
}

QString PostgresEngine::loginRole(const QString& location, const QString& login) const
{
    // Roles belong to the whole server and not to one database, so the role's name is made from
    // the database's name and the login together.
    const QString database = postgres::databaseOf(location);
    if (database.isEmpty())
        throw DatabaseError(QStringLiteral("The server location names no database, so no login of the "
                                           "project can be told from it."));
    return postgres::loginRoleName(database, login);
}

bool PostgresEngine::refusesCredentials(const QString& errorText) const
{
    return postgres::isCredentialsRefusal(errorText);
}

bool PostgresEngine::refusesDisabledLogin(const QString& errorText) const
{
    return postgres::isDisabledLoginRefusal(errorText);
}

bool PostgresEngine::secured(Connection& connection)
{
    return postgres::isSecured(link(connection));
}

void PostgresEngine::secure(Connection& connection)
{
    postgres::secure(link(connection), ProjectRoles::knownTables());
}

std::optional<ProjectRoles::Role> PostgresEngine::grantedRole(Connection& connection)
{
    return postgres::grantedRole(link(connection));
}

void PostgresEngine::keepLogin(Connection& connection, const QString& oldLogin, const QString& login,
                               ProjectRoles::Role role, bool mayLogIn, const std::optional<QString>& password)
{
    postgres::keepLogin(link(connection), oldLogin, login, role, mayLogIn, password);
}

void PostgresEngine::dropLogin(Connection& connection, const QString& login)
{
    postgres::dropLogin(link(connection), login);
}

QString PostgresEngine::locationWarning(const QString& location) const
{
    return connectionWarning(location);
}

void PostgresEngine::closed(const QString&, bool) const
{
    // The link is changed through the pointer, which is why a const method can drop it.
    listLink_->drop();
}

void PostgresEngine::configure(Connection& connection, bool existing)
{
    listLink_->drop(); // it may be of another login
    // An earlier connection may have left another server's bound here; the exchanges below start
    // again from the default.
    waitMs_ = kStatementTimeoutMs + kAnswerGraceMs;
    const Link l = link(connection);
    PQsetNoticeProcessor(l.conn, ignoreNotice, nullptr);
    execScript(l, sessionSettings());
    // pg_settings gives the timeout as a plain number of milliseconds, where show would give text
    // with a unit, such as 30s.
    const Result timeout =
        run(l, QStringLiteral(
                   "select setting::bigint from pg_catalog.pg_settings where name = 'statement_timeout'"));
    qint64 timeoutMs = timeout.rows() == 0 ? 0 : std::strtoll(timeout.value(0, 0), nullptr, 10);
    // 0 means that the server sets no limit, so the engine's own is set for this session. A server
    // with 120000 keeps it, and the program then waits 125000 ms; one with 0 gets 30000 and a wait
    // of 35000 ms.
    if (timeoutMs <= 0) {
        timeoutMs = kStatementTimeoutMs;
        execScript(l, QByteArrayLiteral("set statement_timeout = ") + QByteArray::number(timeoutMs));
    }
    waitMs_ = timeoutMs + kAnswerGraceMs;
    if (existing) {
        // Counts the tables of the schema in which unqualified names are created. With none there,
        // the connection is refused here and not at the first statement that misses its table.
        const Result r = run(
            l,
            QStringLiteral("select count(*) from pg_catalog.pg_tables where schemaname = current_schema()"));
        if (r.rows() == 0 || std::strtoll(r.value(0, 0), nullptr, 10) == 0)
            throw DatabaseError(QStringLiteral("The database holds no project."));
    }
}

bool PostgresEngine::linkBroken(Connection& connection) const
{
    PGconn* conn = rawHandle(connection);
    // This is what libpq last saw, without asking the server: a link that was cut silently still
    // counts as good until an exchange on it fails.
    return !conn || PQstatus(conn) != CONNECTION_OK;
}

bool PostgresEngine::inTransaction(Connection& connection) const
{
    PGconn* conn = rawHandle(connection);
    // A transaction in which a statement has failed counts as open too, since it takes a rollback
    // to leave it.
    return conn && PQtransactionStatus(conn) != PQTRANS_IDLE && PQtransactionStatus(conn) != PQTRANS_UNKNOWN;
}

void PostgresEngine::beginWrite(Connection& connection)
{
    const Link l = link(connection);
    // The server itself only warns about a begin inside a transaction, and notices are dropped;
    // the inner commit would then end the outer transaction early.
    if (PQtransactionStatus(l.conn) != PQTRANS_IDLE)
        throw DatabaseError(QStringLiteral("cannot start a transaction within a transaction"));
    execScript(l, "begin");
}

void PostgresEngine::commit(Connection& connection)
{
    // The server answers the commit of a failed transaction with ROLLBACK and no error; commitOpen
    // turns that answer into a DatabaseError, so a lost save does not pass for a saved one.
    commitOpen(link(connection));
}

void PostgresEngine::rollback(Connection& connection)
{
    // On a broken link making the Link would throw, and there is nothing to send: the server
    // undoes an open transaction when its session ends. rollbackOpen swallows errors, so it cannot
    // hide the failure that led here.
    if (!linkBroken(connection))
        rollbackOpen(link(connection));
}

// Conflicts with itself and with every insert, update and delete, not with reads.
void PostgresEngine::lockTable(Connection& connection, const QString& table)
{
    // The lock lasts until the transaction ends, and the server refuses the statement outside one,
    // so beginWrite comes first.
    execute(connection, QStringLiteral("lock table %1 in share row exclusive mode").arg(table), {});
}

int PostgresEngine::execute(Connection& connection, const QString& sql, const QVariantList& values)
{
    const Link l = link(connection);
    QStringList names;
    const QString statement = numbered(sql, names);
    Params params;
    // Values go by position. A parameter without a value is bound as null, and surplus values are
    // ignored: three parameters and two values leave the third null.
    for (int i = 0; i < names.size(); ++i)
        params.add(i < values.size() ? values[i] : QVariant());
    // Outside a transaction the statement commits itself.
    const Result r = run(l, statement, std::move(params), 0, PQtransactionStatus(l.conn) == PQTRANS_IDLE);
    // The count is an empty text for a command that touches no rows, such as lock table, and
    // strtol makes 0 of it.
    return int(std::strtol(PQcmdTuples(r.get()), nullptr, 10));
}

void PostgresEngine::select(Connection& connection, const QString& sql, const QVariantMap& parameters,
                            RowStore& out)
{
    readRows(runQuery(link(connection), sql, parameters), out);
}

QString PostgresEngine::listStatement(Connection&, const ListPlan& list)
{
    return list.split() ? list.rowsSql : list.sql;
}

void PostgresEngine::selectList(Connection& connection, const ListPlan& list, const QVariantMap& parameters,
                                RowStore& out)
{
    readList(link(connection), catalog_, list, parameters, out);
}

std::unique_ptr<SqlEngine::ListCursor> PostgresEngine::openList(Connection& connection, const ListPlan& list,
                                                                const QVariantMap& parameters, RowStore& out)
{
    // waitMs_ less the grace gives back the statement timeout that configure settled on: 125000 -
    // 5000 = 120000 ms. The list's link thus gets the same bound and the same date and blob forms
    // as the main one.
    return postgres::openList(link(connection), catalog_, list, parameters,
                              sessionSettings() +
                                  "; set statement_timeout = " + QByteArray::number(waitMs_ - kAnswerGraceMs),
                              listLink_, out);
}

QVariant PostgresEngine::insert(Connection& connection, const QString& table, const QStringList& columns,
                                const QVariantList& values, const QString& keyColumn,
                                const QStringList& zeroBlobColumns)
{
    const Link l = link(connection);
    Params params;
    QString sql;
    // The server's grammar has no empty column list, so a row of nothing but defaults needs this
    // form.
    if (columns.isEmpty()) {
        sql = QStringLiteral("insert into %1 default values").arg(table);
    } else {
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i) {
            // A blob streamed in afterwards starts empty; its size is no value of the row.
            if (zeroBlobColumns.contains(columns[i], Qt::CaseInsensitive)) {
                marks << QStringLiteral("''::bytea");
            } else {
                params.add(i < values.size() ? values[i] : QVariant());
                // Numbered by the parameters added so far and not by i, as a reserved blob takes
                // none: columns A, B, C with B reserved give $1, ''::bytea, $2.
                marks << QStringLiteral("$%1").arg(params.count());
            }
        }
        sql = QStringLiteral("insert into %1 (%2) values (%3)")
                  .arg(table, columnsSql(connection, table, columns).join(QStringLiteral(", ")),
                       marks.join(QStringLiteral(", ")));
    }
    // The key comes back from the insert itself, which needs no second round trip and cannot pick
    // up a key given to another session.
    if (!keyColumn.isEmpty())
        sql += QStringLiteral(" returning %1").arg(columnSql(connection, table, keyColumn));
    const Result r = run(l, sql, std::move(params), 0, PQtransactionStatus(l.conn) == PQTRANS_IDLE);
    if (keyColumn.isEmpty() || r.rows() == 0)
        return {};
    return cellValue(r, 0, 0);
}

void PostgresEngine::insertRows(Connection& connection, const QString& table, const QStringList& columns,
                                const QList<QVariantList>& rows)
{
    // A values clause without a tuple is a syntax error, so no rows means no statement.
    if (rows.isEmpty())
        return;
    Params params;
    QStringList tuples;
    for (const QVariantList& values : rows) {
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i) {
            // Numbers run on across the rows: two rows of three columns give ($1, $2, $3), ($4,
            // $5, $6). The protocol counts parameters in 16 bits, so rows times columns must not
            // pass 65535. Being one statement, it adds all the rows or none.
            params.add(i < values.size() ? values[i] : QVariant());
            marks << QStringLiteral("$%1").arg(params.count());
        }
        tuples << QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    const Link l = link(connection);
    run(l,
        QStringLiteral("insert into %1 (%2) values %3")
            .arg(table, columns.join(QStringLiteral(", ")), tuples.join(QStringLiteral(", "))),
        std::move(params), 0, PQtransactionStatus(l.conn) == PQTRANS_IDLE);
}

void PostgresEngine::selectInBatches(Connection& connection, const QString& sql, int batchRows, RowStore& out,
                                     const std::function<void(RowStore&)>& batch)
{
    readInBatches(link(connection), sql, batchRows, out, batch);
}

void PostgresEngine::copyRows(Connection& connection, const QString& table, const QStringList& columns,
                              const std::vector<QVariantList>& rows, const QStringList& reservedBlobColumns)
{
    if (rows.empty() || columns.isEmpty())
        return;
    // Worked out once for each column, so that the loop over the rows compares no names.
    std::vector<bool> reserved;
    for (const QString& c : columns)
        reserved.push_back(reservedBlobColumns.contains(c, Qt::CaseInsensitive));
    const QString statement =
        QStringLiteral("copy %1 (%2) from stdin")
            .arg(table, columnsSql(connection, table, columns).join(QStringLiteral(", ")));
    // The text of all rows is built before anything is sent, so its size is the caller's to limit
    // through the number of rows.
    QByteArray data;
    for (const QVariantList& values : rows) {
        for (int i = 0; i < columns.size(); ++i) {
            if (i > 0)
                data += '\t';
            // A row shorter than the columns is filled up with nulls. In a reserved column null
            // stays null, while any other value leaves nothing between the tabs, which COPY reads
            // as an empty blob.
            const QVariant value = i < values.size() ? values[i] : QVariant();
            // A blob streamed in afterwards starts empty; its size is no value of the row.
            if (reserved[size_t(i)])
                data += value.isNull() ? "\\N" : "";
            else
                appendCopyValue(data, value);
        }
        data += '\n';
    }
    // One COPY is one statement: if a single row is refused, none of them stays.
    copyIn(link(connection), statement, data);
}

QList<SqlEngine::TableColumn> PostgresEngine::tableColumns(Connection& connection, const QString& table)
{
    return catalog_.tableColumns(link(connection), table);
}

bool PostgresEngine::isAutoNumberKey(Connection& connection, const QString& table, const QString& column)
{
    return postgres::isAutoNumberKey(link(connection), table, column);
}

QString PostgresEngine::sameValueCondition(const QString& column) const
{
    // As text in the byte-wise collation: a change of letter case counts as a change, and every
    // column kind compares in the form in which it was read.
    return QStringLiteral("%1::text COLLATE \"C\" IS NOT DISTINCT FROM ?::text").arg(column);
}

QString PostgresEngine::containsCondition(const QString& column, const QString& parameter) const
{
    // strpos counts from 1 and gives 0 when the text is not found. Unlike like, it gives % and _
    // no special meaning. The column is folded here, so the parameter has to come from
    // containsValue, which folds the text sought.
    return QStringLiteral("strpos(%1, CAST(%2 AS text) COLLATE \"C\") > 0")
        .arg(postgresFolded(column), parameter);
}

QString PostgresEngine::containsValue(const QString& text) const
{
    return postgresFoldedValue(SqlEngine::containsValue(text));
}

QString PostgresEngine::dayExpression(const QString& column) const
{
    // Year first and zero-filled, so that the texts sort as the days do; null stays null.
    return QStringLiteral("to_char(%1, 'YYYY-MM-DD')").arg(column);
}

QString PostgresEngine::codeOrder(const QString& descriptionSql, const QString& keySql) const
{
    return postgres::codeOrder(descriptionSql, keySql);
}

QString PostgresEngine::blobSizeExpression(const QString& column) const
{
    // Both marks are replaced by the one argument: PHOTO gives octet_length(PHOTO) AS PHOTO, so
    // the size comes back under the column's own name.
    return QStringLiteral("octet_length(%1) AS %1").arg(column);
}

QString PostgresEngine::reservedBlobExpression() const
{
    // The bound value is the size of the blob to come: null stores null, and any size stores an
    // empty blob for writeBlobFromFile to fill. The cast is needed because the server cannot tell
    // the type of a bare parameter from IS NULL.
    return QStringLiteral("CASE WHEN ?::bigint IS NULL THEN NULL ELSE ''::bytea END");
}

QByteArray PostgresEngine::readBlob(Connection& connection, const QString& table, const QString& column,
                                    qint64 rowId)
{
    const Link l = link(connection);
    return postgres::readBlob(l, table, columnSql(connection, table, column), catalog_.keyOf(l, table),
                              rowId);
}

void PostgresEngine::readBlobToFile(Connection& connection, const QString& table, const QString& column,
                                    qint64 rowId, QIODevice& target, const Progress& progress)
{
    const Link l = link(connection);
    // A table without a key throws here, before anything is written to target.
    const QString key = catalog_.keyOf(l, table);
    const QString blob = columnSql(connection, table, column);
    postgres::readBlobToFile(l, table, blob, key, rowId, target, progress);
}

void PostgresEngine::writeBlobFromFile(Connection& connection, const QString& table, const QString& column,
                                       qint64 rowId, QFile& source, qint64 size, const Progress& progress)
{
    const Link l = link(connection);
    const QString key = catalog_.keyOf(l, table);
    const QString blob = columnSql(connection, table, column);
    postgres::writeBlobFromFile(l, table, blob, key, rowId, source, size, progress);
}

qint64 PostgresEngine::maxBlobSize(Connection&) const
{
    return kMaxBlobSize;
}

void PostgresEngine::runScript(Connection& connection, const QString& script)
{
    // New tables are found again by the next catalog read.
    catalog_.forget();
    // The statements go as one query: outside a transaction the server runs them as a single one,
    // unless the script has its own begin or commit, and the first failure is what gets thrown.
    execScript(link(connection), script.toUtf8());
}

qint64 PostgresEngine::keyCounter(Connection& connection, const QString& table)
{
    return postgres::keyCounter(link(connection), table);
}

void PostgresEngine::setKeyCounter(Connection& connection, const QString& table, qint64 value)
{
    postgres::setKeyCounter(link(connection), table, value);
}

std::unique_ptr<SqlEngine> createPostgresEngine()
{
    return std::make_unique<PostgresEngine>();
}
