#include "data/project/ProjectAdmin.h"

#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/files/FileReplacement.h"
#include "data/project/PasswordHash.h"
#include "data/project/UserRoles.h"
#include "data/unt_CommonFunctions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QTemporaryFile>

namespace {

// Progress is reported at most this often, and at the end of every table.
constexpr qint64 kProgressIntervalMs = 200;
constexpr int kBatchRows = 5000;

bool isEmptyFile(const QString& fileName)
{
    const QFileInfo info(fileName);
    return !info.exists() || (info.isFile() && info.size() == 0);
}

bool hasTables(Connection& connection)
{
    return !connection.database().tables(QSql::Tables).isEmpty() ||
           !connection.database().tables(QSql::Views).isEmpty();
}

// Opens a connection on an empty target: a new file that takes the target's place when complete, or
// the server database.
class Target
{
public:
    enum class Existing { Refuse, Replace };

    explicit Target(const QString& location, Existing existing = Existing::Refuse)
        : location_(location), replace_(existing == Existing::Replace)
    {
        if (SqlEngine::isServerLocation(location)) {
            connection.open(location, Connection::OpenMode::CreateNew);
            if (hasTables(connection))
                throw DatabaseError(refusal());
        } else {
            if (!replace_ && !isEmptyFile(location))
                throw DatabaseError(refusal());
            file_ = std::make_unique<FileReplacement>(location);
            connection.open(file_->temporaryPath(), Connection::OpenMode::CreateNew);
        }
    }
    void complete()
    {
        connection.close();
        if (!file_)
            return;
        if (!replace_ && !isEmptyFile(location_))
            throw DatabaseError(
                QStringLiteral("%1 appeared meanwhile; nothing was written to it.").arg(location_));
        file_->commit();
    }

private:
    QString refusal() const
    {
        return QStringLiteral("%1 is not empty; a project is only written where nothing is yet.")
            .arg(location_);
    }

