// The PostgreSQL engine: the only place that knows libpq, the server's SQL dialect and its catalog.
// Statements go through libpq on the connection that Qt's driver opened, so whole results land in the
// compact rows directly and attachments move in pieces.
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <cerrno>
#include <deque>
#include <functional>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kBlobChunk = 1 << 20;
// The same limit as a project file's, so a project copies both ways; the server builds each value in
// its memory once.
constexpr qint64 kMaxBlobSize = qint64(256) << 20;
// A second writer waits this long for a row that another copy is writing, as a file's busy timeout.
const char* const kLockTimeout = "10s";
const char* const kConnectTimeoutSeconds = "10";
// Every statement is bounded: the server cancels one that runs longer than the statement timeout
// (this one, unless the server, the database, the role or the location sets another), and the program
// gives up on a server that has sent nothing for that long and a little more: a stopped server or a
// dead link never answers the cancel.
constexpr qint64 kStatementTimeoutMs = 30000;
constexpr qint64 kAnswerGraceMs = 5000;
// An idle link that died is noticed within about a minute and a half, so the next statement fails at
// once instead of waiting out the bound.
const char* const kKeepAlives[][2] = {
    {"keepalives", "1"}, {"keepalives_idle", "60"}, {"keepalives_interval", "10"}, {"keepalives_count", "3"}};

// Type oids of the server's built-in types (pg_type.h).
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;
constexpr Oid kTextOid = 25;
constexpr Oid kBpcharOid = 1042;
constexpr Oid kVarcharOid = 1043;

