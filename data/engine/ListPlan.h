#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <vector>

// A select-list item that looks a value up in another table by the row's reference, kept as what it is
// as well as how it is written, so an engine may read it another way than the text says.
struct ListLookup
{
    QString Text;         // the select-list item as the statement writes it
    QString ResultName;   // the column it gives, e.g. MODULE_NAME
    QString Table;        // the looked-up table, e.g. HV_CODE
    QString KeyColumn;    // its column matched with the reference, e.g. HV_CODE
    QString ValueColumn;  // its column shown, e.g. HV_CODE_DESC
    QString SourceColumn; // the row's reference, e.g. d.MODULE_CODE
    QString TypeColumn;   // for codes: the looked-up table's code-type column, e.g. HV_CODE_TYPE
    QString CodeType;     // for codes: the code type it must have, e.g. MODL

    bool operator==(const ListLookup&) const = default;
};

// A list as an engine receives it: the statement as written and, where its look-ups can be read apart
// from its rows, the statement of the rows alone and where each column of the list comes from.
struct ListPlan
{
    // A column of the list: a column of rowsSql, or a look-up by the column of rowsSql that holds the
    // row's reference.
    struct Column
    {
        int column = -1;
        std::optional<ListLookup> lookup;
    };

    QString sql;
    QString rowsSql; // empty when the list must be read as written
    std::vector<Column> columns;
    QList<ListLookup> lookups;

    bool split() const { return !rowsSql.isEmpty(); }
};
