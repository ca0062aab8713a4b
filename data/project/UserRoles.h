#pragma once

#include "data/dataset/Dataset.h"
#include "data/engine/ProjectRoles.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class Connection;

// The users' roles, kept in HV_USER_ROLE. The ADMIN account is always an Administrator; a user
// without a row is a Member, so a project from before roles opens as it did, with only its ADMIN
// account administering it. Saves of users keep the rules: login names differ in more than letter
// case, the ADMIN account stays an Administrator and is never removed, and the last Administrator who
// can log in keeps that role.
class UserRoles
{
public:
    using Role = ProjectRoles::Role;

    // The role of the user with that id and login name.
    static Role roleOf(Connection& connection, int userId, const QString& loginName);
    // Whether the login name is the ADMIN account's (upper-cased, letters a to z only, not trimmed).
    static bool isAdminLogin(const QString& loginName);

    // On a project whose users have no roles stored yet although it has users besides ADMIN (one made
    // before roles), stores the roles they have had since: the ADMIN account an Administrator, every
    // other active user a Member, every inactive one a Viewer. Returns what the Administrator is told
    // about it; empty when nothing was stored.
    static QString storeFirstRoles(Connection& connection);
    // The same inside the caller's write transaction, on a project that has the table.
    static QString storeFirstRolesWithin(Connection& connection);

    // Groups of login names that the login cannot tell apart, for the Users window to have renamed.
    static QList<QStringList> duplicateLogins(Connection& connection);

    // The role the next save of a user gives that user; none keeps the stored one (a new user is a
    // Member).
    void setPendingRole(std::optional<Role> role) { pending_ = role; }
    // On a secured server: the password that the next save of a user gives the user's server login;
    // none keeps it.
    void setPendingPassword(std::optional<QString> password) { pendingPassword_ = std::move(password); }

    // Checks and completes a save of HV_USER inside its transaction: a refused one throws DatabaseError.
    void userPosted(const Dataset::PostedRow& row);
    // The same for the removal of a user, before the row goes.
    void userDeleting(Connection& connection, const QVariant& key, const QStringList& columns,
                      const QByteArray& row);

private:
    std::optional<Role> pending_;
    std::optional<QString> pendingPassword_;
};
