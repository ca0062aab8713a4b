/*
 * Does the database work that the engines share: picking the engine for a location, creating
 * tables from scripts, and building the statements that read, change and delete rows. Column names
 * from a caller are matched against tableColumns and replaced by the SQL name found there, while
 * table names go into the statements as given. Key and cell values travel as bound parameters.
 * Blob columns are read as sizes, and the store's lazyBlobColumns marks them. The login methods
 * here just throw.
 */
#include "data/engine/SqlEngine.h"

#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/TextFold.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <sqlite3.h>
#include <utility>

// A free function because Q_INIT_RESOURCE cannot be used inside a namespace. A resource linked in
// from a static library may go unregistered without it.
static void initSchemaResource()
{
    Q_INIT_RESOURCE(schema);
}

QString SqlEngine::sqliteVersion()
{
    return QString::fromLatin1(sqlite3_libversion());
}

QVariant SqlEngine::storable(const QVariant& value)
{
    const int type = value.typeId();
    if (type == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? QVariant(dt.toString(kStoredDateTimeFormat)) : QVariant();
    }
    // A date alone is stored as its midnight, so both kinds have the same text format.
    if (type == QMetaType::QDate) {
        const QDate d = value.toDate();
        return d.isValid() ? QVariant(QDateTime(d, QTime(0, 0)).toString(kStoredDateTimeFormat)) : QVariant();
    }
    return value;
}

bool SqlEngine::isServerLocation(const QString& location)
{
    const QString text = location.trimmed();
    // Text without one of the two prefixes, an empty one included, counts as a project file.
    return text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString SqlEngine::driverFor(const QString& location)
{
    return isServerLocation(location) ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
}

std::unique_ptr<SqlEngine> SqlEngine::create(const QString& driverName)
{
    if (driverName == QLatin1String("QSQLITE"))
        return createSqliteEngine();
    if (driverName == QLatin1String("QPSQL"))
        return createPostgresEngine();
    throw DatabaseError(QStringLiteral("Unsupported database driver %1.").arg(driverName));
}

QByteArray SqlEngine::schemaScript(const QString& resource)
{
    // Must come before the open, which finds the script only once the resource is registered.
    initSchemaResource();
    QFile script(resource);
    if (!script.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("The project template is missing from the program."));
    return script.readAll();
}

QString SqlEngine::containsValue(const QString& text) const
{
    return TextFold::fold(text);
}

void SqlEngine::selectList(Connection& connection, const ListPlan& list, const QVariantMap& parameters,
                           RowStore& out)
{
    select(connection, list.sql, parameters, out);
}

QString SqlEngine::listStatement(Connection&, const ListPlan& list)
{
    return list.sql;
}

std::unique_ptr<SqlEngine::ListCursor> SqlEngine::openList(Connection&, const ListPlan&, const QVariantMap&,
                                                           RowStore&)
{
    return nullptr;
}

qint64 SqlEngine::countList(Connection& connection, const ListPlan& list, const QVariantMap& parameters)
{
    RowStore count;
    // A split list is counted by its rowsSql alone. The subquery gets a name because PostgreSQL
    // servers may refuse one without.
    select(connection,
           QStringLiteral("select count(*) from (%1) hv_list").arg(list.split() ? list.rowsSql : list.sql),
           parameters, count);
    return count.rows.empty() ? 0 : RowStore::cell(count.rows.front(), 0).toLongLong();
}

namespace {

// The sections of an additions script: each table's name and its statements.
QList<std::pair<QString, QString>> additionSections(const QString& script)
{
    // Matches a whole line such as "-- table Notes" and captures Notes; other comment lines do not
    // split the script.
    static const QRegularExpression header(QStringLiteral(R"(^--\s*table\s+([A-Za-z_][A-Za-z0-9_]*)\s*$)"),
                                           QRegularExpression::MultilineOption);
    QList<std::pair<QString, QString>> sections;
    auto it = header.globalMatch(script);
    QRegularExpressionMatch previous;
    // A section ends where the next header starts, so each is added when its successor is found
    // and the last one after the loop. Text before the first header is dropped, and a script
    // without headers gives no sections.
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (previous.hasMatch())
            sections.append({previous.captured(1),
                             script.mid(previous.capturedEnd(), m.capturedStart() - previous.capturedEnd())});
        previous = m;
    }
    if (previous.hasMatch())
        sections.append({previous.captured(1), script.mid(previous.capturedEnd())});
    return sections;
}

} // namespace

