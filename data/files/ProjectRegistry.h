#pragma once

#include <QString>
#include <QStringList>

// The projects a user can choose: the sections of the registry, and the default project.
namespace ProjectRegistry {

// The registry's sections in their order, with the application title first when the default
// project's file exists and no section has that name in any case.
QStringList listedProjects();

// The listed project whose name equals `name` without regard to case; empty when there is none.
QString listedName(const QString& name);

// Where the listed project's database is: the default project's file, or the location its section names.
QString locationOf(const QString& name);

// Whether the name is the default project's, the application title, which every spelling in case
// names, as registry sections do.
bool isDefaultName(const QString& name);

// Whether the character cannot stand in a project's name: a control character, or one of [ ] = \ /,
// which break the registry's lines and, in a file name, leave its folder.
bool isUnsafeNameCharacter(QChar c);

// Writes the section of a project: its upper-cased name under both keys. Throws std::runtime_error.
void registerProject(const QString& section, const QString& location);

// The project a file belongs to: the default project, the section that already names the file, or a
// new section named after the file (its name without the extension, upper-cased, with a number added
// when a project of that name exists). Only a file that holds a project is registered. Throws
// DatabaseError or std::runtime_error with a text for the user.
QString nameForFile(const QString& fileName);

} // namespace ProjectRegistry
