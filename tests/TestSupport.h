#pragma once

#include <QString>
#include <QTemporaryDir>

class Connection;

namespace TestSupport {

// Creates a database file with the given statements (separated by ';') in the folder.
QString createDatabase(const QTemporaryDir& dir, const QString& name, const QString& script);

} // namespace TestSupport