void SqlEngine::createSchema(Connection& connection)
{
    // The main tables come first, so that the additions can refer to them. No WriteTransaction is
    // opened here, unlike in addMissingTables.
    runScript(connection, QString::fromUtf8(schemaScript(schemaResource())));
    for (const auto& [table, statements] :
         additionSections(QString::fromUtf8(schemaScript(additionsResource()))))
        runScript(connection, statements);
}

QStringList SqlEngine::addedTables() const
{
    QStringList names;
    for (const auto& section : additionSections(QString::fromUtf8(schemaScript(additionsResource()))))
        names << section.first;
    return names;
}

QStringList SqlEngine::addMissingTables(Connection& connection, const QString& additions)
{
    const QString script =
        additions.isEmpty() ? QString::fromUtf8(schemaScript(additionsResource())) : additions;
    QList<std::pair<QString, QString>> missing;
    // A table without columns counts as missing. This first look comes before the transaction, so
    // a project that lacks nothing returns without beginning one.
    for (const auto& section : additionSections(script))
        if (tableColumns(connection, section.first).isEmpty())
            missing << section;
    QStringList created;
    if (missing.isEmpty())
        return created;
    WriteTransaction tx(connection);
    for (const auto& [table, statements] : missing) {
        // Another copy may have added it while this one waited for the write lock.
        if (!tableColumns(connection, table).isEmpty())
            continue;
        runScript(connection, statements);
        created << table;
    }
    // Reached only when every script ran. The result names just the tables this call created.
    tx.commit();
    return created;
}

