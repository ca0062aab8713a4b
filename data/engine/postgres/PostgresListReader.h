#pragma once

#include "data/engine/ListPlan.h"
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

} // namespace postgres
