// The SQLite engine: the only place that knows SQLite's pragmas, its C API and its SQL dialect.
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/ShortKeys.h"
#include "data/engine/SqlEngine.h"
#include "data/engine/TextFold.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr qint64 kBlobChunk = 1 << 20;
constexpr qint64 kMaxStoredBlob = qint64(256) << 20;

sqlite3* handleOf(Connection& connection)
{
    const QVariant v = connection.database().driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw DatabaseError(QStringLiteral("The database connection is not open."));
    sqlite3* handle = *static_cast<sqlite3* const*>(v.constData());
    if (!handle)
        throw DatabaseError(QStringLiteral("The database connection is not open."));
    return handle;
}

const char* const kProjectBusy = "Another copy of the program is holding the project.  Please try again in a "
                                 "moment; your entries are kept.";

const char* const kReadOnly =
    "The project file is read-only for you, so nothing can be saved in it.  Please ask "
    "its owner for write access; your entries are kept.";

// Why the authorizer last refused a statement, for the error that SQLite then reports as "not authorized".
thread_local QString lastRefusal;

[[noreturn]] void fail(sqlite3* db)
{
    const int code = sqlite3_extended_errcode(db) & 0xff;
    if (code == SQLITE_AUTH && !lastRefusal.isEmpty())
        throw DatabaseError(std::exchange(lastRefusal, QString()));
    // The busy timeout was waited out: another copy holds the write lock.
    if (code == SQLITE_BUSY)
        throw DatabaseError(QString::fromLatin1(kProjectBusy));
    if (code == SQLITE_READONLY)
        throw DatabaseError(QString::fromLatin1(kReadOnly));
    // A file-size limit refuses a write as a full disk does.
    if (code == SQLITE_FULL || (code == SQLITE_IOERR && sqlite3_system_errno(db) == EFBIG))
        throw DatabaseError(QString::fromLatin1(kDiskFull));
    throw DatabaseError(QString::fromUtf8(sqlite3_errmsg(db)));
}

// halvorn_fold(text): the text as TextFold folds it, so a query's text condition matches as the find
// bar does; null stays null.
void foldFunction(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    thread_local QByteArray folded;
    TextFold::foldUtf8(text, sqlite3_value_bytes(args[0]), folded);
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// Whether this account may write the file (its effective ids, as the kernel decides).
bool writable(const QString& fileName)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(fileName).constData(), W_OK, AT_EACCESS) == 0;
}

// Removes the -wal and -shm files of a project file when no copy uses them and the log holds nothing.
// SQLite makes them for a copy that can only read the file but, unable to write, never removes them,
// and with that copy's owner and mode an account that can write the file could no longer save. A copy
// holds a lock on the shared memory's bytes from 120 on for as long as it uses them; an empty log has
// nothing that a copy has yet to write into the file.
void removeUnusedLog(const QString& fileName, bool onlyUnwritable)
{
    const QByteArray wal = QFile::encodeName(fileName + QStringLiteral("-wal"));
    const QByteArray shm = QFile::encodeName(fileName + QStringLiteral("-shm"));
    struct stat log
    {
    };
    if (::stat(wal.constData(), &log) != 0 || log.st_size != 0)
        return;
    // A -shm that is not there yet is no reading copy's leftover: a copy opening the project makes the
    // -wal first, and removing it then would take the log from under that copy.
    const auto leftOver = [](const QByteArray& name) {
        struct stat file
        {
        };
        return ::stat(name.constData(), &file) == 0 &&
               ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0;
    };
    if (onlyUnwritable && !leftOver(wal) && !leftOver(shm))
        return;
    const int fd = ::open(shm.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // An open file description's probe sees the locks of this process's other connections too.
        struct flock probe
        {
        };
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 120;
        probe.l_len = 0;
        const bool free = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
        ::close(fd);
        if (!free)
            return;
    }
    ::unlink(wal.constData());
    ::unlink(shm.constData());
}

