#pragma once

#include "data/engine/ProjectRoles.h"
#include "data/engine/postgres/PostgresLink.h"

#include <QString>
#include <QStringList>
#include <optional>

// A secured project on a server: each user logs in to the server as a login role of their own,
// "login@database" (the login name in lower case), which is a member of one of the project's three
// group roles "database/admin", "database/member" and "database/viewer". The groups hold exactly the
// privileges that ProjectRoles gives each role; none of them owns the database or may change its
// tables, and the password verifiers stay with the server. Administrators keep the logins through two
// functions that run with the owner's rights and touch only the project's own login roles.
namespace postgres {

// The login role of the project user; DatabaseError when the server could not take the name.
QString loginRoleName(const QString& database, const QString& login);
QString groupRoleName(const QString& database, ProjectRoles::Role role);
// The database that the location names; empty when it names none.
QString databaseOf(const QString& location);

// Sets up the groups, their privileges on the tables and the functions, on a link of the database's
// owner (who may create roles), inside the caller's transaction. Running it again brings an older
// set-up to this version's privileges.
void secure(const Link& owner, const QStringList& tables);
bool isSecured(const Link& link);
// The role that the server grants the connection's user; none when it grants none.
std::optional<ProjectRoles::Role> grantedRole(const Link& link);
// Creates, renames or changes the login role of a user: its group, whether it may log in, and with a
// password its new verifier, which libpq computes here (SCRAM) so that the password never reaches
// the server.
void keepLogin(const Link& link, const QString& oldLogin, const QString& login, ProjectRoles::Role role,
               bool mayLogIn, const std::optional<QString>& password);
void dropLogin(const Link& link, const QString& login);
// Whether a connection refused with that text was refused for its credentials (a role without a
// password of its own, a wrong password, no such role), not for a missing server or database.
bool isCredentialsRefusal(const QString& errorText);
// Whether it was refused for a login role that may not log in (NOLOGIN: a locked or inactive user).
// The server checks that after the password, so only who typed the right one is told.
bool isDisabledLoginRefusal(const QString& errorText);

} // namespace postgres
