// The PostgreSQL engine: the only place that knows libpq, the server's SQL dialect and its catalog.
// Statements go through libpq on the connection that Qt's driver opened, so whole results land in the
// compact rows directly and attachments move in pieces.
#include "data/Connection.h"
#include "data/DatabaseError.h"
#include "data/RowStore.h"
#include "data/SqlEngine.h"
#include "data/cls_QueryDef.h"

#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <libpq-fe.h>
#include <libpq/libpq-fs.h>
#include <utility>
#include <vector>

namespace {

// Blobs move in pieces of 1 MiB in both directions, which bounds the client's memory for a
// transfer whatever the size of the blob.
constexpr qint64 kBlobChunk = 1 << 20;
// The same limit as a project file's, so a project copies both ways; the server builds each value in
// its memory once.
constexpr qint64 kMaxBlobSize = qint64(256) << 20;
// A second writer waits this long for a row that another copy is writing, as a file's busy timeout.
const char* const kLockTimeout = "10s";
// Kept as text because it goes straight into the connection options, and only when the location
// sets no timeout itself.
const char* const kConnectTimeoutSeconds = "10";

// Type oids of the server's built-in types (pg_type.h).
constexpr Oid kBoolOid = 16;
// Serves twice: to recognise blobs in results and to declare the type of a blob parameter.
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

// The driver's libpq connection; null when there is none.
PGconn* rawHandle(Connection& connection)
{
    // Qt hands out its native handle in a variant. The type name can be the typedef or the
    // struct's own name, so both are accepted. The variant stores a PGconn pointer, so constData
    // points to that pointer and one dereference yields the connection.
    const QSqlDriver* driver = connection.database().driver();
    const QVariant v = driver ? driver->handle() : QVariant();
    if (!v.isValid() || (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(v.constData());
}

// The throwing counterpart of rawHandle, for methods that cannot go on without a live connection.
// rollback uses rawHandle instead, because it is called from a destructor, where an exception
// would end the program.
PGconn* handleOf(Connection& connection)
{
    PGconn* conn = rawHandle(connection);
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        throw DatabaseError(QStringLiteral("The database connection is not open."));
    return conn;
}

// Owns one libpq result and frees it on every way out, exceptions included. It can be moved but
// not copied, so two objects never free the same result. A moved-from object holds null, which
// PQclear accepts.
class Result
{
public:
    explicit Result(PGresult* result) : result_(result) {}
    Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
    ~Result() { PQclear(result_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;
    PGresult* get() const { return result_; }
    int rows() const { return PQntuples(result_); }
    bool isNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
    // The pointer leads into the result's own memory, so it must not be used after this object is
    // gone.
    const char* value(int row, int column) const { return PQgetvalue(result_, row, column); }
    int length(int row, int column) const { return PQgetlength(result_, row, column); }

private:
    PGresult* result_;
};

// Looks for a message in three places: the primary message of the result, then the connection's
// last error, then a fixed text. Callers pass a null result after calls that return none, such as
// the large object functions. Detail and hint fields are left out of the message.
[[noreturn]] void fail(PGconn* conn, const PGresult* result)
{
    QString text;
    if (result) {
        if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY))
            text = QString::fromUtf8(primary);
    }
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("The database server did not answer.");
    throw DatabaseError(text);
}

// Accepts the two outcomes of a finished statement, without and with rows. A null result, which
// libpq returns when it runs out of memory or cannot send, counts as a fatal error in
// PQresultStatus and so ends in fail too.
void check(PGconn* conn, const Result& result)
{
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(conn, result.get());
}

// Bound values in the server's text form; byte arrays go as binary bytea.
class Params
{
public:
    // Values are numbered by the order of these calls, the first being $1. Each call appends one
    // entry to data_, nulls_, types_ and formats_, which must stay equally long because exec reads
    // them by the same index.
    void add(const QVariant& value)
    {
        types_.push_back(0); // the server infers each type from where the value stands
        formats_.push_back(0);
        if (!value.isValid() || value.isNull()) {
            // The empty entry only keeps the lists aligned; nulls_ is what makes the value null,
            // so an empty string stays distinct from it.
            data_.emplace_back();
            nulls_.push_back(true);
            return;
        }
        nulls_.push_back(false);
        switch (value.typeId()) {
        case QMetaType::Bool:
            // The server reads 1 and 0 as input for integer columns as well as boolean ones, so
            // one form serves both.
            data_.push_back(value.toBool() ? "1" : "0");
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            data_.push_back(QByteArray::number(value.toLongLong()));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            // Seventeen significant digits are enough for a double to come back as exactly the
            // same value.
            data_.push_back(QByteArray::number(value.toDouble(), 'g', 17));
            break;
        case QMetaType::QByteArray:
            // Sent in binary with a declared type, so bytes need no escaping and a zero byte does
            // not end the value.
            data_.push_back(value.toByteArray());
            types_.back() = kByteaOid;
            formats_.back() = 1;
            break;
        default:
            // Dates and other types pass through the same conversion that Connection::execute
            // applies, so a value is stored alike on both routes.
            data_.push_back(SqlEngine::storable(value).toString().toUtf8());
            break;
        }
    }
    int count() const { return int(data_.size()); }

    // Builds the pointer and length lists afresh on each call, because a copied Params would
    // otherwise carry pointers into the object it was copied from. Text values rely on the
    // terminating zero of QByteArray; the lengths matter for binary ones. A resultFormat of 1 asks
    // for all columns in binary. The returned result is unchecked and belongs to the caller.
    PGresult* exec(PGconn* conn, const QString& sql, int resultFormat = 0)
    {
        values_.clear();
        lengths_.clear();
        for (size_t i = 0; i < data_.size(); ++i) {
            values_.push_back(nulls_[i] ? nullptr : data_[i].constData());
            lengths_.push_back(int(data_[i].size()));
        }
        return PQexecParams(conn, sql.toUtf8().constData(), count(), types_.data(), values_.data(),
                            lengths_.data(), formats_.data(), resultFormat);
    }

private:
    std::vector<QByteArray> data_;
    std::vector<bool> nulls_;
    std::vector<Oid> types_;
    std::vector<int> formats_;
    std::vector<const char*> values_;
    std::vector<int> lengths_;
};

// Executes and checks in one step. The result is owned before the check, so it is freed when the
// check throws.
Result run(PGconn* conn, const QString& sql, Params params = {}, int resultFormat = 0)
{
    Result r(params.exec(conn, sql, resultFormat));
    check(conn, r);
    return r;
}

// Uses the simple protocol, which takes several statements separated by semicolons but no
// parameters. Without transaction commands of its own the whole script runs as one transaction, so
// a failing statement undoes those before it.
void execScript(PGconn* conn, const QByteArray& script)
{
    Result r(PQexec(conn, script.constData()));
    check(conn, r);
}

// Returns the index of the quote that closes the one at open. In 'it''s' with open at 0, the pair
// at 3 and 4 is skipped and the answer is 6. An unclosed quote gives the last index of the text,
// so the caller copies the rest and stops.
qsizetype closingQuote(const QString& sql, qsizetype open)
{
    const QChar quote = sql[open];
    for (qsizetype i = open + 1; i < sql.size(); ++i) {
        if (sql[i] != quote)
            continue;
        if (i + 1 < sql.size() && sql[i + 1] == quote) {
            ++i; // a doubled quote stands for itself
            continue;
        }
        return i;
    }
    return sql.size() - 1;
}

// Named (":NAME") and positional ("?") parameters as the server's numbered ones; a name used twice
// is one parameter.
QString numbered(const QString& sql, QStringList& names)
{
    // For "A = :ID and B = :id or C = ?" the result is "A = $1 and B = $1 or C = $2", and names
    // holds ID and ?0. The position of a name in the list plus one is its number, so values must
    // be bound in the order of the list.
    QString out;
    out.reserve(sql.size() + 16);
    int positional = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // Quoted strings and identifiers are copied whole, so a colon or question mark in them, as
        // in '10:30?', is not taken for a parameter.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = closingQuote(sql, i);
            out += sql.mid(i, end - i + 1);
            i = end;
        } else if (c == QLatin1Char('-') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char('-')) {
            // A line comment is copied without looking for parameters. The newline is left for the
            // next round, which is why i stops one before it; without a newline the comment runs
            // to the end of the text.
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            out += sql.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? sql.size() : end - 1;
        } else if (c == QLatin1Char(':') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char(':')) {
            out += QLatin1String("::"); // a cast
            ++i;
        } else if (c == QLatin1Char(':') && i + 1 < sql.size() &&
                   (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
            // A name has to begin with a letter or underscore, so the colon in an array slice such
            // as [1:2] stays as it is.
            qsizetype end = i + 1;
            while (end < sql.size() && (sql[end].isLetterOrNumber() || sql[end] == QLatin1Char('_')))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1);
            qsizetype index = -1;
            for (qsizetype k = 0; k < names.size(); ++k)
                if (names[k].compare(name, Qt::CaseInsensitive) == 0)
                    index = k;
            if (index < 0) {
                names << name;
                index = names.size() - 1;
            }
            out += QLatin1Char('$') + QString::number(index + 1);
            i = end - 1;
        } else if (c == QLatin1Char('?')) {
            // Each question mark gets an entry of its own, called ?0, ?1 and so on. Such a name
            // cannot collide with a named parameter, since those hold no question mark, and the
            // caller's map must use it as the key.
            names << QStringLiteral("?%1").arg(positional++);
            out += QLatin1Char('$') + QString::number(names.size());
        } else {
            out += c;
        }
    }
    return out;
}

QVariant parameterValue(const QVariantMap& parameters, const QString& name)
{
    // A name that the map lacks gives an invalid value, which Params binds as null and does not
    // report. If two keys differ only in case, the later one in map order wins.
    QVariant value;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            value = it.value();
    return value;
}

// Unquoted names come back folded to lower case; the schema spells them in upper case.
QString columnName(const char* name)
{
    // For example, "defect_id" becomes "DEFECT_ID", while "Total" has a capital already and is
    // kept as it came.
    const QString text = QString::fromUtf8(name);
    return text == text.toLower() ? text.toUpper() : text;
}

// Decodes one cell of a text-format result. All integer kinds and booleans become qint64, real and
// numeric kinds become double and the rest becomes a string; null gives an invalid variant. select
// decodes its cells by the same type groups, so a change here belongs there as well.
QVariant cellValue(const Result& r, int row, int column)
{
    if (r.isNull(row, column))
        return {};
    const char* v = r.value(row, column);
    switch (PQftype(r.get(), column)) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid:
        return QVariant::fromValue(qint64(std::strtoll(v, nullptr, 10)));
    case kBoolOid:
        return QVariant::fromValue(qint64(v[0] == 't' ? 1 : 0));
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
        return std::strtod(v, nullptr);
    default:
        return QString::fromUtf8(v, r.length(row, column));
    }
}

