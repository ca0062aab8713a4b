#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

class SqlEngine;

// One database connection. Several copies of the program may open the same file at once, so it is
// opened for sharing: see SqlEngine for the engine-specific settings.
class Connection : public QObject
{
    Q_OBJECT
public:
    enum class OpenMode {
        ExistingDatabase, // refuse files that are not already a database with tables
        CreateNew,        // create or accept an empty database
    };

    explicit Connection(QObject* parent = nullptr);
    ~Connection() override;

    // A server login of the user's own, used instead of the one the location gives.
    struct Login
    {
        QString user;
        QString password;
    };
    // Throws DatabaseError when the file cannot be opened as a database.
    void open(const QString& fileName, OpenMode mode = OpenMode::ExistingDatabase,
              const Login* login = nullptr);
    void close();
    // Open from open() to close(), also while the link to a server is down between two statements.
    bool connected() const;
    // Whether this copy may only read the database: its account cannot write the project file.
    bool readOnly();
    QString fileName() const { return fileName_; }

    enum class Work { Read, Write };
    // Runs `work` on the database. When the link to the server broke (a restart, an ended session),
    // it opens the connection again once, as it was opened, and runs the work again where that is
    // safe: a read always, a write only when it certainly did not commit. A link that an earlier
    // failure left broken is opened again first. Throws DatabaseError with a message for the user
    // when the server cannot be reached, did not answer in time, or the outcome of a commit is
    // unknown. Inside another perform(), or a transaction the caller opened, the work just runs and
    // the caller decides.
    void perform(Work kind, const std::function<void()>& work);

    QSqlDatabase& database() { return db_; }
    SqlEngine& engine() const { return *engine_; }

    // Runs one statement with positional or named bound values; throws DatabaseError.
    // Returns the number of rows affected.
    int execute(const QString& sql, const QVariantList& values = {});

    // What the datasets on this connection read, each read as they report it: its SQL and the rows it
    // gave. Tests and benchmarks watch it to show what an operation reads; nothing else needs it.
    using ReadObserver = std::function<void(const QString& sql, qsizetype rows)>;
    void setReadObserver(ReadObserver observer) { readObserver_ = std::move(observer); }
    void noteRead(const QString& sql, qsizetype rows) const
    {
        if (readObserver_)
            readObserver_(sql, rows);
    }

signals:
    void aboutToClose();

private:
    void reopenLink();

    QString connectionName_;
    QString fileName_;
    QSqlDatabase db_;
    std::unique_ptr<SqlEngine> engine_;
    bool open_ = false;
    bool performing_ = false;
    ReadObserver readObserver_;
};

// Every write runs inside one of these: BEGIN IMMEDIATE takes the write lock up front, so a second
// writer waits out the busy timeout instead of failing with "database is locked" midway.
class WriteTransaction
{
public:
    explicit WriteTransaction(Connection& connection);
    ~WriteTransaction();
    void commit();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

private:
    Connection& connection_;
    bool open_ = false;
};
