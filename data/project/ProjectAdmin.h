#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class Connection;

// What an administrator does to a whole project database at a location (a project file, or a server
// named by a postgresql:// URL): create one, and copy one from a location to another.
namespace ProjectAdmin {

// The tables of a project, in the order in which they are copied.
const QStringList& projectTables();

// Reads each table of a project on the connection (but those added since the first schema) and checks
// its auto-number key; throws DatabaseError when one is missing or keyed otherwise, so a database of
// another schema is refused before anything reads from it.
void checkProject(Connection& connection);

// True when nothing is at the location yet: no file or an empty one, or a server database without
// tables. Throws DatabaseError when the server cannot be reached.
bool isEmptyLocation(const QString& location);

// How a project written to a server is kept. Secured: each user logs in to the server as a login of
// their own, whose group holds exactly the role's privileges (see secureProject). Plain: every user
// comes in on the login that the location gives, the passwords' hashes in the project's tables, as
// in a project of the older version; only tests and benchmarks on a server that trusts every
// connection want it.
enum class ServerSecurity { Secured, Plain };

// Creates the tables and seed rows at an empty location and gives the admin account its password (on
// a server, secured unless asked otherwise, on the owner's login that the location gives). Throws
// DatabaseError and leaves nothing behind when that fails.
void createProject(const QString& location, const QString& adminPassword,
                   ServerSecurity security = ServerSecurity::Secured);

// Writes a new project file (tables, seed rows and, when one is given, the admin's password) in place of
// whatever is at the path. Throws DatabaseError and leaves the path as it was when that fails.
void writeProjectFile(const QString& fileName, const QString& adminPassword);

struct CopyProgress
{
    QString table;
    qint64 rows = 0;      // rows of the table copied so far
    qint64 totalRows = 0; // rows of the table
    qint64 bytes = 0;     // attachment bytes of the table copied so far
};
// Called at a table's start, a few times a second within it, and at its end, never twice with one state.
using ProgressHandler = std::function<void(const CopyProgress&)>;

// Whether a copy from the source to the target cannot carry the users' passwords, and so needs the
// admin account's new password: a copy into a secured server project or out of one, since a file's
// hashes cannot become a server's verifiers and the server keeps its verifiers to itself.
bool copyNeedsAdminPassword(const QString& source, const QString& target,
                            ServerSecurity security = ServerSecurity::Secured);

// Copies every row with its key, every key counter and every attachment byte for byte to an empty
// target; into a server, secured unless asked otherwise (as secureProject does, in the copy's
// transaction). Where the copy cannot carry the passwords (copyNeedsAdminPassword), the admin
// account gets `adminPassword` and every other user none that anybody knows; their login names are
// returned. Throws DatabaseError and leaves the target as it was when that fails.
QStringList copyProject(const QString& source, const QString& target, const ProgressHandler& progress = {},
                        const QString& adminPassword = {}, ServerSecurity security = ServerSecurity::Secured);

// Secures a project on a server, on the login of the database's owner that the location gives (who
// may create roles), in one transaction: the project's groups with each role's privileges, a server
// login for every user in the group of the user's role (one that may log in for an active, unlocked
// user), the admin account's with `adminPassword`. A password hash cannot become a server's verifier,
// so every other user has no password until an Administrator sets one, and the hashes leave the
// project's tables. Returns the login names of those users. Again on a secured project it brings the
// privileges to this version.
QStringList secureProject(const QString& location, const QString& adminPassword);

// Gives a user a new password: on a secured server the user's server login (on the owner's login),
// elsewhere the stored hash.
void setPassword(const QString& location, const QString& loginName, const QString& password);

} // namespace ProjectAdmin
