#pragma once

#include <QString>

// A server location (a libpq URL) read into the driver's connect options.
namespace postgres {

// The connect options for the location, with the program's defaults where the location gives none;
// LocationRefused for one that holds a password or a value that cannot be passed on, DatabaseError
// for one that libpq cannot read.
QString connectOptions(const QString& location);

} // namespace postgres
