#pragma once

#include "data/engine/SqlEngine.h"
#include "data/engine/postgres/PostgresLink.h"

#include <QHash>
#include <QList>
#include <QString>

// What the server's catalog says of the project's tables: their columns (read once a connection and
// kept), keys and the sequences behind them.
namespace postgres {

// Unquoted names come back folded to lower case; the schema spells them in upper case.
QString columnName(const char* name);

class Catalog
{
public:
    // The table's columns in their order; none for a table that is not there.
    QList<SqlEngine::TableColumn> tableColumns(const Link& link, const QString& table);
    // The table's key as statements name it; DatabaseError for a table without one.
    QString keyOf(const Link& link, const QString& table);
    // Tables may have been created or changed: the next read asks the server again.
    void forget() { columns_.clear(); }

private:
    QHash<QString, QList<SqlEngine::TableColumn>> columns_;
};

// Whether the column alone makes the table's primary key, is an integer and draws from a sequence.
bool isAutoNumberKey(const Link& link, const QString& table, const QString& column);
// The last key that the sequence behind the table's key has given out (0 when none yet, or there is no
// sequence), and setting it.
qint64 keyCounter(const Link& link, const QString& table);
void setKeyCounter(const Link& link, const QString& table, qint64 value);

} // namespace postgres
