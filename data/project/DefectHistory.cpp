#include "data/project/DefectHistory.h"

#include "data/dataset/Field.h"
#include "data/engine/Connection.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/query/DefectListQuery.h"

#include <QDateTime>
#include <algorithm>
#include <iterator>
#include <vector>

namespace {

const QString kTable = QStringLiteral("HV_HISTORY");
const QString kShownTable = QStringLiteral("HV_HISTORY_SHOWN");

const QString kCreated = QStringLiteral("CREATED");
const QString kChanged = QStringLiteral("CHANGED");
const QString kComment = QStringLiteral("COMMENT");
const QString kAttachment = QStringLiteral("ATTACHMENT");

// The fields whose changes the history lists, in the editor's order.
const std::vector<const DefectListQuery::DefectField*>& listedFields()
{
    static const std::vector<const DefectListQuery::DefectField*> fields = [] {
        std::vector<const DefectListQuery::DefectField*> out;
        for (const DefectListQuery::DefectField& f : DefectListQuery::fields())
            if (f.changeOrder >= 0)
                out.push_back(&f);
        std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->changeOrder < b->changeOrder; });
        return out;
    }();
    return fields;
}

// Every save writes these; the entry itself says who saved and when.
bool stampOfLastUpdate(const QString& column)
{
    return column.compare(QLatin1String("UPDATE_USER_ID"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("UPDATE_DATETIME"), Qt::CaseInsensitive) == 0;
}

// A stored value as the history keeps it: text, with integers written in decimal; null stays null.
QVariant storedText(const QVariant& cell)
{
    if (!cell.isValid() || cell.isNull())
        return {};
    return Field::keyText(cell);
}

// What a user sees of a stored value. Null, an empty text and, in a reference column, 0 all mean
// "none", so the editor's null over a fixed-in build stored as 0 changes nothing; nor do line breaks
// written another way or a last one added, as the editor writes each line of a memo with CR LF.
QString meaning(const QString& column, const QVariant& cell)
{
    QString text = storedText(cell).toString();
    if (text == QLatin1String("0") && column.endsWith(QLatin1String("_ID"), Qt::CaseInsensitive))
        return {};
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

int columnIndex(const QStringList& columns, const QString& name)
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant cellOf(const Dataset::PostedRow& row, const QString& column)
{
    const int i = columnIndex(row.columns, column);
    return i < 0 ? QVariant() : RowStore::cell(row.after, i);
}

// Fields the editor does not show come after those it does.
int editorPosition(const QString& column)
{
    const DefectListQuery::DefectField* f = DefectListQuery::field(column);
    return f && f->changeOrder >= 0 ? f->changeOrder : int(DefectListQuery::fields().size());
}

struct Entry
{
    QVariant defect;
    QString kind;
    QVariant field;
    QVariant oldValue;
    QVariant newValue;
    QVariant referred;
};

QList<Entry> entriesOf(const Dataset::PostedRow& row)
{
    QList<Entry> entries;
    if (row.table.compare(QLatin1String("HV_DEFECT"), Qt::CaseInsensitive) == 0) {
        if (row.inserted) {
            entries << Entry{row.key, kCreated, {}, {}, {}, {}};
            return entries;
        }
        for (int i = 0; i < row.columns.size(); ++i) {
            const QString& column = row.columns[i];
            if (!row.written[size_t(i)] || stampOfLastUpdate(column) ||
                column.compare(QLatin1String("HV_DEFECT_ID"), Qt::CaseInsensitive) == 0)
                continue;
            const QVariant before = RowStore::cell(row.before, i);
            const QVariant after = RowStore::cell(row.after, i);
            if (meaning(column, before) != meaning(column, after))
                entries << Entry{row.key, kChanged, column, storedText(before), storedText(after), {}};
        }
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return editorPosition(a.field.toString()) < editorPosition(b.field.toString());
        });
        return entries;
    }
    // Comments and attachments are only ever added.
    if (!row.inserted)
        return entries;
    if (row.table.compare(QLatin1String("HV_COMMENT"), Qt::CaseInsensitive) == 0)
        entries << Entry{cellOf(row, QStringLiteral("HV_DEFECT_ID")),
                         kComment,
                         {},
                         {},
                         storedText(cellOf(row, QStringLiteral("COMMENT_SUMMARY_TXT"))),
                         row.key};
    else if (row.table.compare(QLatin1String("HV_ATTACHMENT"), Qt::CaseInsensitive) == 0)
        entries << Entry{cellOf(row, QStringLiteral("HV_DEFECT_ID")),
                         kAttachment,
                         {},
                         {},
                         storedText(cellOf(row, QStringLiteral("ATTACHMENT_SHORT_TXT"))),
                         row.key};
    return entries;
}

QString literal(const char* text)
{
    return QLatin1Char('\'') + QString::fromLatin1(text) + QLatin1Char('\'');
}

