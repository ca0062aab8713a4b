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

// Creates the tables and seed rows at an empty location and gives the admin account its password.
// Throws DatabaseError and leaves nothing behind when that fails.
void createProject(const QString& location, const QString& adminPassword);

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

// Copies every row with its key, every key counter and every attachment byte for byte to an empty
// target. Throws DatabaseError and leaves the target as it was when that fails.
void copyProject(const QString& source, const QString& target, const ProgressHandler& progress = {});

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
