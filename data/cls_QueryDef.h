#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Composes the text of a SELECT statement from lists of parts. It only concatenates: it neither
// checks nor quotes what it is given.
class TclsQueryDef
{
public:
    // A select-list item that looks a value up in another table by the row's reference, kept as what
    // it is as well as how it is written, so an engine may read it another way than the text says.
    struct Lookup
    {
        QString Text;         // the select-list item, as GetSQL writes it
        QString ResultName;   // the column it gives, e.g. MODULE_NAME
        QString Table;        // the looked-up table, e.g. HV_CODE
        QString KeyColumn;    // its column matched with the reference, e.g. HV_CODE
        QString ValueColumn;  // its column shown, e.g. HV_CODE_DESC
        QString SourceColumn; // the row's reference, e.g. d.MODULE_CODE
        QString TypeColumn;   // for codes: the looked-up table's code-type column, e.g. HV_CODE_TYPE
        QString CodeType;     // for codes: the code type it must have, e.g. MODL

        bool operator==(const Lookup&) const = default;
    };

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
    // With `baseOnly`, ExtraColumns and ExtraConditions are left out.
    QString BuildSQL(bool baseOnly) const;
    static QString JoinList(const QStringList& list, const QString& separator);
};