// WAL needs shared memory between the copies, which network file systems cannot provide.
bool onNetworkFileSystem(const QString& fileName)
{
    struct statfs info
    {
    };
    const QByteArray dir = QFileInfo(fileName).absolutePath().toLocal8Bit();
    if (statfs(dir.constData(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x01021997UL: // 9P
        return true;
    default:
        return false;
    }
}

// The statement with each named parameter (":NAME") as an anonymous "?" and, in `values`, the value of
// each in its order, the names compared without regard to case (of names in the map that differ only in
// case, the last counts). SQLite looks each name up among all the others, both when it prepares and when
// it binds, so that a query of many values would take time growing with their square.
QString positional(const QString& sql, const QVariantMap& parameters, QVariantList& values)
{
    QHash<QString, QVariant> byName;
    byName.reserve(parameters.size());
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        byName.insert(it.key().toCaseFolded(), it.value());
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        QChar close;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
            close = c;
        else if (c == QLatin1Char('['))
            close = QLatin1Char(']');
        if (!close.isNull()) {
            // A literal or a quoted name, a doubled quote inside standing for itself.
            qsizetype end = i + 1;
            while (end < n && sql[end] != close)
                ++end;
            out += QStringView(sql).mid(i, end - i + 1);
            i = end;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            if (end < 0)
                end = n;
            out += QStringView(sql).mid(i, end - i);
            i = end - 1;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            out += QStringView(sql).mid(i, end - i);
            i = end - 1;
        } else if (c == QLatin1Char(':') && i + 1 < n &&
                   (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
            qsizetype end = i + 1;
            while (end < n && (sql[end].isLetterOrNumber() || sql[end] == QLatin1Char('_')))
                ++end;
            values << byName.value(sql.mid(i + 1, end - i - 1).toCaseFolded());
            out += QLatin1Char('?');
            i = end - 1;
        } else if (c == QLatin1Char('?')) {
            values << QVariant(); // a positional one has no name to take a value by
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

// The statements a connection runs again and again (a save's update and inserts, the catalog look-ups
// they make, the editor's lists), kept prepared: SQLite takes longer to parse such a statement than to
// run it. SQLite asks the authorizer while it prepares, and prepares again what was prepared before the
// authorizer was set; the cache is emptied then all the same. A statement left unfinalized keeps the
// connection from closing, so the cache is emptied before the connection closes.
class StatementCache
{
public:
    StatementCache() = default;
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The statement for `text` on `db`, prepared before and not in use now; nullptr when there is none.
    sqlite3_stmt* take(sqlite3* db, const std::string& text)
    {
        const auto it = slots_.find(text);
        if (it == slots_.end() || it->second.busy || it->second.db != db)
            return nullptr;
        it->second.busy = true;
        return it->second.stmt;
    }

    // Back from its use: kept for the next, or finalized when the cache has no room or another is kept.
    void give(sqlite3* db, const std::string& text, sqlite3_stmt* stmt)
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        const auto it = slots_.find(text);
        if (it != slots_.end() && it->second.stmt == stmt) {
            it->second.busy = false;
            if (it->second.stale) {
                sqlite3_finalize(stmt);
                slots_.erase(it);
            }
            return;
        }
        if (it != slots_.end()) {
            sqlite3_finalize(stmt);
            return;
        }
        // Full: what ran lately is what runs next, so the older ones go.
        if (slots_.size() >= kMostStatements)
            clear();
        slots_.emplace(text, Slot{db, stmt, false, false});
    }

    // Statements in use are finalized when they come back.
    void clear()
    {
        for (auto it = slots_.begin(); it != slots_.end();) {
            if (it->second.busy) {
                it->second.stale = true;
                ++it;
            } else {
                sqlite3_finalize(it->second.stmt);
                it = slots_.erase(it);
            }
        }
    }

private:
    // Enough for what a session runs over and over (a save, the editor's lists, the catalog).
    static constexpr size_t kMostStatements = 64;
    struct Slot
    {
        sqlite3* db;
        sqlite3_stmt* stmt;
        bool busy;
        bool stale;
    };
    std::unordered_map<std::string, Slot> slots_;
};

class Statement
{
public:
    Statement(sqlite3* db, const QString& sql) : db_(db)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt_, nullptr) != SQLITE_OK)
            fail(db);
    }
    // Taken from the cache, or prepared and given to it when done.
    Statement(sqlite3* db, const QString& sql, StatementCache& cache) : db_(db) { prepareCached(sql, cache); }
    Statement(sqlite3* db, const QString& sql, const QVariantMap& parameters, StatementCache& cache) : db_(db)
    {
        QVariantList values;
        prepareCached(positional(sql, parameters, values), cache);
        for (int i = 0; i < values.size() && i < sqlite3_bind_parameter_count(stmt_); ++i)
            bind(i + 1, values[i]);
    }
    // With named parameters that take their values from `parameters`.
    Statement(sqlite3* db, const QString& sql, const QVariantMap& parameters) : db_(db)
    {
        QVariantList values;
        const QByteArray text = positional(sql, parameters, values).toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt_, nullptr) != SQLITE_OK)
            fail(db);
        for (int i = 0; i < values.size() && i < sqlite3_bind_parameter_count(stmt_); ++i)
            bind(i + 1, values[i]);
    }
    ~Statement() { finalize(); }
    void finalize()
    {
        if (stmt_ && cache_)
            cache_->give(db_, text_, stmt_);
        else
            sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const QVariant& value)
    {
        const QVariant v = SqlEngine::storable(value);
        int rc;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(stmt_, index);
        } else {
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(stmt_, index, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt_, index, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                rc = sqlite3_bind_blob64(stmt_, index, b.constData(), sqlite3_uint64(b.size()),
                                         SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray t = v.toString().toUtf8();
                rc = sqlite3_bind_text64(stmt_, index, t.constData(), sqlite3_uint64(t.size()),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            fail(db_);
    }

    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail(db_);
    }

    sqlite3_stmt* get() const { return stmt_; }

private:
    void prepareCached(const QString& sql, StatementCache& cache)
    {
        const QByteArray utf8 = sql.toUtf8();
        text_.assign(utf8.constData(), size_t(utf8.size()));
        stmt_ = cache.take(db_, text_);
        if (!stmt_ && sqlite3_prepare_v3(db_, text_.data(), int(text_.size()), SQLITE_PREPARE_PERSISTENT,
                                         &stmt_, nullptr) != SQLITE_OK)
            fail(db_);
        cache_ = &cache;
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    StatementCache* cache_ = nullptr;
    std::string text_;
};

class Blob
{
public:
    Blob(sqlite3* db, const QString& table, const QString& column, qint64 rowId, bool write) : db_(db)
    {
        if (sqlite3_blob_open(db, "main", table.toUtf8().constData(), column.toUtf8().constData(), rowId,
                              write ? 1 : 0, &blob_) != SQLITE_OK)
            fail(db);
    }
    ~Blob() { sqlite3_blob_close(blob_); }
    Blob(const Blob&) = delete;
    Blob& operator=(const Blob&) = delete;
    qint64 size() const { return sqlite3_blob_bytes(blob_); }
    void read(char* buffer, int n, qint64 offset)
    {
        if (sqlite3_blob_read(blob_, buffer, n, int(offset)) != SQLITE_OK)
            fail(db_);
    }
    void write(const char* buffer, int n, qint64 offset)
    {
        if (sqlite3_blob_write(blob_, buffer, n, int(offset)) != SQLITE_OK)
            fail(db_);
    }

private:
    sqlite3* db_;
    sqlite3_blob* blob_ = nullptr;
};

// Holds a connection to what a role may do, as the server's privileges hold a server's users.
int authorize(void* data, int action, const char* first, const char*, const char*, const char*)
{
    using namespace ProjectRoles;
    const Role role = *static_cast<const Role*>(data);
    auto check = [&](Privilege privilege) {
        const QString table = QString::fromUtf8(first);
        // The schema's own tables change only with the schema.
        if (table.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) {
            lastRefusal = schemaRefusal(role);
            return SQLITE_DENY;
        }
        if (may(role, table, privilege))
            return SQLITE_OK;
        lastRefusal = refusal(role, table, privilege);
        return SQLITE_DENY;
    };
    switch (action) {
    case SQLITE_INSERT:
        return check(Insert);
    case SQLITE_UPDATE:
        return check(Update);
    case SQLITE_DELETE:
        return check(Delete);
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        lastRefusal = schemaRefusal(role);
        return SQLITE_DENY;
    default:
        return SQLITE_OK;
    }
}

class SqliteEngine final : public SqlEngine
{
public:
    QString driverName() const override { return QStringLiteral("QSQLITE"); }

    void restrictTo(Connection& connection, ProjectRoles::Role role) override
    {
        // Nothing prepared under the rights before is kept.
        statements_.clear();
        role_ = role;
        sqlite3_set_authorizer(handleOf(connection), authorize, &role_);
    }

    void closing(Connection&) override { statements_.clear(); }

    void setLocation(QSqlDatabase& database, const QString& location) const override
    {
        database.setDatabaseName(location);
        if (!QFileInfo(location).isFile())
            return;
        // An account that cannot write the file reads it: opened for writing, SQLite would still make
        // the log files, and keep them.
        if (!writable(location)) {
            database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            return;
        }
        // Log files that a reading copy of another account left behind, which this one could not write.
        removeUnusedLog(location, true);
    }

    bool readOnly(Connection& connection) const override
    {
        return sqlite3_db_readonly(handleOf(connection), "main") == 1;
    }

    void closed(const QString& location, bool readOnly) const override
    {
        if (readOnly)
            removeUnusedLog(location, false);
    }

    void configure(Connection& connection, bool existing) override
    {
        sqlite3* db = handleOf(connection);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        if (existing) {
            // Reading the schema fails for a file that is not a database, before anything is written.
            Statement count(db, QStringLiteral("select count(*) from sqlite_master where type = 'table'"));
            if (!count.step() || sqlite3_column_int(count.get(), 0) == 0)
                throw DatabaseError(QStringLiteral("The file is not a project database."));
        }
        const QString journal =
            onNetworkFileSystem(connection.fileName()) ? QStringLiteral("delete") : QStringLiteral("wal");
        // A copy that only reads keeps the mode the file has.
        if (sqlite3_db_readonly(db, "main") != 1)
            exec(db, QStringLiteral("pragma journal_mode = %1").arg(journal), true);
        exec(db, QStringLiteral("pragma synchronous = full"));
        exec(db, QStringLiteral("pragma foreign_keys = off"));
        registerFold(db);
    }

    static void registerFold(sqlite3* db)
    {
        if (sqlite3_create_function_v2(db, "halvorn_fold", 1,
                                       SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                       foldFunction, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(db);
    }

    bool inTransaction(Connection& connection) const override
    {
        return !sqlite3_get_autocommit(handleOf(connection));
    }

    void beginWrite(Connection& connection) override
    {
        exec(handleOf(connection), QStringLiteral("begin immediate"));
    }
    void commit(Connection& connection) override { exec(handleOf(connection), QStringLiteral("commit")); }
    // The write transaction began immediate: it holds the file's one write lock already.
    void lockTable(Connection&, const QString&) override {}
    void rollback(Connection& connection) override
    {
        sqlite3* db = handleOf(connection);
        // A table's shape read inside the transaction goes with it; the schema's version goes back.
        columns_.clear();
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    }

    int execute(Connection& connection, const QString& sql, const QVariantList& values) override
    {
        sqlite3* db = handleOf(connection);
        Statement st(db, sql, statements_);
        for (int i = 0; i < values.size() && i < sqlite3_bind_parameter_count(st.get()); ++i)
            st.bind(i + 1, values[i]);
        while (st.step()) {
        }
        return sqlite3_stmt_readonly(st.get()) ? 0 : sqlite3_changes(db);
    }

    void select(Connection& connection, const QString& sql, const QVariantMap& parameters,
                RowStore& out) override
    {
        Statement st(handleOf(connection), sql, parameters, statements_);
        readRows(st, out);
    }

    // The defect list's looked-up columns are correlated subqueries as written, run once per row and
    // column. Reading the rows without them and filling each looked-up cell from what its subquery
    // gives for that reference, asked once per distinct reference, takes a fraction of the time; the
    // descriptions are then held once and shared by the rows. Lists of another shape, and files whose
    // subqueries would not pick their rows the way these are asked, are read as written.
    QString listStatement(Connection& connection, const ListPlan& list) override
    {
        if (!list.split() || !subqueriesSeekTheirRows(handleOf(connection), list))
            return list.sql;
        return list.rowsSql;
    }

    void selectList(Connection& connection, const ListPlan& list, const QVariantMap& parameters,
                    RowStore& out) override
    {
        sqlite3* db = handleOf(connection);
        if (!list.split() || !subqueriesSeekTheirRows(db, list)) {
            select(connection, list.sql, parameters, out);
            return;
        }
        ListStream stream(db, nullptr, list, parameters, out);
        while (stream.fetch(out, 1 << 20)) {
        }
    }

    // The list is read on a connection of its own, so its statement stays open between slices while the
    // program's connection reads and writes: in WAL mode it reads the file as it was when it began, and
    // holds no lock that a writer waits for. Other journal modes, a transaction under way (whose rows
    // a second connection would not see) or a database in memory read the list whole.
    std::unique_ptr<ListCursor> openList(Connection& connection, const ListPlan& list,
                                         const QVariantMap& parameters, RowStore& out) override
    {
        sqlite3* db = handleOf(connection);
        const char* file = sqlite3_db_filename(db, "main");
        if (!file || !*file || !sqlite3_get_autocommit(db) || !list.split() ||
            !subqueriesSeekTheirRows(db, list))
            return nullptr;
        {
            Statement mode(db, QStringLiteral("pragma journal_mode"));
            if (!mode.step() ||
                qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0)), "wal") != 0)
                return nullptr;
        }
        sqlite3* own = nullptr;
        if (sqlite3_open_v2(file, &own, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close(own);
            return nullptr;
        }
        try {
            sqlite3_busy_timeout(own, kBusyTimeoutMs);
            registerFold(own);
            return std::make_unique<ListStream>(own, own, list, parameters, out);
        } catch (...) {
            sqlite3_close(own);
            throw;
        }
    }

    QVariant insert(Connection& connection, const QString& table, const QStringList& columns,
                    const QVariantList& values, const QString& keyColumn,
                    const QStringList& zeroBlobColumns) override
    {
        sqlite3* db = handleOf(connection);
        // One catalog read names the columns and the key.
        const QStringList names =
            columnsSql(connection, table, keyColumn.isEmpty() ? columns : columns + QStringList{keyColumn});
        QString sql;
        if (columns.isEmpty()) {
            sql = QStringLiteral("insert into %1 default values").arg(table);
        } else {
            QStringList marks;
            for (const QString& c : columns)
                marks << (zeroBlobColumns.contains(c, Qt::CaseInsensitive) ? QStringLiteral("zeroblob(?)")
                                                                           : QStringLiteral("?"));
            sql = QStringLiteral("insert into %1 (%2) values (%3)")
                      .arg(table, names.mid(0, columns.size()).join(QStringLiteral(", ")),
                           marks.join(QStringLiteral(", ")));
        }
        // The key comes back from the statement itself: the rowid is the key only for integer keys.
        if (!keyColumn.isEmpty())
            sql += QStringLiteral(" returning %1").arg(names.last());
        Statement st(db, sql, statements_);
        for (int i = 0; i < values.size(); ++i)
            st.bind(i + 1, values[i]);
        QVariant key;
        // Stepping on after the end would run the insert again.
        if (st.step()) {
            if (!keyColumn.isEmpty())
                key = columnValue(st.get(), 0);
            while (st.step()) {
            }
        }
        return key;
    }

    void insertRows(Connection& connection, const QString& table, const QStringList& columns,
                    const QList<QVariantList>& rows) override
    {
        if (rows.isEmpty())
            return;
        // One statement prepared once for all rows.
        Statement st(handleOf(connection),
                     QStringLiteral("insert into %1 (%2) values (%3)")
                         .arg(table, columns.join(QStringLiteral(", ")),
                              QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
        for (const QVariantList& values : rows) {
            for (int i = 0; i < values.size(); ++i)
                st.bind(i + 1, values[i]);
            st.step();
            sqlite3_reset(st.get());
        }
    }

    void selectInBatches(Connection& connection, const QString& sql, int batchRows, RowStore& out,
                         const std::function<void(RowStore&)>& batch) override
    {
        // The statement stays open between the batches: one pass over the table.
        Statement st(handleOf(connection), sql);
        readRows(st, out, size_t(std::max(1, batchRows)), &batch);
    }

    void copyRows(Connection& connection, const QString& table, const QStringList& columns,
                  const std::vector<QVariantList>& rows, const QStringList& reservedBlobColumns) override
    {
        if (rows.empty() || columns.isEmpty())
            return;
        // One statement prepared once for all rows; a blob's room is made only for a size that is there.
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks
                << (reservedBlobColumns.contains(columns[i], Qt::CaseInsensitive)
                        ? QStringLiteral("case when ?%1 is null then null else zeroblob(?%1) end").arg(i + 1)
                        : QStringLiteral("?%1").arg(i + 1));
        Statement st(handleOf(connection),
                     QStringLiteral("insert into %1 (%2) values (%3)")
                         .arg(table, columnsSql(connection, table, columns).join(QStringLiteral(", ")),
                              marks.join(QStringLiteral(", "))));
        for (const QVariantList& values : rows) {
            for (int i = 0; i < columns.size(); ++i)
                st.bind(i + 1, i < values.size() ? values[i] : QVariant());
            st.step();
            sqlite3_reset(st.get());
        }
    }

    QList<TableColumn> tableColumns(Connection& connection, const QString& table) override
    {
        sqlite3* db = handleOf(connection);
        // Each insert names its columns from here. The schema's version, which any change of a table's
        // shape (by this copy or another) moves on, says whether what was read before still holds.
        Statement version(db, QStringLiteral("pragma schema_version"), statements_);
        const qint64 schema = version.step() ? sqlite3_column_int64(version.get(), 0) : -1;
        version.finalize();
        if (schema != columnsSchema_) {
            columns_.clear();
            columnsSchema_ = schema;
        }
        if (const auto known = columns_.constFind(table); known != columns_.cend())
            return *known;
        QList<TableColumn> result = readTableColumns(db, table);
        // A table that is not there may be made later without the schema's version telling this cache.
        if (!result.isEmpty())
            columns_.insert(table, result);
        return result;
    }

    QList<TableColumn> readTableColumns(sqlite3* db, const QString& table)
    {
        Statement st(db, QStringLiteral("select name, type, pk from pragma_table_info(?)"), statements_);
        st.bind(1, table);
        QList<TableColumn> result;
        while (st.step()) {
            TableColumn c;
            c.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 0)));
            c.declaredType =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)));
            c.primaryKey = sqlite3_column_int(st.get(), 2) != 0;
            c.blob = c.declaredType.contains(QLatin1String("BLOB"), Qt::CaseInsensitive);
            c.sqlName = quoted(c.name);
            result << c;
        }
        return result;
    }

    bool isAutoNumberKey(Connection& connection, const QString& table, const QString& column) override
    {
        const QList<TableColumn> columns = tableColumns(connection, table);
        const auto keys = std::count_if(columns.cbegin(), columns.cend(),
                                        [](const TableColumn& c) { return c.primaryKey; });
        const auto key =
            std::find_if(columns.cbegin(), columns.cend(), [](const TableColumn& c) { return c.primaryKey; });
        if (keys != 1 || key->name.compare(column, Qt::CaseInsensitive) != 0 ||
            key->declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) != 0)
            return false;
        // Only the rowid numbers itself. An INTEGER PRIMARY KEY that is not the rowid (a table WITHOUT
        // ROWID, a descending key) is kept in an index of its own and takes any value, null included.
        Statement st(handleOf(connection),
                     QStringLiteral("select count(*) from pragma_index_list(?) where origin = 'pk'"));
        st.bind(1, table);
        return st.step() && sqlite3_column_int(st.get(), 0) == 0;
    }

    QString sameValueCondition(const QString& column) const override
    {
        // IS is null-safe; BINARY makes a change of letter case count as a change.
        return QStringLiteral("%1 IS ? COLLATE BINARY").arg(column);
    }

    QString describe(Connection&) override { return QStringLiteral("SQLite %1").arg(sqliteVersion()); }

    QString containsCondition(const QString& column, const QString& parameter) const override
    {
        return QStringLiteral("instr(halvorn_fold(%1), %2) > 0").arg(column, parameter);
    }

    QString dayExpression(const QString& column) const override
    {
        return QStringLiteral("substr(%1, 1, 10)").arg(column);
    }

    QString codeOrder(const QString& descriptionSql, const QString& keySql) const override
    {
        // The list takes the first of the codes' index, which orders by the description's own collation
        // (NOCASE in the project's schema) and then by rowid, the key.
        return QStringLiteral("%1 NULLS FIRST, %2").arg(descriptionSql, keySql);
    }

    QString blobSizeExpression(const QString& column) const override
    {
        return QStringLiteral("length(%1) AS %1").arg(column);
    }

    QByteArray readBlob(Connection& connection, const QString& table, const QString& column,
                        qint64 rowId) override
    {
        sqlite3* db = handleOf(connection);
        Statement st(db, QStringLiteral("select %1 from %2 where rowid = ?")
                             .arg(columnSql(connection, table, column), table));
        st.bind(1, rowId);
        if (!st.step() || sqlite3_column_type(st.get(), 0) == SQLITE_NULL)
            return {};
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(st.get(), 0)),
                          sqlite3_column_bytes(st.get(), 0));
    }

    void readBlobToFile(Connection& connection, const QString& table, const QString& column, qint64 rowId,
                        QIODevice& target, const Progress& progress) override
    {
        sqlite3* db = handleOf(connection);
        {
            Statement st(db, QStringLiteral("select typeof(%1) = 'null' from %2 where rowid = ?")
                                 .arg(columnSql(connection, table, column), table));
            st.bind(1, rowId);
            if (!st.step())
                throw DatabaseError(QStringLiteral("The row no longer exists."));
            if (sqlite3_column_int(st.get(), 0) != 0)
                return; // a null blob makes an empty file
        }
        Blob blob(db, table, column, rowId, false);
        const qint64 total = blob.size();
        std::vector<char> buffer(size_t(std::min(total, kBlobChunk)));
        for (qint64 done = 0; done < total;) {
            const int n = int(std::min(kBlobChunk, total - done));
            blob.read(buffer.data(), n, done);
            if (target.write(buffer.data(), n) != n)
                throw DatabaseError(target.errorString());
            done += n;
            if (progress && !progress(done, total))
                throw DatabaseError(QStringLiteral("The transfer was cancelled."));
        }
    }

    void writeBlobFromFile(Connection& connection, const QString& table, const QString& column, qint64 rowId,
                           QFile& source, qint64 size, const Progress& progress) override
    {
        sqlite3* db = handleOf(connection);
        Blob blob(db, table, column, rowId, true);
        std::vector<char> buffer(size_t(std::min(size, kBlobChunk)));
        for (qint64 done = 0; done < size;) {
            const int n = int(std::min(kBlobChunk, size - done));
            if (source.read(buffer.data(), n) != n)
                throw DatabaseError(QStringLiteral("The file could not be read completely."));
            blob.write(buffer.data(), n, done);
            done += n;
            if (progress && !progress(done, size))
                throw DatabaseError(QStringLiteral("The transfer was cancelled."));
        }
    }

    qint64 maxBlobSize(Connection& connection) const override
    {
        // Storing a blob that is not the last column of its row makes SQLite build the whole value in
        // memory once, so files are held to a size that a desktop machine stores without strain.
        return std::min<qint64>(kMaxStoredBlob, sqlite3_limit(handleOf(connection), SQLITE_LIMIT_LENGTH, -1));
    }

    QString reservedBlobExpression() const override { return QStringLiteral("zeroblob(?)"); }

    QString schemaResource() const override { return QStringLiteral(":/halvorn/schema.sql"); }
    QString additionsResource() const override { return QStringLiteral(":/halvorn/additions.sql"); }

    void runScript(Connection& connection, const QString& script) override
    {
        sqlite3* db = handleOf(connection);
        for (const QString& statement : script.split(QStringLiteral(";\n"))) {
            // The statements hold no "--"; whole comment lines are dropped.
            QStringList lines = statement.split(QLatin1Char('\n'));
            lines.removeIf([](const QString& l) { return l.trimmed().startsWith(QLatin1String("--")); });
            const QString sql = lines.join(QLatin1Char('\n')).trimmed();
            if (!sql.isEmpty())
                exec(db, sql, true);
        }
    }

    qint64 keyCounter(Connection& connection, const QString& table) override
    {
        sqlite3* db = handleOf(connection);
        if (!hasAutoNumber(connection, table))
            return 0;
        Statement st(db, QStringLiteral("select seq from sqlite_sequence where name = ? collate nocase"));
        st.bind(1, table);
        return st.step() ? sqlite3_column_int64(st.get(), 0) : 0;
    }

    void setKeyCounter(Connection& connection, const QString& table, qint64 value) override
    {
        sqlite3* db = handleOf(connection);
        if (!hasAutoNumber(connection, table))
            return;
        {
            Statement st(db, QStringLiteral("delete from sqlite_sequence where name = ? collate nocase"));
            st.bind(1, table);
            st.step();
        }
        if (value == 0)
            return; // no row: the next key is 1
        Statement st(
            db, QStringLiteral(
                    "insert into sqlite_sequence (name, seq) "
                    "select name, ? from sqlite_master where type = 'table' and name = ? collate nocase"));
        st.bind(1, value);
        st.bind(2, table);
        st.step();
    }

