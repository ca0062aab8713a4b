/*
 * Holds one named Qt database connection and the engine that suits its location, and runs
 * statements and write transactions on it. Opening picks the driver and engine, sets the location,
 * opens and then configures; a failure in these steps closes the connection and is thrown on. A
 * write transaction begins in its constructor and rolls back in its destructor unless commit
 * succeeded.
 */
#include "data/Connection.h"

#include "data/DatabaseError.h"
#include "data/SqlEngine.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Gives each object its own connection name, because Qt replaces an existing connection when a
// name is added twice.
QAtomicInt connectionCounter;
}

Connection::Connection(QObject* parent)
    : QObject(parent),
      connectionName_(QStringLiteral("halvorn-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
}

Connection::~Connection()
{
    close();
}

void Connection::open(const QString& fileName, OpenMode mode)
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
    } catch (...) {
        close();
        throw;
    }
    if (!db_.open()) {
        // The error text must be read before close, which drops the database handle that holds it.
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
}

void Connection::close()
{
    if (db_.isValid()) {
        // Listeners are told while the database is still open, so they can still use it.
        if (db_.isOpen())
            emit aboutToClose();
        db_.close();
        // Qt wants no handle left on a connection when it is removed, so the member is emptied
        // first.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName_);
    }
}

bool Connection::connected() const
{
    return db_.isValid() && db_.isOpen();
}

int Connection::execute(const QString& sql, const QVariantList& values)
{
    if (!connected())
        throw DatabaseError(QStringLiteral("The database connection is not open."));
    QSqlQuery query(db_);
    if (!query.prepare(sql))
        throw DatabaseError(query.lastError().databaseText());
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, SqlEngine::storable(values[i]));
    if (!query.exec())
        throw DatabaseError(query.lastError().databaseText());
    const int affected = query.numRowsAffected();
    query.finish();
    return affected;
}

WriteTransaction::WriteTransaction(Connection& connection) : connection_(connection)
{
    connection_.engine().beginWrite(connection_);
    open_ = true;
}

WriteTransaction::~WriteTransaction()
{
    if (open_)
        connection_.engine().rollback(connection_);
}

void WriteTransaction::commit()
{
    connection_.engine().commit(connection_);
    // Cleared only after the engine's commit returned; if that throws, the destructor still rolls
    // back.
    open_ = false;
}
