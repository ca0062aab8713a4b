#pragma once

#include <QString>

// A server location (a libpq URL) read into the driver's connect options.
namespace postgres {

// The connect options for the location, with the program's defaults where the location gives none;
// LocationRefused for one that holds a password or a value that cannot be passed on, DatabaseError
// for one that libpq cannot read.
// A location over TCP (to any host) is used with sslmode=verify-full, which checks the server's
// certificate and name, unless it names another mode itself; a unix socket needs none.
// With `user`, the location's own user is replaced by that one.
QString connectOptions(const QString& location, const QString& user = {});

// The warning for a location that names a mode weaker than verify-ca (disable, allow, prefer,
// require) to a host other than this machine; empty for every other location.
QString connectionWarning(const QString& location);

} // namespace postgres
