#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <libpq-fe.h>
#include <utility>

class Connection;

// The link to the server: the libpq handle that Qt's driver opened, one exchange of a statement and its
// results bounded in time, the results, and transactions around several statements.
namespace postgres {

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
PGconn* rawHandle(Connection& connection);

// A connection's libpq handle with the time the program waits for an answer on it.
struct Link
{
    PGconn* conn;
    qint64 waitMs;
};

// The connection's link; ConnectionLost when it has none that is open.
Link linkOf(Connection& connection, qint64 waitMs);

// Throws ConnectionLost with libpq's account of why.
[[noreturn]] void linkGone(PGconn* conn, bool mayHaveCommitted);
// Throws the error that the result (or else the link) reports.
[[noreturn]] void fail(PGconn* conn, const PGresult* result, bool mayHaveCommitted = false);

// Runs `statement` ("copy ... from stdin") and sends it `data`, lines of COPY's text form, as one
// bounded exchange; throws the error that the server reports.
void copyIn(const Link& link, const QString& statement, const QByteArray& data);

// Sends a statement with `send` and collects its results: the first error, or else the last result.
// A commit (or a write outside a transaction) is `mayHaveCommitted` once it has been sent.
PGresult* exchange(const Link& link, const std::function<int(PGconn*)>& send, bool mayHaveCommitted);

class Result;
// A read sent before its answer is needed, so that the server prepares it while the program goes on:
// sendAhead sends the statement (without bound values, which must not write), collectAhead waits for
// its answer and throws its error. Nothing else is sent on the link in between.
void sendAhead(const Link& link, const QByteArray& statement);
Result collectAhead(const Link& link);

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

// Throws the result's error unless the statement succeeded.
void check(PGconn* conn, const Result& result, bool mayHaveCommitted = false);

// Runs statements without bound values, separated by ";".
Result execScript(const Link& link, const QByteArray& script, bool mayHaveCommitted = false);

// Ends an open transaction without its changes; a link that is gone has none left to end.
void rollbackOpen(const Link& link) noexcept;
// A commit that the server turned into a rollback, because the transaction had failed, is no success.
void commitOpen(const Link& link);

// Keeps one transaction around several statements that must see one state of the data: its own when
// none is open, otherwise the one the caller opened.
class Transaction
{
public:
    Transaction(const Link& link, const char* begin);
    ~Transaction()
    {
        if (own_)
            rollbackOpen(link_);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Link link_;
    bool own_;
};

} // namespace postgres
