/*
 * Finds the projects a user can pick and the database file behind each name. Functions that need
 * the registry build a new IniFile for the call, so nothing is cached between calls. The default
 * project needs no section: locationOf and nameForFile deal with it before they look at the
 * registry. nameForFile goes from a file back to a name, and adds a section through
 * registerProject when none leads to that file.
 */
#include "data/files/ProjectRegistry.h"

#include "data/engine/Connection.h"
#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"
#include "data/project/ProjectAdmin.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

namespace {

const QString kNameKey = QStringLiteral("PROJECTNAME");
const QString kFileKey = QStringLiteral("PROJECTFILENAME");

bool sameFile(const QString& a, const QString& b)
{
    // The canonical path is empty for a file that does not exist; without the test, two missing
    // files would count as the same one.
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// A file's name as a section name: what would break the registry's lines becomes "_".
QString sectionFor(const QFileInfo& file)
{
    QString name = file.completeBaseName();
    for (QChar& c : name)
        if (ProjectRegistry::isUnsafeNameCharacter(c))
            c = QLatin1Char('_');
    name = AppPaths::upperAscii(name.trimmed());
    // A file called ".db" has nothing before its last dot, so it becomes PROJECT.
    return name.isEmpty() ? QStringLiteral("PROJECT") : name;
}

} // namespace

namespace ProjectRegistry {

QStringList listedProjects()
{
    QStringList names = IniFile(AppPaths::registryFileName()).sections();
    if (QFileInfo(AppPaths::defaultProjectFileName()).isFile() &&
        std::none_of(names.cbegin(), names.cend(), isDefaultName))
        names.prepend(AppPaths::applicationTitle());
    return names;
}

QString locationOf(const QString& name)
{
    if (isDefaultName(name))
        return AppPaths::defaultProjectFileName();
    return IniFile(AppPaths::registryFileName()).readString(AppPaths::upperAscii(name), kFileKey);
}

QString listedName(const QString& name)
{
    for (const QString& listed : listedProjects())
        if (listed.compare(name, Qt::CaseInsensitive) == 0)
            return listed;
    return QString();
}

bool isDefaultName(const QString& name)
{
    return AppPaths::upperAscii(name) == AppPaths::upperAscii(AppPaths::applicationTitle());
}

bool isUnsafeNameCharacter(QChar c)
{
    return c.unicode() < 32 || c.unicode() == 127 || c.category() == QChar::Other_Control ||
           QStringLiteral("[]=\\/").contains(c);
}

void registerProject(const QString& section, const QString& location)
{
    IniFile(AppPaths::registryFileName()).writeStrings(section, {{kNameKey, section}, {kFileKey, location}});
}

QString nameForFile(const QString& fileName)
{
    const QFileInfo file(fileName);
    if (!file.isFile())
        throw std::runtime_error(
            QStringLiteral("The project file %1 does not exist.").arg(file.absoluteFilePath()).toStdString());
    const QString path = QDir::cleanPath(file.absoluteFilePath());
    if (sameFile(path, AppPaths::defaultProjectFileName()))
        return AppPaths::applicationTitle();
    const IniFile registry(AppPaths::registryFileName());
    const QStringList sections = registry.sections();
    for (const QString& section : sections)
        if (sameFile(path, registry.readString(section, kFileKey)))
            return section;

    {
        // A throw in this block leaves the registry as it was, because the section is written only
        // afterwards.
        Connection c;
        c.open(path);
        ProjectAdmin::checkProject(c);
    }
    const QString base = sectionFor(file);
    QString section = base;
    // The number goes on the base each time: with DEMO and DEMO 2 taken, the loop stops at DEMO 3.
    // The default title is passed over too, since locationOf would send that name to the default
    // file.
    for (int n = 2; sections.contains(section, Qt::CaseInsensitive) || isDefaultName(section); ++n)
        section = QStringLiteral("%1 %2").arg(base).arg(n);
    registerProject(section, path);
    return section;
}

} // namespace ProjectRegistry
