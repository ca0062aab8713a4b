/*
 * Reads an issue list from a JSON file element by element and turns each into a SourceIssue with
 * columns, people and comments. The constructor opens the file and places the stream inside the
 * top array; next() then takes one element per call until none is left. On the way next() collects
 * two things that outlast the issue: the repository, from the first address that names one, and
 * the members that kColumns does not list. defaultSource() and defaultColumns() answer from these,
 * so their results can change as more issues are read.
 */
#include "data/exchange/ForgeJsonSource.h"

#include "data/engine/DatabaseError.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace {

// The members the client writes, with the targets they go to by default.
const std::pair<const char*, const char*> kColumns[] = {
    {"number", "id"},         {"url", "url"},
    {"title", "summary"},     {"body", "details"},
    {"state", "status"},      {"stateReason", "resolution"},
    {"author", "reporter"},   {"assignees", "assigned"},
    {"labels", "note"},       {"milestone", "fixedIn"},
    {"createdAt", "created"}, {"updatedAt", "ignore"},
    {"closedAt", "ignore"},
};

// "comments" counts as known though it has no column: next() reads it into the issue's comments,
// and it must not turn up as an extra column too.
bool known(const QString& name)
{
    for (const auto& [c, t] : kColumns)
        if (name == QLatin1String(c))
            return true;
    return name == QLatin1String("comments");
}

QString text(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    // Written as an integer, since QString::number of a double keeps six digits: 1234567 would
    // become 1.23457e+06.
    if (v.isDouble())
        return QString::number(v.toInteger());
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, missing members, arrays and objects give an empty text, which next() takes as no
    // value.
    return {};
}

// A person as the client writes one: {login, name}.
void addPerson(SourceColumn& column, const QJsonValue& person)
{
    // Anything but an object, null included, reads as an empty object here and so adds nobody.
    const QString login = person.toObject().value(QLatin1String("login")).toString();
    if (login.isEmpty())
        return;
    column.values << login;
    // Appended even when empty, so that names and values stay the same length and a name is found
    // at its login's index.
    column.names << person.toObject().value(QLatin1String("name")).toString();
}

} // namespace

ForgeJsonSource::ForgeJsonSource(const QString& fileName) : fileName_(fileName), file_(fileName)
{
    if (!file_.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("Cannot read %1: %2").arg(fileName, file_.errorString()));
    // The stream reads from file_, so the file must be open first and stay open as long as issues
    // are read.
    stream_ = std::make_unique<JsonStream>(file_);
    if (stream_->begin() != JsonStream::Top::Array)
        throw DatabaseError(QStringLiteral("%1 holds no list of issues.").arg(fileName));
}

QString ForgeJsonSource::defaultSource() const
{
    return repository_.isEmpty() ? QStringLiteral("forge:") + QFileInfo(fileName_).completeBaseName()
                                 : repository_;
}

QList<std::pair<QString, QString>> ForgeJsonSource::defaultColumns() const
{
    QList<std::pair<QString, QString>> columns;
    for (const auto& [c, t] : kColumns)
        columns.append({QString::fromLatin1(c), QString::fromLatin1(t)});
    // Extra members are listed only once next() has met them; before the first issue is read there
    // are none.
    for (const QString& extra : extraColumns_)
        columns.append({extra, QStringLiteral("ignore")});
    return columns;
}

bool ForgeJsonSource::next(SourceIssue& issue)
{
    QJsonValue element;
    if (!stream_->nextElement(element))
        return false;
    // Counts elements from 1, those that are no objects included, so that "element 3" is the third
    // in the file.
    ++index_;
    issue = SourceIssue();
    if (!element.isObject()) {
        issue.where = QStringLiteral("element %1").arg(index_);
        issue.problem = QStringLiteral("it is no issue object");
        // True although the element is unusable: false would end the reading, while this lets the
        // caller see the problem and go on.
        return true;
    }
    const QJsonObject o = element.toObject();
    issue.id = text(o.value(QLatin1String("number")));
    issue.where = issue.id.isEmpty() ? QStringLiteral("element %1").arg(index_)
                                     : QStringLiteral("issue %1").arg(issue.id);
    issue.url = o.value(QLatin1String("url")).toString();
    if (repository_.isEmpty() && !issue.url.isEmpty()) {
        // https://host/owner/name/issues/12 names the repository host/owner/name.
        const QUrl url(issue.url);
        const QString path = url.path().section(QStringLiteral("/issues/"), 0, 0);
        if (url.isValid() && !url.host().isEmpty() && path.count(QLatin1Char('/')) >= 2)
            repository_ = url.host() + path;
    }
    // A column is added for each entry of kColumns even when the issue lacks the member; it then
    // has no values. The issues thus share the same leading columns in the same order.
    for (const auto& [c, t] : kColumns) {
        SourceColumn column;
        column.name = QString::fromLatin1(c);
        const QJsonValue v = o.value(column.name);
        if (column.name == QLatin1String("author")) {
            addPerson(column, v);
        } else if (column.name == QLatin1String("assignees")) {
            for (const QJsonValue& a : v.toArray())
                addPerson(column, a);
        } else if (column.name == QLatin1String("labels")) {
            for (const QJsonValue& l : v.toArray())
                if (const QString name = l.toObject().value(QLatin1String("name")).toString();
                    !name.isEmpty())
                    column.values << name;
        } else if (column.name == QLatin1String("milestone")) {
            if (const QString title = v.toObject().value(QLatin1String("title")).toString(); !title.isEmpty())
                column.values << title;
        } else if (const QString value = text(v); !value.isEmpty()) {
            column.values << value;
        }
        issue.columns << column;
    }
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (known(it.key()))
            continue;
        // Remembered once for the whole file, in the order of first sight, while the column below
        // is added for this issue alone.
        if (!extraColumns_.contains(it.key()))
            extraColumns_ << it.key();
        SourceColumn column;
        column.name = it.key();
        if (const QString value = text(it.value()); !value.isEmpty())
            column.values << value;
        issue.columns << column;
    }
    QStringList seen;
    for (const QJsonValue& c : o.value(QLatin1String("comments")).toArray()) {
        const QJsonObject comment = c.toObject();
        SourceComment sc;
        const QJsonObject author = comment.value(QLatin1String("author")).toObject();
        sc.author = author.value(QLatin1String("login")).toString();
        sc.authorName = author.value(QLatin1String("name")).toString();
        sc.when = comment.value(QLatin1String("createdAt")).toString();
        sc.text = comment.value(QLatin1String("body")).toString();
        // A comment is known again by its own id or address where the list has one, else by who wrote it
        // when, which an edit of its text leaves alone.
        QString id = text(comment.value(QLatin1String("id")));
        if (id.isEmpty())
            id = comment.value(QLatin1String("url")).toString();
        // Issue 12 with a comment by ann gives "12/comment/", then the time, then "/ann".
        if (id.isEmpty())
            id = QStringLiteral("%1/comment/%2/%3").arg(issue.id, sc.when, sc.author);
        const QString base = id;
        // A repeated id is numbered from its base: "x", "x#2", "x#3". The number follows the order
        // of the comments in the list. Counting from base keeps the suffixes from piling up as
        // "x#2#3".
        for (int n = 2; seen.contains(id); ++n)
            id = QStringLiteral("%1#%2").arg(base).arg(n);
        seen << id;
        sc.id = id;
        issue.comments << sc;
    }
    return true;
}
