#include "data/SqlEngine.h"

#include "data/DatabaseError.h"

#include <QFile>

static void initSchemaResource()
{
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
