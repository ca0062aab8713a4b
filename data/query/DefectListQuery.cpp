/*
 * Builds the defect list's query, and the fields of the dataset for its rows, from three constant
 * tables: the stored defect columns, the look-ups that turn a code or id into text, and the
 * columns shown. Define writes the columns and look-ups into a query, SetTab then sets its
 * conditions, and DefineFields gives the dataset fields of the same names. Look-up result names
 * tie the tables together, so a rename must reach kLookups and kColumns alike. No state is kept
 * between calls.
 */
#include "data/query/DefectListQuery.h"

#include "data/dataset/Dataset.h"

#include <algorithm>

namespace {

using namespace DefectListQuery;

constexpr DefectField kFields[] = {
    {"HV_DEFECT_ID", FieldKind::AutoInc, 0, "Defect ID", -1},
    {"CREATE_USER_ID", FieldKind::Integer, 0, "Reported By", 10},
    {"CREATE_DATETIME", FieldKind::DateTime, 0, "Reported On", 11},
    {"DEFECT_SUMMARY_TXT", FieldKind::Text, 255, "Summary", 8},
    {"DEFECT_DETAILS_TXT", FieldKind::Memo, 0, "Details", 9},
    {"DEFECT_STATUS_CODE", FieldKind::Text, 50, "Status", 0},
    {"DEFECT_RESOLUTION_CODE", FieldKind::Text, 50, "Resolution", 1},
    {"DEFECT_SEVERITY_CODE", FieldKind::Text, 50, "Severity", 2},
    {"DEFECT_PRIORITY_CODE", FieldKind::Text, 50, "Priority", 3},
    {"BUILD_ID", FieldKind::Integer, 0, "Found in Build", 4},
    {"FIXED_BUILD_ID", FieldKind::Integer, 0, "Fixed in Build", 5},
    {"MODULE_CODE", FieldKind::Text, 50, "Module Code", 6},
    {"ASSIGNED_USER_ID", FieldKind::Integer, 0, "Assigned User", 7},
    {"UPDATE_USER_ID", FieldKind::Integer, 0, "Last Updated By", -1},
    {"UPDATE_DATETIME", FieldKind::DateTime, 0, "Last Updated Date", -1},
};

// Pairs the name a look-up's text gets in the result with the defect column holding its key. Only
// code rows carry a code type, which the subquery also filters on.
constexpr Lookup kLookups[] = {
    {"MODULE_NAME", "MODULE_CODE", Refers::Code, "MODL"},
    {"STATUS_DESC", "DEFECT_STATUS_CODE", Refers::Code, "STAT"},
    {"SEVERITY_DESC", "DEFECT_SEVERITY_CODE", Refers::Code, "SEVR"},
    {"PRIORITY_DESC", "DEFECT_PRIORITY_CODE", Refers::Code, "PRIO"},
    {"RESOLUTION_DESC", "DEFECT_RESOLUTION_CODE", Refers::Code, "RESL"},
    {"BUILD_DESC", "BUILD_ID", Refers::Build, nullptr},
    {"FIXED_BUILD_DESC", "FIXED_BUILD_ID", Refers::Build, nullptr},
    {"CREATE_USER", "CREATE_USER_ID", Refers::User, nullptr},
    {"ASSIGNED_USER", "ASSIGNED_USER_ID", Refers::User, nullptr},
    {"UPDATE_USER", "UPDATE_USER_ID", Refers::User, nullptr},
};

constexpr const char* kDate = "mm/dd/yyyy";

// DefineFields adds the visible fields in this order. A name must be a stored column or a look-up
// result, or the query delivers nothing for it.
constexpr Column kColumns[] = {
    {"HV_DEFECT_ID", "Defect ID", 3, nullptr},
    {"DEFECT_SUMMARY_TXT", "Summary", 50, nullptr},
    {"MODULE_NAME", "Module", 20, nullptr},
    {"CREATE_USER", "Found By", kFullNameWidth, nullptr},
    {"CREATE_DATETIME", "Found On", 10, kDate},
    {"BUILD_DESC", "Found in Build", 10, nullptr},
    {"STATUS_DESC", "Status", 10, nullptr},
    {"SEVERITY_DESC", "Severity", 10, nullptr},
    {"PRIORITY_DESC", "Priority", 10, nullptr},
    {"ASSIGNED_USER", "Assigned To", kFullNameWidth, nullptr},
    {"RESOLUTION_DESC", "Resolution", 10, nullptr},
    {"FIXED_BUILD_DESC", "Fixed in Build", 10, nullptr},
    {"UPDATE_USER", "Last Updated By", kFullNameWidth, nullptr},
    {"UPDATE_DATETIME", "Last Updated On", 10, kDate},
};

// Look-ups give text of at most this many characters in the list's dataset.
constexpr int kLookupSize = 50;

// Must match the alias that Define gives HV_DEFECT, since columns and look-up subqueries are
// written with it.
const QString kAlias = QStringLiteral("d.");

// Lets callers pass a column with or without the alias: d.BUILD_ID and BUILD_ID both give
// BUILD_ID.
QString bare(const QString& column)
{
    return column.startsWith(kAlias, Qt::CaseInsensitive) ? column.mid(kAlias.size()) : column;
}

bool named(const char* name, const QString& column)
{
    return column.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// The look-up as the statement writes it (the designed text) and as what it is.
ListLookup listLookup(const Lookup& l)
{
    // The MODULE_NAME row compares HV_CODE with d.MODULE_CODE and HV_CODE_TYPE with 'MODL'. The
    // parts after the text state the same facts separately, so change both together.
    const QString source = kAlias + QLatin1String(l.column);
    const QString result = QLatin1String(l.result);
    switch (l.refers) {
    case Refers::Code:
        return {QStringLiteral(
                    "(select HV_CODE_DESC from HV_CODE where HV_CODE = %1 and HV_CODE_TYPE = '%2') AS %3")
                    .arg(source, QLatin1String(l.codeType), result),
                result,
                QStringLiteral("HV_CODE"),
                QStringLiteral("HV_CODE"),
                QStringLiteral("HV_CODE_DESC"),
                source,
                QStringLiteral("HV_CODE_TYPE"),
                QLatin1String(l.codeType)};
    case Refers::Build:
        return {QStringLiteral("(select BUILD_NUMBER_TXT FROM HV_BUILD WHERE HV_BUILD_ID = %1) AS %2")
                    .arg(source, result),
                result,
                QStringLiteral("HV_BUILD"),
                QStringLiteral("HV_BUILD_ID"),
                QStringLiteral("BUILD_NUMBER_TXT"),
                source,
                QString(),
                QString()};
    case Refers::User:
    case Refers::Nothing:
        break;
    }
    return {QStringLiteral("(select USER_FULL_NAME from HV_USER WHERE HV_USER_ID = %1) AS %2")
                .arg(source, result),
            result,
            QStringLiteral("HV_USER"),
            QStringLiteral("HV_USER_ID"),
            QStringLiteral("USER_FULL_NAME"),
            source,
            QString(),
            QString()};
}

} // namespace

std::span<const DefectField> DefectListQuery::fields()
{
    return kFields;
}

std::span<const Lookup> DefectListQuery::lookups()
{
    return kLookups;
}

std::span<const Column> DefectListQuery::columns()
{
    return kColumns;
}

const DefectField* DefectListQuery::field(const QString& column)
{
    const QString name = bare(column);
    for (const DefectField& f : kFields)
        if (named(f.column, name))
            return &f;
    return nullptr;
}

// Searches by the source column, not the result: d.BUILD_ID finds the BUILD_DESC row, while
// BUILD_DESC itself finds nothing.
const Lookup* DefectListQuery::lookupOf(const QString& column)
{
    const QString name = bare(column);
    for (const Lookup& l : kLookups)
        if (named(l.column, name))
            return &l;
    return nullptr;
}

QString DefectListQuery::columnLabel(const QString& column)
{
    // A key column takes the heading of the text shown in its place: d.MODULE_CODE leads to
    // MODULE_NAME and so to "Module". DEFECT_DETAILS_TXT, which the list doesn't show, gives an
    // empty string.
    const Lookup* lookup = lookupOf(column);
    const QString result = lookup ? QLatin1String(lookup->result) : bare(column);
    for (const Column& c : kColumns)
        if (named(c.result, result))
            return QLatin1String(c.label);
    return {};
}

QString DefectListQuery::shownLabel(const QString& column)
{
    // The list's heading wins over the field's own label, so CREATE_USER_ID gives "Found By", not
    // "Reported By"; DEFECT_DETAILS_TXT has no heading and falls back to "Details".
    const QString label = columnLabel(column);
    if (!label.isEmpty())
        return label;
    const DefectField* f = field(column);
    return f ? QLatin1String(f->label) : QString();
}

const Lookup* DefectListQuery::codeLookup(const QString& codeType)
{
    // The kind is tested first because the other rows have a null code type. Unlike column names,
    // code types must match in case.
    for (const Lookup& l : kLookups)
        if (l.refers == Refers::Code && codeType == QLatin1String(l.codeType))
            return &l;
    return nullptr;
}

void DefectListQuery::Define(TclsQueryDef& query)
{
    query.Tables = {QStringLiteral("HV_DEFECT d")};
    // Emptied first, so defining a query again doesn't repeat its columns. Conditions and
    // parameters stay as they were.
    query.Columns.clear();
    query.Lookups.clear();
    for (const DefectField& f : kFields)
        query.Columns << kAlias + QLatin1String(f.column);
    // Each description the list shows is a look-up written as a subquery; the engines read them their
    // own way from what each one is.
    for (const Lookup& l : kLookups)
        query.AddLookup(listLookup(l));
}

void DefectListQuery::SetTab(TclsQueryDef& query, bool inQueue, int userId)
{
    // Drops every condition, not just the queue's, but removes only its own parameter, so leaving
    // the queue keeps no user id bound.
    query.Conditions.clear();
    query.Parameters.remove(QStringLiteral("ASSIGNED_USER_ID"));
    if (inQueue) {
        // The user id travels as a bound value, like every value that reaches SQL.
        query.Parameters.insert(QStringLiteral("ASSIGNED_USER_ID"), userId);
        // The OR stands in parentheses so that it stays one test beside the user condition.
        query.Conditions << QStringLiteral("d.ASSIGNED_USER_ID = :ASSIGNED_USER_ID")
                         << QStringLiteral("(d.DEFECT_STATUS_CODE = 'NEW' OR d.DEFECT_STATUS_CODE = 'OPEN')");
    }
}

TclsQueryDef DefectListQuery::Query(bool inQueue, int userId)
{
    TclsQueryDef query;
    Define(query);
    SetTab(query, inQueue, userId);
    return query;
}

QList<TclsQueryDef::SortKey> DefectListQuery::SortKeys(const QList<TclsQueryDef::SortKey>& queryKeys)
{
    QList<TclsQueryDef::SortKey> keys = queryKeys;
    const auto id = QStringLiteral("HV_DEFECT_ID");
    const bool byId = std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return k.Column == id; });
    // Rows that tie on the chosen keys are then ordered by id: a sort by status alone becomes
    // status, then HV_DEFECT_ID. An empty list stays empty, and keys that already name the id are
    // unchanged.
    if (!keys.isEmpty() && !byId)
        keys.append({id, false});
    return keys;
}

