/*
 * Computes count tables, trends, per-build figures and age bands for the defects a list selects,
 * by running grouped SQL and merging the small results in memory. Statements over those defects
 * start from scoped(), which keeps the list's conditions and bound values, and run through
 * rowsOf(). Group keys then pass through normalized() and sameKey(), so that database groups
 * meaning one value share a row. trend() and builds() rest on daily(), which turns creation dates
 * and status changes into per-day movements; the number open on a day is their running sum.
 * Nothing is kept between calls, so each report queries again.
 */
#include "data/project/DefectReports.h"

#include "data/engine/Connection.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/query/DefectListQuery.h"
#include "data/query/cls_DefectQuery.h"

#include <QCollator>
#include <QDateTime>
#include <algorithm>
#include <map>

namespace {

const QString kNone = QStringLiteral("(none)");
// Matched against FIELD_NAME_TXT in HV_HISTORY, so it is the bare column name, without the d.
// alias that kGroupings uses.
const QString kStatusField = QStringLiteral("DEFECT_STATUS_CODE");

// Each grouping's label is its column's in the list.
struct GroupingInfo
{
    DefectReports::Grouping grouping;
    const char* column;
    const char* codeType; // null for users and builds
    // Read when codeType is null: true looks the id up in HV_USER, false in HV_BUILD.
    bool user;
};
// The d. alias must be the one the list's query gives the defect table, because these names go
// unchanged into the select and group by of scoped().
constexpr GroupingInfo kGroupings[] = {
    {DefectReports::Grouping::Status, "d.DEFECT_STATUS_CODE", "STAT", false},
    {DefectReports::Grouping::Severity, "d.DEFECT_SEVERITY_CODE", "SEVR", false},
    {DefectReports::Grouping::Priority, "d.DEFECT_PRIORITY_CODE", "PRIO", false},
    {DefectReports::Grouping::Resolution, "d.DEFECT_RESOLUTION_CODE", "RESL", false},
    {DefectReports::Grouping::Module, "d.MODULE_CODE", "MODL", false},
    {DefectReports::Grouping::AssignedTo, "d.ASSIGNED_USER_ID", nullptr, true},
    {DefectReports::Grouping::FoundInBuild, "d.BUILD_ID", nullptr, false},
    {DefectReports::Grouping::FixedInBuild, "d.FIXED_BUILD_ID", nullptr, false},
};

// The search result is dereferenced without a test for the end, so each Grouping enumerator needs
// its row in kGroupings; add both together.
const GroupingInfo& infoOf(DefectReports::Grouping grouping)
{
    return *std::find_if(std::begin(kGroupings), std::end(kGroupings),
                         [grouping](const GroupingInfo& g) { return g.grouping == grouping; });
}

// Empty references read alike, whether stored as null, as nothing or (for ids) as 0. They are grouped by
// the column itself, so that its own collation decides which codes are one.
QVariant normalized(const GroupingInfo& g, const QVariant& value)
{
    // Codes become strings and ids become ints, so the two keys sameKey() compares within one
    // grouping have the same type. A null code gives an empty string, a null id gives 0.
    if (g.codeType)
        return value.isNull() ? QString() : value.toString();
    return value.isNull() ? 0 : value.toInt();
}

// Codes that differ only in case are one code to both engines.
bool sameKey(const QVariant& a, const QVariant& b)
{
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0;
    return a == b;
}

// Accepts both forms normalized() produces for no reference, and also a raw null, so it can be
// asked without knowing whether the grouping holds codes or ids.
bool isEmptyReference(const QVariant& value)
{
    return value.isNull() || value.toString().isEmpty() || value.toString() == QLatin1String("0");
}

QDate periodStart(const QDate& day, DefectReports::Step step)
{
    switch (step) {
    case DefectReports::Step::Day:
        return day;
    case DefectReports::Step::Week:
        // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so weeks start on Monday: Thursday
        // 16 May 2024 gives 1 - 4 = -3 days, which is Monday 13 May.
        return day.addDays(1 - day.dayOfWeek());
    case DefectReports::Step::Month:
        return QDate(day.year(), day.month(), 1);
    }
    return day;
}

// Expects a start that periodStart() returned. From the first of a month, addMonths(1) lands on
// the first of the next, with no shortening for month length.
QDate nextPeriod(const QDate& start, DefectReports::Step step)
{
    switch (step) {
    case DefectReports::Step::Day:
        return start.addDays(1);
    case DefectReports::Step::Week:
        return start.addDays(7);
    case DefectReports::Step::Month:
        return start.addMonths(1);
    }
    return start.addDays(1);
}

// A stored date time as the engines return it: the storage form, or a date time already.
QDateTime storedDateTime(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString();
    // Text after the first 19 characters is ignored here. The ISO attempt below gets the whole
    // text, and when both fail the result is an invalid date time, which buildOrder() sorts for.
    QDateTime dt =
        QDateTime::fromString(text.left(19), QString::fromLatin1(SqlEngine::kStoredDateTimeFormat));
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    return dt;
}

// The exclusive upper bound for a day, to be compared with <. For 16 May it is 17 May 00:00, so a
// time of 16 May 23:59:59 still falls inside.
QVariant dayEnd(const QDate& day)
{
    return QDateTime(day.addDays(1), QTime(0, 0));
}

} // namespace

