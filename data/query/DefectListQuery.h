#pragma once

#include "data/query/cls_QueryDef.h"

#include <QList>

class TclsDefectQuery;

// The defect list as the main window shows it, for every program that lists defects: its table, its
// columns with their look-ups, the In Queue tab's conditions and the order of its rows.
namespace DefectListQuery {

// Sets the definition's tables and columns; its conditions and order stay.
void Define(TclsQueryDef& query);
// The conditions of a tab: the In Queue tab's (the user's NEW and OPEN defects), or none for All.
void SetTab(TclsQueryDef& query, bool inQueue, int userId);
// The list's order under a query: the query's keys, then the defect id, so rows alike keep one order
// everywhere; none when the query asks for none.
QList<TclsQueryDef::SortKey> SortKeys(const QList<TclsQueryDef::SortKey>& queryKeys);

} // namespace DefectListQuery
