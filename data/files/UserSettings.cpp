/*
 * Reads and writes remembered values in one INI file through QSettings. No settings object is
 * kept: each access opens its own through store(), and its destructor writes pending changes out.
 */
#include "data/files/UserSettings.h"

#include "data/files/AppPaths.h"

#include <QSettings>

namespace {

QSettings store()
{
    return QSettings(AppPaths::settingsFileName(), QSettings::IniFormat);
}

QString loginKey(const QString& projectName)
{
    return QStringLiteral("Login/") + AppPaths::upperAscii(projectName);
}

const QString kLastLogin = QStringLiteral("Login/Last");
const QString kLastProject = QStringLiteral("SelectProject/Last");

} // namespace

namespace UserSettings {

QVariant value(const QString& key, const QVariant& fallback)
{
    return store().value(key, fallback);
}

void setValue(const QString& key, const QVariant& value)
{
    store().setValue(key, value);
}

QString windowKey(const QString& windowName, const QString& item)
{
    return QStringLiteral("Windows/%1/%2").arg(windowName, item);
}

QString lastProject()
{
    return value(kLastProject).toString();
}

void setLastProject(const QString& projectName)
{
    setValue(kLastProject, projectName);
}

QString lastLoginName(const QString& projectName)
{
    // The project's own login wins; the shared last login is only the fallback, so a project never
    // used before still gets a suggestion.
    QSettings s = store();
    return s.value(loginKey(projectName), s.value(kLastLogin)).toString();
}

void setLastLoginName(const QString& projectName, const QString& loginName)
{
    // One object takes both keys, so the project's login and the shared one go out together.
    QSettings s = store();
    s.setValue(loginKey(projectName), loginName);
    s.setValue(kLastLogin, loginName);
}

} // namespace UserSettings
