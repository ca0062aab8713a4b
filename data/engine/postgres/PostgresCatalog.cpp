/*
 * Reads from the server's system catalogs what a table's columns are, which one is its key and
 * which sequence numbers that key. The table name travels as a parameter through to_regclass,
 * which gives null for a table that does not exist, so such a query matches nothing instead of
 * failing. Catalog remembers column lists, and keyOf draws on them; isAutoNumberKey, keyCounter
 * and setKeyCounter ask the server at each call.
 */
#include "data/engine/postgres/PostgresCatalog.h"

#include "data/engine/DatabaseError.h"
#include "data/engine/postgres/PostgresParameters.h"

#include <cstdlib>

namespace postgres {

namespace {

// The sequence behind the table's key, for a table named by $1; no row when the key has none.
QString sequenceQuery()
{
    // The cast from regclass to text writes the table name quoted and schema-qualified where
    // necessary, the form that pg_get_serial_sequence parses. Only the first column of the primary
    // key is looked at.
    return QStringLiteral(
        "select pg_get_serial_sequence(c.oid::regclass::text, a.attname) as sequence "
        "from pg_catalog.pg_class c join pg_catalog.pg_index i on i.indrelid = c.oid and i.indisprimary "
        "join pg_catalog.pg_attribute a on a.attrelid = c.oid and a.attnum = i.indkey[0] "
        "where c.oid = to_regclass($1) and pg_get_serial_sequence(c.oid::regclass::text, a.attname) is "
        "not null");
}

} // namespace

// PostgreSQL folds unquoted names to lower case, so an all-lower name is given in upper case:
// defect_id becomes DEFECT_ID, while a mixed-case createdAt stays as it is.
QString columnName(const char* name)
{
    const QString text = QString::fromUtf8(name);
    return text == text.toLower() ? text.toUpper() : text;
}

QList<SqlEngine::TableColumn> Catalog::tableColumns(const Link& link, const QString& table)
{
    // Spellings that differ only in case share one entry.
    const QString cacheKey = table.toUpper();
    if (auto it = columns_.constFind(cacheKey); it != columns_.constEnd())
        return *it;
    Params params;
    params.add(table);
    // System columns have numbers below 1, and a dropped column keeps its catalog row, so both are
    // filtered out. Ordering by attnum gives the columns in the order in which they were added.
    const Result r =
        run(link,
            QStringLiteral("select a.attname, format_type(a.atttypid, a.atttypmod), "
                           "exists (select 1 from pg_catalog.pg_index i where i.indrelid = a.attrelid "
                           "and i.indisprimary and a.attnum = any(i.indkey)), "
                           "a.atttypid = 'bytea'::regtype "
                           "from pg_catalog.pg_attribute a where a.attrelid = to_regclass($1) "
                           "and a.attnum > 0 and not a.attisdropped order by a.attnum"),
            std::move(params));
    QList<SqlEngine::TableColumn> result;
    for (int row = 0; row < r.rows(); ++row) {
        SqlEngine::TableColumn c;
        c.name = columnName(r.value(row, 0));
        c.declaredType = QString::fromUtf8(r.value(row, 1));
        // Booleans arrive as text, "t" or "f".
        c.primaryKey = r.value(row, 2)[0] == 't';
        c.blob = r.value(row, 3)[0] == 't';
        // Quoting makes case count, so this takes the catalog's spelling and not c.name:
        // "DEFECT_ID" in quotes would not find a column stored as defect_id.
        c.sqlName = SqlEngine::quoted(QString::fromUtf8(r.value(row, 0)));
        result << c;
    }
    // A table that is not there yet may be created on this connection later.
    if (!result.isEmpty())
        columns_.insert(cacheKey, result);
    return result;
}

// For a key of several columns this gives the one that comes first in the table. A table that does
// not exist has an empty column list and so ends in the same exception as one without a key.
QString Catalog::keyOf(const Link& link, const QString& table)
{
    for (const SqlEngine::TableColumn& c : tableColumns(link, table))
        if (c.primaryKey)
            return c.sqlName;
    throw DatabaseError(QStringLiteral("The table %1 has no key.").arg(table));
}

bool isAutoNumberKey(const Link& link, const QString& table, const QString& column)
{
    // The key alone makes the primary key, is an integer and draws from a sequence (an identity
    // column or a serial one).
    Params params;
    params.add(table);
    params.add(column);
    // Names are compared in lower case because callers may pass the upper-case form that
    // columnName gives. The count is 0 for a missing table, a composite key or a key without a
    // sequence.
    const Result r =
        run(link,
            QStringLiteral("select count(*) from pg_catalog.pg_index i join pg_catalog.pg_attribute a "
                           "on a.attrelid = i.indrelid and a.attnum = i.indkey[0] "
                           "where i.indrelid = to_regclass($1) and i.indisprimary and i.indnatts = 1 "
                           "and lower(a.attname) = lower($2) "
                           "and a.atttypid in ('smallint'::regtype, 'integer'::regtype, 'bigint'::regtype) "
                           "and pg_get_serial_sequence(i.indrelid::regclass::text, a.attname) is not null"),
            std::move(params));
    return r.rows() > 0 && std::strtoll(r.value(0, 0), nullptr, 10) > 0;
}

// A sequence that has given out nothing has a null last value, which coalesce turns into 0; a key
// without a sequence yields no row and also ends as 0.
qint64 keyCounter(const Link& link, const QString& table)
{
    Params params;
    params.add(table);
    const Result r =
        run(link,
            QStringLiteral("select coalesce(pg_sequence_last_value(%1::regclass), 0) from (%2) s")
                .arg(QStringLiteral("s.sequence"), sequenceQuery()),
            std::move(params));
    return r.rows() == 0 || r.isNull(0, 0) ? 0 : std::strtoll(r.value(0, 0), nullptr, 10);
}

// With 7 the call is setval(7, true) and the next key is 8; with 0 it is setval(1, false) and the
// next key is 1, since a sequence with the usual minimum of 1 refuses 0. Without a sequence the
// inner query has no row, so setval does not run. PostgreSQL does not undo setval when a
// transaction rolls back.
void setKeyCounter(const Link& link, const QString& table, qint64 value)
{
    Params params;
    params.add(table);
    params.add(value);
    // Zero is a counter that has given out no key yet: the next one is 1.
    run(link,
        QStringLiteral(
            "select setval(s.sequence::regclass, greatest($2::bigint, 1), $2::bigint > 0) from (%1) s")
            .arg(sequenceQuery()),
        std::move(params));
}

} // namespace postgres