struct DefectReports::Daily
{
    struct Day
    {
        qint64 created = 0;
        qint64 fixed = 0;
        qint64 reopened = 0;
    };
    // Ordered by date, which openAt() needs to stop at the first later day and trend() needs for
    // lower_bound(). Days without movement have no entry.
    std::map<QDate, Day> days;
    qint64 undated = 0; // created without a date: counted open from the start

    // Open at the end of `day`.
    qint64 openAt(const QDate& day) const
    {
        qint64 open = undated;
        // Sums the movements from the earliest day on. A day with 5 created, 2 fixed and 1
        // reopened adds 5 - 2 + 1 = 4 to the open count.
        for (auto it = days.begin(); it != days.end() && it->first <= day; ++it)
            open += it->second.created - it->second.fixed + it->second.reopened;
        return open;
    }
};

QList<DefectReports::Grouping> DefectReports::groupings()
{
    QList<Grouping> all;
    for (const GroupingInfo& g : kGroupings)
        all << g.grouping;
    return all;
}

QString DefectReports::label(Grouping grouping)
{
    return DefectListQuery::columnLabel(QLatin1String(infoOf(grouping).column));
}

QString DefectReports::fixedStatus()
{
    return QStringLiteral("FIXD");
}

// The order and the number of labels must match the five sums that age() selects, since bands are
// tied to labels by position alone.
QStringList DefectReports::ageBands()
{
    return {QStringLiteral("Under a week"), QStringLiteral("Under a month"),
            QStringLiteral("Under three months"), QStringLiteral("Under a year"), QStringLiteral("Older")};
}

// Replaces the query's selection for that one field and leaves its others as they were. A key for
// no reference passes on as an empty code or id 0. The value is converted both ways up front, and
// the grouping decides which conversion is used.
void DefectReports::restrict(TclsDefectQuery& query, Grouping grouping, const Key& key)
{
    const QString code = key.value.toString();
    const int id = key.value.toInt();
    switch (grouping) {
    case Grouping::Status:
        query.Statuses = {code};
        break;
    case Grouping::Severity:
        query.Severities = {code};
        break;
    case Grouping::Priority:
        query.Priorities = {code};
        break;
    case Grouping::Resolution:
        query.Resolutions = {code};
        break;
    case Grouping::Module:
        query.Modules = {code};
        break;
    case Grouping::AssignedTo:
        query.AssignedUsers = {id};
        break;
    case Grouping::FoundInBuild:
        query.FoundInBuilds = {id};
        break;
    case Grouping::FixedInBuild:
        query.FixedInBuilds = {id};
        break;
    }
}

