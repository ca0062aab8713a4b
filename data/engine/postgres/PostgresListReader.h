#pragma once

#include "data/engine/ListPlan.h"
#include "data/engine/SqlEngine.h"
#include "data/engine/postgres/PostgresLink.h"

#include <QVariant>
#include <QVariantMap>

class RowStore;

// Results read into the compact rows, and the defect list read with its looked-up columns apart.
namespace postgres {

class Catalog;

// The order in which the list picks one of several codes that share a type and code (as
// SqlEngine::codeOrder): the description folded A to Z only and compared byte for byte, whatever the
// column's collation.
QString codeOrder(const QString& descriptionSql, const QString& keySql);
// One cell of a result as a value: integers, reals or text.
QVariant cellValue(const Result& r, int row, int column);
// The whole result into `out`; the columns that `out` marks as lazy blobs hold sizes.
void readRows(const Result& r, RowStore& out);
// The list's rows into `out`: its rows without the looked-up columns, then each looked-up column once
// for all the references the rows hold; the plan's whole statement where the tables are not of the
// shape that this reproduces.
void readList(const Link& link, Catalog& catalog, const ListPlan& list, const QVariantMap& parameters,
              RowStore& out);
// The list's rows as readList gives them, read a batch at a time through a cursor on a connection of
// its own to the link's database as the same login, in a read-only transaction that sees the data as
// it was when the list was opened; `settings` are the statements that set that connection up as the
// link's was. Sets the store's columns. None where the list cannot be read that way: the link is in a
// transaction (whose rows another connection would not see), no second connection can be opened, or
// the tables are not of readList's shape.
std::unique_ptr<SqlEngine::ListCursor> openList(const Link& link, Catalog& catalog, const ListPlan& list,
                                                const QVariantMap& parameters, const QByteArray& settings,
                                                RowStore& out);

} // namespace postgres
