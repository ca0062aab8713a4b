/*
 * Carries the program's parameters to the server. A query's text is rewritten in one pass into $1,
 * $2 and so on while the names are gathered in the same order; the values are then looked up by
 * those names, turned into the server's text or binary form and sent with the statement. The order
 * of the names is what ties a value to its number, so values must be added in exactly that order.
 */
#include "data/engine/postgres/PostgresParameters.h"

#include "data/engine/SqlEngine.h"

#include <QHash>

namespace postgres {

namespace {

// Index of the quote that ends the one at `open`: for 'it''s' from 0 it steps over the pair at 3
// and 4 and returns 6. Without an end it returns the last index, so the caller copies the rest
// unchanged.
qsizetype closingQuote(const QString& sql, qsizetype open)
{
    const QChar quote = sql[open];
    for (qsizetype i = open + 1; i < sql.size(); ++i) {
        if (sql[i] != quote)
            continue;
        if (i + 1 < sql.size() && sql[i + 1] == quote) {
            ++i; // a doubled quote stands for itself
            continue;
        }
        return i;
    }
    return sql.size() - 1;
}

} // namespace

void Params::add(const QVariant& value)
{
    types_.push_back(0); // the server infers each type from where the value stands
    formats_.push_back(0);
    // A null still takes an entry in each of the four vectors, since exec pairs them by index.
    if (!value.isValid() || value.isNull()) {
        data_.emplace_back();
        nulls_.push_back(true);
        return;
    }
    nulls_.push_back(false);
    switch (value.typeId()) {
    case QMetaType::Bool:
        // The server reads "1" and "0" as a boolean as well as a number, so the same text fits
        // either kind of column.
        data_.push_back(value.toBool() ? "1" : "0");
        break;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        data_.push_back(QByteArray::number(value.toLongLong()));
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        // Seventeen significant digits bring a double back exactly; 0.1 goes as
        // 0.10000000000000001.
        data_.push_back(QByteArray::number(value.toDouble(), 'g', 17));
        break;
    case QMetaType::QByteArray:
        data_.push_back(value.toByteArray());
        // Binary data needs its type named, and both this and the format replace the zeros pushed
        // above.
        types_.back() = kByteaOid;
        formats_.back() = 1;
        break;
    default:
        data_.push_back(SqlEngine::storable(value).toString().toUtf8());
        break;
    }
}

PGresult* Params::exec(const Link& link, const QString& sql, int resultFormat, bool mayHaveCommitted)
{
    // The pointers are rebuilt on each call because they point into this object's own data_; a
    // copied Params would otherwise still hold those of its source.
    values_.clear();
    lengths_.clear();
    for (size_t i = 0; i < data_.size(); ++i) {
        // Only a null pointer means null to libpq; an empty value has a valid pointer and stays an
        // empty text. The lengths matter for the binary values, as libpq ignores them for text.
        values_.push_back(nulls_[i] ? nullptr : data_[i].constData());
        lengths_.push_back(int(data_[i].size()));
    }
    const QByteArray text = sql.toUtf8();
    return exchange(
        link,
        [&](PGconn* conn) {
            return PQsendQueryParams(conn, text.constData(), count(), types_.data(), values_.data(),
                                     lengths_.data(), formats_.data(), resultFormat);
        },
        mayHaveCommitted);
}

Result run(const Link& link, const QString& sql, Params params, int resultFormat, bool mayHaveCommitted)
{
    Result r(params.exec(link, sql, resultFormat, mayHaveCommitted));
    check(link.conn, r, mayHaveCommitted);
    return r;
}

// Numbers follow the place in `names`, which should therefore come in empty. For example, "a = :x
// and b = :X and c = ?" becomes "a = $1 and b = $1 and c = $2" with the names x and ?0.
QString numbered(const QString& sql, QStringList& names)
{
    QString out;
    out.reserve(sql.size() + 16);
    int positional = 0;
    // Each name's number, found at once however many there are.
    QHash<QString, qsizetype> numbers;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // Quoted text is copied whole, so a ":" or "?" inside it is not taken for a parameter.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = closingQuote(sql, i);
            out += sql.mid(i, end - i + 1);
            i = end;
        } else if (c == QLatin1Char('-') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char('-')) {
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            out += sql.mid(i, end < 0 ? -1 : end - i);
            // Stops one short of the line's end, so that the loop's own step lands on the newline
            // and copies it.
            i = end < 0 ? sql.size() : end - 1;
        } else if (c == QLatin1Char(':') && i + 1 < sql.size() && sql[i + 1] == QLatin1Char(':')) {
            out += QLatin1String("::"); // a cast
            ++i;
        } else if (c == QLatin1Char(':') && i + 1 < sql.size() &&
                   (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
            qsizetype end = i + 1;
            while (end < sql.size() && (sql[end].isLetterOrNumber() || sql[end] == QLatin1Char('_')))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1);
            const auto found = numbers.constFind(name.toCaseFolded());
            qsizetype index = found == numbers.constEnd() ? -1 : found.value();
            if (index < 0) {
                names << name;
                index = names.size() - 1;
                numbers.insert(name.toCaseFolded(), index);
            }
            out += QLatin1Char('$') + QString::number(index + 1);
            i = end - 1;
        } else if (c == QLatin1Char('?')) {
            // Positional names have their own count from 0, while the number sent is the place
            // among all names.
            names << QStringLiteral("?%1").arg(positional++);
            out += QLatin1Char('$') + QString::number(names.size());
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// The values by their names compared without regard to case.
QHash<QString, QVariant> valuesByName(const QVariantMap& parameters)
{
    // Of names that differ only in case, the last in the map's order counts.
    QHash<QString, QVariant> values;
    values.reserve(parameters.size());
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        values.insert(it.key().toCaseFolded(), it.value());
    return values;
}

// A name without a value gives an invalid QVariant, which Params::add binds as null.
QVariant parameterValue(const QHash<QString, QVariant>& values, const QString& name)
{
    return values.value(name.toCaseFolded());
}

} // namespace

Result runQuery(const Link& link, const QString& sql, const QVariantMap& parameters)
{
    QStringList names;
    const QString statement = numbered(sql, names);
    const QHash<QString, QVariant> values = valuesByName(parameters);
    Params params;
    for (const QString& name : names)
        params.add(parameterValue(values, name));
    return run(link, statement, std::move(params));
}

} // namespace postgres
