#include "data/query/DefectListQuery.h"

#include <algorithm>

namespace DefectListQuery {

void Define(TclsQueryDef& query)
{
    query.Tables = {QStringLiteral("HV_DEFECT d")};
    query.Columns = {
        QStringLiteral("d.HV_DEFECT_ID"),           QStringLiteral("d.CREATE_USER_ID"),
        QStringLiteral("d.CREATE_DATETIME"),        QStringLiteral("d.DEFECT_SUMMARY_TXT"),
        QStringLiteral("d.DEFECT_DETAILS_TXT"),     QStringLiteral("d.DEFECT_STATUS_CODE"),
        QStringLiteral("d.DEFECT_RESOLUTION_CODE"), QStringLiteral("d.DEFECT_SEVERITY_CODE"),
        QStringLiteral("d.DEFECT_PRIORITY_CODE"),   QStringLiteral("d.BUILD_ID"),
        QStringLiteral("d.FIXED_BUILD_ID"),         QStringLiteral("d.MODULE_CODE"),
        QStringLiteral("d.ASSIGNED_USER_ID"),       QStringLiteral("d.UPDATE_USER_ID"),
        QStringLiteral("d.UPDATE_DATETIME"),
    };
    query.Lookups.clear();
    // Each description the list shows is a look-up written as a subquery; the engines read them their
    // own way from what each one is.
    const auto code = [&query](const char* result, const char* source, const char* type) {
        query.AddLookup(
            {QStringLiteral(
                 "(select HV_CODE_DESC from HV_CODE where HV_CODE = %1 and HV_CODE_TYPE = '%2') AS %3")
                 .arg(QLatin1String(source), QLatin1String(type), QLatin1String(result)),
             QLatin1String(result), QStringLiteral("HV_CODE"), QStringLiteral("HV_CODE"),
             QStringLiteral("HV_CODE_DESC"), QLatin1String(source), QStringLiteral("HV_CODE_TYPE"),
             QLatin1String(type)});
    };
    const auto build = [&query](const char* result, const char* source) {
        query.AddLookup(
            {QStringLiteral("(select BUILD_NUMBER_TXT FROM HV_BUILD WHERE HV_BUILD_ID = %1) AS %2")
                 .arg(QLatin1String(source), QLatin1String(result)),
             QLatin1String(result), QStringLiteral("HV_BUILD"), QStringLiteral("HV_BUILD_ID"),
             QStringLiteral("BUILD_NUMBER_TXT"), QLatin1String(source), QString(), QString()});
    };
    const auto user = [&query](const char* result, const char* source) {
        query.AddLookup({QStringLiteral("(select USER_FULL_NAME from HV_USER WHERE HV_USER_ID = %1) AS %2")
                             .arg(QLatin1String(source), QLatin1String(result)),
                         QLatin1String(result), QStringLiteral("HV_USER"), QStringLiteral("HV_USER_ID"),
                         QStringLiteral("USER_FULL_NAME"), QLatin1String(source), QString(), QString()});
    };
    code("MODULE_NAME", "d.MODULE_CODE", "MODL");
    code("STATUS_DESC", "d.DEFECT_STATUS_CODE", "STAT");
    code("SEVERITY_DESC", "d.DEFECT_SEVERITY_CODE", "SEVR");
    code("PRIORITY_DESC", "d.DEFECT_PRIORITY_CODE", "PRIO");
    code("RESOLUTION_DESC", "d.DEFECT_RESOLUTION_CODE", "RESL");
    build("BUILD_DESC", "d.BUILD_ID");
    build("FIXED_BUILD_DESC", "d.FIXED_BUILD_ID");
    user("CREATE_USER", "d.CREATE_USER_ID");
    user("ASSIGNED_USER", "d.ASSIGNED_USER_ID");
    user("UPDATE_USER", "d.UPDATE_USER_ID");
}

void SetTab(TclsQueryDef& query, bool inQueue, int userId)
{
    query.Conditions.clear();
    query.Parameters.remove(QStringLiteral("ASSIGNED_USER_ID"));
    if (!inQueue)
        return;
    // The user id travels as a bound value, like every value that reaches SQL.
    query.Parameters.insert(QStringLiteral("ASSIGNED_USER_ID"), userId);
    query.Conditions << QStringLiteral("d.ASSIGNED_USER_ID = :ASSIGNED_USER_ID")
                     << QStringLiteral("(d.DEFECT_STATUS_CODE = 'NEW' OR d.DEFECT_STATUS_CODE = 'OPEN')");
}

QList<TclsQueryDef::SortKey> SortKeys(const QList<TclsQueryDef::SortKey>& queryKeys)
{
    QList<TclsQueryDef::SortKey> keys = queryKeys;
    const auto id = QStringLiteral("HV_DEFECT_ID");
    const bool byId = std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return k.Column == id; });
    if (!keys.isEmpty() && !byId)
        keys.append({id, false});
    return keys;
}

} // namespace DefectListQuery