    QString location_;
    bool replace_;
    // Declared before the connection, so that a failed write closes the file before discarding it.
    std::unique_ptr<FileReplacement> file_;

public:
    Connection connection;
};

struct UserLogin
{
    int id = 0;
    QString login;
    bool mayLogIn = false;
};

QList<UserLogin> userLogins(Connection& c)
{
    Dataset users(&c);
    users.setSql(QStringLiteral("select HV_USER_ID, USER_LOGIN_NAME, ACTIVE_FLAG, LOCKED_FLAG from HV_USER "
                                "order by HV_USER_ID"));
    users.open();
    QList<UserLogin> out;
    for (users.first(); !users.eof(); users.next())
        out << UserLogin{users.fieldByName(QStringLiteral("HV_USER_ID")).asInteger(),
                         users.fieldByName(QStringLiteral("USER_LOGIN_NAME")).asString(),
                         users.fieldByName(QStringLiteral("ACTIVE_FLAG")).asString() == QLatin1String("Y") &&
                             users.fieldByName(QStringLiteral("LOCKED_FLAG")).asString() !=
                                 QLatin1String("Y")};
    return out;
}

// Secures the server project on the owner's connection, inside the caller's transaction: the groups
// and their privileges, a server login for every user in the group of the user's role (one that may
// log in for an active, unlocked user), the admin account's with its password; the hashes leave the
// tables. Returns the login names of the users without a password.
QStringList secureUsers(Connection& c, const QString& adminPassword)
{
    SqlEngine& engine = c.engine();
    engine.secure(c);
    QStringList withoutPassword;
    for (const UserLogin& u : userLogins(c)) {
        const bool admin = UserRoles::isAdminLogin(u.login);
        engine.keepLogin(c, QString(), u.login, UserRoles::roleOf(c, u.id, u.login), u.mayLogIn,
                         admin ? std::optional(adminPassword) : std::nullopt);
        if (!admin)
            withoutPassword << u.login;
    }
    c.execute(QStringLiteral("update HV_USER set USER_PASSWORD = null"));
    return withoutPassword;
}

// A copy that cannot carry the passwords into a project that keeps them itself (a file, a plain
// server): an empty one would let anybody in, so every user gets one that nobody knows, but the admin
// account the new one. Inside the caller's transaction; returns the login names of the others.
QStringList replacePasswords(Connection& c, const QString& adminPassword)
{
    const QByteArray secret = QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
                              QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    c.execute(QStringLiteral("update HV_USER set USER_PASSWORD = ?"),
              {PasswordHash::hash(QString::fromLatin1(secret))});
    QStringList withoutPassword;
    for (const UserLogin& u : userLogins(c)) {
        if (UserRoles::isAdminLogin(u.login))
            c.execute(QStringLiteral("update HV_USER set USER_PASSWORD = ? where HV_USER_ID = ?"),
                      {PasswordHash::hash(adminPassword), u.id});
        else
            withoutPassword << u.login;
    }
    return withoutPassword;
}

bool securesServer(const QString& location, ProjectAdmin::ServerSecurity security)
{
    return security == ProjectAdmin::ServerSecurity::Secured && SqlEngine::isServerLocation(location);
}

// The tables and seed rows, with the admin's password when one is given, in one transaction; secured
// with it on a server that is to be.
void seed(Connection& connection, const QString& adminPassword, bool secured = false)
{
    WriteTransaction tx(connection);
    connection.engine().createSchema(connection);
    // A project with its roles stored from the start: only one from before roles has none.
    connection.execute(
        QStringLiteral("insert into HV_USER_ROLE (HV_USER_ID, ROLE_TXT) values (1, 'Administrator')"));
    if (secured)
        secureUsers(connection, adminPassword);
    else if (!adminPassword.isEmpty())
        connection.execute(QStringLiteral("update HV_USER set USER_PASSWORD = ? where HV_USER_ID = 1"),
                           {PasswordHash::hash(adminPassword)});
    tx.commit();
}

void copyTable(Connection& source, Connection& target, const QString& table,
               const ProjectAdmin::ProgressHandler& progress)
{
    SqlEngine& from = source.engine();
    SqlEngine& to = target.engine();
    const QList<SqlEngine::TableColumn> columns = from.tableColumns(source, table);
    const QList<SqlEngine::TableColumn> targetColumns = to.tableColumns(target, table);
    if (columns.isEmpty() && to.addedTables().contains(table, Qt::CaseInsensitive))
        return; // a project from before the table was added: the target has it, empty
    if (columns.isEmpty())
        throw DatabaseError(QStringLiteral("The source has no table %1.").arg(table));
    QStringList names;
    QStringList selectList;
    for (const auto& c : columns) {
        bool present = false;
        for (const auto& t : targetColumns)
            present = present || t.name.compare(c.name, Qt::CaseInsensitive) == 0;
        if (!present)
            throw DatabaseError(QStringLiteral("The target's table %1 has no column %2.").arg(table, c.name));
        names << c.name;
        selectList << (c.blob ? from.blobSizeExpression(c.sqlName) : c.sqlName);
    }
    QString key;
    QString keySql;
    bool integerKey = false;
    for (const auto& c : columns)
        if (c.primaryKey) {
            key = c.name;
            keySql = c.sqlName;
            integerKey = c.declaredType.contains(QLatin1String("int"), Qt::CaseInsensitive);
            break;
        }
    // A password stored as typed, by a project from before hashing, arrives hashed.
    int passwordIndex = -1;
    if (table.compare(QLatin1String("HV_USER"), Qt::CaseInsensitive) == 0)
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(QLatin1String("USER_PASSWORD"), Qt::CaseInsensitive) == 0)
                passwordIndex = i;

    ProjectAdmin::CopyProgress state;
    state.table = table;
    {
        RowStore count;
        from.select(source, QStringLiteral("select count(*) from %1").arg(table), {}, count);
        state.totalRows = count.rows.empty() ? 0 : RowStore::cell(count.rows.front(), 0).toLongLong();
    }
    QElapsedTimer sinceReport;
    sinceReport.start();
    // The handler hears each state once: an empty table is complete at its first report.
    std::pair<qint64, qint64> reported{-1, -1};
    auto report = [&](bool force) {
        if (!progress || reported == std::pair(state.rows, state.bytes))
            return;
        if (force || sinceReport.elapsed() >= kProgressIntervalMs) {
            progress(state);
            reported = {state.rows, state.bytes};
            sinceReport.restart();
        }
    };
    report(true);

