#pragma once

#include "data/query/cls_QueryDef.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class Connection;
class TclsDefectQuery;

// The figures of the reports on the defects of a list (its tables and conditions with their bound values):
// each is computed by grouping statements in the database, so no report reads the list's rows.
class DefectReports
{
public:
    // What the counts are grouped by.
    enum class Grouping {
        Status,
        Severity,
        Priority,
        Resolution,
        Module,
        AssignedTo,
        FoundInBuild,
        FixedInBuild
    };
    static QList<Grouping> groupings();
    static QString label(Grouping grouping);
    // The defect's column a grouping counts by, which also names the grouping where a choice is kept.
    static QString column(Grouping grouping);

    // One value of a grouping as stored (a code, or a user or build id; empty or 0 for none) and as the
    // list shows it.
    struct Key
    {
        QVariant value;
        QString description;
        bool operator==(const Key&) const = default;
    };
    // Limits a query to the defects whose grouping holds the key.
    static void restrict(TclsDefectQuery& query, Grouping grouping, const Key& key);

    struct Counts
    {
        QList<Key> rows;
        QList<Key> columns;          // one unnamed column when there is no second grouping
        QList<QList<qint64>> values; // values[row][column]
        qint64 rowTotal(int row) const;
        qint64 columnTotal(int column) const;
        qint64 total() const;
    };

    enum class Step { Day, Week, Month };
    struct TrendPoint
    {
        QDate start; // the first day of the period
        qint64 created = 0;
        qint64 fixed = 0;
        qint64 open = 0; // at the end of the period
    };

    struct BuildRow
    {
        int buildId = 0;
        QString number;
        QDateTime built;
        qint64 found = 0;
        qint64 fixed = 0;
        qint64 openAtBuild = 0; // open at the end of the build's day
    };

    // Open defects by how long they have been open.
    static QStringList ageBands();
    struct AgeRow
    {
        Key severity;
        QList<qint64> bands; // in the order of ageBands()
    };

    // `list` gives the tables, joins and conditions (the list's query definition).
    DefectReports(Connection& connection, const TclsQueryDef& list);

    Counts counts(Grouping rows, std::optional<Grouping> columns) const;
    // The periods from the one holding `from` to the one holding `to`. Created is counted by each defect's
    // stored date; fixed and reopened by the history of its status, and by its last update for a fixed
    // defect whose status has no history.
    QList<TrendPoint> trend(const QDate& from, const QDate& to, Step step) const;
    // Every build, in build order (date, then entry).
    QList<BuildRow> builds() const;
    // `today` is the day the ages are counted to.
    QList<AgeRow> age(const QDate& today) const;

    // The status code that counts as fixed; every other status counts as open.
    static QString fixedStatus();

private:
    struct Daily; // created, fixed and reopened per day
    Daily daily(const QDate& until) const;
    QList<BuildRow> buildOrder() const;
    QList<QVariantList> rowsOf(const TclsQueryDef& query) const;
    QList<QVariantList> rowsOf(const QString& sql, const QVariantMap& parameters) const;
    // The list's defects, with these columns and grouping.
    TclsQueryDef scoped(const QStringList& columns, const QString& groupBy = {}) const;
    QString describe(Grouping grouping, const QVariant& value) const;

    Connection& connection_;
    TclsQueryDef list_;
};