qint64 DefectReports::Counts::rowTotal(int row) const
{
    qint64 sum = 0;
    // value() yields an empty list for a row out of range, so the total is then 0.
    for (qint64 v : values.value(row))
        sum += v;
    return sum;
}

qint64 DefectReports::Counts::columnTotal(int column) const
{
    qint64 sum = 0;
    for (const QList<qint64>& row : values)
        sum += row.value(column);
    return sum;
}

qint64 DefectReports::Counts::total() const
{
    qint64 sum = 0;
    for (int r = 0; r < values.size(); ++r)
        sum += rowTotal(r);
    return sum;
}

// The list definition is copied, so later changes to the caller's do not reach the reports. The
// connection is held by reference and must outlive this object.
DefectReports::DefectReports(Connection& connection, const TclsQueryDef& list)
    : connection_(connection), list_(list)
{
}

QString DefectReports::column(Grouping grouping)
{
    return QString::fromLatin1(infoOf(grouping).column);
}

// Takes over what decides which defects are meant and leaves columns and grouping to the caller.
// The result is a separate definition, so callers may add conditions and parameters to it without
// altering list_ for the next report.
TclsQueryDef DefectReports::scoped(const QStringList& columns, const QString& groupBy) const
{
    TclsQueryDef q;
    q.LeadTables = list_.LeadTables;
    q.Tables = list_.Tables;
    q.Joins = list_.Joins;
    q.ExtraJoins = list_.ExtraJoins;
    q.Conditions = list_.Conditions;
    q.ExtraConditions = list_.ExtraConditions;
    q.Parameters = list_.Parameters;
    q.Columns = columns;
    q.GroupBy = groupBy;
    return q;
}

// Runs the statement as read work on the connection, then decodes the rows into variants. Cells
// keep the order of the select, which callers rely on when they read them by index.
QList<QVariantList> DefectReports::rowsOf(const QString& sql, const QVariantMap& parameters) const
{
    RowStore store;
    connection_.perform(Connection::Work::Read,
                        [&] { connection_.engine().select(connection_, sql, parameters, store); });
    QList<QVariantList> rows;
    for (const QByteArray& row : store.rows) {
        QVariantList values;
        for (int c = 0; c < store.columns.size(); ++c)
            values << RowStore::cell(row, c);
        rows << values;
    }
    return rows;
}

QList<QVariantList> DefectReports::rowsOf(const TclsQueryDef& query) const
{
    return rowsOf(query.GetSQL(), query.Parameters);
}

// Runs one lookup per call, so callers ask once per distinct key rather than per defect.
QString DefectReports::describe(Grouping grouping, const QVariant& value) const
{
    if (isEmptyReference(value))
        return kNone;
    const GroupingInfo& g = infoOf(grouping);
    QString sql;
    QVariantMap parameters{{QStringLiteral("R_KEY"), value}};
    if (g.codeType) {
        // The type is part of the condition because a code is looked up within its own kind.
        // Should several rows match, the ordering with LIMIT 1 picks one of them predictably.
        sql = QStringLiteral("select HV_CODE_DESC from HV_CODE where HV_CODE = :R_KEY and HV_CODE_TYPE = "
                             ":R_TYPE ORDER BY ") +
              connection_.engine().codeOrder(QStringLiteral("HV_CODE_DESC"), QStringLiteral("HV_CODE_ID")) +
              QStringLiteral(" LIMIT 1");
        parameters.insert(QStringLiteral("R_TYPE"), QString::fromLatin1(g.codeType));
    } else if (g.user) {
        sql = QStringLiteral("select USER_FULL_NAME from HV_USER where HV_USER_ID = :R_KEY");
    } else {
        sql = QStringLiteral("select BUILD_NUMBER_TXT from HV_BUILD where HV_BUILD_ID = :R_KEY");
    }
    const QList<QVariantList> rows = rowsOf(sql, parameters);
    // A reference to no row shows as what is stored, so that it can still be told apart.
    if (rows.isEmpty())
        return value.toString();
    return rows.first().value(0).toString();
}

