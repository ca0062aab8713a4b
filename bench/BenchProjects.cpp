/*
 * Sets up a temporary program folder and runs the same measurement on its project file, then on a
 * server registered in that folder's registry.
 */
#include "BenchProjects.h"

#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"

#include <QDir>
#include <QTemporaryDir>

void BenchProjects::onFileAndServer(const QString& server, const Measure& measure)
{
    QTemporaryDir dir;
    AppPaths::setProgramPath(QDir(dir.path()).filePath(QStringLiteral("Halvorn")));
    // Declared after dir and so destroyed before it: the program path is reset before the folder
    // goes, even when measure throws.
    struct Reset
    {
        ~Reset() { AppPaths::setProgramPath(QString()); }
    } reset;
    measure(QStringLiteral("Project file"), AppPaths::defaultProjectFileName(), AppPaths::applicationTitle());
    if (server.isEmpty())
        return;
    IniFile registry(AppPaths::registryFileName());
    registry.writeString(QStringLiteral("BENCH"), QStringLiteral("PROJECTNAME"), QStringLiteral("BENCH"));
    registry.writeString(QStringLiteral("BENCH"), QStringLiteral("PROJECTFILENAME"), server);
    measure(QStringLiteral("PostgreSQL server"), server, QStringLiteral("BENCH"));
}
