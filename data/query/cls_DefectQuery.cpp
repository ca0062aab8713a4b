/*
 * Turns the user's conditions on the defect list into SQL conditions with bound parameters, into
 * words, and into JSON and back. Four tables pair a member of the class with its column or
 * condition, its words and its JSON key, and the methods loop over them, so a new row there
 * reaches the SQL, the words and the saved form together. The text condition and the sort keys
 * stand in no table and are handled by hand in each method. ApplyTo starts with RemoveFrom, so
 * applying a second query replaces the first instead of adding to it.
 */
#include "data/query/cls_DefectQuery.h"

#include "data/engine/DatabaseError.h"
#include "data/engine/SqlEngine.h"
#include "data/query/DefectListQuery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Marks the parameters that belong to this class. RemoveFrom deletes by this prefix, so a
// parameter of the definition's own must not start with it.
const QString kPrefix = QStringLiteral("Q_");
// The saved form, used for writing and for reading; FromText refuses a date in another form, so
// changing this makes saved queries with dates unreadable.
const QString kDateForm = QStringLiteral("yyyy-MM-dd");
const QString kShownDate = QStringLiteral("MM/dd/yyyy");

// The code conditions: the list, its column, its code type and its key in the saved form. Each is
// named as the list's column that shows it.
struct CodeCondition
{
    // A pointer to member: this->*c.values is the list in the query at hand, so one loop serves
    // all the rows.
    QStringList TclsDefectQuery::*values;
    const char* column;
    const char* type;
    // Stands in saved queries. FromText ignores keys it does not know, so after renaming one here
    // older queries would load without that condition and without an error.
    const char* key;
};
// Each column needs its two-character "d." alias, which parameterName cuts off, and Describe finds
// the label by the column.
constexpr CodeCondition kCodeConditions[] = {
    {&TclsDefectQuery::Statuses, "d.DEFECT_STATUS_CODE", "STAT", "statuses"},
    {&TclsDefectQuery::Severities, "d.DEFECT_SEVERITY_CODE", "SEVR", "severities"},
    {&TclsDefectQuery::Priorities, "d.DEFECT_PRIORITY_CODE", "PRIO", "priorities"},
    {&TclsDefectQuery::Resolutions, "d.DEFECT_RESOLUTION_CODE", "RESL", "resolutions"},
    {&TclsDefectQuery::Modules, "d.MODULE_CODE", "MODL", "modules"},
};

// The conditions on ids of users and builds.
struct IdCondition
{
    QList<int> TclsDefectQuery::*values;
    const char* column;
    const char* words;
    // Chooses between the user and the build look-up when Describe names the id.
    bool user;
    const char* key;
};
constexpr IdCondition kIdConditions[] = {
    {&TclsDefectQuery::AssignedUsers, "d.ASSIGNED_USER_ID", "assigned to", true, "assignedUsers"},
    {&TclsDefectQuery::CreateUsers, "d.CREATE_USER_ID", "found by", true, "createUsers"},
    {&TclsDefectQuery::FoundInBuilds, "d.BUILD_ID", "found in build", false, "foundInBuilds"},
    {&TclsDefectQuery::FixedInBuilds, "d.FIXED_BUILD_ID", "fixed in build", false, "fixedInBuilds"},
};

struct DateCondition
{
    // Either end may be an invalid date, which leaves the range open on that side.
    QDate TclsDefectQuery::*from;
    QDate TclsDefectQuery::*to;
    const char* column;
    const char* words;
    // The saved keys add "From" and "To" to it, as in createdFrom and createdTo.
    const char* key;
};
constexpr DateCondition kDateConditions[] = {
    {&TclsDefectQuery::CreatedFrom, &TclsDefectQuery::CreatedTo, "d.CREATE_DATETIME", "created", "created"},
    {&TclsDefectQuery::UpdatedFrom, &TclsDefectQuery::UpdatedTo, "d.UPDATE_DATETIME", "updated", "updated"},
};