void DefectListQuery::DefineFields(Dataset& list)
{
    // A stored column brings its own kind and size; a look-up result isn't in kFields, so it
    // becomes text of 50 characters.
    const auto kindOf = [](const QString& result, int& size) {
        if (const DefectField* f = field(result)) {
            size = f->size;
            return f->kind;
        }
        size = kLookupSize;
        return FieldKind::Text;
    };
    QStringList shown;
    for (const Column& c : kColumns) {
        const QString result = QLatin1String(c.result);
        int size = 0;
        const FieldKind kind = kindOf(result, size);
        ::Field& f = list.addField(result, kind, size)
                         .setDisplayLabel(QLatin1String(c.label))
                         .setDisplayWidth(c.width);
        if (c.format)
            f.setDisplayFormat(QLatin1String(c.format));
        shown << result;
    }
    const auto addHidden = [&](const QString& result) {
        if (shown.contains(result, Qt::CaseInsensitive))
            return;
        int size = 0;
        const FieldKind kind = kindOf(result, size);
        list.addField(result, kind, size).setVisible(false);
    };
    // Four of the 15 stored columns are already shown, so 11 are added hidden. With the 14 shown
    // that makes 25, matching Define's 15 columns and 10 look-ups.
    for (const DefectField& f : kFields)
        addHidden(QLatin1String(f.column));
    for (const Lookup& l : kLookups)
        addHidden(QLatin1String(l.result));
}
