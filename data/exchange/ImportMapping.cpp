/*
 * Keeps two sets of pairs, source column to target and source value to project value, and turns
 * them into JSON text and back. fromJson checks targets, kinds and code lengths against the fixed
 * lists of targets(), valueKinds() and codeTargets(), then fills a new mapping; readFile and
 * writeFile put a file around fromJson and toJson. The lookups and setters walk lists of pairs,
 * because the order of the pairs is part of what is saved. Column names are compared exactly,
 * source values without regard to case.
 */
#include "data/exchange/ImportMapping.h"

#include "data/engine/DatabaseError.h"
#include "data/files/FileReplacement.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

namespace {

// A code has at most four characters (the Codes window's rule, and the column's).
constexpr int kCodeLength = 4;

} // namespace

// fromJson refuses a column whose target is not in this list, so a new target has to be added here
// before a mapping file can name it.
const QStringList& ImportMapping::targets()
{
    static const QStringList t{
        QStringLiteral("id"),       QStringLiteral("url"),      QStringLiteral("summary"),
        QStringLiteral("details"),  QStringLiteral("status"),   QStringLiteral("resolution"),
        QStringLiteral("severity"), QStringLiteral("priority"), QStringLiteral("module"),
        QStringLiteral("foundIn"),  QStringLiteral("fixedIn"),  QStringLiteral("reporter"),
        QStringLiteral("assigned"), QStringLiteral("created"),  QStringLiteral("comment"),
        QStringLiteral("blocks"),   QStringLiteral("depends"),  QStringLiteral("duplicate"),
        QStringLiteral("note"),     QStringLiteral("ignore")};
    return t;
}

// A subset of targets(). Each entry needs a code type in codeTypeOf, and its mapped values are
// held to the code length when a mapping is read.
const QStringList& ImportMapping::codeTargets()
{
    static const QStringList t{QStringLiteral("status"), QStringLiteral("resolution"),
                               QStringLiteral("severity"), QStringLiteral("priority"),
                               QStringLiteral("module")};
    return t;
}

// Gives the type under which ImportVocabulary::code searches the project's codes, so "severity"
// leads to SEVR. A target without codes, such as "summary", gives an empty string.
QString ImportMapping::codeTypeOf(const QString& target)
{
    if (target == QLatin1String("status"))
        return QStringLiteral("STAT");
    if (target == QLatin1String("resolution"))
        return QStringLiteral("RESL");
    if (target == QLatin1String("severity"))
        return QStringLiteral("SEVR");
    if (target == QLatin1String("priority"))
        return QStringLiteral("PRIO");
    if (target == QLatin1String("module"))
        return QStringLiteral("MODL");
    return {};
}

// toJson writes these kinds in this order and no others, and fromJson refuses a kind that is not
// here. Building on codeTargets() keeps the two lists in step.
const QStringList& ImportMapping::valueKinds()
{
    static const QStringList k =
        codeTargets() + QStringList{QStringLiteral("users"), QStringLiteral("builds")};
    return k;
}

// The comparison is exact: "State" and "state" are two columns here, unlike source values in
// valueOf.
QString ImportMapping::targetOf(const QString& column) const
{
    for (const auto& [c, t] : columns)
        if (c == column)
            return t;
    return {};
}

// A column already listed keeps its place and gets the new target; an unknown one goes to the end,
// so changing a target does not disturb the order.
void ImportMapping::setTarget(const QString& column, const QString& target)
{
    for (auto& [c, t] : columns)
        if (c == column) {
            t = target;
            return;
        }
    columns.append({column, target});
}

// Several columns may share a target, such as two sent to "note", so the result is a list.
QStringList ImportMapping::columnsFor(const QString& target) const
{
    QStringList result;
    for (const auto& [c, t] : columns)
        if (t == target)
            result << c;
    return result;
}

// No value and an empty value differ: nullopt means the source value is not in the mapping, so
// ImportVocabulary looks for a match itself, while an empty string is a decision to leave it out.
std::optional<QString> ImportMapping::valueOf(const QString& kind, const QString& sourceValue) const
{
    const auto it = values.constFind(kind);
    if (it == values.constEnd())
        return std::nullopt;
    for (const auto& [from, to] : *it)
        if (from.compare(sourceValue, Qt::CaseInsensitive) == 0)
            return to;
    return std::nullopt;
}

// Compares as valueOf does, so a second spelling replaces the entry instead of adding one. After
// "Open" → "OPEN", setting "open" to "NEW" leaves the one pair "Open" → "NEW": the first spelling
// stays.
void ImportMapping::setValue(const QString& kind, const QString& sourceValue, const QString& mapped)
{
    auto& list = values[kind];
    for (auto& [from, to] : list)
        if (from.compare(sourceValue, Qt::CaseInsensitive) == 0) {
            to = mapped;
            return;
        }
    list.append({sourceValue, mapped});
}

