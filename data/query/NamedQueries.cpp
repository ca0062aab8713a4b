/*
 * Keeps a project's named queries as rows of HV_QUERY, each holding the query's JSON text with the
 * report choices as one more key in it. Reads run their statement first and ask whether the table
 * is there only when it fails. Changes go through write, which turns the failure of a missing
 * table into a text for the user. The work passed to it opens its own WriteTransaction and commits
 * as its last step, so an error on the way skips the commit.
 */
#include "data/query/NamedQueries.h"

#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/SqlEngine.h"
#include "data/unt_CommonFunctions.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// The report's choices sit beside the query's own keys in the stored text, which a version that knows no
// reports reads as the query alone.
const QLatin1String kReportKey("report");

const char* const kNoTable = "This project cannot keep named queries yet: they are added when a copy of the "
                             "program that can write to the project opens it.";

} // namespace

NamedQueries::NamedQueries(Connection& connection, int userId) : connection_(connection), userId_(userId) {}

bool NamedQueries::tableMissing() const
{
    return connection_.engine().tableColumns(connection_, QStringLiteral("HV_QUERY")).isEmpty();
}

// The transaction is a local of the work, so it is already destroyed when the handler asks about
// the table. Errors the work throws itself, such as a taken name in Rename, pass through unchanged
// when the table exists.
void NamedQueries::write(const std::function<void()>& work)
{
    try {
        work();
    } catch (const DatabaseError&) {
        if (!tableMissing())
            throw;
        throw DatabaseError(QString::fromLatin1(kNoTable));
    }
}

QString NamedQueries::NameProblem(const QString& name)
{
    if (IsBlank(name))
        return QStringLiteral("A query needs a name.");
    if (name.size() > kMaxNameLength)
        return QStringLiteral("A query's name is at most %1 characters long.").arg(kMaxNameLength);
    return {};
}

QStringList NamedQueries::Names() const
{
    Dataset query(&connection_);
    query.setSql(QStringLiteral("select QUERY_NAME_TXT from HV_QUERY"));
    try {
        query.open();
    } catch (const DatabaseError&) {
        if (tableMissing())
            return {};
        throw;
    }
    QStringList names;
    for (; !query.eof(); query.next())
        names << query.field(0)->asString();
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// The column is pasted into the statement because a column's name cannot be bound; the query's
// name is a bound parameter and may hold quotes.
std::optional<QString> NamedQueries::valueOf(const QString& column, const QString& name) const
{
    Dataset query(&connection_);
    query.setSql(QStringLiteral("select %1 from HV_QUERY where QUERY_NAME_TXT = :NAME").arg(column));
    query.setParameter(QStringLiteral("NAME"), name);
    try {
        query.open();
    } catch (const DatabaseError&) {
        if (tableMissing())
            return std::nullopt;
        throw;
    }
    if (query.isEmpty())
        return std::nullopt;
    return query.field(0)->asString();
}

std::optional<QString> NamedQueries::definitionOf(const QString& name) const
{
    return valueOf(QStringLiteral("QUERY_DEFINITION_TXT"), name);
}

bool NamedQueries::Exists(const QString& name) const
{
    return definitionOf(name).has_value();
}

// Selecting the name by itself gives the stored spelling: asking for "open bugs" returns "Open
// Bugs" when the column ignores case.
std::optional<QString> NamedQueries::StoredName(const QString& name) const
{
    return valueOf(QStringLiteral("QUERY_NAME_TXT"), name);
}

std::optional<TclsDefectQuery> NamedQueries::Load(const QString& name) const
{
    const std::optional<QString> text = definitionOf(name);
    if (!text)
        return std::nullopt;
    try {
        // FromText looks up only its own keys, so the report key in the same text does not disturb
        // it.
        return TclsDefectQuery::FromText(*text);
    } catch (const DatabaseError&) {
        throw DatabaseError(QStringLiteral("The query \"%1\" cannot be read.").arg(name));
    }
}

std::optional<ReportChoices> NamedQueries::Report(const QString& name) const
{
    const std::optional<QString> text = definitionOf(name);
    if (!text)
        return std::nullopt;
    // Text that does not parse gives an empty object and so no report, where Load throws for the
    // same text.
    const QJsonValue report = QJsonDocument::fromJson(text->toUtf8()).object().value(kReportKey);
    if (!report.isObject())
        return std::nullopt;
    return ReportChoices::fromJson(report.toObject());
}

void NamedQueries::Save(const QString& name, const TclsDefectQuery& query, const ReportChoices& report)
{
    if (const QString problem = NameProblem(name); !problem.isEmpty())
        throw DatabaseError(problem);
    // Read once, so a new row has the same moment as its creation and its update.
    const QDateTime now = QDateTime::currentDateTime();
    QString definition = query.ToText();
    if (!report.isEmpty()) {
        QJsonObject o = QJsonDocument::fromJson(definition.toUtf8()).object();
        o.insert(kReportKey, report.toJson());
        definition = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    write([&] {
        WriteTransaction tx(connection_);
        // No row updated means the name is new, and the insert follows in the same transaction.
        // Replacing a query leaves its creator, its creation time and the stored spelling of its
        // name as they were.
        const int replaced = connection_.execute(
            QStringLiteral(
                "update HV_QUERY set QUERY_DEFINITION_TXT = ?, UPDATE_USER_ID = ?, UPDATE_DATETIME = ? "
                "where QUERY_NAME_TXT = ?"),
            {definition, userId_, now, name});
        if (replaced == 0)
            connection_.execute(
                QStringLiteral("insert into HV_QUERY (QUERY_NAME_TXT, QUERY_DEFINITION_TXT, "
                               "CREATE_USER_ID, CREATE_DATETIME, UPDATE_USER_ID, UPDATE_DATETIME) "
                               "values (?, ?, ?, ?, ?, ?)"),
                {name, definition, userId_, now, userId_, now});
        tx.commit();
    });
}

void NamedQueries::Rename(const QString& name, const QString& newName)
{
    if (const QString problem = NameProblem(newName); !problem.isEmpty())
        throw DatabaseError(problem);
    write([&] {
        // The check for a taken name shares the transaction with the update. Comparing the
        // spellings first lets "bugs" become "Bugs", where Exists would find the query itself and
        // refuse.
        WriteTransaction tx(connection_);
        // Another spelling of the same name is a rename too.
        if (newName.compare(name, Qt::CaseInsensitive) != 0 && Exists(newName))
            throw DatabaseError(QStringLiteral("There is already a query named \"%1\".").arg(newName));
        const int renamed = connection_.execute(
            QStringLiteral("update HV_QUERY set QUERY_NAME_TXT = ?, UPDATE_USER_ID = ?, UPDATE_DATETIME = ? "
                           "where QUERY_NAME_TXT = ?"),
            {newName, userId_, QDateTime::currentDateTime(), name});
        // The old name can be gone by now, for instance removed by a teammate; throwing here also
        // skips the commit.
        if (renamed == 0)
            throw DatabaseError(QStringLiteral("There is no query named \"%1\" any more.").arg(name));
        tx.commit();
    });
}

// The number of deleted rows is not looked at, so removing a name that is already gone succeeds
// quietly.
void NamedQueries::Remove(const QString& name)
{
    write([&] {
        WriteTransaction tx(connection_);
        connection_.execute(QStringLiteral("delete from HV_QUERY where QUERY_NAME_TXT = ?"), {name});
        tx.commit();
    });
}
