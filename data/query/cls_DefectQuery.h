#pragma once

#include "data/query/cls_QueryDef.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class SqlEngine;

// What the user asks of the defect list, as data: the values each condition accepts (none: the
// condition is not asked) and up to three sort keys. It becomes conditions of a query definition with
// every value a bound parameter, reads itself out in words for the criteria line, and is saved by name
// in its text form.
class TclsDefectQuery
{
public:
    static constexpr int kMaxSortKeys = 3;

    QStringList Statuses;
    QStringList Severities;
    QStringList Priorities;
    QStringList Resolutions;
    QStringList Modules;
    QList<int> AssignedUsers;
    QList<int> CreateUsers;
    QList<int> FoundInBuilds;
    QList<int> FixedInBuilds;
    QString Text; // contained in the summary or the details
    QDate CreatedFrom;
    QDate CreatedTo;
    QDate UpdatedFrom;
    QDate UpdatedTo;
    // The links asked for, each when set: blocked by a defect that is not fixed, blocks a defect, is a
    // duplicate of one, has a link of any kind.
    bool BlockedByOpen = false;
    bool Blocks = false;
    bool Duplicate = false;
    bool HasLinks = false;
    QList<TclsQueryDef::SortKey> SortKeys;

    bool operator==(const TclsDefectQuery&) const = default;

    bool HasConditions() const;
    bool IsEmpty() const { return !HasConditions() && SortKeys.isEmpty(); }

    // Adds the conditions to the definition's ExtraConditions, their values to its Parameters (named
    // "Q_..."), and the sort keys before the definition's own; the definition's other parts stay. On a
    // project without the links table no defect meets a link condition.
    void ApplyTo(TclsQueryDef& query, const SqlEngine& engine, bool linksPresent = true) const;
    // Takes back out what ApplyTo added.
    static void RemoveFrom(TclsQueryDef& query);

    // How the criteria line names what it refers to; each returns the empty text when it knows none.
    struct Names
    {
        std::function<QString(const QString& codeType, const QString& code)> code;
        std::function<QString(int userId)> user;
        std::function<QString(int buildId)> build;
        std::function<QString(const QString& column)> column;
    };
    // The conditions and the order in words, e.g. Status is New or Open; assigned to Bob; sorted by
    // Priority, then Defect ID. Empty when nothing is asked.
    QString Describe(const Names& names) const;

    // The saved form (JSON) and back; FromText throws DatabaseError for a text it cannot read.
    QString ToText() const;
    static TclsDefectQuery FromText(const QString& text);
};
