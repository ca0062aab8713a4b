#pragma once

#include "data/engine/ListPlan.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Composes the text of a SELECT statement from lists of parts. It only concatenates: it neither
// checks nor quotes what it is given.
class TclsQueryDef
{
public:
    using Lookup = ListLookup;

    // One key of the order of the rows: a result column, ascending or descending.
    struct SortKey
    {
        QString Column;
        bool Descending = false;

        bool operator==(const SortKey&) const = default;
    };

    QStringList Columns;
    QStringList ExtraColumns;
    QStringList LeadTables;
    QStringList Tables;
    QStringList Joins;
    QStringList ExtraJoins;
    QStringList Conditions;
    QStringList ExtraConditions;
    bool Distinct = false;
    QString GroupBy;
    QString OrderBy;
    // The look-ups among Columns, in their order.
    QList<Lookup> Lookups;
    // The values bound to the named parameters (":NAME") of the conditions; no value enters the text.
    QVariantMap Parameters;
    // The order of the rows, first key first. The dataset that reads the list sorts the rows it holds
    // by them; the text never carries them, so every engine shows one order and re-sorting reads nothing.
    QList<SortKey> SortKeys;

    // Adds the look-up's text to Columns and keeps what it is.
    void AddLookup(const Lookup& lookup);
    // The look-up whose text is the given select-list item; null for a plain column.
    const Lookup* LookupOf(const QString& column) const;

    QString GetSQL() const { return BuildSQL(false); }
    // The list as the engines read it: its rows apart from its look-ups where the shape allows. The
    // rows' statement gives the plain columns named in `leftOut` (by result name) as nulls instead of
    // reading them; the statement as written still reads them.
    ListPlan Plan(const QStringList& leftOut = {}) const;
    // With `baseOnly`, ExtraColumns and ExtraConditions are left out.
    QString BuildSQL(bool baseOnly) const;
    static QString JoinList(const QStringList& list, const QString& separator);
};
