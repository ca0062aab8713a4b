/*
 * Derives file locations from the program's path, which a caller may override, and from a test of
 * the folder it lies in. registryFileName(), defaultProjectFileName(), workingFolder() and
 * projectsFolder() each ask placement() again, so a changed path or permission shows in the next
 * call. The functions only compute names; none of them creates a file or folder.
 */
#include "data/files/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Returned by reference so that setProgramPath() writes the same string that programPath() reads.
QString& overridePath()
{
    static QString path;
    return path;
}

// The folder of the user's own files of one kind: "halvorn" in the desktop's place for that kind.
QString userFolder(QStandardPaths::StandardLocation kind)
{
    return QDir(QStandardPaths::writableLocation(kind)).filePath(QStringLiteral("halvorn"));
}

QString userFile(QStandardPaths::StandardLocation kind, const QString& extension)
{
    return QDir(userFolder(kind)).filePath(AppPaths::applicationTitle() + extension);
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
    // "TOOL.bin.old" is cut to "TOOL" and becomes "Tool"; a name that starts with "." gives an
    // empty title.
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString changeFileExt(const QString& path, const QString& extension)
{
    // The dot must follow the last separator of either kind: in "/a.b/prog" the dot is at 2 and
    // the slash at 4, so the extension is appended and the folder name stays whole.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > slash)
        return path.left(dot) + extension;
    return path + extension;
}

QString programDirectory()
{
    return QFileInfo(programPath()).absolutePath();
}

bool isWritableFolder(const QString& path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // The system's own check knows access lists and read-only mounts.
    if (::access(native.constData(), W_OK | X_OK) != 0)
        return false;
    // Root passes access() even at mode 0555, so the mode bits decide: 0555 is refused, 0755
    // accepted.
    if (::geteuid() == 0)
        return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return true;
#else
    const QFileInfo info(path);
    return info.isDir() && info.isWritable();
#endif
}

// Under /usr or /opt lives a system install, whose folder root may write but whose registry it must
// not be: root keeps its files in its own folders there, as every other user does.
bool isSystemInstall(const QString& folder)
{
    // Links are resolved first, so a link elsewhere that leads into /usr counts. A folder that
    // does not exist gives an empty path and matches neither prefix.
    const QString path = QFileInfo(folder).canonicalFilePath();
    // The added "/" keeps a sibling such as "/usr2" from matching "/usr".
    for (const QLatin1String prefix : {QLatin1String("/usr"), QLatin1String("/opt")})
        if (path == prefix || path.startsWith(prefix + QLatin1Char('/')))
            return true;
    return false;
}

Placement placement()
{
    const QString folder = programDirectory();
#ifdef Q_OS_UNIX
    // Must come before the writability test, which root would pass for a system folder of mode
    // 0755.
    if (::geteuid() == 0 && isSystemInstall(folder))
        return Placement::UserFolders;
#endif
    return isWritableFolder(folder) ? Placement::BesideProgram : Placement::UserFolders;
}

QString registryFileName()
{
    if (placement() == Placement::BesideProgram)
        return changeFileExt(programPath(), QStringLiteral(".ini"));
    return userFile(QStandardPaths::GenericConfigLocation, QStringLiteral(".ini"));
}

QString defaultProjectFileName()
{
    if (placement() == Placement::BesideProgram)
        return changeFileExt(programPath(), QStringLiteral(".mdb"));
    return userFile(QStandardPaths::GenericDataLocation, QStringLiteral(".mdb"));
}

QString workingFolder()
{
    if (placement() == Placement::BesideProgram)
        return QDir(programDirectory()).filePath(QStringLiteral("Working"));
    return QDir(userFolder(QStandardPaths::GenericCacheLocation)).filePath(QStringLiteral("Working"));
}

QString projectsFolder()
{
    if (placement() == Placement::BesideProgram)
        return programDirectory();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents location is only a name and may not exist on disk, hence the fall back to the
    // home folder.
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString settingsFileName()
{
    return userFile(QStandardPaths::GenericConfigLocation, QStringLiteral(".conf"));
}

QString upperAscii(const QString& text)
{
    QString out = text;
    // The length and all other letters stay as they are: "straße" becomes "STRAßE", where
    // QString::toUpper() would give "STRASSE".
    for (QChar& c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return out;
}

} // namespace AppPaths