    QStringList blobColumns;
    for (const auto& c : columns)
        if (c.blob)
            blobColumns << c.name;
    const int keyIndex = int(names.indexOf(key));
    std::unique_ptr<QTemporaryFile> buffer;
    // Rows with integer keys go in key order; the others (the handful of code types) in the order in
    // which they are stored. One pass reads them a batch at a time, so that a big project is never held
    // whole, and each batch is written at once; attachments then move byte for byte, a piece at a time.
    RowStore rows;
    for (const auto& c : columns)
        rows.lazyBlobColumns.push_back(c.blob);
    const QString order = integerKey ? QStringLiteral(" order by %1").arg(keySql) : QString();
    std::vector<QVariantList> batch;
    from.selectInBatches(
        source,
        QStringLiteral("select %1 from %2%3").arg(selectList.join(QStringLiteral(", ")), table, order),
        kBatchRows, rows, [&](RowStore& read) {
            batch.clear();
            batch.reserve(read.rows.size());
            for (const QByteArray& row : read.rows) {
                QVariantList values;
                values.reserve(columns.size());
                for (int i = 0; i < columns.size(); ++i)
                    values << RowStore::cell(row, i);
                if (passwordIndex >= 0) {
                    const QString password = values[passwordIndex].toString();
                    if (!password.isEmpty() && !PasswordHash::isHash(password))
                        values[passwordIndex] = PasswordHash::hash(password);
                }
                batch.push_back(std::move(values));
            }
            to.copyRows(target, table, names, batch, blobColumns);
            for (size_t r = 0; r < batch.size(); ++r) {
                for (int i = 0; i < columns.size(); ++i) {
                    if (!columns[i].blob || batch[r][i].isNull())
                        continue;
                    if (keyIndex < 0 || !integerKey)
                        throw DatabaseError(
                            QStringLiteral("The attachments of %1 have no integer key.").arg(table));
                    if (!buffer) {
                        buffer = std::make_unique<QTemporaryFile>(
                            QDir(QDir::tempPath()).filePath(QStringLiteral("halvorn-copy")));
                        if (!buffer->open())
                            throw DatabaseError(QStringLiteral("Cannot create a temporary file: %1")
                                                    .arg(buffer->errorString()));
                    }
                    buffer->resize(0);
                    buffer->seek(0);
                    const qint64 id = batch[r][keyIndex].toLongLong();
                    const qint64 base = state.bytes;
                    auto moved = [&](qint64 done, qint64) {
                        state.bytes = base + done;
                        report(false);
                        return true;
                    };
                    from.readBlobToFile(source, table, names[i], id, *buffer, moved);
                    const qint64 size = buffer->pos();
                    if (size != batch[r][i].toLongLong())
                        throw DatabaseError(
                            QStringLiteral("An attachment of %1 could not be read completely.").arg(table));
                    buffer->flush();
                    buffer->seek(0);
                    to.writeBlobFromFile(target, table, names[i], id, *buffer, size, {});
                    state.bytes = base + size;
                    report(false);
                }
            }
            state.rows += qint64(batch.size());
            report(false);
        });
    to.setKeyCounter(target, table, from.keyCounter(source, table));
    report(true);
}

} // namespace

