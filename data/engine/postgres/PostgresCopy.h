#pragma once

#include "data/engine/postgres/PostgresLink.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>

class RowStore;

// Many rows at once: values in the text form of the server's COPY protocol (which copyIn sends), and rows
// read through a cursor a batch at a time, so that a whole table moves in few round trips and is never
// held whole.
namespace postgres {

// A value in COPY's text form (as Params binds it, escaped for the text format; null as \N), appended.
void appendCopyValue(QByteArray& out, const QVariant& value);
// Reads the rows of `sql` (no bound values) through one cursor, `batchRows` at a time into `out`, calling
// `batch` after each, all from one snapshot: a transaction of its own when none is open.
void readInBatches(const Link& link, const QString& sql, int batchRows, RowStore& out,
                   const std::function<void(RowStore&)>& batch);

} // namespace postgres
