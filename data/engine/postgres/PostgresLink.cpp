#include "data/engine/postgres/PostgresLink.h"

#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/ServerWait.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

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

// Shuts the link, so that nothing waits on it again and the next statement connects anew, and says so.
[[noreturn]] void giveUp(PGconn* conn, const QString& message, bool mayHaveCommitted)
{
    ::shutdown(PQsocket(conn), SHUT_RDWR);
    PQconsumeInput(conn); // libpq sees the link closed
    throw ConnectionLost(message, mayHaveCommitted, true);
}

// One exchange's waits for the server, as the user sees them: once they have lasted
// ServerWait::kShowAfterMs the windows show them, with Cancel. A cancel asks the server to cancel
// the statement; a server that does not answer that either (a stopped server, a dead link) is given
// up soon after.
class Wait
{
public:
    explicit Wait(const Link& link) : link_(link), shower_(ServerWait::current()) { started_.start(); }
    ~Wait()
    {
        if (shown_)
            shower_->end();
    }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    // Waits until the link can be read (or written, with `write`), for at most the link's bound. A
    // server that stays silent that long is given up.
    void until(bool write, bool mayHaveCommitted);
    // Whether the user asked to cancel, and the server was asked to.
    bool cancelled() const { return cancelled_; }

private:
    void cancel();

    Link link_;
    ServerWait* shower_;
    QElapsedTimer started_;
    bool shown_ = false;
    bool cancelled_ = false;
    QDeadlineTimer cancelBound_;
};

// While a wait is shown, the windows are painted this often.
constexpr qint64 kPaintEveryMs = 30;
// A server asked to cancel answers at once unless it is stopped or cut off.
constexpr qint64 kCancelAnswerMs = 3000;

void Wait::until(bool write, bool mayHaveCommitted)
{
    pollfd fd{PQsocket(link_.conn), short(POLLIN | (write ? POLLOUT : 0)), 0};
    const QDeadlineTimer deadline(link_.waitMs);
    for (;;) {
        qint64 slice = std::max<qint64>(deadline.remainingTime(), 0);
        if (shower_)
            slice =
                std::min(slice, shown_ ? kPaintEveryMs
                                       : std::max<qint64>(ServerWait::kShowAfterMs - started_.elapsed(), 0));
        if (cancelled_)
            slice = std::min(slice, std::max<qint64>(cancelBound_.remainingTime(), 0));
        int ready;
        do {
            ready = ::poll(&fd, 1, int(slice));
        } while (ready < 0 && errno == EINTR);
        if (ready > 0)
            return;
        if (ready < 0)
            linkGone(link_.conn, mayHaveCommitted);
        if (cancelled_ && cancelBound_.hasExpired())
            giveUp(link_.conn, QString::fromLatin1(kServerWaitCancelled), mayHaveCommitted);
        if (deadline.hasExpired())
            giveUp(link_.conn,
                   QStringLiteral("The database server did not answer within %1 seconds.  Please try again.")
                       .arg((link_.waitMs + 999) / 1000),
                   mayHaveCommitted);
        if (!shower_)
            continue;
        if (!shown_ && started_.elapsed() >= ServerWait::kShowAfterMs) {
            shown_ = true;
            shower_->begin();
        }
        if (shown_ && shower_->cancelRequested() && !cancelled_)
            cancel();
    }
}

