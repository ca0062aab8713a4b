#pragma once

#include <QString>
#include <QVariant>

// What the program remembers for its user between runs: window places, the main list's columns and
// tab, the last project chosen and the last login names. Kept in the user's configuration folder
// (AppPaths::settingsFileName), never beside the program, and never a password. Remembering is a
// convenience: a file that cannot be read or written only means nothing is remembered.
namespace UserSettings {

QVariant value(const QString& key, const QVariant& fallback = {});
void setValue(const QString& key, const QVariant& value);

// Keys of a window's remembered state, under the window's name.
QString windowKey(const QString& windowName, const QString& item);

QString lastProject();
void setLastProject(const QString& projectName);

// The login name last used for the project (its name compared as the registry does), or else the
// last one used for any project.
QString lastLoginName(const QString& projectName);
void setLastLoginName(const QString& projectName, const QString& loginName);

} // namespace UserSettings