namespace ProjectAdmin {

const QStringList& projectTables()
{
    static const QStringList tables{QStringLiteral("HV_CODE_TYPE"),     QStringLiteral("HV_CODE"),
                                    QStringLiteral("HV_USER"),          QStringLiteral("HV_BUILD"),
                                    QStringLiteral("HV_DEFECT"),        QStringLiteral("HV_COMMENT"),
                                    QStringLiteral("HV_ATTACHMENT"),    QStringLiteral("HV_RELEASE_NOTE"),
                                    QStringLiteral("HV_QUERY"),         QStringLiteral("HV_HISTORY"),
                                    QStringLiteral("HV_HISTORY_SHOWN"), QStringLiteral("HV_IMPORT_SOURCE"),
                                    QStringLiteral("HV_COMMIT"),        QStringLiteral("HV_LINK"),
                                    QStringLiteral("HV_USER_ROLE")};
    return tables;
}

void checkProject(Connection& connection)
{
    // The tables added since the first schema may be missing from an older project; they are made
    // when it opens. Rows are found and referred to by their auto-number keys.
    SqlEngine& engine = connection.engine();
    const QStringList added = engine.addedTables();
    for (const QString& table : projectTables()) {
        if (added.contains(table, Qt::CaseInsensitive))
            continue;
        Dataset probe(&connection);
        probe.setSql(QStringLiteral("select * from %1 where 1 = 0").arg(table));
        probe.open();
        if (table == QLatin1String("HV_CODE_TYPE"))
            continue; // keyed by the code type itself
        const QString key = table + QStringLiteral("_ID");
        if (!engine.isAutoNumberKey(connection, table, key))
            throw DatabaseError(
                QStringLiteral("The table %1 does not have the integer auto-number key %2.").arg(table, key));
    }
}

bool isEmptyLocation(const QString& location)
{
    if (!SqlEngine::isServerLocation(location))
        return isEmptyFile(location);
    Connection c;
    c.open(location, Connection::OpenMode::CreateNew);
    return !hasTables(c);
}

void createProject(const QString& location, const QString& adminPassword, ServerSecurity security)
{
    if (IsBlank(adminPassword))
        throw DatabaseError(QStringLiteral("The admin password must not be blank."));
    Target target(location);
    seed(target.connection, adminPassword, securesServer(location, security));
    target.complete();
}

void writeProjectFile(const QString& fileName, const QString& adminPassword)
{
    Target target(fileName, Target::Existing::Replace);
    seed(target.connection, adminPassword);
    target.complete();
}

bool copyNeedsAdminPassword(const QString& source, const QString& target, ServerSecurity security)
{
    if (securesServer(target, security))
        return true;
    if (!SqlEngine::isServerLocation(source))
        return false;
    Connection from;
    from.open(source);
    return from.engine().secured(from);
}

QStringList copyProject(const QString& source, const QString& target, const ProgressHandler& progress,
                        const QString& adminPassword, ServerSecurity security)
{
    if (source.trimmed() == target.trimmed())
        throw DatabaseError(QStringLiteral("The source and the target are the same."));
    Connection from;
    from.open(source);
    Target to(target);
    // A secured server keeps no password in its tables, and a file's hashes cannot become its verifiers.
    const bool securedTarget = securesServer(target, security);
    const bool securedSource = from.engine().secured(from);
    if ((securedTarget || securedSource) && IsBlank(adminPassword))
        throw DatabaseError(QStringLiteral("The admin password must not be blank."));
    QStringList withoutPassword;
    try {
        WriteTransaction tx(to.connection);
        to.connection.engine().createSchema(to.connection);
        // The copy brings its own rows, the seed rows included.
        for (const QString& table : projectTables())
            to.connection.execute(QStringLiteral("delete from %1").arg(table));
        for (const QString& table : projectTables())
            copyTable(from, to.connection, table, progress);
        if (securedTarget) {
            // The logins' groups follow the stored roles, which a project from before roles gets here.
            UserRoles::storeFirstRolesWithin(to.connection);
            withoutPassword = secureUsers(to.connection, adminPassword);
        } else if (securedSource) {
            withoutPassword = replacePasswords(to.connection, adminPassword);
        }
        tx.commit();
    } catch (const ConnectionLost& lost) {
        // The copy is one transaction: cut before its commit (a server restarted, a link broke), it left
        // nothing behind.
        if (lost.mayHaveCommitted())
            throw;
        throw DatabaseError(lost.text() +
                            QStringLiteral("  The target was left empty; the copy can be run again."));
    }
    from.close();
    to.complete();
    return withoutPassword;
}

QStringList secureProject(const QString& location, const QString& adminPassword)
{
    if (IsBlank(adminPassword))
        throw DatabaseError(QStringLiteral("The admin password must not be blank."));
    Connection c;
    c.open(location);
    SqlEngine& engine = c.engine();
    checkProject(c);
    engine.addMissingTables(c);
    UserRoles::storeFirstRoles(c);
    WriteTransaction tx(c);
    const QStringList withoutPassword = secureUsers(c, adminPassword);
    tx.commit();
    return withoutPassword;
}

void setPassword(const QString& location, const QString& loginName, const QString& password)
{
    if (IsBlank(password))
        throw DatabaseError(QStringLiteral("The password must not be blank."));
    Connection c;
    c.open(location);
    checkProject(c);
    const bool secured = c.engine().secured(c);
    Dataset user(&c);
    user.setSql(QStringLiteral("select HV_USER_ID, USER_LOGIN_NAME, ACTIVE_FLAG, LOCKED_FLAG from HV_USER "
                               "where USER_LOGIN_NAME = :LOGIN"));
    user.setParameter(QStringLiteral("LOGIN"), loginName);
    user.open();
    if (user.isEmpty())
        throw DatabaseError(QStringLiteral("The project has no user \"%1\".").arg(loginName));
    const QString login = user.fieldByName(QStringLiteral("USER_LOGIN_NAME")).asString();
    WriteTransaction tx(c);
    if (!secured) {
        c.execute(QStringLiteral("update HV_USER set USER_PASSWORD = ? where HV_USER_ID = ?"),
                  {PasswordHash::hash(password), user.fieldByName(QStringLiteral("HV_USER_ID")).asInteger()});
        tx.commit();
        return;
    }
    c.engine().keepLogin(
        c, login, login,
        UserRoles::roleOf(c, user.fieldByName(QStringLiteral("HV_USER_ID")).asInteger(), login),
        user.fieldByName(QStringLiteral("ACTIVE_FLAG")).asString() == QLatin1String("Y") &&
            user.fieldByName(QStringLiteral("LOCKED_FLAG")).asString() != QLatin1String("Y"),
        password);
    tx.commit();
}

} // namespace ProjectAdmin
