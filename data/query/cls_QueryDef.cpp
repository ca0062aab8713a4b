/*
 * Turns the lists of a query definition into the text of a SELECT statement, and into a plan that
 * can give the rows apart from their look-ups. BuildSQL writes the clauses in a fixed order. Plan
 * takes the full text from it and asks splitList for a second definition without look-ups, whose
 * text comes from the same code. When splitList refuses the shape, the plan keeps the full
 * statement and the look-ups but gets no statement for the rows.
 */
#include "data/query/cls_QueryDef.h"

#include <QRegularExpression>

void TclsQueryDef::AddLookup(const Lookup& lookup)
{
    Columns << lookup.Text;
    Lookups << lookup;
}

const TclsQueryDef::Lookup* TclsQueryDef::LookupOf(const QString& column) const
{
    // The match is on the exact text, and of two equal texts the first wins. The pointer leads
    // into Lookups, so it holds only until that list changes.
    for (const Lookup& l : Lookups)
        if (l.Text == column)
            return &l;
    return nullptr;
}

QString TclsQueryDef::JoinList(const QStringList& list, const QString& separator)
{
    return list.join(separator);
}

QString TclsQueryDef::BuildSQL(bool baseOnly) const
{
    QString sql = QStringLiteral("select ");
    if (Distinct)
        sql += QStringLiteral("distinct ");
    const QString columns = JoinList(Columns, QStringLiteral(", "));
    sql += columns;
    if (!baseOnly) {
        const QString extra = JoinList(ExtraColumns, QStringLiteral(", "));
        if (!extra.isEmpty())
            sql += columns.isEmpty() ? extra : QStringLiteral(", ") + extra;
    }

    sql += QStringLiteral(" from ");
    const QString lead = JoinList(LeadTables, QStringLiteral(", "));
    const QString tables = JoinList(Tables, QStringLiteral(", "));
    if (!lead.isEmpty()) {
        sql += lead;
        if (!tables.isEmpty())
            sql += QStringLiteral(", ") + tables;
    } else {
        sql += tables;
    }

    const QString joins = JoinList(Joins, QStringLiteral(" "));
    if (!joins.isEmpty())
        sql += QLatin1Char(' ') + joins;
    const QString extraJoins = JoinList(ExtraJoins, QStringLiteral(" "));
    if (!extraJoins.isEmpty())
        sql += QLatin1Char(' ') + extraJoins;

    const QString c = JoinList(Conditions, QStringLiteral(" and "));
    const QString x = JoinList(ExtraConditions, QStringLiteral(" and "));
    // Conditions "a" and "b" with the extra "c" give "a and b and c". No parentheses are added, so
    // a condition with an "or" of its own must bring them.
    QString where;
    if (!c.isEmpty())
        where = (!x.isEmpty() && !baseOnly) ? c + QStringLiteral(" and ") + x : c;
    else if (!baseOnly)
        where = x;
    if (!where.isEmpty())
        sql += QStringLiteral(" where ") + where;

    if (!GroupBy.isEmpty())
        sql += QStringLiteral("\r\ngroup by ") + GroupBy;
    if (!OrderBy.isEmpty())
        sql += QStringLiteral("\r\norder by ") + OrderBy;
    return sql;
}

namespace {

// The statement of the list's rows without its look-ups, and where each column comes from; false for a
// list of another shape, which is read as written.
bool splitList(const TclsQueryDef& query, const QStringList& leftOut, TclsQueryDef& rows,
               std::vector<ListPlan::Column>& columns)
{
    // Extra columns are refused because the positions worked out below count only Columns.
    if (query.Lookups.isEmpty() || query.Tables.size() + query.LeadTables.size() != 1 || query.Distinct ||
        !query.GroupBy.isEmpty() || !query.ExtraColumns.isEmpty())
        return false;
    // Conditions and sort keys may name a looked-up column by its result name, which the rows'
    // statement does not have.
    const QString clauses = (QStringList{query.OrderBy} + query.Conditions + query.ExtraConditions +
                             query.Joins + query.ExtraJoins)
                                .join(QLatin1Char(' '));
    for (const TclsQueryDef::Lookup& l : query.Lookups) {
        const QRegularExpression name(
            QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(l.ResultName)),
            QRegularExpression::CaseInsensitiveOption);
        // The underscore belongs to a word, so the name "MODULE" is found in "order by module" but
        // not in "MODULE_CODE".
        if (name.match(clauses).hasMatch())
            return false;
    }
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    rows = query;
    rows.Lookups.clear();
    rows.Columns.clear();
    columns.clear();
    for (const QString& item : query.Columns) {
        if (query.LookupOf(item))
            continue;
        // The position is taken before the column is appended just below, so it is the one the
        // column will get.
        columns.push_back({int(rows.Columns.size()), std::nullopt});
        // A plain column ("d.NAME") left out still gives its column, as a null.
        const QString name = item.mid(item.lastIndexOf(QLatin1Char('.')) + 1);
        if (leftOut.contains(name, Qt::CaseInsensitive) && plainName.match(name).hasMatch())
            rows.Columns << QStringLiteral("null as %1").arg(name);
        else
            rows.Columns << item;
    }
    // The second pass puts the look-ups between the plain columns. For A, L, B with L read from A,
    // the first pass gave the sources 0 and 1, and L goes in at 1 with source 0.
    int at = 0;
    for (const QString& item : query.Columns) {
        const TclsQueryDef::Lookup* l = query.LookupOf(item);
        if (!l) {
            ++at;
            continue;
        }
        int source = int(rows.Columns.indexOf(l->SourceColumn));
        // A missing source column goes to the end, which leaves the positions already given valid.
        // This also happens when the source was left out above, as "null as NAME" no longer equals
        // its text.
        if (source < 0) {
            source = int(rows.Columns.size());
            rows.Columns << l->SourceColumn;
        }
        columns.insert(columns.begin() + (at++), ListPlan::Column{source, *l});
    }
    return true;
}

} // namespace

ListPlan TclsQueryDef::Plan(const QStringList& leftOut) const
{
    ListPlan plan;
    plan.sql = GetSQL();
    plan.lookups = Lookups;
    TclsQueryDef rows;
    if (splitList(*this, leftOut, rows, plan.columns))
        plan.rowsSql = rows.GetSQL();
    else
        plan.columns.clear();
    return plan;
}