private:
    // What one looked-up column gives for each reference, asked of the database once per distinct
    // reference with the subquery's own comparison, so collation, affinity and the row picked among
    // several are the database's.
    class Lookup
    {
    public:
        Lookup(sqlite3* db, const ListLookup& l)
            : query_(db, l.TypeColumn.isEmpty()
                             ? QStringLiteral("select %1 from %2 where %3 = ?")
                                   .arg(l.ValueColumn, l.Table, l.KeyColumn)
                             : QStringLiteral("select %1 from %2 where %3 = ? and %4 = ?")
                                   .arg(l.ValueColumn, l.Table, l.KeyColumn, l.TypeColumn)),
              codeType_(l.TypeColumn.isEmpty() ? QByteArray() : l.CodeType.toUtf8())
        {
        }

        // `reference` is the row's column, read under the connection's mutex.
        const QByteArray& cell(sqlite3_value* reference, std::deque<QString>& shared)
        {
            const int type = sqlite3_value_type(reference);
            if (type == SQLITE_NULL)
                return nullCell();
            if (type == SQLITE_INTEGER) {
                // Most references are numbers (builds, users): kept apart, without making a key text,
                // and the small ones, as the tables' own keys are, found by their place.
                const sqlite3_int64 v = sqlite3_value_int64(reference);
                if (v >= 0 && v < kPlacedNumbers) {
                    if (size_t(v) >= byNumber_.size())
                        byNumber_.resize(size_t(v) + 1);
                    QByteArray& cell = byNumber_[size_t(v)];
                    if (cell.isNull()) // an answer is never empty: it holds its tag
                        cell = ask(reference, shared);
                    return cell;
                }
                if (lastInteger_ && *lastInteger_ == v)
                    return *last_;
                auto it = integerCells_.find(v);
                if (it == integerCells_.end())
                    it = integerCells_.emplace(v, ask(reference, shared)).first;
                lastInteger_ = v;
                lastKey_ = std::string(1, char(0xff));
                last_ = &it->second;
                return it->second;
            }
            if (type == SQLITE_TEXT) {
                // Codes are short: their bytes make the key.
                const unsigned char* p = sqlite3_value_text(reference);
                const int size = sqlite3_value_bytes(reference);
                if (quint64 key; ShortKeys::pack(reinterpret_cast<const char*>(p), size, key)) {
                    if (const QByteArray* cell = shortTexts_.find(key))
                        return *cell;
                    return shortTexts_.insert(key, ask(reference, shared));
                }
            }
            std::string key(1, char(type));
            if (type == SQLITE_FLOAT) {
                const double v = sqlite3_value_double(reference);
                key.append(reinterpret_cast<const char*>(&v), sizeof v);
            } else {
                const void* p = type == SQLITE_BLOB ? sqlite3_value_blob(reference)
                                                    : static_cast<const void*>(sqlite3_value_text(reference));
                key.append(static_cast<const char*>(p), size_t(sqlite3_value_bytes(reference)));
            }
            if (key == lastKey_)
                return *last_;
            auto it = cells_.find(key);
            if (it == cells_.end())
                it = cells_.emplace(key, ask(reference, shared)).first;
            lastKey_ = std::move(key);
            lastInteger_.reset();
            last_ = &it->second;
            return it->second;
        }

    private:
        static const QByteArray& nullCell()
        {
            static const QByteArray cell(1, char(RowStore::Null));
            return cell;
        }

        QByteArray ask(sqlite3_value* reference, std::deque<QString>& shared)
        {
            sqlite3_stmt* s = query_.get();
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            sqlite3_bind_value(s, 1, reference);
            if (!codeType_.isNull())
                sqlite3_bind_text(s, 2, codeType_.constData(), int(codeType_.size()), SQLITE_STATIC);
            RowStore::Builder b;
            if (!query_.step()) {
                b.addNull();
            } else if (sqlite3_column_type(s, 0) == SQLITE_TEXT && sqlite3_column_bytes(s, 0) > 4) {
                // Held once for every row that shows it.
                shared.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                                                   sqlite3_column_bytes(s, 0)));
                b.addSharedText(&shared.back());
            } else {
                const MutexHeld held(sqlite3_db_handle(s));
                addValue(b, sqlite3_column_value(s, 0), false);
            }
            return b.take();
        }

        Statement query_;
        QByteArray codeType_;
        std::unordered_map<std::string, QByteArray> cells_;
        static constexpr sqlite3_int64 kPlacedNumbers = 65536;
        std::vector<QByteArray> byNumber_;
        std::unordered_map<sqlite3_int64, QByteArray> integerCells_;
        ShortKeys::Table<QByteArray> shortTexts_;
        std::string lastKey_ = std::string(1, char(0xff));
        std::optional<sqlite3_int64> lastInteger_;
        const QByteArray* last_ = nullptr;
    };

    // The list's rows without the looked-up columns, each looked-up cell filled from what its subquery
    // gives for that reference, asked once per distinct reference; the descriptions are held once and
    // shared by the rows. Closes `owned` (the connection it reads on, when its own) when it ends.
    class ListStream final : public ListCursor
    {
    public:
        ListStream(sqlite3* db, sqlite3* owned, const ListPlan& list, const QVariantMap& parameters,
                   RowStore& out)
            : owned_(owned), plan_(list.columns), statement_(db, list.rowsSql, parameters)
        {
            sqlite3_stmt* s = statement_.get();
            for (const ListPlan::Column& c : plan_)
                if (c.lookup)
                    lookups_.push_back(std::make_unique<Lookup>(db, *c.lookup));
            out.columns.clear();
            for (const ListPlan::Column& c : plan_)
                out.columns << (c.lookup ? c.lookup->ResultName
                                         : QString::fromUtf8(sqlite3_column_name(s, c.column)));
            out.lazyBlobColumns.assign(plan_.size(), false);
            out.rows.clear();
            out.sharedTexts = std::make_shared<std::deque<QString>>();
            shared_ = out.sharedTexts;
            out.rowChunks = std::make_shared<RowStore::Chunks>();
            b_.carveFrom(out.rowChunks);
        }
        ~ListStream() override
        {
            // The statements go before the connection they run on.
            lookups_.clear();
            statement_.finalize();
            if (owned_)
                sqlite3_close(owned_);
        }

        bool fetch(RowStore& out, int rows) override
        {
            if (done_)
                return false;
            sqlite3_stmt* s = statement_.get();
            // The columns' values are read under the connection's mutex, as SQLite asks of them.
            const MutexHeld held(sqlite3_db_handle(s));
            for (int n = 0; n < rows; ++n) {
                if (!statement_.step()) {
                    done_ = true;
                    return false;
                }
                b_.clear();
                size_t next = 0;
                for (const ListPlan::Column& c : plan_) {
                    // Each column found once, its type and bytes read from its value.
                    sqlite3_value* v = sqlite3_column_value(s, c.column);
                    if (c.lookup)
                        b_.addCell(lookups_[next++]->cell(v, *shared_));
                    else
                        addValue(b_, v, false);
                }
                out.rows.push_back(b_.take());
            }
            return true;
        }

    private:
        sqlite3* owned_;
        std::vector<ListPlan::Column> plan_;
        Statement statement_;
        std::vector<std::unique_ptr<Lookup>> lookups_;
        std::shared_ptr<std::deque<QString>> shared_;
        RowStore::Builder b_;
        bool done_ = false;
    };

    // The subqueries as written pick, among several matching rows, the first of the index they search;
    // the look-ups ask the same way only when each subquery searches a table's key or the codes'
    // covering index, as the project's own schema makes them do.
    static bool subqueriesSeekTheirRows(sqlite3* db, const ListPlan& list)
    {
        // Its parameters as anonymous ones too (left unbound: the plan does not depend on them), or a
        // list of many values would take time growing with their square before it is even read.
        Statement plan(db, QStringLiteral("explain query plan ") + list.sql, QVariantMap());
        int searches = 0;
        while (plan.step()) {
            const QString detail =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(plan.get(), 3)));
            bool lookupTable = false;
            for (const ListLookup& l : list.lookups)
                lookupTable = lookupTable || detail.contains(QLatin1Char(' ') + l.Table + QLatin1Char(' '));
            if (!lookupTable)
                continue;
            ++searches;
            if (!detail.startsWith(QLatin1String("SEARCH ")) ||
                !(detail.contains(QLatin1String("USING INTEGER PRIMARY KEY")) ||
                  detail.contains(QLatin1String("USING COVERING INDEX HV_CODE_TYPE_CODE_DESC"))))
                return false;
        }
        return searches == int(list.lookups.size());
    }

    // Steps the statement to its end into `out` (its lazy blob columns as marked), handing every `limit`
    // rows, and the last ones, to `batch` when one is given.
    static void readRows(Statement& st, RowStore& out, size_t limit = 0,
                         const std::function<void(RowStore&)>* batch = nullptr)
    {
        sqlite3_stmt* s = st.get();
        const int n = sqlite3_column_count(s);
        out.columns.clear();
        for (int i = 0; i < n; ++i)
            out.columns << QString::fromUtf8(sqlite3_column_name(s, i));
        if (out.lazyBlobColumns.size() != size_t(n))
            out.lazyBlobColumns.assign(size_t(n), false);
        out.rows.clear();
        RowStore::Builder b;
        for (bool more = st.step(); more;) {
            b.clear();
            {
                // The columns' values are read under the connection's mutex, as SQLite asks of them.
                const MutexHeld held(sqlite3_db_handle(s));
                for (int i = 0; i < n; ++i)
                    addValue(b, sqlite3_column_value(s, i), out.lazyBlobColumns[size_t(i)]);
            }
            out.rows.push_back(b.take());
            more = st.step();
            if (batch && (out.rows.size() == limit || !more)) {
                (*batch)(out);
                out.rows.clear();
            }
        }
    }

    struct MutexHeld
    {
        explicit MutexHeld(sqlite3* db) : mutex(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex); }
        ~MutexHeld() { sqlite3_mutex_leave(mutex); }
        MutexHeld(const MutexHeld&) = delete;
        MutexHeld& operator=(const MutexHeld&) = delete;
        sqlite3_mutex* mutex; // none on a connection opened without one
    };

    static void addValue(RowStore::Builder& b, sqlite3_value* v, bool lazyBlob)
    {
        switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
            b.addNull();
            break;
        case SQLITE_INTEGER:
            if (lazyBlob)
                b.addLazyBlob(sqlite3_value_int64(v));
            else
                b.addInteger(sqlite3_value_int64(v));
            break;
        case SQLITE_FLOAT:
            b.addReal(sqlite3_value_double(v));
            break;
        case SQLITE_BLOB:
            b.addBlob(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
            break;
        default: {
            const unsigned char* p = sqlite3_value_text(v);
            b.addText(reinterpret_cast<const char*>(p), sqlite3_value_bytes(v));
            break;
        }
        }
    }

    bool hasAutoNumber(Connection& connection, const QString& table)
    {
        for (const TableColumn& c : tableColumns(connection, table))
            if (c.primaryKey && c.declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    static QVariant columnValue(sqlite3_stmt* s, int i)
    {
        switch (sqlite3_column_type(s, i)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER:
            return QVariant::fromValue(qint64(sqlite3_column_int64(s, i)));
        case SQLITE_FLOAT:
            return sqlite3_column_double(s, i);
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(s, i)),
                              sqlite3_column_bytes(s, i));
        default:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                                     sqlite3_column_bytes(s, i));
        }
    }

    static void exec(sqlite3* db, const QString& sql, bool stepAll = false)
    {
        Statement st(db, sql);
        while (st.step() && stepAll) {
        }
    }

    // What the authorizer holds the connection to; it lives as long as the connection's engine.
    ProjectRoles::Role role_ = ProjectRoles::Role::Viewer;
    StatementCache statements_;
    // The columns of the tables asked for, as of the schema's version columnsSchema_.
    QHash<QString, QList<TableColumn>> columns_;
    qint64 columnsSchema_ = -1;
};

} // namespace

std::unique_ptr<SqlEngine> createSqliteEngine()
{
    return std::make_unique<SqliteEngine>();
}