// The database groups by the raw columns, then keys that mean the same are merged here. If it
// returns 3 defects with a null module and 2 with an empty one, both become the empty key and the
// (none) row shows 5.
DefectReports::Counts DefectReports::counts(Grouping rows, std::optional<Grouping> columns) const
{
    QStringList select{column(rows)};
    if (columns)
        select << column(*columns);
    const QString groupBy = select.join(QStringLiteral(", "));
    select << QStringLiteral("count(*)");
    QList<QVariantList> groups = rowsOf(scoped(select, groupBy));
    for (QVariantList& g : groups) {
        // Must happen before keysOf() and the lookups below, which compare these values as keys.
        g[0] = normalized(infoOf(rows), g[0]);
        if (columns)
            g[1] = normalized(infoOf(*columns), g[1]);
    }

    // Keys in the order people look for them: by description, none last; builds in build order.
    const auto keysOf = [&](Grouping grouping, int at) {
        QList<Key> keys;
        for (const QVariantList& g : groups) {
            const QVariant v = g.value(at);
            // The first spelling met stands for the key; later ones that differ only in case join
            // it. The check also keeps describe() to one query per key.
            if (std::none_of(keys.begin(), keys.end(), [&](const Key& k) { return sameKey(k.value, v); }))
                keys << Key{v, describe(grouping, v)};
        }
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Digits compare as numbers, so "Item 2" comes before "Item 10".
        collator.setNumericMode(true);
        std::map<int, int> buildRank;
        if (grouping == Grouping::FoundInBuild || grouping == Grouping::FixedInBuild) {
            int rank = 0;
            for (const BuildRow& b : buildOrder())
                buildRank[b.buildId] = rank++;
        }
        std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            const bool noneA = isEmptyReference(a.value), noneB = isEmptyReference(b.value);
            // When just one of the two is empty, a goes first exactly when b is the empty one.
            // This comes before the build rank, so none stays last for builds too.
            if (noneA != noneB)
                return noneB;
            if (!buildRank.empty()) {
                const auto ra = buildRank.find(a.value.toInt()), rb = buildRank.find(b.value.toInt());
                // An id without a row in HV_BUILD has no rank and sorts after the known builds.
                // Two such ids tie here and are ordered by description.
                const int ia = ra == buildRank.end() ? INT_MAX : ra->second;
                const int ib = rb == buildRank.end() ? INT_MAX : rb->second;
                if (ia != ib)
                    return ia < ib;
            }
            return collator.compare(a.description, b.description) < 0;
        });
        return keys;
    };

    Counts result;
    result.rows = keysOf(rows, 0);
    // Without a second grouping a single default key stands in, so values still has one column per
    // row and the totals work the same way.
    result.columns = columns ? keysOf(*columns, 1) : QList<Key>{Key{}};
    // The count follows the grouping columns in the select: index 1 after one column, 2 after two.
    const int countAt = columns ? 2 : 1;
    for (int r = 0; r < result.rows.size(); ++r)
        result.values << QList<qint64>(result.columns.size(), 0);
    for (const QVariantList& g : groups) {
        const auto rowAt = std::find_if(result.rows.begin(), result.rows.end(),
                                        [&](const Key& k) { return sameKey(k.value, g.value(0)); });
        const auto columnAt = columns
                                  ? std::find_if(result.columns.begin(), result.columns.end(),
                                                 [&](const Key& k) { return sameKey(k.value, g.value(1)); })
                                  : result.columns.begin();
        // Adds rather than assigns, because several database groups can lead to the same cell.
        // Both searches succeed, as the keys were built from these same groups.
        result.values[int(rowAt - result.rows.begin())][int(columnAt - result.columns.begin())] +=
            g.value(countAt).toLongLong();
    }
    return result;
}

