/*
 * Decides whether a defect's values may be saved, by testing them against what the project offers
 * and collecting a message for each broken rule. Offered holds the permitted codes, builds and
 * users, either read from the database or set to accept whatever is given. check() works on those
 * sets alone, without a query, while problems() reads them afresh and returns just the messages.
 */
#include "data/project/DefectRules.h"

#include "data/dataset/Field.h"
#include "data/engine/Connection.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/unt_CommonFunctions.h"

namespace DefectRules {

Offered Offered::read(Connection& connection)
{
    Offered o;
    RowStore rows;
    SqlEngine& engine = connection.engine();
    engine.select(connection,
                  QStringLiteral("SELECT HV_CODE_TYPE, HV_CODE FROM HV_CODE WHERE HV_CODE_ACTIVE_FLAG = 'Y'"),
                  {}, rows);
    for (const QByteArray& row : rows.rows)
        o.codes_[RowStore::cell(row, 0).toString().toUpper()].insert(RowStore::cell(row, 1).toString());
    engine.select(connection, QStringLiteral("SELECT HV_BUILD_ID FROM HV_BUILD"), {}, rows);
    for (const QByteArray& row : rows.rows)
        o.builds_.insert(Field::keyText(RowStore::cell(row, 0)).toLongLong());
    engine.select(connection, QStringLiteral("SELECT HV_USER_ID FROM HV_USER"), {}, rows);
    for (const QByteArray& row : rows.rows)
        o.users_.insert(Field::keyText(RowStore::cell(row, 0)).toLongLong());
    return o;
}

Offered Offered::anyGiven()
{
    Offered o;
    o.anyGiven_ = true;
    return o;
}

bool Offered::code(const QString& type, const QString& code) const
{
    // Tested before anyGiven_, so that an empty choice breaks the rule even when whatever is given
    // is accepted. build() and user() treat id 0 the same way.
    if (code.isEmpty())
        return false;
    return anyGiven_ || codes_.value(type).contains(code);
}

bool Offered::build(int buildId) const
{
    return buildId != 0 && (anyGiven_ || builds_.contains(buildId));
}

bool Offered::user(int userId) const
{
    return userId != 0 && (anyGiven_ || users_.contains(userId));
}

// Goes through the whole set without stopping at the first failure. The order of the rule() calls
// is the order of the result.
QList<Problem> check(const Values& v, const Offered& offered)
{
    QList<Problem> found;
    auto rule = [&](bool failed, Rule r, const char* message) {
        if (failed)
            found << Problem{r, QString::fromLatin1(message)};
    };
    const bool status = offered.code(QStringLiteral("STAT"), v.status);
    // Requires an offered status too, so a FIXD that is not offered reports the status alone and
    // not the resolution or fixed-in build. With FIXD offered, an empty resolution and build 0
    // give two problems.
    const bool fixed = status && v.status == QLatin1String("FIXD");
    rule(!status, Rule::Status, "Defect status is required.");
    rule(!offered.code(QStringLiteral("SEVR"), v.severity), Rule::Severity, "Defect severity is required.");
    rule(!offered.code(QStringLiteral("PRIO"), v.priority), Rule::Priority, "Defect priority is required.");
    rule(!offered.build(v.foundInBuild), Rule::FoundInBuild, "Found in build is required.");
    rule(!offered.code(QStringLiteral("MODL"), v.module), Rule::Module, "Module code is required.");
    rule(!offered.user(v.assignedUser), Rule::AssignedUser, "Assigned user is required.");
    rule(fixed && !offered.code(QStringLiteral("RESL"), v.resolution), Rule::Resolution,
         "If the defect is marked as fixed, then the resolution is required.");
    rule(fixed && !offered.build(v.fixedInBuild), Rule::FixedInBuild,
         "If the defect is marked as fixed, then fixed in build is required.");
    rule(IsBlank(v.summary), Rule::Summary, "Defect summary is required.");
    rule(IsBlank(v.details), Rule::Details, "Defect details are required.");
    return found;
}

// Each call runs the three selects of Offered::read(). For many defects, read once and call
// check() for each.
QStringList problems(Connection& connection, const Values& values)
{
    QStringList messages;
    for (const Problem& p : check(values, Offered::read(connection)))
        messages << p.message;
    return messages;
}

} // namespace DefectRules