// The link conditions, each over the links table alone; an open defect is one whose status is not FIXD.
struct LinkCondition
{
    bool TclsDefectQuery::*on;
    // Goes into the query as it stands, without parameters, and relies on the defect table having
    // the alias d.
    const char* condition;
    const char* words;
    const char* key;
};
// A link runs from the blocking or duplicate defect to the other one, so the conditions differ in
// which end they tie to d; hasLinks accepts either end. The test for a null status is needed
// because a comparison with null is never true, and a blocker without a status would otherwise not
// count as open.
constexpr LinkCondition kLinkConditions[] = {
    {&TclsDefectQuery::BlockedByOpen,
     "exists (select 1 from HV_LINK l, HV_DEFECT b where l.TO_DEFECT_ID = d.HV_DEFECT_ID and "
     "l.LINK_KIND_TXT = 'BLOCKS' and b.HV_DEFECT_ID = l.FROM_DEFECT_ID and (b.DEFECT_STATUS_CODE is null or "
     "b.DEFECT_STATUS_CODE <> 'FIXD'))",
     "blocked by an open defect", "blockedByOpen"},
    {&TclsDefectQuery::Blocks,
     "exists (select 1 from HV_LINK l where l.FROM_DEFECT_ID = d.HV_DEFECT_ID and l.LINK_KIND_TXT = "
     "'BLOCKS')",
     "blocks a defect", "blocks"},
    {&TclsDefectQuery::Duplicate,
     "exists (select 1 from HV_LINK l where l.FROM_DEFECT_ID = d.HV_DEFECT_ID and l.LINK_KIND_TXT = "
     "'DUPLICATE')",
     "a duplicate", "duplicate"},
    {&TclsDefectQuery::HasLinks,
     "exists (select 1 from HV_LINK l where l.FROM_DEFECT_ID = d.HV_DEFECT_ID or l.TO_DEFECT_ID = "
     "d.HV_DEFECT_ID)",
     "has links", "hasLinks"},
};

// The suffix is a value's position, FROM or BEFORE. As no column stands twice in the tables that
// use this, the names cannot clash.
QString parameterName(const char* column, const QString& suffix)
{
    // d.DEFECT_STATUS_CODE -> Q_DEFECT_STATUS_CODE_0
    return kPrefix + QString::fromLatin1(column).mid(2) + QLatin1Char('_') + suffix;
}

// "A", "A or B", "A, B or C".
QString alternatives(const QStringList& items)
{
    // value(0) gives the empty text for an empty list, where first() would need an item.
    if (items.size() <= 1)
        return items.value(0);
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + items.last();
}

QString orFallback(const QString& name, const QString& fallback)
{
    return name.isEmpty() ? fallback : name;
}

} // namespace

// Sort keys do not count as conditions; IsEmpty looks at them separately.
bool TclsDefectQuery::HasConditions() const
{
    for (const auto& c : kCodeConditions)
        if (!(this->*c.values).isEmpty())
            return true;
    for (const auto& c : kIdConditions)
        if (!(this->*c.values).isEmpty())
            return true;
    for (const auto& c : kDateConditions)
        if ((this->*c.from).isValid() || (this->*c.to).isValid())
            return true;
    for (const auto& c : kLinkConditions)
        if (this->*c.on)
            return true;
    return !Text.isEmpty();
}