// Gathers movements up to the end of `until` in three steps: creations, status changes from the
// history, and fixed defects the history says nothing about. Days after `until` are absent, so
// openAt() holds for dates up to it.
DefectReports::Daily DefectReports::daily(const QDate& until) const
{
    SqlEngine& engine = connection_.engine();
    const QVariant end = dayEnd(until);
    const QString fixedStatusValue = fixedStatus();
    Daily d;

    {
        const QString day = engine.dayExpression(QStringLiteral("d.CREATE_DATETIME"));
        TclsQueryDef q = scoped({day, QStringLiteral("count(*)")}, day);
        // The null test keeps defects without a creation date, which the comparison alone would
        // drop. Their day does not parse below, so they go to undated.
        q.ExtraConditions << QStringLiteral("(d.CREATE_DATETIME IS NULL OR d.CREATE_DATETIME < :R_END)");
        q.Parameters.insert(QStringLiteral("R_END"), end);
        for (const QVariantList& r : rowsOf(q)) {
            const QDate date = QDate::fromString(r.value(0).toString(), QStringLiteral("yyyy-MM-dd"));
            if (date.isValid())
                d.days[date].created += r.value(1).toLongLong();
            else
                d.undated += r.value(1).toLongLong();
        }
    }

    // No columns means the table does not exist, as in a project without history. The statements
    // below must then not mention it.
    const bool history = !engine.tableColumns(connection_, QStringLiteral("HV_HISTORY")).isEmpty();
    if (history) {
        // Changes of status to and from fixed, of the list's defects.
        TclsQueryDef ids = scoped({QStringLiteral("d.HV_DEFECT_ID")});
        const QString day = engine.dayExpression(QStringLiteral("h.CHANGE_DATETIME"));
        // Every defect of an unconditioned list is in it: the history is read without asking which.
        const bool everyDefect = list_.Conditions.isEmpty() && list_.ExtraConditions.isEmpty() &&
                                 list_.Joins.isEmpty() && list_.ExtraJoins.isEmpty();
        const QString sql =
            QStringLiteral("select %1, sum(case when h.NEW_VALUE_TXT = :R_FIXD then 1 else 0 end), "
                           "sum(case when h.OLD_VALUE_TXT = :R_FIXD then 1 else 0 end) from HV_HISTORY h "
                           "where h.FIELD_NAME_TXT = :R_FIELD and h.CHANGE_DATETIME < :R_END%2 group by %1")
                .arg(day, everyDefect ? QString()
                                      : QStringLiteral(" and h.HV_DEFECT_ID in (%1)").arg(ids.GetSQL()));
        QVariantMap parameters = ids.Parameters;
        parameters.insert(QStringLiteral("R_FIXD"), fixedStatusValue);
        parameters.insert(QStringLiteral("R_FIELD"), kStatusField);
        parameters.insert(QStringLiteral("R_END"), end);
        for (const QVariantList& r : rowsOf(sql, parameters)) {
            const QDate date = QDate::fromString(r.value(0).toString(), QStringLiteral("yyyy-MM-dd"));
            if (!date.isValid())
                continue;
            // Counts changes, not defects: one fixed on 3 May, reopened on 7 May and fixed again
            // on 9 May gives fixed 1, reopened 1, fixed 1, and is open from the 7th through the
            // 8th.
            d.days[date].fixed += r.value(1).toLongLong();
            d.days[date].reopened += r.value(2).toLongLong();
        }
    }

    {
        // A fixed defect whose status has no history (it is older than the history, or was entered fixed)
        // counts as fixed when it was last updated.
        const QString day = engine.dayExpression(QStringLiteral("d.UPDATE_DATETIME"));
        TclsQueryDef q = scoped({day, QStringLiteral("count(*)")}, day);
        q.ExtraConditions << QStringLiteral("d.DEFECT_STATUS_CODE = :R_FIXD")
                          << QStringLiteral("d.UPDATE_DATETIME < :R_END");
        if (history)
            q.ExtraConditions << QStringLiteral(
                "NOT EXISTS (select 1 from HV_HISTORY h where h.HV_DEFECT_ID = "
                "d.HV_DEFECT_ID and h.FIELD_NAME_TXT = :R_FIELD)");
        q.Parameters.insert(QStringLiteral("R_FIXD"), fixedStatusValue);
        q.Parameters.insert(QStringLiteral("R_END"), end);
        // Bound under the same test as the condition that names it, so the parameters match the
        // statement.
        if (history)
            q.Parameters.insert(QStringLiteral("R_FIELD"), kStatusField);
        for (const QVariantList& r : rowsOf(q)) {
            const QDate date = QDate::fromString(r.value(0).toString(), QStringLiteral("yyyy-MM-dd"));
            if (date.isValid())
                d.days[date].fixed += r.value(1).toLongLong();
        }
    }
    return d;
}