// The driver's libpq connection; null when there is none.
PGconn* rawHandle(Connection& connection)
{
    const QSqlDriver* driver = connection.database().driver();
    const QVariant v = driver ? driver->handle() : QVariant();
    if (!v.isValid() || (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(v.constData());
}

// A connection's libpq handle with the time the program waits for an answer on it.
struct Link
{
    PGconn* conn;
    qint64 waitMs;
};

[[noreturn]] void linkGone(PGconn* conn, bool mayHaveCommitted)
{
    QString text = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QString();
    if (text.isEmpty())
        text = QStringLiteral("The database connection is not open.");
    throw ConnectionLost(text, mayHaveCommitted);
}

[[noreturn]] void fail(PGconn* conn, const PGresult* result, bool mayHaveCommitted = false)
{
    // A session the server ended (a restart, a terminated backend) leaves the link broken.
    if (PQstatus(conn) == CONNECTION_BAD)
        linkGone(conn, mayHaveCommitted);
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

bool succeeded(const PGresult* result)
{
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Switches the link to non-blocking sends for one exchange, so that a server that takes nothing
// cannot hold the program in a send either.
class NonBlocking
{
public:
    explicit NonBlocking(PGconn* conn) : conn_(conn) { PQsetnonblocking(conn_, 1); }
    ~NonBlocking() { PQsetnonblocking(conn_, 0); }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;

private:
    PGconn* conn_;
};

// Waits until the link can be read (or written, with `write`), for at most the link's bound. A server
// that stays silent that long is given up: the link is shut, so nothing waits on it again, and the
// caller reconnects.
void await(const Link& link, bool write, bool mayHaveCommitted)
{
    pollfd fd{PQsocket(link.conn), short(POLLIN | (write ? POLLOUT : 0)), 0};
    QDeadlineTimer deadline(link.waitMs);
    int ready;
    do {
        ready = ::poll(&fd, 1, int(std::max<qint64>(deadline.remainingTime(), 0)));
    } while (ready < 0 && errno == EINTR);
    if (ready > 0)
        return;
    if (ready < 0)
        linkGone(link.conn, mayHaveCommitted);
    ::shutdown(PQsocket(link.conn), SHUT_RDWR);
    PQconsumeInput(link.conn); // libpq sees the link closed
    throw ConnectionLost(QStringLiteral("The database server did not answer within %1 seconds.  Please try "
                                        "again.")
                             .arg((link.waitMs + 999) / 1000),
                         mayHaveCommitted, true);
}

// Sends a statement with `send` and collects its results: the first error, or else the last result.
// A commit (or a write outside a transaction) is `mayHaveCommitted` once it has been sent.
PGresult* exchange(const Link& link, const std::function<int(PGconn*)>& send, bool mayHaveCommitted)
{
    PGconn* conn = link.conn;
    const NonBlocking nonBlocking(conn);
    if (!send(conn))
        fail(conn, nullptr);
    for (int pending; (pending = PQflush(conn)) != 0;) {
        if (pending < 0)
            linkGone(conn, mayHaveCommitted);
        await(link, true, mayHaveCommitted);
        if (!PQconsumeInput(conn))
            linkGone(conn, mayHaveCommitted);
    }
    // Freed when the link goes midway through the results, too.
    std::unique_ptr<PGresult, decltype(&PQclear)> kept(nullptr, &PQclear);
    for (;;) {
        while (PQisBusy(conn)) {
            await(link, false, mayHaveCommitted);
            if (!PQconsumeInput(conn))
                linkGone(conn, mayHaveCommitted);
        }
        PGresult* r = PQgetResult(conn);
        if (!r)
            break;
        if (kept && !succeeded(kept.get())) {
            PQclear(r);
            continue;
        }
        kept.reset(r);
    }
    if (PQstatus(conn) == CONNECTION_BAD)
        linkGone(conn, mayHaveCommitted);
    return kept.release();
}

Link linkOf(Connection& connection, qint64 waitMs)
{
    PGconn* conn = rawHandle(connection);
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        linkGone(conn, false);
    return {conn, waitMs};
}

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
    const char* value(int row, int column) const { return PQgetvalue(result_, row, column); }
    int length(int row, int column) const { return PQgetlength(result_, row, column); }

private:
    PGresult* result_;
};

void check(PGconn* conn, const Result& result, bool mayHaveCommitted = false)
{
    if (!result.get() || !succeeded(result.get()))
        fail(conn, result.get(), mayHaveCommitted);
}

// Bound values in the server's text form; byte arrays go as binary bytea.
class Params
{
public:
    void add(const QVariant& value)
    {
        types_.push_back(0); // the server infers each type from where the value stands
        formats_.push_back(0);
        if (!value.isValid() || value.isNull()) {
            data_.emplace_back();
            nulls_.push_back(true);
            return;
        }
        nulls_.push_back(false);
        switch (value.typeId()) {
        case QMetaType::Bool:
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
            data_.push_back(QByteArray::number(value.toDouble(), 'g', 17));
            break;
        case QMetaType::QByteArray:
            data_.push_back(value.toByteArray());
            types_.back() = kByteaOid;
            formats_.back() = 1;
            break;
        default:
            data_.push_back(SqlEngine::storable(value).toString().toUtf8());
            break;
        }
    }
    int count() const { return int(data_.size()); }

    PGresult* exec(const Link& link, const QString& sql, int resultFormat = 0, bool mayHaveCommitted = false)
    {
        values_.clear();
        lengths_.clear();
        for (size_t i = 0; i < data_.size(); ++i) {
            values_.push_back(nulls_[i] ? nullptr : data_[i].constData());
            lengths_.push_back(int(data_[i].size()));
        }
        const QByteArray text = sql.toUtf8();
        return exchange(
            link,
            [&](PGconn* conn) {
                return PQsendQueryParams(conn, text.constData(), count(), types_.data(), values_.data(),
                                         lengths_.data(), formats_.data(), resultFormat);
            },
            mayHaveCommitted);
    }

private:
    std::vector<QByteArray> data_;
    std::vector<bool> nulls_;
    std::vector<Oid> types_;
    std::vector<int> formats_;
    std::vector<const char*> values_;
    std::vector<int> lengths_;
};

Result run(const Link& link, const QString& sql, Params params = {}, int resultFormat = 0,
           bool mayHaveCommitted = false)
{
    Result r(params.exec(link, sql, resultFormat, mayHaveCommitted));
    check(link.conn, r, mayHaveCommitted);
    return r;
}

Result execScript(const Link& link, const QByteArray& script, bool mayHaveCommitted = false)
{
    Result r(exchange(
        link, [&](PGconn* conn) { return PQsendQuery(conn, script.constData()); }, mayHaveCommitted));
    check(link.conn, r, mayHaveCommitted);
    return r;
}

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
    QString out;
    out.reserve(sql.size() + 16);
    int positional = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = closingQuote(sql, i);
            out += sql.mid(i, end - i + 1);
            i = end;
        } else if (c == QLatin1Char('-') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char('-')) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            out += sql.mid(i, end < 0 ? -1 : end - i);
            i = end < 0 ? sql.size() : end - 1;
        } else if (c == QLatin1Char(':') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char(':')) {
            out += QLatin1String("::"); // a cast
            ++i;
        } else if (c == QLatin1Char(':') && i + 1 < sql.size() &&
                   (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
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
    QVariant value;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            value = it.value();
    return value;
}

// Unquoted names come back folded to lower case; the schema spells them in upper case.
QString columnName(const char* name)
{
    const QString text = QString::fromUtf8(name);
    return text == text.toLower() ? text.toUpper() : text;
}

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

QString quotedOption(const QString& value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

// Ends an open transaction without its changes; a link that is gone has none left to end.
void rollbackOpen(const Link& link) noexcept
{
    const PGTransactionStatusType status = PQtransactionStatus(link.conn);
    if (status == PQTRANS_IDLE || status == PQTRANS_UNKNOWN)
        return;
    try {
        execScript(link, "rollback");
    } catch (...) {
    }
}

// A commit that the server turned into a rollback, because the transaction had failed, is no success.
void commitOpen(const Link& link)
{
    const Result r = execScript(link, "commit", true);
    if (qstrcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0)
        throw DatabaseError(QStringLiteral("The transaction was rolled back."));
}

// Keeps one transaction around several statements that must see one state of the data: its own when
// none is open, otherwise the one the caller opened.
class Transaction
{
public:
    Transaction(const Link& link, const char* begin)
        : link_(link), own_(PQtransactionStatus(link.conn) == PQTRANS_IDLE)
    {
        if (own_)
            execScript(link_, begin);
    }
    ~Transaction()
    {
        if (own_)
            rollbackOpen(link_);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit()
    {
        if (own_)
            commitOpen(link_);
        own_ = false;
    }

private:
    Link link_;
    bool own_;
};

void ignoreNotice(void*, const char*) {}

// The distinct values of a column of references, numbered in the order first met. A column holds few
// of them (codes, users, builds) and neighbouring rows often repeat one, so the search is short.
class References
{
public:
    int slot(const char* value, int length)
    {
        // Keys of a few digits, as ids are, index a table directly.
        if (length > 0 && length <= 5) {
            int id = 0;
            bool digits = true;
            for (int i = 0; i < length && digits; ++i) {
                digits = value[i] >= '0' && value[i] <= '9' && !(i == 0 && value[i] == '0' && length > 1);
                id = id * 10 + (value[i] - '0');
            }
            if (digits) {
                if (size_t(id) >= byNumber_.size())
                    byNumber_.resize(size_t(id) + 1, -1);
                int& found = byNumber_[size_t(id)];
                if (found < 0)
                    found = add(value, length);
                return found;
            }
        }
        const QByteArray ref = QByteArray::fromRawData(value, length);
        if (last_ >= 0 && values_[size_t(last_)] == ref)
            return last_;
        int found = -1;
        if (values_.size() <= kLinear) {
            for (size_t i = 0; i < values_.size() && found < 0; ++i)
                if (values_[i] == ref)
                    found = int(i);
        } else {
            found = index_.value(ref, -1);
        }
        if (found < 0)
            found = add(value, length);
        last_ = found;
        return found;
    }
    const std::vector<QByteArray>& values() const { return values_; }

private:
    int add(const char* value, int length)
    {
        const int found = int(values_.size());
        values_.emplace_back(value, length);
        if (values_.size() > kLinear) {
            if (index_.isEmpty())
                for (size_t i = 0; i < values_.size(); ++i)
                    index_.insert(values_[i], int(i));
            else
                index_.insert(values_.back(), found);
        }
        return found;
    }

    static constexpr size_t kLinear = 16;
    std::vector<QByteArray> values_;
    std::vector<int> byNumber_;
    QHash<QByteArray, int> index_;
    int last_ = -1;
};

class PostgresEngine final : public SqlEngine
{
public:
    QString driverName() const override { return QStringLiteral("QPSQL"); }

    void setLocation(QSqlDatabase& database, const QString& location) const override
    {
        database.setConnectOptions(connectOptions(location));
    }

    void configure(Connection& connection, bool existing) override
    {
        waitMs_ = kStatementTimeoutMs + kAnswerGraceMs;
        const Link l = link(connection);
        PQsetNoticeProcessor(l.conn, ignoreNotice, nullptr);
        // Dates come back in the form that stored dates compare with; blobs in one known form. Compiling
        // a statement to machine code (jit) costs more than whole lists take to read. A save is
        // reported only once the server has it in its log, whatever the server's own default.
        execScript(l, QByteArrayLiteral("set client_encoding = 'UTF8'; set datestyle = 'ISO, YMD'; "
                                        "set bytea_output = 'hex'; set standard_conforming_strings = on; "
                                        "set jit = off; set synchronous_commit = on; set lock_timeout = '") +
                          kLockTimeout + "'");
        const Result timeout = run(
            l, QStringLiteral(
                   "select setting::bigint from pg_catalog.pg_settings where name = 'statement_timeout'"));
        qint64 timeoutMs = timeout.rows() == 0 ? 0 : std::strtoll(timeout.value(0, 0), nullptr, 10);
        if (timeoutMs <= 0) {
            timeoutMs = kStatementTimeoutMs;
            execScript(l, QByteArrayLiteral("set statement_timeout = ") + QByteArray::number(timeoutMs));
        }
        waitMs_ = timeoutMs + kAnswerGraceMs;
        if (existing) {
            const Result r =
                run(l, QStringLiteral(
                           "select count(*) from pg_catalog.pg_tables where schemaname = current_schema()"));
            if (r.rows() == 0 || std::strtoll(r.value(0, 0), nullptr, 10) == 0)
                throw DatabaseError(QStringLiteral("The database holds no project."));
        }
    }

    bool linkBroken(Connection& connection) const override
    {
        PGconn* conn = rawHandle(connection);
        return !conn || PQstatus(conn) != CONNECTION_OK;
    }

    bool inTransaction(Connection& connection) const override
    {
        PGconn* conn = rawHandle(connection);
        return conn && PQtransactionStatus(conn) != PQTRANS_IDLE &&
               PQtransactionStatus(conn) != PQTRANS_UNKNOWN;
    }

    void beginWrite(Connection& connection) override
    {
        const Link l = link(connection);
        if (PQtransactionStatus(l.conn) != PQTRANS_IDLE)
            throw DatabaseError(QStringLiteral("cannot start a transaction within a transaction"));
        execScript(l, "begin");
    }

    void commit(Connection& connection) override { commitOpen(link(connection)); }

    void rollback(Connection& connection) override
    {
        if (!linkBroken(connection))
            rollbackOpen(link(connection));
    }

    int execute(Connection& connection, const QString& sql, const QVariantList& values) override
    {
        const Link l = link(connection);
        QStringList names;
        const QString statement = numbered(sql, names);
        Params params;
        for (int i = 0; i < names.size(); ++i)
            params.add(i < values.size() ? values[i] : QVariant());
        // Outside a transaction the statement commits itself.
        const Result r = run(l, statement, std::move(params), 0, PQtransactionStatus(l.conn) == PQTRANS_IDLE);
        return int(std::strtol(PQcmdTuples(r.get()), nullptr, 10));
    }

    void select(Connection& connection, const QString& sql, const QVariantMap& parameters,
                RowStore& out) override
    {
        const Result r = runQuery(connection, sql, parameters);

        const int n = PQnfields(r.get());
        out.columns.clear();
        for (int i = 0; i < n; ++i)
            out.columns << columnName(PQfname(r.get(), i));
        if (out.lazyBlobColumns.size() != size_t(n))
            out.lazyBlobColumns.assign(size_t(n), false);
        out.rows.clear();
        const int rows = r.rows();
        out.rows.reserve(size_t(rows));
        std::vector<Oid> types;
        for (int i = 0; i < n; ++i)
            types.push_back(PQftype(r.get(), i));
        RowStore::Builder b;
        for (int row = 0; row < rows; ++row) {
            b.clear();
            for (int i = 0; i < n; ++i)
                addCell(b, r, row, i, types[size_t(i)], out.lazyBlobColumns[size_t(i)]);
            out.rows.push_back(b.take());
        }
    }

    QString listStatement(Connection&, const ListPlan& list) override
    {
        return list.split() ? list.rowsSql : list.sql;
    }

    // The defect list's looked-up columns are correlated subqueries as written, one plan per row and
    // column on the server; even as joins they cost three times the rows alone. So the rows are read
    // without them, and each looked-up column asks once for all distinct references that the rows hold
    // (the server's own comparison, so its collation decides what matches); the descriptions are held
    // once and shared by the rows. Where several codes share a type and code, the one shown is the one
    // that a project file's index gives first: the lowest description with A to Z folded to lower case,
    // none first, then the first entered.
    void selectList(Connection& connection, const ListPlan& list, const QVariantMap& parameters,
                    RowStore& out) override
    {
        if (!list.split()) {
            select(connection, list.sql, parameters, out);
            return;
        }
        const std::vector<ListPlan::Column>& plan = list.columns;
        const Result r = runQuery(connection, list.rowsSql, parameters);

        auto shared = std::make_shared<std::deque<QString>>();
        // For each looked-up column, the number of each row's reference among the column's distinct
        // references (-1 for none), and the cell of each distinct reference. One pass reads them all,
        // row by row, as the result lies in memory.
        const int rows = r.rows();
        std::vector<std::vector<int>> places(plan.size());
        std::vector<References> references(plan.size());
        for (size_t i = 0; i < plan.size(); ++i)
            if (plan[i].lookup)
                places[i].resize(size_t(rows));
        for (int row = 0; row < rows; ++row)
            for (size_t i = 0; i < plan.size(); ++i)
                if (plan[i].lookup)
                    places[i][size_t(row)] =
                        r.isNull(row, plan[i].column)
                            ? -1
                            : references[i].slot(r.value(row, plan[i].column), r.length(row, plan[i].column));
        std::vector<std::vector<QByteArray>> cells(plan.size());
        for (size_t i = 0; i < plan.size(); ++i) {
            if (!plan[i].lookup)
                continue;
            if (!lookUp(connection, r, plan[i], references[i], cells[i], *shared)) {
                select(connection, list.sql, parameters, out);
                return;
            }
        }

        out.columns.clear();
        for (const ListPlan::Column& c : plan)
            out.columns << (c.lookup ? c.lookup->ResultName : columnName(PQfname(r.get(), c.column)));
        out.lazyBlobColumns.assign(plan.size(), false);
        out.rows.clear();
        out.sharedTexts = shared;
        out.rows.reserve(size_t(rows));
        std::vector<Oid> types;
        for (const ListPlan::Column& c : plan)
            types.push_back(PQftype(r.get(), c.column));
        RowStore::Builder b;
        for (int row = 0; row < rows; ++row) {
            b.clear();
            for (size_t i = 0; i < plan.size(); ++i) {
                if (!plan[i].lookup) {
                    addCell(b, r, row, plan[i].column, types[i], false);
                } else if (const int slot = places[i][size_t(row)]; slot < 0) {
                    b.addNull();
                } else {
                    b.addCell(cells[i][size_t(slot)]);
                }
            }
            out.rows.push_back(b.take());
        }
    }

    QVariant insert(Connection& connection, const QString& table, const QStringList& columns,
                    const QVariantList& values, const QString& keyColumn,
                    const QStringList& zeroBlobColumns) override
    {
        const Link l = link(connection);
        Params params;
        QString sql;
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
                    marks << QStringLiteral("$%1").arg(params.count());
                }
            }
            sql = QStringLiteral("insert into %1 (%2) values (%3)")
                      .arg(table, columnsSql(connection, table, columns).join(QStringLiteral(", ")),
                           marks.join(QStringLiteral(", ")));
        }
        if (!keyColumn.isEmpty())
            sql += QStringLiteral(" returning %1").arg(columnSql(connection, table, keyColumn));
        const Result r = run(l, sql, std::move(params), 0, PQtransactionStatus(l.conn) == PQTRANS_IDLE);
        if (keyColumn.isEmpty() || r.rows() == 0)
            return {};
        return cellValue(r, 0, 0);
    }

    void insertRows(Connection& connection, const QString& table, const QStringList& columns,
                    const QList<QVariantList>& rows) override
    {
        if (rows.isEmpty())
            return;
        Params params;
        QStringList tuples;
        for (const QVariantList& values : rows) {
            QStringList marks;
            for (int i = 0; i < columns.size(); ++i) {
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

    QList<TableColumn> tableColumns(Connection& connection, const QString& table) override
    {
        const QString cacheKey = table.toUpper();
        if (auto it = columns_.constFind(cacheKey); it != columns_.constEnd())
            return *it;
        Params params;
        params.add(table);
        const Result r =
            run(link(connection),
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
            c.sqlName = quoted(QString::fromUtf8(r.value(row, 0)));
            result << c;
        }
        // A table that is not there yet may be created on this connection later.
        if (!result.isEmpty())
            columns_.insert(cacheKey, result);
        return result;
    }

    bool isAutoNumberKey(Connection& connection, const QString& table, const QString& column) override
    {
        // The key alone makes the primary key, is an integer and draws from a sequence (an identity
        // column or a serial one).
        Params params;
        params.add(table);
        params.add(column);
        const Result r = run(
            link(connection),
            QStringLiteral("select count(*) from pg_catalog.pg_index i join pg_catalog.pg_attribute a "
                           "on a.attrelid = i.indrelid and a.attnum = i.indkey[0] "
                           "where i.indrelid = to_regclass($1) and i.indisprimary and i.indnatts = 1 "
                           "and lower(a.attname) = lower($2) "
                           "and a.atttypid in ('smallint'::regtype, 'integer'::regtype, 'bigint'::regtype) "
                           "and pg_get_serial_sequence(i.indrelid::regclass::text, a.attname) is not null"),
            std::move(params));
        return r.rows() > 0 && std::strtoll(r.value(0, 0), nullptr, 10) > 0;
    }

    QString sameValueCondition(const QString& column) const override
    {
        // As text in the byte-wise collation: a change of letter case counts as a change, and every
        // column kind compares in the form in which it was read.
        return QStringLiteral("%1::text COLLATE \"C\" IS NOT DISTINCT FROM ?::text").arg(column);
    }

    QString describe(Connection& connection) override
    {
        // Known from the connection's start-up; nothing goes to the server.
        PGconn* conn = rawHandle(connection);
        const int v = conn ? PQserverVersion(conn) : 0;
        return QStringLiteral("PostgreSQL %1.%2").arg(v / 10000).arg(v % 10000);
    }

    QString containsCondition(const QString& column, const QString& parameter) const override
    {
        // The server refuses LIKE in a non-deterministic collation, so both sides are folded to lower
        // case the way the columns' collation folds and then compared byte for byte.
        return QStringLiteral("lower(%1) COLLATE \"C\" LIKE lower(CAST(%2 AS text) COLLATE HALVORN_NOCASE) "
                              "COLLATE \"C\" ESCAPE '\\'")
            .arg(column, parameter);
    }

    QString blobSizeExpression(const QString& column) const override
    {
        return QStringLiteral("octet_length(%1) AS %1").arg(column);
    }

    QString reservedBlobExpression() const override
    {
        return QStringLiteral("CASE WHEN ?::bigint IS NULL THEN NULL ELSE ''::bytea END");
    }

    QByteArray readBlob(Connection& connection, const QString& table, const QString& column,
                        qint64 rowId) override
    {
        Params params;
        params.add(rowId);
        const Result r = run(link(connection),
                             QStringLiteral("select %1 from %2 where %3 = $1")
                                 .arg(columnSql(connection, table, column), table, keyOf(connection, table)),
                             std::move(params), 1);
        if (r.rows() == 0 || r.isNull(0, 0))
            return {};
        return QByteArray(r.value(0, 0), r.length(0, 0));
    }

    void readBlobToFile(Connection& connection, const QString& table, const QString& column, qint64 rowId,
                        QIODevice& target, const Progress& progress) override
    {
        const Link l = link(connection);
        const QString key = keyOf(connection, table);
        const QString blob = columnSql(connection, table, column);
        // One snapshot for all pieces, so a save by another copy midway cannot mix two files.
        Transaction snapshot(l, "begin isolation level repeatable read read only");
        qint64 total = 0;
        {
            Params params;
            params.add(rowId);
            const Result r =
                run(l, QStringLiteral("select octet_length(%1) from %2 where %3 = $1").arg(blob, table, key),
                    std::move(params));
            if (r.rows() == 0)
                throw DatabaseError(QStringLiteral("The row no longer exists."));
            if (r.isNull(0, 0)) {
                snapshot.commit();
                return; // a null blob makes an empty file
            }
            total = std::strtoll(r.value(0, 0), nullptr, 10);
        }
        const QString piece =
            QStringLiteral("select substring(%1 from $2 for $3) from %2 where %3 = $1").arg(blob, table, key);
        for (qint64 done = 0; done < total;) {
            const qint64 n = std::min(kBlobChunk, total - done);
            Params params;
            params.add(rowId);
            params.add(done + 1);
            params.add(n);
            const Result r = run(l, piece, std::move(params), 1);
            if (r.rows() == 0 || r.length(0, 0) != n)
                throw DatabaseError(QStringLiteral("The row no longer exists."));
            if (target.write(r.value(0, 0), n) != n)
                throw DatabaseError(target.errorString());
            done += n;
            if (progress && !progress(done, total))
                throw DatabaseError(QStringLiteral("The transfer was cancelled."));
        }
        snapshot.commit();
    }

    void writeBlobFromFile(Connection& connection, const QString& table, const QString& column, qint64 rowId,
                           QFile& source, qint64 size, const Progress& progress) override
    {
        const Link l = link(connection);
        const QString key = keyOf(connection, table);
        const QString blob = columnSql(connection, table, column);
        // The pieces gather in a large object, which takes them one at a time; the row gets the whole
        // value at the end in one update. Both belong to the caller's transaction.
        Transaction tx(l, "begin");
        Params params;
        if (size > 0) {
            const Result created = run(l, QStringLiteral("select lo_create(0)"));
            const qint64 object = std::strtoll(created.value(0, 0), nullptr, 10);
            for (qint64 done = 0; done < size;) {
                const qint64 n = std::min(kBlobChunk, size - done);
                const QByteArray piece = source.read(n);
                if (piece.size() != n)
                    throw DatabaseError(QStringLiteral("The file could not be read completely."));
                Params put;
                put.add(object);
                put.add(done);
                put.add(piece);
                run(l, QStringLiteral("select lo_put($1::oid, $2::bigint, $3)"), std::move(put));
                done += n;
                if (progress && !progress(done, size))
                    throw DatabaseError(QStringLiteral("The transfer was cancelled."));
            }
            params.add(object);
            params.add(rowId);
            const Result r = run(
                l, QStringLiteral("update %1 set %2 = lo_get($1::oid) where %3 = $2").arg(table, blob, key),
                std::move(params));
            const bool found = std::strtoll(PQcmdTuples(r.get()), nullptr, 10) > 0;
            Params unlink;
            unlink.add(object);
            run(l, QStringLiteral("select lo_unlink($1::oid)"), std::move(unlink));
            if (!found)
                throw DatabaseError(QStringLiteral("The row no longer exists."));
        } else {
            params.add(rowId);
            run(l, QStringLiteral("update %1 set %2 = ''::bytea where %3 = $1").arg(table, blob, key),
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
        execScript(link(connection), script.toUtf8());
    }

    qint64 keyCounter(Connection& connection, const QString& table) override
    {
        Params params;
        params.add(table);
        const Result r =
            run(link(connection),
                QStringLiteral("select coalesce(pg_sequence_last_value(%1::regclass), 0) from (%2) s")
                    .arg(QStringLiteral("s.sequence"), sequenceQuery()),
                std::move(params));
        return r.rows() == 0 || r.isNull(0, 0) ? 0 : std::strtoll(r.value(0, 0), nullptr, 10);
    }

    void setKeyCounter(Connection& connection, const QString& table, qint64 value) override
    {
        Params params;
        params.add(table);
        params.add(value);
        // Zero is a counter that has given out no key yet: the next one is 1.
        run(link(connection),
            QStringLiteral(
                "select setval(s.sequence::regclass, greatest($2::bigint, 1), $2::bigint > 0) from (%1) s")
                .arg(sequenceQuery()),
            std::move(params));
    }

private:
    Link link(Connection& connection) const { return linkOf(connection, waitMs_); }

    // Runs a query whose parameters, named or positional, take their values from `parameters`.
    Result runQuery(Connection& connection, const QString& sql, const QVariantMap& parameters) const
    {
        QStringList names;
        const QString statement = numbered(sql, names);
        Params params;
        for (const QString& name : names)
            params.add(parameterValue(parameters, name));
        return run(link(connection), statement, std::move(params));
    }

    // The sequence behind the table's key, for a table named by $1; no row when the key has none.
    static QString sequenceQuery()
    {
        return QStringLiteral(
            "select pg_get_serial_sequence(c.oid::regclass::text, a.attname) as sequence "
            "from pg_catalog.pg_class c join pg_catalog.pg_index i on i.indrelid = c.oid and i.indisprimary "
            "join pg_catalog.pg_attribute a on a.attrelid = c.oid and a.attnum = i.indkey[0] "
            "where c.oid = to_regclass($1) and pg_get_serial_sequence(c.oid::regclass::text, a.attname) is "
            "not null");
    }

    QString keyOf(Connection& connection, const QString& table)
    {
        for (const TableColumn& c : tableColumns(connection, table))
            if (c.primaryKey)
                return c.sqlName;
        throw DatabaseError(QStringLiteral("The table %1 has no key.").arg(table));
    }

    // Fills `cells` with the looked-up cell of each of the column's distinct references; false when the
    // tables are not of the shape whose look-up this reproduces.
    bool lookUp(Connection& connection, const Result& rows, const ListPlan::Column& column,
                const References& references, std::vector<QByteArray>& cells, std::deque<QString>& shared)
    {
        const ListLookup& l = *column.lookup;
        const bool code = !l.TypeColumn.isEmpty();
        const Oid refType = PQftype(rows.get(), column.column);
        QString primaryKey;
        QString primaryKeySql;
        QString keyType;
        for (const TableColumn& c : tableColumns(connection, l.Table)) {
            if (c.primaryKey && primaryKey.isEmpty()) {
                primaryKey = c.name;
                primaryKeySql = c.sqlName;
            }
            if (c.name.compare(l.KeyColumn, Qt::CaseInsensitive) == 0)
                keyType = c.declaredType;
        }
        const bool integerRef = refType == kInt2Oid || refType == kInt4Oid || refType == kInt8Oid;
        if (primaryKey.isEmpty() || keyType.isEmpty() ||
            (code ? !isText(keyType) || integerRef
                  : !integerRef || l.KeyColumn.compare(primaryKey, Qt::CaseInsensitive) != 0))
            return false;

        cells.assign(references.values().size(), QByteArray(1, char(RowStore::Null)));
        if (cells.empty())
            return true;
        // All references travel as one bound array; each answer comes back with its place in it.
        QByteArray array = "{";
        for (const QByteArray& ref : references.values()) {
            if (array.size() > 1)
                array += ',';
            QByteArray element = ref;
            element.replace('\\', "\\\\").replace('"', "\\\"");
            array += '"' + element + '"';
        }
        array += '}';
        Params params;
        params.add(QString::fromUtf8(array));
        QString sql;
        if (code) {
            params.add(l.CodeType);
            sql = QStringLiteral(
                      "SELECT r.hv_place, (SELECT c.%1 FROM %2 c WHERE c.%3 = r.hv_ref AND c.%4 = $2 "
                      "ORDER BY translate(c.%1, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', "
                      "'abcdefghijklmnopqrstuvwxyz') COLLATE \"C\" NULLS FIRST, c.%5 LIMIT 1) "
                      "FROM unnest($1::text[]) WITH ORDINALITY r(hv_ref, hv_place)")
                      .arg(l.ValueColumn, l.Table, l.KeyColumn, l.TypeColumn, primaryKeySql);
        } else {
            sql =
                QStringLiteral("SELECT r.hv_place, t.%1 FROM unnest($1::bigint[]) WITH ORDINALITY r(hv_ref, "
                               "hv_place) LEFT JOIN %2 t ON t.%3 = r.hv_ref")
                    .arg(l.ValueColumn, l.Table, l.KeyColumn);
        }
        const Result answers = run(link(connection), sql, std::move(params));
        RowStore::Builder b;
        for (int row = 0; row < answers.rows(); ++row) {
            const qint64 place = std::strtoll(answers.value(row, 0), nullptr, 10) - 1;
            if (place < 0 || place >= qint64(cells.size()))
                continue;
            b.clear();
            if (!answers.isNull(row, 1) && isTextType(PQftype(answers.get(), 1)) &&
                answers.length(row, 1) > 4) {
                // Held once for every row that shows it.
                shared.push_back(QString::fromUtf8(answers.value(row, 1), answers.length(row, 1)));
                b.addSharedText(&shared.back());
            } else {
                addCell(b, answers, row, 1, false);
            }
            cells[size_t(place)] = b.take();
        }
        return true;
    }

    static bool isTextType(Oid type) { return type == kTextOid || type == kVarcharOid || type == kBpcharOid; }

    static void addCell(RowStore::Builder& b, const Result& r, int row, int i, bool lazyBlob)
    {
        addCell(b, r, row, i, PQftype(r.get(), i), lazyBlob);
    }

    static void addCell(RowStore::Builder& b, const Result& r, int row, int i, Oid type, bool lazyBlob)
    {
        if (r.isNull(row, i)) {
            b.addNull();
            return;
        }
        const char* v = r.value(row, i);
        if (lazyBlob) {
            b.addLazyBlob(std::strtoll(v, nullptr, 10));
            return;
        }
        switch (type) {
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
            b.addReal(std::strtod(v, nullptr));
            break;
        case kByteaOid: {
            size_t size = 0;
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

    static bool isText(const QString& declaredType)
    {
        return declaredType.contains(QLatin1String("char"), Qt::CaseInsensitive) ||
               declaredType.contains(QLatin1String("text"), Qt::CaseInsensitive);
    }

    static QString connectOptions(const QString& location)
    {
        static const QRegularExpression userPassword(QStringLiteral(R"(^[A-Za-z]+://[^/?#@]*:[^/?#@]*@)"));
        QString url = location.trimmed();
        if (userPassword.match(url).hasMatch())
            throw LocationRefused(passwordRefused());
        // libpq knows its schemes in lower case only.
        const qsizetype scheme = url.indexOf(QLatin1String("://"));
        url = url.left(scheme).toLower() + url.mid(scheme);

        char* error = nullptr;
        PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), &error);
        if (!options) {
            const QString reason =
                error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
            PQfreemem(error);
            throw DatabaseError(QStringLiteral("The server location is not valid: %1").arg(reason));
        }
        QStringList out;
        QStringList given;
        QString refused;
        for (PQconninfoOption* o = options; o->keyword; ++o) {
            if (!o->val || !*o->val)
                continue;
            const QString keyword = QString::fromUtf8(o->keyword);
            const QString value = QString::fromUtf8(o->val);
            if (keyword == QLatin1String("password") || keyword == QLatin1String("sslpassword"))
                refused = passwordRefused();
            else if (value.contains(QLatin1Char(';')))
                refused = QStringLiteral("The server location's %1 holds a \";\", which cannot be passed on.")
                              .arg(keyword);
            given << keyword;
            out << keyword + QLatin1Char('=') + quotedOption(value);
        }
        PQconninfoFree(options);
        if (!refused.isEmpty())
            throw LocationRefused(refused);
        auto byDefault = [&](const char* keyword, const char* value) {
            if (!given.contains(QLatin1String(keyword)))
                out << QStringLiteral("%1=%2").arg(QLatin1String(keyword), QLatin1String(value));
        };
        // An unreachable server is given up on like a missing file, not waited for.
        byDefault("connect_timeout", kConnectTimeoutSeconds);
        byDefault("application_name", "'Halvorn'");
        for (const auto& [keyword, value] : kKeepAlives)
            byDefault(keyword, value);
        return out.join(QLatin1Char(';'));
    }

    static QString passwordRefused()
    {
        return QStringLiteral(
            "The server location holds a password.  Server passwords belong in ~/.pgpass or "
            "the connection service file, never in the project registry.");
    }

    QHash<QString, QList<TableColumn>> columns_;
    qint64 waitMs_ = kStatementTimeoutMs + kAnswerGraceMs;
};

} // namespace

std::unique_ptr<SqlEngine> createPostgresEngine()
{
    return std::make_unique<PostgresEngine>();
}