void TclsDefectQuery::ApplyTo(TclsQueryDef& query, const SqlEngine& engine, bool linksPresent) const
{
    RemoveFrom(query);
    // Statuses NEW and OPEN become d.DEFECT_STATUS_CODE in (:Q_DEFECT_STATUS_CODE_0,
    // :Q_DEFECT_STATUS_CODE_1), with the two codes as parameters. The callers skip empty lists,
    // since "in ()" is not valid SQL.
    const auto inList = [&](const char* column, const QVariantList& values) {
        QStringList marks;
        for (int i = 0; i < values.size(); ++i) {
            const QString name = parameterName(column, QString::number(i));
            query.Parameters.insert(name, values[i]);
            marks << QLatin1Char(':') + name;
        }
        query.ExtraConditions
            << QStringLiteral("%1 in (%2)").arg(QLatin1String(column), marks.join(QStringLiteral(", ")));
    };
    for (const auto& c : kCodeConditions)
        if (!(this->*c.values).isEmpty())
            inList(c.column, QVariantList((this->*c.values).begin(), (this->*c.values).end()));
    for (const auto& c : kIdConditions)
        if (!(this->*c.values).isEmpty())
            inList(c.column, QVariantList((this->*c.values).begin(), (this->*c.values).end()));
    // The engine supplies both the form of the value and the condition that compares with it, so
    // the two must come from the same engine. One parameter serves both columns, and the
    // parentheses hold the "or" together beside other conditions.
    if (!Text.isEmpty()) {
        const QString name = kPrefix + QStringLiteral("TEXT");
        query.Parameters.insert(name, engine.containsValue(Text));
        query.ExtraConditions << QStringLiteral("(%1 or %2)")
                                     .arg(engine.containsCondition(QStringLiteral("d.DEFECT_SUMMARY_TXT"),
                                                                   QLatin1Char(':') + name),
                                          engine.containsCondition(QStringLiteral("d.DEFECT_DETAILS_TXT"),
                                                                   QLatin1Char(':') + name));
    }
    for (const auto& c : kDateConditions) {
        // Whole days: from the start of the first to the start of the day after the last.
        if (const QDate from = this->*c.from; from.isValid()) {
            const QString name = parameterName(c.column, QStringLiteral("FROM"));
            query.Parameters.insert(name, QDateTime(from, QTime(0, 0)));
            query.ExtraConditions << QStringLiteral("%1 >= :%2").arg(QLatin1String(c.column), name);
        }
        // For March 31 the bound is April 1 at 00:00, exclusive, so a defect stamped 23:59 on the
        // 31st is still found; comparing with the 31st itself would lose all of that day after
        // midnight.
        if (const QDate to = this->*c.to; to.isValid()) {
            const QString name = parameterName(c.column, QStringLiteral("BEFORE"));
            query.Parameters.insert(name, QDateTime(to.addDays(1), QTime(0, 0)));
            query.ExtraConditions << QStringLiteral("%1 < :%2").arg(QLatin1String(c.column), name);
        }
    }
    // Without the links table the condition becomes 1 = 0, which no row meets and which does not
    // name the table, so the statement can still run.
    for (const auto& c : kLinkConditions)
        if (this->*c.on)
            query.ExtraConditions << (linksPresent ? QLatin1String(c.condition) : QLatin1String("1 = 0"));
    query.SortKeys = SortKeys;
}

// The extra conditions and sort keys are emptied whole, so nothing else can keep entries of its
// own there across a call. The parameters are shared with the rest of the definition and are
// picked out by prefix.
void TclsDefectQuery::RemoveFrom(TclsQueryDef& query)
{
    query.ExtraConditions.clear();
    // erase returns the iterator after the removed entry, so the loop advances in its body and has
    // no step of its own.
    for (auto it = query.Parameters.begin(); it != query.Parameters.end();)
        it = it.key().startsWith(kPrefix) ? query.Parameters.erase(it) : std::next(it);
    query.SortKeys.clear();
}

// The parts are joined by semicolons because the alternatives within one part already use commas.
// A look-up that is not set, or that returns the empty text, falls back to the code, the column or
// the id, such as #12.
QString TclsDefectQuery::Describe(const Names& names) const
{
    QStringList parts;
    for (const auto& c : kCodeConditions) {
        QStringList shown;
        for (const QString& code : this->*c.values)
            shown << orFallback(names.code ? names.code(QLatin1String(c.type), code) : QString(), code);
        if (!shown.isEmpty())
            parts << QStringLiteral("%1 is %2")
                         .arg(DefectListQuery::columnLabel(QLatin1String(c.column)), alternatives(shown));
    }
    for (const auto& c : kIdConditions) {
        QStringList shown;
        for (const int id : this->*c.values) {
            const auto& name = c.user ? names.user : names.build;
            shown << orFallback(name ? name(id) : QString(), QStringLiteral("#%1").arg(id));
        }
        if (!shown.isEmpty())
            parts << QStringLiteral("%1 %2").arg(QLatin1String(c.words), alternatives(shown));
    }
    if (!Text.isEmpty())
        parts << QStringLiteral("summary or details contain \"%1\"").arg(Text);
    for (const auto& c : kDateConditions) {
        const QDate from = this->*c.from;
        const QDate to = this->*c.to;
        const QString words = QLatin1String(c.words);
        // Shows the last day as the user chose it, not the day after that ApplyTo binds.
        if (from.isValid() && to.isValid())
            parts << QStringLiteral("%1 from %2 to %3")
                         .arg(words, from.toString(kShownDate), to.toString(kShownDate));
        else if (from.isValid())
            parts << QStringLiteral("%1 on or after %2").arg(words, from.toString(kShownDate));
        else if (to.isValid())
            parts << QStringLiteral("%1 on or before %2").arg(words, to.toString(kShownDate));
    }
    for (const auto& c : kLinkConditions)
        if (this->*c.on)
            parts << QLatin1String(c.words);
    if (!SortKeys.isEmpty()) {
        QStringList keys;
        for (const auto& k : SortKeys)
            keys << orFallback(names.column ? names.column(k.Column) : QString(), k.Column) +
                        (k.Descending ? QStringLiteral(" descending") : QString());
        parts << QStringLiteral("sorted by ") + keys.join(QStringLiteral(", then "));
    }
    return parts.join(QStringLiteral("; "));
}

