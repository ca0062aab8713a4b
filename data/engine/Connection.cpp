#include "data/engine/Connection.h"

#include "data/engine/DatabaseError.h"
#include "data/engine/SqlEngine.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSqlError>

namespace {

QAtomicInt connectionCounter;

const char* const kServerUnreachable =
    "The database server cannot be reached.  Please try again once it is back; nothing you entered is lost.";
const char* const kCommitUnknown =
    "The connection to the database server broke while the save was being completed, so it is not known "
    "whether it was stored.  Please check the record before you save it again.";

// What the user is told of a link that broke, when the work is not run again.
QString lostMessage(Connection::Work kind, const ConnectionLost& lost)
{
    // The save may be stored, however the link went: saving it again could store it twice.
    if (kind == Connection::Work::Write && lost.mayHaveCommitted())
        return QString::fromLatin1(kCommitUnknown);
    return lost.noAnswer() ? lost.text() : QString::fromLatin1(kServerUnreachable);
}

} // namespace

Connection::Connection(QObject* parent)
    : QObject(parent),
      connectionName_(QStringLiteral("halvorn-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

Connection::~Connection()
{
    close();
}

void Connection::open(const QString& fileName, OpenMode mode, const Login* login)
{
    close();
    // The engine would create a missing file; an existing database is only ever opened, never made.
    if (mode == OpenMode::ExistingDatabase && !SqlEngine::isServerLocation(fileName) &&
        !QFileInfo(fileName).isFile())
        throw DatabaseError(QStringLiteral("The database file %1 does not exist.").arg(fileName));
    const QString driver = SqlEngine::driverFor(fileName);
    engine_ = SqlEngine::create(driver);
    db_ = QSqlDatabase::addDatabase(driver, connectionName_);
    fileName_ = fileName;
    try {
        engine_->setLocation(db_, fileName);
        if (login)
            engine_->setLogin(db_, fileName, login->user, login->password);
    } catch (...) {
        close();
        throw;
    }
    if (!db_.open()) {
        const QString text = db_.lastError().databaseText().isEmpty() ? db_.lastError().text()
                                                                      : db_.lastError().databaseText();
        close();
        throw DatabaseError(text);
    }
    try {
        engine_->configure(*this, mode == OpenMode::ExistingDatabase);
    } catch (...) {
        close();
        throw;
    }
    open_ = true;
}

void Connection::close()
{
    if (db_.isValid()) {
        if (open_)
            emit aboutToClose();
        const bool wasOpen = open_;
        const bool readOnly = open_ && engine_->readOnly(*this);
        open_ = false;
        engine_->closing(*this);
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
        if (wasOpen)
            engine_->closed(fileName_, readOnly);
    }
}

bool Connection::readOnly()
{
    return open_ && engine_->readOnly(*this);
}

bool Connection::connected() const
{
    return open_;
}

int Connection::execute(const QString& sql, const QVariantList& values)
{
    if (!connected())
        throw DatabaseError(QStringLiteral("The database connection is not open."));
    return engine_->execute(*this, sql, values);
}

void Connection::perform(Work kind, const std::function<void()>& work)
{
    // A transaction the caller opened would not survive on a new link: the caller decides.
    if (performing_ || (open_ && !engine_->linkBroken(*this) && engine_->inTransaction(*this))) {
        work();
        return;
    }
    const QScopedValueRollback<bool> inside(performing_, true);
    bool reopened = false;
    if (open_ && engine_->linkBroken(*this)) {
        reopenLink();
        reopened = true;
    }
    try {
        work();
        return;
    } catch (const ConnectionLost& lost) {
        // A server that stays silent would only be waited for again; the next work reconnects.
        if (reopened || lost.noAnswer() || (kind == Work::Write && lost.mayHaveCommitted()))
            throw DatabaseError(lostMessage(kind, lost));
    }
    reopenLink();
    try {
        work();
    } catch (const ConnectionLost& lost) {
        throw DatabaseError(lostMessage(kind, lost));
    }
}

void Connection::reopenLink()
{
    // The datasets keep their rows and whatever is being edited: only the link is new.
    engine_->closing(*this);
    db_.close();
    if (!db_.open())
        throw DatabaseError(QString::fromLatin1(kServerUnreachable));
    try {
        engine_->configure(*this, false);
    } catch (const DatabaseError&) {
        db_.close();
        throw DatabaseError(QString::fromLatin1(kServerUnreachable));
    }
}

WriteTransaction::WriteTransaction(Connection& connection) : connection_(connection)
{
    connection_.engine().beginWrite(connection_);
    open_ = true;
}

WriteTransaction::~WriteTransaction()
{
    // A destructor that throws ends the program. A rollback fails where the connection is gone, and a
    // connection that is gone holds none of the transaction's changes.
    if (open_) {
        try {
            connection_.engine().rollback(connection_);
        } catch (...) {
        }
    }
}

void WriteTransaction::commit()
{
    connection_.engine().commit(connection_);
    open_ = false;
}
