/*
 * Derives the program's title and the names of its neighbouring files from a single path: the
 * running executable's, or an override kept in a function-local static. Nothing is cached, so a
 * changed override takes effect on the next call of any of these functions.
 */
#include "data/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString& overridePath()
{
    static QString path;
    return path;
}
} // namespace

namespace AppPaths {

QString programPath()
{
    if (!overridePath().isEmpty())
        return overridePath();
    return QCoreApplication::applicationFilePath();
}

void setProgramPath(const QString& path)
{
    overridePath() = path;
}

QString applicationTitle()
{
    QString name = QFileInfo(programPath()).fileName();
    // Cuts at the first dot, unlike changeFileExt, which looks for the last: "TOOL.v2.exe" gives
    // "Tool".
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString changeFileExt(const QString& path, const QString& extension)
{
    // Both separators count, so a dot in a folder name is no extension: "v1.2/tool" becomes
    // "v1.2/tool.ini".
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > slash)
        return path.left(dot) + extension;
    return path + extension;
}

QString registryFileName()
{
    return changeFileExt(programPath(), QStringLiteral(".ini"));
}

QString defaultProjectFileName()
{
    return changeFileExt(programPath(), QStringLiteral(".mdb"));
}

QString programDirectory()
{
    return QFileInfo(programPath()).absolutePath();
}

QString workingFolder()
{
    return QDir(programDirectory()).filePath(QStringLiteral("Working"));
}

QString upperAscii(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return out;
}

} // namespace AppPaths
