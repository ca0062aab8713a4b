#include "data/engine/postgres/PostgresTextFold.h"

#include "data/engine/TextFold.h"

#include <QHash>

namespace {

// A code point as the server's regular expressions write it.
QString regexEscape(char32_t c)
{
    return c <= 0xFFFF ? QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'))
                       : QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
}

// A code point as a U&'' literal.
QString unicodeLiteral(char32_t c)
{
    return QStringLiteral("U&'\\+%1'").arg(uint(c), 6, 16, QLatin1Char('0'));
}

// What does not depend on the expression, built once from the program's character tables. All ASCII,
// so a statement's text never depends on the server's encoding.
struct Parts
{
    QString marks;                               // a bracket expression of the marks
    QList<std::pair<QString, QString>> replaced; // literals: what the server replaces in every row, by what
    QHash<char32_t, char32_t> lowered;           // in the text looked for: folded letter -> its lower case
};

const Parts& parts()
{
    static const Parts p = [] {
        const TextFold::Tables& t = TextFold::tables();
        Parts r;
        r.marks = QStringLiteral("[");
        for (const auto& [first, last] : t.marks)
            r.marks += first == last ? regexEscape(first)
                                     : regexEscape(first) + QLatin1Char('-') + regexEscape(last);
        r.marks += QLatin1Char(']');
        for (const auto& [lower, folded] : t.lowerToFolded) {
            const QList<uint> back = QString::fromUcs4(&folded, 1).toLower().toUcs4();
            if (back.size() == 1 && back[0] == lower)
                r.lowered.insert(folded, lower);
            else
                r.replaced.append({unicodeLiteral(lower), unicodeLiteral(folded)});
        }
        return r;
    }();
    return p;
}

} // namespace

QString postgresFolded(const QString& expression)
{
    const Parts& p = parts();
    // Replacing one text by another is a quick scan; translate() compares each character with each one
    // it maps, which a long text pays for many times over.
    QString folded =
        QStringLiteral("lower(regexp_replace(normalize(CAST(%1 AS text) COLLATE \"C\", NFKD), '%2', "
                       "'', 'g') COLLATE HALVORN_NOCASE) COLLATE \"C\"")
            .arg(expression, p.marks);
    for (const auto& [from, to] : p.replaced)
        folded = QStringLiteral("replace(%1, %2, %3)").arg(folded, from, to);
    return QStringLiteral(
               "(CASE WHEN octet_length(%1) = char_length(%1) THEN lower(CAST(%1 AS text) COLLATE \"C\") "
               "ELSE %2 END)")
        .arg(expression, folded);
}

QString postgresFoldedValue(const QString& folded)
{
    const Parts& p = parts();
    QList<uint> text = folded.toUcs4();
    for (uint& c : text)
        c = p.lowered.value(char32_t(c), char32_t(c));
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(text.constData()), text.size());
}
