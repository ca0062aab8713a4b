/*
 * Chooses a database backend from a location string and builds or extends the schema in the
 * connected database. Schema text comes from embedded resources named by the concrete engine. An
 * additions script is split into one section per table, and that same split serves creating a new
 * schema, listing the added tables and filling in the ones an existing database lacks.
 */
#include "data/SqlEngine.h"

#include "data/Connection.h"
#include "data/DatabaseError.h"
#include "data/cls_QueryDef.h"

#include <QFile>
#include <QRegularExpression>
#include <utility>

static void initSchemaResource()
{
    // The macro has to expand outside any namespace, so it sits in a file-level function that the
    // member function calls.
    Q_INIT_RESOURCE(schema);
}

bool SqlEngine::isServerLocation(const QString& location)
{
    const QString text = location.trimmed();
    return text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString SqlEngine::driverFor(const QString& location)
{
    // Anything without a PostgreSQL scheme, even an empty location, is treated as SQLite.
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
    initSchemaResource();
    QFile script(resource);
    if (!script.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("The project template is missing from the program."));
    return script.readAll();
}

void SqlEngine::selectList(Connection& connection, const TclsQueryDef& query, const QVariantMap& parameters,
                           RowStore& out)
{
    select(connection, query.GetSQL(), parameters, out);
}

namespace {

// The sections of an additions script: each table's name and its statements.
QList<std::pair<QString, QString>> additionSections(const QString& script)
{
    // Multiline mode lets ^ and $ match at each line, so "-- table Notes" on its own line starts a
    // section and captures "Notes".
    static const QRegularExpression header(QStringLiteral(R"(^--\s*table\s+([A-Za-z_][A-Za-z0-9_]*)\s*$)"),
                                           QRegularExpression::MultilineOption);
    QList<std::pair<QString, QString>> sections;
    auto it = header.globalMatch(script);
    QRegularExpressionMatch previous;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // A section's end is known only once the next header is found, so each is stored one match
        // late. Text before the first header is dropped.
        if (previous.hasMatch())
            sections.append({previous.captured(1),
                             script.mid(previous.capturedEnd(), m.capturedStart() - previous.capturedEnd())});
        previous = m;
    }
    // The last section runs to the end of the script; with no header at all the list stays empty.
    if (previous.hasMatch())
        sections.append({previous.captured(1), script.mid(previous.capturedEnd())});
    return sections;
}

} // namespace

void SqlEngine::createSchema(Connection& connection)
{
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
    // An empty column list counts as the table being absent. This first pass runs before the write
    // transaction, so a database with nothing missing never opens one.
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
    tx.commit();
    return created;
}