void Wait::cancel()
{
    cancelled_ = true;
    cancelBound_ = QDeadlineTimer(kCancelAnswerMs);
    // The request goes on a connection of its own, which a cut-off server can keep waiting in its
    // connect for minutes: it is made apart, and the wait above gives up on the server after
    // kCancelAnswerMs whatever became of it.
    PGcancel* request = PQgetCancel(link_.conn);
    if (!request)
        return;
    const auto send = [request] {
        char error[256];
        PQcancel(request, error, int(sizeof error));
        PQfreeCancel(request);
    };
    try {
        std::thread(send).detach();
    } catch (const std::system_error&) {
        send(); // no thread to be had: the request is sent while the window waits
    }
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

namespace {

void sendWith(PGconn* conn, Wait& wait, const std::function<int(PGconn*)>& send, bool mayHaveCommitted)
{
    if (!send(conn))
        fail(conn, nullptr);
    for (int pending; (pending = PQflush(conn)) != 0;) {
        if (pending < 0)
            linkGone(conn, mayHaveCommitted);
        wait.until(true, mayHaveCommitted);
        if (!PQconsumeInput(conn))
            linkGone(conn, mayHaveCommitted);
    }
}

PGresult* collectWith(PGconn* conn, Wait& wait, bool mayHaveCommitted)
{
    // Freed when the link goes midway through the results, too.
    std::unique_ptr<PGresult, decltype(&PQclear)> kept(nullptr, &PQclear);
    for (;;) {
        while (PQisBusy(conn)) {
            wait.until(false, mayHaveCommitted);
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
    // The statement that the user cancelled (the server's statement timeout gives the same code).
    if (wait.cancelled() && kept && qstrcmp(PQresultErrorField(kept.get(), PG_DIAG_SQLSTATE), "57014") == 0)
        throw DatabaseError(QString::fromLatin1(kServerWaitCancelled));
    return kept.release();
}

} // namespace

PGresult* exchange(const Link& link, const std::function<int(PGconn*)>& send, bool mayHaveCommitted)
{
    const NonBlocking nonBlocking(link.conn);
    Wait wait(link);
    sendWith(link.conn, wait, send, mayHaveCommitted);
    return collectWith(link.conn, wait, mayHaveCommitted);
}

void sendAhead(const Link& link, const QByteArray& statement)
{
    const NonBlocking nonBlocking(link.conn);
    Wait wait(link);
    sendWith(
        link.conn, wait, [&](PGconn* conn) { return PQsendQuery(conn, statement.constData()); }, false);
}

Result collectAhead(const Link& link)
{
    const NonBlocking nonBlocking(link.conn);
    Wait wait(link);
    Result r(collectWith(link.conn, wait, false));
    check(link.conn, r);
    return r;
}

void copyIn(const Link& link, const QString& statement, const QByteArray& data)
{
    // COPY data goes to libpq in pieces of this size, each queued as the link takes it.
    constexpr qsizetype kPiece = 1 << 18;
    PGconn* conn = link.conn;
    // Outside a transaction the statement commits itself once it is complete.
    const bool autocommit = PQtransactionStatus(conn) == PQTRANS_IDLE;
    const NonBlocking nonBlocking(conn);
    Wait wait(link);
    const auto consume = [&](bool write, bool mayHaveCommitted) {
        wait.until(write, mayHaveCommitted);
        if (!PQconsumeInput(conn))
            linkGone(conn, mayHaveCommitted);
    };
    const auto flush = [&](bool mayHaveCommitted) {
        for (int pending; (pending = PQflush(conn)) != 0;) {
            if (pending < 0)
                linkGone(conn, mayHaveCommitted);
            consume(true, mayHaveCommitted);
        }
    };
    // The statement's results from here on; the first that failed is thrown.
    const auto finish = [&](bool mayHaveCommitted) {
        std::unique_ptr<PGresult, decltype(&PQclear)> failed(nullptr, &PQclear);
        for (;;) {
            while (PQisBusy(conn))
                consume(false, mayHaveCommitted);
            PGresult* r = PQgetResult(conn);
            if (!r)
                break;
            if (!failed && !succeeded(r))
                failed.reset(r);
            else
                PQclear(r);
        }
        if (PQstatus(conn) == CONNECTION_BAD)
            linkGone(conn, mayHaveCommitted);
        if (failed)
            fail(conn, failed.get(), mayHaveCommitted);
    };

    if (!PQsendQuery(conn, statement.toUtf8().constData()))
        fail(conn, nullptr);
    flush(false);
    while (PQisBusy(conn))
        consume(false, false);
    {
        std::unique_ptr<PGresult, decltype(&PQclear)> start(PQgetResult(conn), &PQclear);
        if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) {
            // Refused before any data: a table or a column that is not there.
            finish(false);
            fail(conn, start.get());
        }
    }
    for (qsizetype done = 0; done < data.size();) {
        const int n = int(std::min(kPiece, data.size() - done));
        const int queued = PQputCopyData(conn, data.constData() + done, n);
        if (queued < 0)
            linkGone(conn, false);
        if (queued == 0) {
            consume(true, false);
            continue;
        }
        done += n;
    }
    for (int ended; (ended = PQputCopyEnd(conn, nullptr)) != 1;) {
        if (ended < 0)
            linkGone(conn, false);
        consume(true, false);
    }
    flush(autocommit);
    finish(autocommit);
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
