#include "TestSupport.h"

#include "data/Connection.h"

#include <QDir>

namespace TestSupport {

QString createDatabase(const QTemporaryDir& dir, const QString& name, const QString& script)
{
    const QString path = QDir(dir.path()).filePath(name);
    Connection c;
    c.open(path, Connection::OpenMode::CreateNew);
    for (const QString& statement : script.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!statement.trimmed().isEmpty())
            c.execute(statement);
    c.close();
    return path;
}

} // namespace TestSupport
