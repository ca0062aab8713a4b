#pragma once

#include "data/dataset/Field.h"
#include "data/query/cls_QueryDef.h"

#include <QList>
#include <QString>
#include <span>

class Dataset;

// The defect list, defined once for every program that lists defects: the defect's fields with the
// names the editor and the history give them, the look-ups that name what a field refers to, the
// list's columns with their labels, widths and formats, the In Queue tab's conditions and the order of
// its rows. The list's SQL and its dataset's fields are rendered from it.
namespace DefectListQuery {

// Full names are this wide wherever a grid shows them: at 10 characters most were cut.
inline constexpr int kFullNameWidth = 15;

// What a field's stored value refers to.
enum class Refers { Nothing, Code, Build, User };

// A column of HV_DEFECT.
struct DefectField
{
    const char* column;
    FieldKind kind;
    int size;
    const char* label; // as the editor names it, without its colon
    // Where a change of it is listed among the others, in the editor's order; -1 for the key and the
    // stamps of the last update, whose changes are never listed.
    int changeOrder;
};

// A select-list item that names what a field refers to.
struct Lookup
{
    const char* result;
    const char* column; // the field of HV_DEFECT that holds the reference
    Refers refers;
    const char* codeType; // for codes
};

// A column the list's grid shows: a field or a look-up, by its result name.
struct Column
{
    const char* result;
    const char* label;
    int width; // in characters
    const char* format;
};

// The fields and the look-ups in the order of the list's select list; the columns in the grid's.
std::span<const DefectField> fields();
std::span<const Lookup> lookups();
std::span<const Column> columns();

// The field of that column (with or without the "d." alias), or null.
const DefectField* field(const QString& column);
// The look-up that names the field's value, or null.
const Lookup* lookupOf(const QString& column);
// The label of the grid's column that shows the field: its look-up's, else its own; empty when the grid
// does not show it.
QString columnLabel(const QString& column);
// What a user reading a defect sees the field as: its grid column's label, else the field's own (the
// details); empty for a column that is not the defect's.
QString shownLabel(const QString& column);
// The look-up that names the codes of that type, or null.
const Lookup* codeLookup(const QString& codeType);

// Sets the definition's tables, columns and look-ups; its conditions and order stay.
void Define(TclsQueryDef& query);
// The conditions of a tab: the In Queue tab's (the user's NEW and OPEN defects), or none for All.
void SetTab(TclsQueryDef& query, bool inQueue, int userId);
// The list of a tab as the main window first reads it.
TclsQueryDef Query(bool inQueue, int userId);
// The list's order under a query: the query's keys, then the defect id, so rows alike keep one order
// everywhere; none when the query asks for none.
QList<TclsQueryDef::SortKey> SortKeys(const QList<TclsQueryDef::SortKey>& queryKeys);
// The list dataset's fields: the grid's columns in its order, then the other fields hidden.
void DefineFields(Dataset& list);

} // namespace DefectListQuery
