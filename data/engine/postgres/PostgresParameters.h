#pragma once

#include "data/engine/postgres/PostgresLink.h"

#include <QByteArray>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <vector>

// Bound values as the server takes them, and the program's named (":NAME") and positional ("?")
// parameters renumbered as the server's own ("$1").
namespace postgres {

// Bound values in the server's text form; byte arrays go as binary bytea.
class Params
{
public:
    void add(const QVariant& value);
    int count() const { return int(data_.size()); }
    PGresult* exec(const Link& link, const QString& sql, int resultFormat = 0, bool mayHaveCommitted = false);

private:
    std::vector<QByteArray> data_;
    std::vector<bool> nulls_;
    std::vector<Oid> types_;
    std::vector<int> formats_;
    std::vector<const char*> values_;
    std::vector<int> lengths_;
};

// Runs one statement with the server's numbered parameters; throws the error it reports.
Result run(const Link& link, const QString& sql, Params params = {}, int resultFormat = 0,
           bool mayHaveCommitted = false);

// Named and positional parameters as the server's numbered ones, their names (positional ones as
// "?0", "?1", ...) appended to `names` in their numbers' order; a name used twice is one parameter.
QString numbered(const QString& sql, QStringList& names);
// Runs a query whose parameters, named or positional, take their values from `parameters`.
Result runQuery(const Link& link, const QString& sql, const QVariantMap& parameters);

} // namespace postgres
