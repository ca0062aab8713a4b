#include "data/engine/postgres/PostgresLink.h"

#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <poll.h>
#include <sys/socket.h>

namespace postgres {

namespace {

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

} // namespace

PGconn* rawHandle(Connection& connection)
{
    const QSqlDriver* driver = connection.database().driver();
    const QVariant v = driver ? driver->handle() : QVariant();
    if (!v.isValid() || (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(v.constData());
}

Link linkOf(Connection& connection, qint64 waitMs)
{
    PGconn* conn = rawHandle(connection);
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        linkGone(conn, false);
    return {conn, waitMs};
}

void linkGone(PGconn* conn, bool mayHaveCommitted)
{
    QString text = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QString();
    if (text.isEmpty())
        text = QStringLiteral("The database connection is not open.");
    throw ConnectionLost(text, mayHaveCommitted);
}

void fail(PGconn* conn, const PGresult* result, bool mayHaveCommitted)
{
    // A session the server ended (a restart, a terminated backend) leaves the link broken.
    if (PQstatus(conn) == CONNECTION_BAD)
        linkGone(conn, mayHaveCommitted);
    QString text;
    if (result) {
        // The server's own words name a file of its data folder, which tells the user nothing.
        if (qstrcmp(PQresultErrorField(result, PG_DIAG_SQLSTATE), "53100") == 0)
            throw DatabaseError(QString::fromLatin1(kDiskFull));
        if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY))
            text = QString::fromUtf8(primary);
    }
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("The database server did not answer.");
    throw DatabaseError(text);
}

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

void check(PGconn* conn, const Result& result, bool mayHaveCommitted)
{
    if (!result.get() || !succeeded(result.get()))
        fail(conn, result.get(), mayHaveCommitted);
}

Result execScript(const Link& link, const QByteArray& script, bool mayHaveCommitted)
{
    Result r(exchange(
        link, [&](PGconn* conn) { return PQsendQuery(conn, script.constData()); }, mayHaveCommitted));
    check(link.conn, r, mayHaveCommitted);
    return r;
}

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

void commitOpen(const Link& link)
{
    const Result r = execScript(link, "commit", true);
    if (qstrcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0)
        throw DatabaseError(QStringLiteral("The transaction was rolled back."));
}

Transaction::Transaction(const Link& link, const char* begin)
    : link_(link), own_(PQtransactionStatus(link.conn) == PQTRANS_IDLE)
{
    if (own_)
        execScript(link_, begin);
}

void Transaction::commit()
{
    if (own_)
        commitOpen(link_);
    own_ = false;
}

} // namespace postgres
