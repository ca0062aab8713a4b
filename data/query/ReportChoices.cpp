/*
 * Turns the report choices into a JSON object and back. An empty text or invalid date is left out,
 * so a missing key and an unset choice mean the same.
 */
#include "data/query/ReportChoices.h"

namespace {

const auto kDateForm = Qt::ISODate;

} // namespace

QJsonObject ReportChoices::toJson() const
{
    QJsonObject o;
    const auto put = [&o](const char* key, const QString& value) {
        if (!value.isEmpty())
            o.insert(QLatin1String(key), value);
    };
    put("page", page);
    put("rows", rows);
    put("columns", columns);
    put("step", step);
    if (from.isValid())
        put("from", from.toString(kDateForm));
    if (to.isValid())
        put("to", to.toString(kDateForm));
    return o;
}

// A missing key or a value that is no string reads as the empty string, which for a date gives an
// invalid QDate.
ReportChoices ReportChoices::fromJson(const QJsonObject& object)
{
    ReportChoices c;
    c.page = object.value(QLatin1String("page")).toString();
    c.rows = object.value(QLatin1String("rows")).toString();
    c.columns = object.value(QLatin1String("columns")).toString();
    c.step = object.value(QLatin1String("step")).toString();
    c.from = QDate::fromString(object.value(QLatin1String("from")).toString(), kDateForm);
    c.to = QDate::fromString(object.value(QLatin1String("to")).toString(), kDateForm);
    return c;
}
