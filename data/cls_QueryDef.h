#pragma once

#include <QString>
#include <QStringList>

// Composes the text of a SELECT statement from lists of parts. It only concatenates: it neither
// checks nor quotes what it is given.
class TclsQueryDef
{
public:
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

    QString GetSQL() const { return BuildSQL(false); }
    // With `baseOnly`, ExtraColumns and ExtraConditions are left out.
    QString BuildSQL(bool baseOnly) const;
    static QString JoinList(const QStringList& list, const QString& separator);
};
