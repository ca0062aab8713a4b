#include "data/project/DefectRules.h"

#include "data/engine/Connection.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/unt_CommonFunctions.h"

namespace {

// What the editor's drop-down lists offer: the active codes of a type, every build and every user.
bool activeCode(Connection& c, const char* type, const QString& code)
{
    if (code.isEmpty())
        return false;
    RowStore r;
    c.engine().select(
        c,
        QStringLiteral("select count(*) from HV_CODE where HV_CODE_TYPE = :T and HV_CODE = :C and "
                       "HV_CODE_ACTIVE_FLAG = 'Y'"),
        {{QStringLiteral("T"), QString::fromLatin1(type)}, {QStringLiteral("C"), code}}, r);
    return !r.rows.empty() && RowStore::cell(r.rows.front(), 0).toInt() > 0;
}

bool exists(Connection& c, const char* table, int id)
{
    if (id == 0)
        return false;
    RowStore r;
    c.engine().select(
        c, QStringLiteral("select count(*) from %1 where %1_ID = :ID").arg(QString::fromLatin1(table)),
        {{QStringLiteral("ID"), id}}, r);
    return !r.rows.empty() && RowStore::cell(r.rows.front(), 0).toInt() > 0;
}

} // namespace

namespace DefectRules {

QStringList problems(Connection& c, const Values& v)
{
    QStringList messages;
    auto check = [&](bool failed, const char* message) {
        if (failed)
            messages << QString::fromLatin1(message);
    };
    const bool status = activeCode(c, "STAT", v.status);
    const bool fixed = status && v.status.compare(QLatin1String("FIXD"), Qt::CaseInsensitive) == 0;
    check(!status, "Defect status is required.");
    check(!activeCode(c, "SEVR", v.severity), "Defect severity is required.");
    check(!activeCode(c, "PRIO", v.priority), "Defect priority is required.");
    check(!exists(c, "HV_BUILD", v.foundInBuild), "Found in build is required.");
    check(!activeCode(c, "MODL", v.module), "Module code is required.");
    check(!exists(c, "HV_USER", v.assignedUser), "Assigned user is required.");
    check(fixed && !activeCode(c, "RESL", v.resolution),
          "If the defect is marked as fixed, then the resolution is required.");
    check(fixed && !exists(c, "HV_BUILD", v.fixedInBuild),
          "If the defect is marked as fixed, then fixed in build is required.");
    check(IsBlank(v.summary), "Defect summary is required.");
    check(IsBlank(v.details), "Defect details are required.");
    return messages;
}

} // namespace DefectRules
