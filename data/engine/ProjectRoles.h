#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Who may do what in a project. Each user has one role; what a role may do to each table is given here
// once, and both engines enforce it: a project file through SQLite's authorizer on the logged-in
// connection, a server through the privileges of the role's group.
namespace ProjectRoles {

// In the order of what they may do, each one all that the one before may.
enum class Role { Viewer, Member, Administrator };

enum Privilege : unsigned {
    Read = 1,
    Insert = 2,
    Update = 4,
    Delete = 8,
};

// "Administrator", "Member", "Viewer": as stored and shown.
QString name(Role role);
// The role of a stored or typed name, in any letter case; nothing for another text.
std::optional<Role> fromName(const QString& text);
// Every role, most rights first, as the Users window offers them.
QList<Role> all();

// The privileges the role has on the table (any letter case). A table this version does not know is
// readable by every role and written by Administrators only.
unsigned privileges(Role role, const QString& table);
bool may(Role role, const QString& table, Privilege privilege);

// What the user is told when the role may not do that to the table, e.g. "A Viewer may not add
// defects."
QString refusal(Role role, const QString& table, Privilege privilege);
// What the user is told when the role tries to change the tables themselves.
QString schemaRefusal(Role role);

// The tables whose privileges are given, in the order of the project's tables.
QStringList knownTables();

} // namespace ProjectRoles