// Only what is asked is written, so an empty query gives {} and FromText reads each missing key as
// a condition not asked.
QString TclsDefectQuery::ToText() const
{
    QJsonObject o;
    for (const auto& c : kCodeConditions)
        if (!(this->*c.values).isEmpty())
            o.insert(QLatin1String(c.key), QJsonArray::fromStringList(this->*c.values));
    for (const auto& c : kIdConditions) {
        QJsonArray ids;
        for (const int id : this->*c.values)
            ids.append(id);
        if (!ids.isEmpty())
            o.insert(QLatin1String(c.key), ids);
    }
    if (!Text.isEmpty())
        o.insert(QStringLiteral("text"), Text);
    for (const auto& c : kDateConditions) {
        if ((this->*c.from).isValid())
            o.insert(QLatin1String(c.key) + QStringLiteral("From"), (this->*c.from).toString(kDateForm));
        if ((this->*c.to).isValid())
            o.insert(QLatin1String(c.key) + QStringLiteral("To"), (this->*c.to).toString(kDateForm));
    }
    for (const auto& c : kLinkConditions)
        if (this->*c.on)
            o.insert(QLatin1String(c.key), true);
    // The array's order is the order of the keys, the first sorting foremost.
    QJsonArray sort;
    for (const auto& k : SortKeys)
        sort.append(
            QJsonObject{{QStringLiteral("column"), k.Column}, {QStringLiteral("descending"), k.Descending}});
    if (!sort.isEmpty())
        o.insert(QStringLiteral("sort"), sort);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Strict about values but not about keys: an entry of the wrong kind refuses the whole text, since
// dropping it would quietly change what the query finds, while unknown keys are passed over.
// NamedQueries relies on that to keep the report choices in the same text.
TclsDefectQuery TclsDefectQuery::FromText(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    const auto refuse = [] {
        return DatabaseError(QStringLiteral("The saved query cannot be read."));
    };
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw refuse();
    const QJsonObject o = doc.object();
    TclsDefectQuery q;
    for (const auto& c : kCodeConditions)
        for (const QJsonValue v : o.value(QLatin1String(c.key)).toArray()) {
            if (!v.isString())
                throw refuse();
            (q.*c.values) << v.toString();
        }
    for (const auto& c : kIdConditions)
        for (const QJsonValue v : o.value(QLatin1String(c.key)).toArray()) {
            // JSON has a single number type, so isDouble is the test for whole ids too.
            if (!v.isDouble())
                throw refuse();
            (q.*c.values) << v.toInt();
        }
    q.Text = o.value(QStringLiteral("text")).toString();
    // An absent key means no bound on that side; a key whose value is no date in the saved form is
    // refused, because ignoring it would widen the range.
    const auto date = [&](const QString& key) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return QDate();
        const QDate d = QDate::fromString(v.toString(), kDateForm);
        if (!d.isValid())
            throw refuse();
        return d;
    };
    for (const auto& c : kDateConditions) {
        q.*c.from = date(QLatin1String(c.key) + QStringLiteral("From"));
        q.*c.to = date(QLatin1String(c.key) + QStringLiteral("To"));
    }
    for (const auto& c : kLinkConditions) {
        const QJsonValue v = o.value(QLatin1String(c.key));
        // An absent key passes and reads as false below.
        if (!v.isUndefined() && !v.isBool())
            throw refuse();
        q.*c.on = v.toBool();
    }
    for (const QJsonValue v : o.value(QStringLiteral("sort")).toArray()) {
        const QJsonObject k = v.toObject();
        const QString column = k.value(QStringLiteral("column")).toString();
        if (column.isEmpty())
            throw refuse();
        // Keys past the third are dropped without an error, though each must still name a column.
        // A missing "descending" reads as ascending.
        if (q.SortKeys.size() < kMaxSortKeys)
            q.SortKeys.append({column, k.value(QStringLiteral("descending")).toBool()});
    }
    return q;
}