// The description of h.<valueColumn> for the field the entry names, as the defect list shows it: of
// several codes sharing a type and code, the one that the list picks. With `only`, for those fields alone:
// a save's entries name a few, and SQLite parses the whole text at every save.
QString describedValue(const SqlEngine& engine, const QString& valueColumn, const QStringList* only = nullptr)
{
    const QString value = QStringLiteral("h.") + valueColumn;
    QString sql = QStringLiteral("CASE h.FIELD_NAME_TXT");
    bool any = false;
    for (const DefectListQuery::DefectField* f : listedFields()) {
        if (only && !only->contains(QLatin1String(f->column), Qt::CaseInsensitive))
            continue;
        const DefectListQuery::Lookup* named = DefectListQuery::lookupOf(QLatin1String(f->column));
        QString lookup;
        switch (named ? named->refers : DefectListQuery::Refers::Nothing) {
        case DefectListQuery::Refers::Nothing:
            continue;
        case DefectListQuery::Refers::Code:
            lookup =
                QStringLiteral("SELECT c.HV_CODE_DESC FROM HV_CODE c WHERE c.HV_CODE_TYPE = %1 AND "
                               "c.HV_CODE = %2 ORDER BY %3 LIMIT 1")
                    .arg(literal(named->codeType), value,
                         engine.codeOrder(QStringLiteral("c.HV_CODE_DESC"), QStringLiteral("c.HV_CODE_ID")));
            break;
        // Keys are compared as text, the form in which the history keeps them.
        case DefectListQuery::Refers::Build:
            lookup = QStringLiteral("SELECT b.BUILD_NUMBER_TXT FROM HV_BUILD b WHERE "
                                    "CAST(b.HV_BUILD_ID AS VARCHAR(20)) = %1")
                         .arg(value);
            break;
        case DefectListQuery::Refers::User:
            lookup = QStringLiteral("SELECT u.USER_FULL_NAME FROM HV_USER u WHERE "
                                    "CAST(u.HV_USER_ID AS VARCHAR(20)) = %1")
                         .arg(value);
            break;
        }
        sql += QStringLiteral(" WHEN %1 THEN (%2)").arg(literal(f->column), lookup);
        any = true;
    }
    return any ? sql + QStringLiteral(" ELSE %1 END").arg(value) : value;
}

// The full name of the user who made the entry h.
QString changeUser()
{
    return QStringLiteral("(SELECT u.USER_FULL_NAME FROM HV_USER u WHERE u.HV_USER_ID = h.CHANGE_USER_ID)");
}

QString fieldLabel()
{
    QString byField = QStringLiteral("CASE h.FIELD_NAME_TXT");
    for (const DefectListQuery::DefectField* f : listedFields())
        byField += QStringLiteral(" WHEN %1 THEN %2").arg(literal(f->column), literal(f->label));
    byField += QStringLiteral(" ELSE h.FIELD_NAME_TXT END");
    return QStringLiteral(
               "CASE h.CHANGE_KIND_TXT WHEN 'CREATED' THEN 'Created' WHEN 'COMMENT' THEN 'Comment "
               "added' WHEN 'ATTACHMENT' THEN 'Attachment added' WHEN 'LINK ADDED' THEN 'Link added' "
               "WHEN 'LINK REMOVED' THEN 'Link removed' ELSE %1 END")
        .arg(byField);
}

} // namespace

bool DefectHistory::available(Connection& connection)
{
    present_ = present_ || !connection.engine().tableColumns(connection, kTable).isEmpty();
    return present_;
}

bool DefectHistory::keepsShownTexts(Connection& connection)
{
    shownPresent_ = shownPresent_ || !connection.engine().tableColumns(connection, kShownTable).isEmpty();
    return shownPresent_;
}

void DefectHistory::record(const Dataset::PostedRow& row, int userId)
{
    if (row.after.isEmpty())
        return;
    const QList<Entry> entries = entriesOf(row);
    if (entries.isEmpty() || !available(row.connection))
        return;
    // One time for all entries of the save. Written last to first, so that read newest first a save's
    // fields come in the editor's order.
    const QVariant now = SqlEngine::storable(QDateTime::currentDateTime());
    QList<QVariantList> rows;
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        rows << QVariantList{
            it->defect, userId,       now,          it->kind,
            it->field,  it->oldValue, it->newValue, it->referred.isValid() ? it->referred : 0};
    writeEntries(row.connection, rows);
}

