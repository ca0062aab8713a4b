/*
 * Keeps a SELECT statement as lists of parts and joins them into one text on request. BuildSQL
 * reads the lists in the fixed order of the clauses, and an empty part leaves out its keyword or
 * separator. Look-ups are held twice, as text for the statement and as a structure that LookupOf
 * finds again by that text.
 */
#include "data/cls_QueryDef.h"

void TclsQueryDef::AddLookup(const Lookup& lookup)
{
    Columns << lookup.Text;
    Lookups << lookup;
}

// The pointer goes into Lookups, so a later AddLookup may leave it dangling.
const TclsQueryDef::Lookup* TclsQueryDef::LookupOf(const QString& column) const
{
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

    // Conditions are joined without brackets: "a = 1" and "b = 2" give "a = 1 and b = 2", so a
    // part that contains an "or" must bring its own.
    const QString c = JoinList(Conditions, QStringLiteral(" and "));
    const QString x = JoinList(ExtraConditions, QStringLiteral(" and "));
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