QByteArray ImportMapping::toJson() const
{
    // Written by hand to keep the source's order, which is the order a reader edits it in.
    auto str = [](const QString& s) {
        // The string is wrapped in an array to have Qt escape its quotes, backslashes and control
        // characters, then the brackets are cut off: ["Title"] becomes "Title" with its quotes.
        return QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    };
    QByteArray out = "{\n  \"format\": " + str(format) + ",\n  \"source\": " + str(source) + ",\n";
    out += "  \"columns\": {";
    // The comma goes before every entry but the first, since JSON allows none after the last.
    for (qsizetype i = 0; i < columns.size(); ++i)
        out += (i ? ",\n    " : "\n    ") + str(columns[i].first) + ": " + str(columns[i].second);
    out += columns.isEmpty() ? "},\n" : "\n  },\n";
    out += "  \"values\": {";
    bool firstKind = true;
    // A kind without values is still written, as an empty object, so the saved text shows all the
    // kinds a mapping can have.
    for (const QString& kind : valueKinds()) {
        const auto list = values.value(kind);
        out += (firstKind ? "\n    " : ",\n    ") + str(kind) + ": {";
        firstKind = false;
        for (qsizetype i = 0; i < list.size(); ++i)
            out += (i ? ",\n      " : "\n      ") + str(list[i].first) + ": " + str(list[i].second);
        out += list.isEmpty() ? "}" : "\n    }";
    }
    out += "\n  }\n}\n";
    return out;
}

// QJsonObject supplies the content and the raw text supplies the order of the columns. A part that
// is missing or no object reads as empty, so a mapping without "values" is accepted.
ImportMapping ImportMapping::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw DatabaseError(QStringLiteral("The mapping is no JSON object: %1.").arg(error.errorString()));
    const QJsonObject root = doc.object();
    ImportMapping m;
    m.format = root.value(QLatin1String("format")).toString();
    m.source = root.value(QLatin1String("source")).toString();
    // QJsonObject keeps no order; the file's own order is found from the text.
    const QJsonObject columns = root.value(QLatin1String("columns")).toObject();
    QList<std::pair<qsizetype, QString>> ordered;
    const QString text = QString::fromUtf8(json);
    const qsizetype columnsAt = text.indexOf(QLatin1String("\"columns\""));
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        // A target that is not a JSON string becomes empty here and is refused by the check below.
        const QString target = it.value().toString();
        if (!targets().contains(target))
            throw DatabaseError(QStringLiteral("The mapping sends the column %1 to %2, which is none of: %3.")
                                    .arg(it.key(), target, targets().join(QStringLiteral(", "))));
        // A name followed by a colon is a member's name, not a target that happens to read the same.
        const QString quotedKey = QString::fromUtf8(
            QJsonDocument(QJsonArray{it.key()}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
        // Escaping makes a name with pattern characters, such as "Cost (EUR)", match literally.
        // The search starts at "columns", so an equal name further up is not taken for the column.
        const QRegularExpression member(QRegularExpression::escape(quotedKey) + QStringLiteral("\\s*:"));
        ordered.append({text.indexOf(member, std::max<qsizetype>(columnsAt, 0)), it.key()});
    }
    // Pairs sort by position first: "Title" at 60 and "Owner" at 95 come out in that order,
    // although QJsonObject lists "Owner" first.
    std::sort(ordered.begin(), ordered.end());
    for (const auto& [at, column] : ordered)
        m.columns.append({column, columns.value(column).toString()});
    const QJsonObject values = root.value(QLatin1String("values")).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!valueKinds().contains(it.key()))
            throw DatabaseError(QStringLiteral("The mapping has values of %1, which is none of: %2.")
                                    .arg(it.key(), valueKinds().join(QStringLiteral(", "))));
        const QJsonObject map = it.value().toObject();
        for (auto v = map.begin(); v != map.end(); ++v) {
            const QString mapped = v.value().toString();
            // The length is taken after trimming, as the value is stored: " OPEN " counts four
            // characters and passes, "CLOSED" counts six and throws. Logins and build numbers are
            // not measured.
            if (codeTargets().contains(it.key()) && mapped.trimmed().size() > kCodeLength)
                throw DatabaseError(
                    QStringLiteral(
                        "The mapping makes %1 the %2 code %3, longer than the %4 characters of a code.")
                        .arg(v.key(), it.key(), mapped)
                        .arg(kCodeLength));
            m.setValue(it.key(), v.key(), mapped.trimmed());
        }
    }
    return m;
}

ImportMapping ImportMapping::readFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw DatabaseError(
            QStringLiteral("Cannot read the mapping %1: %2").arg(fileName, file.errorString()));
    return fromJson(file.readAll());
}

void ImportMapping::writeFile(const QString& fileName) const
{
    FileReplacement replacement(fileName);
    const QByteArray json = toJson();
    // A short write counts as a failure too, and throwing here means commit() is not reached.
    if (replacement.file().write(json) != json.size())
        throw DatabaseError(
            QStringLiteral("Cannot write %1: %2").arg(fileName, replacement.file().errorString()));
    replacement.commit();
}