void DefectHistory::writeEntries(Connection& connection, const QList<QVariantList>& rows)
{
    static const QStringList columns{QStringLiteral("HV_DEFECT_ID"),    QStringLiteral("CHANGE_USER_ID"),
                                     QStringLiteral("CHANGE_DATETIME"), QStringLiteral("CHANGE_KIND_TXT"),
                                     QStringLiteral("FIELD_NAME_TXT"),  QStringLiteral("OLD_VALUE_TXT"),
                                     QStringLiteral("NEW_VALUE_TXT"),   QStringLiteral("REFERRED_ID")};
    SqlEngine& engine = connection.engine();
    if (!keepsShownTexts(connection)) {
        engine.insertRows(connection, kTable, columns, rows);
        return;
    }
    // Beside each entry, what it shows now: a code, a build or a user renamed later leaves it as it was.
    QVariantList ids;
    QStringList marks;
    QStringList fields;
    for (const QVariantList& values : rows) {
        ids << engine.insert(connection, kTable, columns, values, QStringLiteral("HV_HISTORY_ID"), {});
        marks << QStringLiteral("?");
        if (!fields.contains(values.at(4).toString()))
            fields << values.at(4).toString();
    }
    engine.execute(
        connection,
        QStringLiteral("INSERT INTO HV_HISTORY_SHOWN (HV_HISTORY_ID, CHANGE_USER_TXT, OLD_SHOWN_TXT, "
                       "NEW_SHOWN_TXT) SELECT h.HV_HISTORY_ID, %1, %2, %3 FROM HV_HISTORY h WHERE "
                       "h.HV_HISTORY_ID IN (%4)")
            .arg(changeUser(), describedValue(engine, QStringLiteral("OLD_VALUE_TXT"), &fields),
                 describedValue(engine, QStringLiteral("NEW_VALUE_TXT"), &fields),
                 marks.join(QStringLiteral(", "))),
        ids);
}

const QString DefectHistory::kLinkAdded = QStringLiteral("LINK ADDED");
const QString DefectHistory::kLinkRemoved = QStringLiteral("LINK REMOVED");

void DefectHistory::recordEvents(Connection& connection, const QList<Event>& events, int userId)
{
    if (events.isEmpty() || !available(connection))
        return;
    const QVariant now = SqlEngine::storable(QDateTime::currentDateTime());
    QList<QVariantList> rows;
    for (const Event& e : events)
        rows << QVariantList{e.defectId, userId,     now,        e.kind,
                             QVariant(), e.oldValue, e.newValue, e.referredId};
    writeEntries(connection, rows);
}

QString DefectHistory::selectSql(const SqlEngine& engine, bool shownTexts)
{
    const QString today =
        QStringLiteral(
            "SELECT h.HV_HISTORY_ID, h.HV_DEFECT_ID, h.CHANGE_DATETIME, h.CHANGE_USER_ID, %1 AS "
            "CHANGE_USER, h.CHANGE_KIND_TXT, h.FIELD_NAME_TXT, %2 AS FIELD_LABEL, h.OLD_VALUE_TXT, "
            "%3 AS OLD_DESC, h.NEW_VALUE_TXT, %4 AS NEW_DESC, h.REFERRED_ID FROM HV_HISTORY h "
            "WHERE h.HV_DEFECT_ID = :HV_DEFECT_ID ORDER BY h.HV_HISTORY_ID DESC")
            .arg(changeUser(), fieldLabel(), describedValue(engine, QStringLiteral("OLD_VALUE_TXT")),
                 describedValue(engine, QStringLiteral("NEW_VALUE_TXT")));
    // Entries written before the texts were kept show today's.
    const QString kept =
        QStringLiteral(
            "SELECT h.HV_HISTORY_ID, h.HV_DEFECT_ID, h.CHANGE_DATETIME, h.CHANGE_USER_ID, CASE WHEN "
            "s.HV_HISTORY_ID IS NULL THEN %1 ELSE s.CHANGE_USER_TXT END AS CHANGE_USER, "
            "h.CHANGE_KIND_TXT, h.FIELD_NAME_TXT, %2 AS FIELD_LABEL, h.OLD_VALUE_TXT, CASE WHEN "
            "s.HV_HISTORY_ID IS NULL THEN %3 ELSE s.OLD_SHOWN_TXT END AS OLD_DESC, h.NEW_VALUE_TXT, "
            "CASE WHEN s.HV_HISTORY_ID IS NULL THEN %4 ELSE s.NEW_SHOWN_TXT END AS NEW_DESC, "
            "h.REFERRED_ID FROM HV_HISTORY h LEFT JOIN HV_HISTORY_SHOWN s ON s.HV_HISTORY_ID = "
            "h.HV_HISTORY_ID WHERE h.HV_DEFECT_ID = :HV_DEFECT_ID ORDER BY h.HV_HISTORY_ID DESC")
            .arg(changeUser(), fieldLabel(), describedValue(engine, QStringLiteral("OLD_VALUE_TXT")),
                 describedValue(engine, QStringLiteral("NEW_VALUE_TXT")));
    return shownTexts ? kept : today;
}
