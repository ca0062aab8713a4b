#pragma once

#include "data/engine/ListPlan.h"
#include "data/engine/SqlEngine.h"
#include "data/engine/postgres/PostgresLink.h"

#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <utility>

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
// The connection that lists are read on beside the program's own, kept from one list read to the end to
// the next, so that a list does not wait for a connection to open.
class ListLink
{
public:
    ListLink() = default;
    ~ListLink() { drop(); }
    ListLink(const ListLink&) = delete;
    ListLink& operator=(const ListLink&) = delete;
    // Closes the one kept: the program's connection opened again, perhaps as another login.
    void drop() noexcept;
    PGconn* take() { return std::exchange(conn_, nullptr); }
    // Keeps `conn` for the next list, or closes it when one is kept already.
    void keep(PGconn* conn) noexcept;

private:
    PGconn* conn_ = nullptr;
};

// The list's rows as readList gives them, read a batch at a time through a cursor on a connection of
// its own to the link's database as the same login (the one `spare` keeps, or a new one), in a
// read-only transaction that sees the data as it was when the list was opened; `settings` are the
// statements that set a new connection up as the link's was. Sets the store's columns. None where the
// list cannot be read that way: the link is in a transaction (whose rows another connection would not
// see), no second connection can be opened, or the tables are not of readList's shape.
std::unique_ptr<SqlEngine::ListCursor> openList(const Link& link, Catalog& catalog, const ListPlan& list,
                                                const QVariantMap& parameters, const QByteArray& settings,
                                                const std::shared_ptr<ListLink>& spare, RowStore& out);

} // namespace postgres