// Quotes one value for a libpq option list: it's becomes 'it\'s'. Backslashes are doubled first,
// because doing it second would double the ones just added before the quotes.
QString quotedOption(const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

// Keeps one transaction around several statements that must see one state of the data: its own when
// none is open, otherwise the one the caller opened.
class Transaction
{
public:
    // The begin text, and with it the isolation level, takes effect only when the connection is
    // idle. Inside a caller's transaction it is ignored and the caller's level applies.
    Transaction(PGconn* conn, const char* begin)
        : conn_(conn), own_(PQtransactionStatus(conn) == PQTRANS_IDLE)
    {
        if (own_)
            execScript(conn_, begin);
    }
    ~Transaction()
    {
        // Reached when an exception or an early return skipped commit. The outcome is dropped
        // unchecked, because this may run while another exception is already on its way.
        if (own_ && PQtransactionStatus(conn_) != PQTRANS_IDLE)
            PQclear(PQexec(conn_, "rollback"));
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // Does nothing for a transaction that the caller opened, whose end stays with the caller.
    // Ownership is given up after the server accepted the commit, so the destructor still cleans
    // up when it throws.
    void commit()
    {
        if (own_)
            execScript(conn_, "commit");
        own_ = false;
    }

private:
    PGconn* conn_;
    bool own_;
};

// Replaces libpq's default, which prints the server's notices to the standard error output.
void ignoreNotice(void*, const char*) {}

// The methods work on the connection passed in, and the one thing kept between calls is the cache
// of table columns. Statements run on the handle that Qt opened, so they share its session
// settings and its transaction. Blob and list methods build on tableColumns, which supplies keys
// and types from the server's catalog.
class PostgresEngine final : public SqlEngine
{
public:
    QString driverName() const override { return QStringLiteral("QPSQL"); }

    // The entire location travels in the connect options, and nothing is set as host, user or
    // database name. A location that is refused or malformed throws here, before a connection is
    // attempted.
    void setLocation(QSqlDatabase& database, const QString& location) const override
    {
        database.setConnectOptions(connectOptions(location));
    }

    void configure(Connection& connection, bool existing) override
    {
        PGconn* conn = handleOf(connection);
        PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
        // The call returns 0 on success. The encoding must be UTF-8 because text in both
        // directions is converted on that assumption.
        if (PQsetClientEncoding(conn, "UTF8") != 0)
            fail(conn, nullptr);
        // Dates come back in the form that stored dates compare with; blobs in one known form. Compiling
        // a statement to machine code (jit) costs more than whole lists take to read.
        execScript(conn, QByteArrayLiteral(
                             "set datestyle = 'ISO, YMD'; set bytea_output = 'hex'; "
                             "set standard_conforming_strings = on; set jit = off; set lock_timeout = '") +
                             kLockTimeout + "'");
        // Checked only when an existing project is expected, since a database about to receive its
        // schema has no tables yet. One table of whatever name in the current schema is enough to
        // pass.
        if (existing) {
            const Result r = run(
                conn, QStringLiteral(
                          "select count(*) from pg_catalog.pg_tables where schemaname = current_schema()"));
            if (r.rows() == 0 || std::strtoll(r.value(0, 0), nullptr, 10) == 0)
                throw DatabaseError(QStringLiteral("The database holds no project."));
        }
    }

    void beginWrite(Connection& connection) override
    {
        PGconn* conn = handleOf(connection);
        // The server would answer a second begin with a mere warning, and the inner commit would
        // then end the outer transaction early. Refusing it keeps the two levels from being mixed
        // up.
        if (PQtransactionStatus(conn) != PQTRANS_IDLE)
            throw DatabaseError(QStringLiteral("cannot start a transaction within a transaction"));
        execScript(conn, "begin");
    }

    void commit(Connection& connection) override
    {
        PGconn* conn = handleOf(connection);
        // Sent directly and not through execScript, because the command tag of the result is
        // needed below.
        Result r(PQexec(conn, "commit"));
        check(conn, r);
        // A transaction that failed earlier is rolled back by its commit; that is no success.
        if (qstrcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0)
            throw DatabaseError(QStringLiteral("The transaction was rolled back."));
    }

    void rollback(Connection& connection) override
    {
        // Does not throw when the connection is gone or no transaction is open, since destructors
        // depend on it. An unknown status means a lost connection, where the server has already
        // discarded the transaction.
        PGconn* conn = rawHandle(connection);
        if (conn && PQtransactionStatus(conn) != PQTRANS_IDLE && PQtransactionStatus(conn) != PQTRANS_UNKNOWN)
            PQclear(PQexec(conn, "rollback"));
    }

    // Replaces the contents of out with the whole result of the statement. Parameters are numbered
    // first, then bound in that numbering, and the result is requested as text, which the decoding
    // below relies on. A failing statement throws before out is touched.
    void select(Connection& connection, const QString& sql, const QVariantMap& parameters,
                RowStore& out) override
    {
        PGconn* conn = handleOf(connection);
        QStringList names;
        const QString statement = numbered(sql, names);
        Params params;
        for (const QString& name : names)
            params.add(parameterValue(parameters, name));
        Result r(params.exec(conn, statement));
        check(conn, r);

        const int n = PQnfields(r.get());
        out.columns.clear();
        std::vector<Oid> types;
        for (int i = 0; i < n; ++i) {
            out.columns << columnName(PQfname(r.get(), i));
            types.push_back(PQftype(r.get(), i));
        }
        // The caller marks lazy columns beforehand, one flag per result column. A list of another
        // length cannot be matched to the columns and is replaced by one that marks none.
        if (out.lazyBlobColumns.size() != size_t(n))
            out.lazyBlobColumns.assign(size_t(n), false);
        out.rows.clear();
        const int rows = r.rows();
        out.rows.reserve(size_t(rows));
        // One builder serves all rows; it is cleared before each and hands over the finished row
        // through take.
        RowStore::Builder b;
        for (int row = 0; row < rows; ++row) {
            b.clear();
            for (int i = 0; i < n; ++i) {
                if (r.isNull(row, i)) {
                    b.addNull();
                    continue;
                }
                const char* v = r.value(row, i);
                if (out.lazyBlobColumns[size_t(i)]) {
                    // For a lazy column the statement delivers a size, as blobSizeExpression
                    // writes it, and not the bytes. The row keeps that number, and the contents
                    // are fetched later by readBlob or readBlobToFile.
                    b.addLazyBlob(std::strtoll(v, nullptr, 10));
                    continue;
                }
                switch (types[size_t(i)]) {
                case kInt2Oid:
                case kInt4Oid:
                case kInt8Oid:
                case kOidOid:
                    b.addInteger(std::strtoll(v, nullptr, 10));
                    break;
                case kBoolOid:
                    b.addInteger(v[0] == 't' ? 1 : 0);
                    break;
                case kFloat4Oid:
                case kFloat8Oid:
                case kNumericOid:
                    // Numeric values also become doubles, so digits beyond a double's precision,
                    // about 15, are not kept.
                    b.addReal(std::strtod(v, nullptr));
                    break;
                case kByteaOid: {
                    size_t size = 0;
                    // Turns the hex text back into bytes in memory that libpq allocates, hence the
                    // release through PQfreemem. The builder has to take the bytes before that
                    // release.
                    unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &size);
                    if (!bytes)
                        throw DatabaseError(QStringLiteral("Out of memory while reading a blob."));
                    b.addBlob(reinterpret_cast<const char*>(bytes), int(size));
                    PQfreemem(bytes);
                    break;
                }
                default:
                    b.addText(v, r.length(row, i));
                    break;
                }
            }
            out.rows.push_back(b.take());
        }
    }

    void selectList(Connection& connection, const TclsQueryDef& query, const QVariantMap& parameters,
                    RowStore& out) override
    {
        // A copy, because listStatement adds the code types it binds and the caller's map must
        // stay as it is.
        QVariantMap bound = parameters;
        const QString sql = listStatement(connection, query, bound);
        select(connection, sql, bound, out);
    }

    QVariant insert(Connection& connection, const QString& table, const QStringList& columns,
                    const QVariantList& values, const QString& keyColumn,
                    const QStringList& zeroBlobColumns) override
    {
        PGconn* conn = handleOf(connection);
        Params params;
        QString sql;
        // An insert with an empty column list is not valid SQL, so a row of defaults has a form of
        // its own.
        if (columns.isEmpty()) {
            sql = QStringLiteral("insert into %1 default values").arg(table);
        } else {
            QStringList marks;
            for (int i = 0; i < columns.size(); ++i) {
                // A blob streamed in afterwards starts empty; its size is no value of the row.
                if (zeroBlobColumns.contains(columns[i], Qt::CaseInsensitive)) {
                    marks << QStringLiteral("''::bytea");
                } else {
                    // Columns without a matching value are written as null. The mark is taken from
                    // the parameter count and not from i, because an empty blob uses no parameter:
                    // for columns A, DATA and B with DATA empty, the marks are $1, ''::bytea and
                    // $2.
                    params.add(i < values.size() ? values[i] : QVariant());
                    marks << QStringLiteral("$%1").arg(params.count());
                }
            }
            sql = QStringLiteral("insert into %1 (%2) values (%3)")
                      .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        }
        // The new key comes back with the insert itself, so no second query is needed and another
        // session's insert cannot be mistaken for this one.
        if (!keyColumn.isEmpty())
            sql += QStringLiteral(" returning %1").arg(keyColumn);
        Result r(params.exec(conn, sql));
        check(conn, r);
        if (keyColumn.isEmpty() || r.rows() == 0)
            return {};
        return cellValue(r, 0, 0);
    }

    QList<TableColumn> tableColumns(Connection& connection, const QString& table) override
    {
        // Upper case makes the cache indifferent to how the caller spells the table. The query
        // itself gets the name as given.
        const QString cacheKey = table.toUpper();
        if (auto it = columns_.constFind(cacheKey); it != columns_.constEnd())
            return *it;
        PGconn* conn = handleOf(connection);
        Params params;
        params.add(table);
        // to_regclass gives null for an unknown table where a cast would raise an error, so such a
        // table yields an empty list. System columns have numbers below 1 and dropped columns stay
        // in the catalog, hence the two conditions. The order is that of the table's definition.
        const Result r =
            run(conn,
                QStringLiteral("select a.attname, format_type(a.atttypid, a.atttypmod), "
                               "exists (select 1 from pg_catalog.pg_index i where i.indrelid = a.attrelid "
                               "and i.indisprimary and a.attnum = any(i.indkey)), "
                               "a.atttypid = 'bytea'::regtype "
                               "from pg_catalog.pg_attribute a where a.attrelid = to_regclass($1) "
                               "and a.attnum > 0 and not a.attisdropped order by a.attnum"),
                std::move(params));
        QList<TableColumn> result;
        for (int row = 0; row < r.rows(); ++row) {
            TableColumn c;
            c.name = columnName(r.value(row, 0));
            c.declaredType = QString::fromUtf8(r.value(row, 1));
            c.primaryKey = r.value(row, 2)[0] == 't';
            c.blob = r.value(row, 3)[0] == 't';
            result << c;
        }
        // A table that is not there yet may be created on this connection later.
        if (!result.isEmpty())
            columns_.insert(cacheKey, result);
        return result;
    }

    // Two nulls count as the same value here. With a plain = the comparison would give null and
    // the row would not be found.
    QString sameValueCondition(const QString& column) const override
    {
        // As text in the byte-wise collation: a change of letter case counts as a change, and every
        // column kind compares in the form in which it was read.
        return QStringLiteral("%1::text COLLATE \"C\" IS NOT DISTINCT FROM ?::text").arg(column);
    }

    // The size keeps the column's own name, so the result looks as if the blob itself had been
    // selected; select then stores it as a lazy blob.
    QString blobSizeExpression(const QString& column) const override
    {
        return QStringLiteral("octet_length(%1) AS %1").arg(column);
    }

    // Takes one parameter: null leaves the column null, and a number, whatever its value, makes an
    // empty blob that can be filled afterwards.
    QString reservedBlobExpression() const override
    {
        return QStringLiteral("CASE WHEN ?::bigint IS NULL THEN NULL ELSE ''::bytea END");
    }

    // Loads the whole value at once, in binary so that nothing has to be decoded. A missing row
    // and a null blob both give an empty array.
    QByteArray readBlob(Connection& connection, const QString& table, const QString& column,
                        qint64 rowId) override
    {
        PGconn* conn = handleOf(connection);
        Params params;
        params.add(rowId);
        const Result r = run(
            conn,
            QStringLiteral("select %1 from %2 where %3 = $1").arg(column, table, keyOf(connection, table)),
            std::move(params), 1);
        if (r.rows() == 0 || r.isNull(0, 0))
            return {};
        return QByteArray(r.value(0, 0), r.length(0, 0));
    }

    void readBlobToFile(Connection& connection, const QString& table, const QString& column, qint64 rowId,
                        QIODevice& target, const Progress& progress) override
    {
        PGconn* conn = handleOf(connection);
        const QString key = keyOf(connection, table);
        // One snapshot for all pieces, so a save by another copy midway cannot mix two files.
        Transaction snapshot(conn, "begin isolation level repeatable read read only");
        // The total is read first, because the loop needs it for its end and for progress reports.
        qint64 total = 0;
        {
            Params params;
            params.add(rowId);
            const Result r = run(
                conn, QStringLiteral("select octet_length(%1) from %2 where %3 = $1").arg(column, table, key),
                std::move(params));
            if (r.rows() == 0)
                throw DatabaseError(QStringLiteral("The row no longer exists."));
            if (r.isNull(0, 0)) {
                snapshot.commit();
                return; // a null blob makes an empty file
            }
            total = std::strtoll(r.value(0, 0), nullptr, 10);
        }
        // substring counts the bytes of a blob from 1, so the offset passed in is done + 1.
        const QString piece = QStringLiteral("select substring(%1 from $2 for $3) from %2 where %3 = $1")
                                  .arg(column, table, key);
        // A blob of 2,621,440 bytes is read at offsets 1, 1,048,577 and 2,097,153, the last piece
        // being 524,288 bytes long. An empty blob skips the loop, writes nothing and reports no
        // progress.
        for (qint64 done = 0; done < total;) {
            const qint64 n = std::min(kBlobChunk, total - done);
            Params params;
            params.add(rowId);
            params.add(done + 1);
            params.add(n);
            const Result r = run(conn, piece, std::move(params), 1);
            // In a transaction that the caller opened at a lower isolation level, the row can
            // still change between pieces. A missing row or a piece of the wrong length stops the
            // transfer.
            if (r.rows() == 0 || r.length(0, 0) != n)
                throw DatabaseError(QStringLiteral("The row no longer exists."));
            if (target.write(r.value(0, 0), n) != n)
                throw DatabaseError(target.errorString());
            done += n;
            // Cancelling leaves through an exception, and what was already written to the target
            // stays there for the caller to deal with.
            if (progress && !progress(done, total))
                throw DatabaseError(QStringLiteral("The transfer was cancelled."));
        }
        snapshot.commit();
    }

    void writeBlobFromFile(Connection& connection, const QString& table, const QString& column, qint64 rowId,
                           QFile& source, qint64 size, const Progress& progress) override
    {
        PGconn* conn = handleOf(connection);
        const QString key = keyOf(connection, table);
        // The pieces gather in a large object, which takes them one at a time; the row gets the whole
        // value at the end in one update. Both belong to the caller's transaction.
        Transaction tx(conn, "begin");
        Params params;
        if (size > 0) {
            // The object and its descriptor need a transaction: a descriptor is valid only until
            // the transaction ends, and a rollback removes the object along with everything else.
            const Oid object = lo_creat(conn, INV_READ | INV_WRITE);
            if (object == InvalidOid)
                fail(conn, nullptr);
            const int fd = lo_open(conn, object, INV_WRITE);
            if (fd < 0)
                fail(conn, nullptr);
            std::vector<char> buffer(size_t(std::min(size, kBlobChunk)));
            for (qint64 done = 0; done < size;) {
                const int n = int(std::min(kBlobChunk, size - done));
                // The size is fixed by the caller. A file that has become shorter fails here, and
                // bytes beyond the size are not read.
                if (source.read(buffer.data(), n) != n)
                    throw DatabaseError(QStringLiteral("The file could not be read completely."));
                if (lo_write(conn, fd, buffer.data(), size_t(n)) != n)
                    fail(conn, nullptr);
                done += n;
                if (progress && !progress(done, size))
                    throw DatabaseError(QStringLiteral("The transfer was cancelled."));
            }
            // The object is closed before the update reads it back as a whole.
            if (lo_close(conn, fd) != 0)
                fail(conn, nullptr);
            params.add(qint64(object));
            params.add(rowId);
            const Result r = run(
                conn,
                QStringLiteral("update %1 set %2 = lo_get($1::oid) where %3 = $2").arg(table, column, key),
                std::move(params));
            // The count is kept before the object is removed, and the missing row is reported
            // after that. This way the object is gone even if a caller's own transaction is
            // committed in spite of the error.
            const bool found = std::strtoll(PQcmdTuples(r.get()), nullptr, 10) > 0;
            if (lo_unlink(conn, object) < 0)
                fail(conn, nullptr);
            if (!found)
                throw DatabaseError(QStringLiteral("The row no longer exists."));
        } else {
            // An empty file is stored as an empty blob, which stays distinct from null, and needs
            // no large object.
            params.add(rowId);
            run(conn, QStringLiteral("update %1 set %2 = ''::bytea where %3 = $1").arg(table, column, key),
                std::move(params));
        }
        tx.commit();
    }

    qint64 maxBlobSize(Connection&) const override { return kMaxBlobSize; }

    QString schemaResource() const override { return QStringLiteral(":/halvorn/schema-postgres.sql"); }
    QString additionsResource() const override { return QStringLiteral(":/halvorn/additions-postgres.sql"); }

    void runScript(Connection& connection, const QString& script) override
    {
        // New tables are found again by the next catalog read.
        columns_.clear();
        execScript(handleOf(connection), script.toUtf8());
    }

    // The last value of a sequence is null until it has given one out, which becomes 0 here. A
    // table whose key has no sequence gives 0 as well, because the query then returns no row.
    qint64 keyCounter(Connection& connection, const QString& table) override
    {
        Params params;
        params.add(table);
        const Result r =
            run(handleOf(connection),
                QStringLiteral("select coalesce(pg_sequence_last_value(%1::regclass), 0) from (%2) s")
                    .arg(QStringLiteral("s.sequence"), sequenceQuery()),
                std::move(params));
        return r.rows() == 0 || r.isNull(0, 0) ? 0 : std::strtoll(r.value(0, 0), nullptr, 10);
    }

    void setKeyCounter(Connection& connection, const QString& table, qint64 value) override
    {
        // A value of 41 makes the next key 42. A sequence cannot be set below 1, so for 0 it is
        // set to 1 and marked as not yet used, which the third argument of setval expresses.
        // Without a sequence the query has no row and nothing happens.
        Params params;
        params.add(table);
        params.add(value);
        // Zero is a counter that has given out no key yet: the next one is 1.
        run(handleOf(connection),
            QStringLiteral(
                "select setval(s.sequence::regclass, greatest($2::bigint, 1), $2::bigint > 0) from (%1) s")
                .arg(sequenceQuery()),
            std::move(params));
    }

private:
    // The sequence behind the table's key, for a table named by $1; no row when the key has none.
    static QString sequenceQuery()
    {
        // Only the first column of the primary key is looked at. The function wants the table as
        // text, and the cast through regclass spells the name with quotes and schema where they
        // are needed.
        return QStringLiteral(
            "select pg_get_serial_sequence(c.oid::regclass::text, a.attname) as sequence "
            "from pg_catalog.pg_class c join pg_catalog.pg_index i on i.indrelid = c.oid and i.indisprimary "
            "join pg_catalog.pg_attribute a on a.attrelid = c.oid and a.attnum = i.indkey[0] "
            "where c.oid = to_regclass($1) and pg_get_serial_sequence(c.oid::regclass::text, a.attname) is "
            "not null");
    }

    // Gives the first primary key column in table order, which the blob methods compare with the
    // row id. An unknown table has no columns and so ends in the same error as one without a key.
    QString keyOf(Connection& connection, const QString& table)
    {
        for (const TableColumn& c : tableColumns(connection, table))
            if (c.primaryKey)
                return c.name;
        throw DatabaseError(QStringLiteral("The table %1 has no key.").arg(table));
    }

    // The defect list's descriptions are correlated subqueries as written, one plan per row and column on
    // the server. The definition says what each one looks up, so they run as joins instead: the same
    // rows and columns, where several codes share a type and code the one a project file's index gives
    // first (the lowest description with A to Z folded to lower case, null first, then the first
    // entered). Code types are bound like every other value.
    QString listStatement(Connection& connection, const TclsQueryDef& query, QVariantMap& parameters)
    {
        // Joins are added only to a query over a single table. With several, a join would bind to
        // the last one alone and its condition could not see the others; in a grouped query the
        // joined values would have to be grouped too. Such queries run as written.
        if (query.Lookups.isEmpty() || query.Tables.size() + query.LeadTables.size() != 1 ||
            !query.GroupBy.isEmpty())
            return query.GetSQL();
        TclsQueryDef joined = query;
        QStringList ctes;
        QHash<QString, QString> cteNames;
        // Numbers the aliases and parameters, and at the end tells whether anything was rewritten
        // at all.
        int lookups = 0;
        const auto rewrite = [&](QStringList& columns) {
            // Items are changed in place, so the result keeps its columns in the same order, and
            // those that are no lookup stay untouched.
            for (QString& item : columns) {
                const TclsQueryDef::Lookup* l = query.LookupOf(item);
                if (!l)
                    continue;
                const QList<TableColumn> tableColumns = this->tableColumns(connection, l->Table);
                QString primaryKey;
                QString valueType;
                QString keyType;
                for (const TableColumn& c : tableColumns) {
                    if (c.primaryKey && primaryKey.isEmpty())
                        primaryKey = c.name;
                    if (c.name.compare(l->ValueColumn, Qt::CaseInsensitive) == 0)
                        valueType = c.declaredType;
                    if (c.name.compare(l->KeyColumn, Qt::CaseInsensitive) == 0)
                        keyType = c.declaredType;
                }
                if (primaryKey.isEmpty() || valueType.isEmpty() || keyType.isEmpty())
                    continue; // not a table of ours: as written
                const QString alias = QStringLiteral("hv_lookup_%1").arg(++lookups);
                if (l->TypeColumn.isEmpty()) {
                    // A lookup without a type is joined only through the primary key, because a
                    // key that can repeat would multiply the rows of the list. The number is
                    // handed back, so a skipped lookup does not count as a rewritten one.
                    if (l->KeyColumn.compare(primaryKey, Qt::CaseInsensitive) != 0) {
                        --lookups;
                        continue;
                    }
                    // A left join keeps rows that find no match, with a null value. The subquery
                    // renames its columns, so unqualified names elsewhere in the statement do not
                    // become ambiguous.
                    joined.ExtraJoins
                        << QStringLiteral("LEFT JOIN (SELECT %1 AS hv_lookup_key, %2 AS hv_lookup_value "
                                          "FROM %3) %4 ON %4.hv_lookup_key = %5")
                               .arg(l->KeyColumn, l->ValueColumn, l->Table, alias, l->SourceColumn);
                    item = QStringLiteral("%1.hv_lookup_value AS %2").arg(alias, l->ResultName);
                    continue;
                }
                const QString type = QStringLiteral(":hv_lookup_type_%1").arg(lookups);
                // The map's keys carry no colon, so it is cut off: the text holds
                // :hv_lookup_type_1 and the key is hv_lookup_type_1.
                parameters.insert(type.mid(1), l->CodeType);
                // Lookups that read the same columns of the same table share one subquery,
                // whatever their code type. A status and a severity from one code table both use
                // hv_first_1 and differ only in the bound type.
                const QString cteKey = QStringList{l->Table, l->ValueColumn, l->KeyColumn, l->TypeColumn}
                                           .join(QLatin1Char(' '))
                                           .toUpper();
                QString cte = cteNames.value(cteKey);
                if (cte.isEmpty()) {
                    cte = QStringLiteral("hv_first_%1").arg(ctes.size() + 1);
                    cteNames.insert(cteKey, cte);
                    // Decides which row wins among duplicates. The primary key comes last, so
                    // equal descriptions still give a fixed choice, the row with the lowest key.
                    // Values that are no text are ordered as they are, since there is no case to
                    // fold.
                    const QString pick =
                        isText(valueType)
                            ? QStringLiteral("translate(%1, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', "
                                             "'abcdefghijklmnopqrstuvwxyz') COLLATE \"C\" NULLS FIRST, %2")
                                  .arg(l->ValueColumn, primaryKey)
                            : QStringLiteral("%1 NULLS FIRST, %2").arg(l->ValueColumn, primaryKey);
                    // DISTINCT ON keeps the first row of each type and key. The server requires
                    // the ordering to begin with those same two expressions, so the rule for
                    // picking can only follow them.
                    ctes << QStringLiteral(
                                "%1 AS (SELECT DISTINCT ON (%2, %3) %2 AS hv_lookup_type, %3 AS "
                                "hv_lookup_key, %4 AS hv_lookup_value FROM %5 ORDER BY %2, %3, %6)")
                                .arg(cte, l->TypeColumn, l->KeyColumn, l->ValueColumn, l->Table, pick);
                }
                // Other kinds of key have no spelling to consider and join the first subquery
                // directly. It holds one row per type and key, so the join cannot multiply rows.
                if (!isText(keyType)) {
                    joined.ExtraJoins
                        << QStringLiteral(
                               "LEFT JOIN %1 %2 ON %2.hv_lookup_key = %3 AND %2.hv_lookup_type = %4")
                               .arg(cte, alias, l->SourceColumn, type);
                    item = QStringLiteral("%1.hv_lookup_value AS %2").arg(alias, l->ResultName);
                    continue;
                }
                // Comparing without regard to case costs a collation key per row and column. Codes are
                // mostly stored as spelled in the code table, so each spelling found there is looked up
                // byte for byte; only the others (another case, or no code at all) ask the code table.
                const QString spelled = QStringLiteral("hv_spelled_%1").arg(lookups);
                // Lists each spelling of a key once, with the value that hv_first chose for it. If
                // the column's collation treats OPEN and open as equal and both are in the table,
                // both spellings lead to the same description. The entry refers to the hv_first
                // one, so it must come later in the WITH list.
                ctes << QStringLiteral(
                            "%1 AS (SELECT DISTINCT ON (c.%2 COLLATE \"C\") c.%2 COLLATE \"C\" AS "
                            "hv_lookup_key, f.hv_lookup_value FROM %3 c JOIN %4 f ON f.hv_lookup_key "
                            "= c.%2 AND f.hv_lookup_type = c.%5 WHERE c.%5 = %6)")
                            .arg(spelled, l->KeyColumn, l->Table, cte, l->TypeColumn, type);
                joined.ExtraJoins << QStringLiteral("LEFT JOIN %1 %2 ON %2.hv_lookup_key = %3 COLLATE \"C\"")
                                         .arg(spelled, alias, l->SourceColumn);
                // The order of the cases saves work: null needs no lookup, a spelling that was
                // joined is answered from the join, and only the rest runs the subquery. A defect
                // that stores open where the table has just OPEN takes that last way.
                item = QStringLiteral("CASE WHEN %1 IS NULL THEN NULL WHEN %2.hv_lookup_key IS NOT NULL "
                                      "THEN %2.hv_lookup_value ELSE (SELECT f.hv_lookup_value FROM %3 f "
                                      "WHERE f.hv_lookup_key = %1 AND f.hv_lookup_type = %4) END AS %5")
                           .arg(l->SourceColumn, alias, cte, type, l->ResultName);
            }
        };
        // Both lists go through the same lambda and share its counters, so an alias in the extra
        // columns cannot repeat one from the main columns.
        rewrite(joined.Columns);
        rewrite(joined.ExtraColumns);
        // Nothing could be joined, so the query runs in its original form, without code types
        // added to the parameters.
        if (lookups == 0)
            return query.GetSQL();
        joined.Lookups.clear();
        const QString sql = joined.GetSQL();
        // The list is empty when the lookups went by primary key alone; a WITH that names nothing
        // would be a syntax error.
        return ctes.isEmpty()
                   ? sql
                   : QStringLiteral("WITH ") + ctes.join(QStringLiteral(", ")) + QLatin1Char(' ') + sql;
    }

    // Works on the type as the server spells it, so "character varying(30)", "character(4)" and
    // "text" all match.
    static bool isText(const QString& declaredType)
    {
        return declaredType.contains(QLatin1String("char"), Qt::CaseInsensitive) ||
               declaredType.contains(QLatin1String("text"), Qt::CaseInsensitive);
    }

    // Turns a server address into the option list for Qt's driver. Nothing is added to the address
    // except a timeout and an application name, and each of these only where the address sets
    // none.
    static QString connectOptions(const QString& location)
    {
        static const QRegularExpression userPassword(QStringLiteral(R"(^[A-Za-z]+://[^/?#@]*:[^/?#@]*@)"));
        QString url = location.trimmed();
        // Tested on the raw text before libpq parses it, because a parse error could quote the
        // address together with the password. A colon in the user part is enough, even with
        // nothing after it.
        if (userPassword.match(url).hasMatch())
            throw LocationRefused(passwordRefused());
        // libpq knows its schemes in lower case only.
        const qsizetype scheme = url.indexOf(QLatin1String("://"));
        url = url.left(scheme).toLower() + url.mid(scheme);

        char* error = nullptr;
        // libpq splits the address and decodes it, including options given after the question
        // mark. A password passed that way escapes the pattern above and is caught by its keyword
        // in the loop.
        PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), &error);
        if (!options) {
            const QString reason =
                error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
            // The message is copied into reason before its memory is released.
            PQfreemem(error);
            throw DatabaseError(QStringLiteral("The server location is not valid: %1").arg(reason));
        }
        QStringList out;
        bool timeout = false;
        bool application = false;
        // A refusal is remembered and thrown after the loop, so that the option array is freed
        // first.
        QString refused;
        for (PQconninfoOption* o = options; o->keyword; ++o) {
            // The array lists all options libpq knows, and those that the address leaves unset are
            // skipped.
            if (!o->val || !*o->val)
                continue;
            const QString keyword = QString::fromUtf8(o->keyword);
            const QString value = QString::fromUtf8(o->val);
            if (keyword == QLatin1String("password") || keyword == QLatin1String("sslpassword"))
                refused = passwordRefused();
            else if (value.contains(QLatin1Char(';')))
                refused = QStringLiteral("The server location's %1 holds a \";\", which cannot be passed on.")
                              .arg(keyword);
            timeout = timeout || keyword == QLatin1String("connect_timeout");
            application = application || keyword == QLatin1String("application_name");
            // Qt separates connect options by semicolons, which is why a value containing one is
            // refused above. Quoting keeps spaces inside a value from splitting it for libpq.
            out << keyword + QLatin1Char('=') + quotedOption(value);
        }
        PQconninfoFree(options);
        if (!refused.isEmpty())
            throw LocationRefused(refused);
        // An unreachable server is given up on like a missing file, not waited for.
        if (!timeout)
            out << QStringLiteral("connect_timeout=%1").arg(QLatin1String(kConnectTimeoutSeconds));
        if (!application)
            out << QStringLiteral("application_name='Halvorn'");
        return out.join(QLatin1Char(';'));
    }

    static QString passwordRefused()
    {
        return QStringLiteral(
            "The server location holds a password.  Server passwords belong in ~/.pgpass or "
            "the connection service file, never in the project registry.");
    }

    // Column lists by upper-case table name, filled on first use and emptied by runScript.
    // Connection::open makes a new engine each time, so the lists do not outlive a change of
    // database.
    QHash<QString, QList<TableColumn>> columns_;
};

} // namespace

// The class is local to this unit, so this function is the way to obtain the engine, and callers
// see it through the SqlEngine interface alone.
std::unique_ptr<SqlEngine> createPostgresEngine()
{
    return std::make_unique<PostgresEngine>();
}