// Walks the periods and the daily movements side by side, so each day is read once. When `to` lies
// inside a period, the last point covers that period up to `to`, because daily() stops there.
QList<DefectReports::TrendPoint> DefectReports::trend(const QDate& from, const QDate& to, Step step) const
{
    QList<TrendPoint> points;
    if (!from.isValid() || !to.isValid() || from > to)
        return points;
    const Daily d = daily(to);
    // The balance just before the first period. For weeks from Thursday 16 May 2024 the first
    // period starts on Monday 13 May, and this is the count at the end of Sunday the 12th.
    qint64 open = d.openAt(periodStart(from, step).addDays(-1));
    auto it = d.days.lower_bound(periodStart(from, step));
    for (QDate start = periodStart(from, step); start <= to; start = nextPeriod(start, step)) {
        TrendPoint p;
        p.start = start;
        const QDate next = nextPeriod(start, step);
        // The iterator carries on from the period before. Reopened defects raise the open count
        // but are not part of created.
        for (; it != d.days.end() && it->first < next; ++it) {
            p.created += it->second.created;
            p.fixed += it->second.fixed;
            open += it->second.created - it->second.fixed + it->second.reopened;
        }
        p.open = open;
        points << p;
    }
    return points;
}

QList<DefectReports::BuildRow> DefectReports::buildOrder() const
{
    QList<BuildRow> rows;
    for (const QVariantList& r :
         rowsOf(QStringLiteral("select HV_BUILD_ID, BUILD_NUMBER_TXT, BUILD_DATETIME from HV_BUILD"), {})) {
        BuildRow b;
        b.buildId = r.value(0).toInt();
        b.number = r.value(1).toString();
        b.built = storedDateTime(r.value(2));
        rows << b;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const BuildRow& a, const BuildRow& b) {
        // Builds without a valid date come first; equal dates fall back to the id, so the order
        // does not depend on how the rows arrived.
        if (a.built.isValid() != b.built.isValid())
            return !a.built.isValid();
        if (a.built != b.built)
            return a.built < b.built;
        return a.buildId < b.buildId;
    });
    return rows;
}