QString SqlEngine::quoted(const QString& identifier)
{
    QString text = identifier;
    // A quote inside the name is doubled: a"b becomes "a""b".
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

namespace {

QStringList resolved(const QList<SqlEngine::TableColumn>& catalog, const QString& table,
                     const QStringList& columns)
{
    QStringList sql;
    for (const QString& column : columns) {
        const SqlEngine::TableColumn* found = nullptr;
        // An exact match is looked for first, so that where Name and name both exist each finds
        // its own column. Without one, the first match in catalog order wins.
        for (const auto& c : catalog)
            if (c.name == column) {
                found = &c;
                break;
            }
        // Names compare as the engines compare unquoted ones: without regard to case.
        for (const auto& c : catalog)
            if (!found && c.name.compare(column, Qt::CaseInsensitive) == 0)
                found = &c;
        if (!found)
            throw DatabaseError(QStringLiteral("The table %1 has no column %2.").arg(table, column));
        // One entry per column asked for, in the same order; update relies on these positions.
        sql << found->sqlName;
    }
    return sql;
}

} // namespace

QStringList SqlEngine::columnsSql(Connection& connection, const QString& table, const QStringList& columns)
{
    return resolved(tableColumns(connection, table), table, columns);
}

QString SqlEngine::columnSql(Connection& connection, const QString& table, const QString& column)
{
    return columnsSql(connection, table, {column}).front();
}

namespace {

QString selectItems(SqlEngine& engine, const QList<SqlEngine::TableColumn>& columns, std::vector<bool>& lazy)
{
    QStringList items;
    lazy.clear();
    for (const auto& c : columns) {
        // Both lists follow the catalog's order, so lazy[i] speaks for item i. A blob column
        // contributes its size expression in place of its bytes.
        items << (c.blob ? engine.blobSizeExpression(c.sqlName) : c.sqlName);
        lazy.push_back(c.blob);
    }
    return items.join(QStringLiteral(", "));
}

bool hasBlob(const QList<SqlEngine::TableColumn>& columns)
{
    return std::any_of(columns.cbegin(), columns.cend(),
                       [](const SqlEngine::TableColumn& c) { return c.blob; });
}

} // namespace

void SqlEngine::selectRows(Connection& connection, const QString& table, const QString& sql,
                           const QVariantMap& parameters, RowStore& out)
{
    const QList<TableColumn> columns = tableColumns(connection, table);
    if (!hasBlob(columns)) {
        out.lazyBlobColumns.clear();
        select(connection, sql, parameters, out);
        return;
    }
    std::vector<bool> lazy;
    const QString items = selectItems(*this, columns, lazy);
    out.lazyBlobColumns = lazy;
    // The query is wrapped, so it must yield the table's columns under their own names. For
    // columns Id and File, File being a blob, this selects Id and the size of File from it.
    select(connection, QStringLiteral("select %1 from (%2) hv_rows").arg(items, sql), parameters, out);
}

void SqlEngine::readRow(Connection& connection, const QString& table, const QString& keyColumn,
                        const QVariant& key, RowStore& out)
{
    const QList<TableColumn> catalog = tableColumns(connection, table);
    std::vector<bool> lazy;
    const QString items = selectItems(*this, catalog, lazy);
    out.lazyBlobColumns = lazy;
    select(connection,
           QStringLiteral("select %1 from %2 where %3 = :hv_key")
               .arg(items, table, resolved(catalog, table, {keyColumn}).front()),
           {{QStringLiteral("hv_key"), key}}, out);
}

int SqlEngine::update(Connection& connection, const RowUpdate& change)
{
    // With nothing to write no statement runs, so the checked columns are not compared either.
    if (change.columns.isEmpty())
        return 1;
    // One catalog read names them all: the written columns, the key, the checked columns.
    const QStringList names = columnsSql(
        connection, change.table, change.columns + QStringList{change.keyColumn} + change.checkedColumns);
    // names holds the written columns, then the key, then the checked ones: with two written and
    // one checked, the key is at 2 and the checked column at 3. The binds below follow the same
    // order.
    const qsizetype keyAt = change.columns.size();
    QStringList sets;
    // A reserved blob's value stays in the binds, so reservedBlobExpression must take one
    // positional bind like the ? it replaces.
    for (qsizetype i = 0; i < keyAt; ++i)
        sets << QStringLiteral("%1 = %2").arg(names[i], change.reservedBlobColumns.contains(change.columns[i])
                                                            ? reservedBlobExpression()
                                                            : QStringLiteral("?"));
    QStringList conditions{QStringLiteral("%1 = ?").arg(names[keyAt])};
    // The checked columns are compared with readValues, so a row altered there since it was read
    // matches nothing and is not overwritten.
    for (qsizetype i = keyAt + 1; i < names.size(); ++i)
        conditions << sameValueCondition(names[i]);
    QVariantList binds = change.values;
    binds << change.key;
    binds << change.readValues;
    return connection.execute(
        QStringLiteral("update %1 set %2 where %3")
            .arg(change.table, sets.join(QStringLiteral(", ")), conditions.join(QStringLiteral(" and "))),
        binds);
}

void SqlEngine::deleteRow(Connection& connection, const QString& table, const QString& keyColumn,
                          const QVariant& key)
{
    // The result is not looked at, so a key that matches no row passes unnoticed here.
    connection.execute(
        QStringLiteral("delete from %1 where %2 = ?").arg(table, columnSql(connection, table, keyColumn)),
        {key});
}

void SqlEngine::setLogin(QSqlDatabase&, const QString&, const QString&, const QString&) const
{
    throw DatabaseError(QStringLiteral("A project file has no server logins."));
}

QString SqlEngine::loginRole(const QString&, const QString&) const
{
    throw DatabaseError(QStringLiteral("A project file has no server logins."));
}

void SqlEngine::secure(Connection&)
{
    throw DatabaseError(QStringLiteral("Only a project on a server is secured; a project file is "
                                       "protected by its file permissions."));
}

void SqlEngine::keepLogin(Connection&, const QString&, const QString&, ProjectRoles::Role, bool,
                          const std::optional<QString>&)
{
    throw DatabaseError(QStringLiteral("A project file has no server logins."));
}

void SqlEngine::dropLogin(Connection&, const QString&)
{
    // Throws whatever the name, so a caller cannot take the login for dropped.
    throw DatabaseError(QStringLiteral("A project file has no server logins."));
}
