#include "data/query/QueryChoices.h"

#include "data/dataset/Dataset.h"
#include "data/dataset/Field.h"
#include "data/engine/TextFold.h"

#include <QVariantMap>
#include <algorithm>

namespace {

using QueryChoices::Choice;

// The rows of a statement whose columns are the value, the text and the active flag (when it has one).
QList<Choice> read(Connection& connection, const QString& sql, const QVariantMap& parameters = {})
{
    Dataset query(&connection);
    query.setSql(sql);
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        query.setParameter(it.key(), it.value());
    query.open();
    QList<Choice> choices;
    for (; !query.eof(); query.next())
        choices.append({query.field(0)->asString(), query.field(1)->asString(),
                        query.fieldCount() < 3 || query.field(2)->asString().compare(
                                                      QLatin1String("N"), Qt::CaseInsensitive) != 0});
    return choices;
}

// By the text shown (the value where the text is empty) as the find bar compares texts, then as
// written, then by value, so equal names keep one order.
QList<Choice> byText(QList<Choice> choices)
{
    const auto shown = [](const Choice& c) {
        return c.text.isEmpty() ? c.value : c.text;
    };
    std::stable_sort(choices.begin(), choices.end(), [&](const Choice& a, const Choice& b) {
        if (const int folded = TextFold::fold(shown(a)).compare(TextFold::fold(shown(b))); folded != 0)
            return folded < 0;
        if (const int written = shown(a).compare(shown(b)); written != 0)
            return written < 0;
        return a.value.compare(b.value, Qt::CaseInsensitive) < 0;
    });
    return choices;
}

} // namespace

QList<Choice> QueryChoices::codes(Connection& connection, const QString& codeType)
{
    return byText(read(connection,
                       QStringLiteral("select HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG from HV_CODE "
                                      "where HV_CODE_TYPE = :HV_CODE_TYPE"),
                       {{QStringLiteral("HV_CODE_TYPE"), codeType}}));
}

QList<Choice> QueryChoices::users(Connection& connection)
{
    return byText(
        read(connection, QStringLiteral("select HV_USER_ID, USER_FULL_NAME, ACTIVE_FLAG from HV_USER")));
}

QList<Choice> QueryChoices::builds(Connection& connection)
{
    // The auto-number gives the builds their keys in the order in which they were made.
    return read(connection,
                QStringLiteral("select HV_BUILD_ID, BUILD_NUMBER_TXT from HV_BUILD order by HV_BUILD_ID"));
}