QList<DefectReports::BuildRow> DefectReports::builds() const
{
    QList<BuildRow> rows = buildOrder();
    // Null and 0 both land on key 0, hence the addition. The map is keyed by build id, and builds
    // no defect refers to are missing from it.
    const auto countBy = [&](Grouping grouping) {
        std::map<int, qint64> counts;
        const QString by = column(grouping);
        for (const QVariantList& r : rowsOf(scoped({by, QStringLiteral("count(*)")}, by)))
            counts[normalized(infoOf(grouping), r.value(0)).toInt()] += r.value(1).toLongLong();
        return counts;
    };
    const std::map<int, qint64> found = countBy(Grouping::FoundInBuild);
    const std::map<int, qint64> fixed = countBy(Grouping::FixedInBuild);
    // The latest build day sets how far daily() must reach, so one reading serves every dated
    // build. Without dated builds the current date is used, and openAtBuild stays 0 for all of
    // them.
    QDate last;
    for (const BuildRow& b : rows)
        if (const QDate day = b.built.date(); day.isValid() && (!last.isValid() || day > last))
            last = day;
    const Daily d = daily(last.isValid() ? last : QDate::currentDate());
    for (BuildRow& b : rows) {
        b.found = found.count(b.buildId) ? found.at(b.buildId) : 0;
        b.fixed = fixed.count(b.buildId) ? fixed.at(b.buildId) : 0;
        b.openAtBuild = b.built.isValid() ? d.openAt(b.built.date()) : 0;
    }
    return rows;
}

QList<DefectReports::AgeRow> DefectReports::age(const QDate& today) const
{
    // Midnights counted back from today, newest first. For 16 May 2024 they are 9 May, 16 April,
    // 16 February and 16 May 2023. A defect created on 20 April is before the first and not before
    // the second, so it falls in band 1, "Under a month".
    const QDate bounds[] = {today.addDays(-7), today.addMonths(-1), today.addMonths(-3), today.addYears(-1)};
    QStringList select{column(Grouping::Severity)};
    const QString created = QStringLiteral("d.CREATE_DATETIME");
    // Each band holds the defects created on or after its bound and before the previous band's.
    for (int i = 0; i < 4; ++i)
        select << (i == 0 ? QStringLiteral("sum(case when %1 >= :R_A0 then 1 else 0 end)").arg(created)
                          : QStringLiteral("sum(case when %1 < :R_A%2 and %1 >= :R_A%3 then 1 else 0 end)")
                                .arg(created)
                                .arg(i - 1)
                                .arg(i));
    // Written as the reverse of the last bound so that a null creation date, for which no
    // comparison is true, counts as oldest. Together the five sums place each defect in exactly
    // one band.
    select << QStringLiteral("sum(case when %1 >= :R_A3 then 0 else 1 end)").arg(created);
    TclsQueryDef q = scoped(select, column(Grouping::Severity));
    // In SQL a null status is not <> anything, so it needs its own test to count as open.
    q.ExtraConditions << QStringLiteral("(d.DEFECT_STATUS_CODE IS NULL OR d.DEFECT_STATUS_CODE <> :R_FIXD)");
    q.Parameters.insert(QStringLiteral("R_FIXD"), fixedStatus());
    for (int i = 0; i < 4; ++i)
        q.Parameters.insert(QStringLiteral("R_A%1").arg(i), QDateTime(bounds[i], QTime(0, 0)));
    QList<AgeRow> rows;
    for (const QVariantList& r : rowsOf(q)) {
        const QVariant severity = normalized(infoOf(Grouping::Severity), r.value(0));
        // Severities that are one key after normalizing, such as null and empty, are added into
        // one row.
        auto at = std::find_if(rows.begin(), rows.end(),
                               [&](const AgeRow& a) { return sameKey(a.severity.value, severity); });
        if (at == rows.end()) {
            rows << AgeRow{Key{severity, describe(Grouping::Severity, severity)}, QList<qint64>(5, 0)};
            // Taken again after the append, which may move the list's storage and leave the old
            // iterator invalid.
            at = rows.end() - 1;
        }
        for (int i = 0; i < 5; ++i)
            at->bands[i] += r.value(i + 1).toLongLong();
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(rows.begin(), rows.end(), [&](const AgeRow& a, const AgeRow& b) {
        const bool noneA = isEmptyReference(a.severity.value), noneB = isEmptyReference(b.severity.value);
        if (noneA != noneB)
            return noneB;
        return collator.compare(a.severity.description, b.severity.description) < 0;
    });
    return rows;
}
