/*
 * Applies one set of new values, and optionally one comment, to a list of defects so that either
 * all of them are written or none. apply works in stages: it refuses unknown columns, checks the
 * rules for every defect in a read, then writes rows, history and comments inside one transaction.
 * Each update is conditional on the values the caller read earlier, so the caller is expected to
 * get its defects from read or in the same form. When an update matches no row, the transaction is
 * left without a commit, and the defects are read again to tell the user what differs.
 */
#include "data/project/BulkChange.h"

#include "data/dataset/Field.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/project/DefectRules.h"
#include "data/query/DefectListQuery.h"
#include "data/unt_CommonFunctions.h"

#include <QDateTime>
#include <vector>

namespace {

const QString kDefect = QStringLiteral("HV_DEFECT");
const QString kComment = QStringLiteral("HV_COMMENT");
const QString kKey = QStringLiteral("HV_DEFECT_ID");
// COMMENT_SUMMARY_TXT is text(255).
constexpr int kSummaryLength = 255;

// As the defect editor names the field.
QString labelOf(const QString& column)
{
    const DefectListQuery::DefectField* f = DefectListQuery::field(column);
    return f ? QString::fromLatin1(f->label) : column;
}

// The editor's rules over a defect's values after the change, in its order.
QStringList problemsOf(const QVariantMap& v, const DefectRules::Offered& offered)
{
    const auto text = [&v](const char* column) {
        return v.value(QString::fromLatin1(column)).toString();
    };
    // Goes through the key's text form; text that is not a number gives 0.
    const auto id = [&v](const char* column) {
        return Field::keyText(v.value(QString::fromLatin1(column))).toInt();
    };
    // The values are passed by position, so their order here must stay that of
    // DefectRules::Values.
    const DefectRules::Values values{text("DEFECT_STATUS_CODE"),     text("DEFECT_SEVERITY_CODE"),
                                     text("DEFECT_PRIORITY_CODE"),   text("MODULE_CODE"),
                                     text("DEFECT_RESOLUTION_CODE"), id("BUILD_ID"),
                                     id("FIXED_BUILD_ID"),           id("ASSIGNED_USER_ID"),
                                     text("DEFECT_SUMMARY_TXT"),     text("DEFECT_DETAILS_TXT")};
    QStringList messages;
    for (const DefectRules::Problem& p : DefectRules::check(values, offered))
        messages << p.message;
    return messages;
}

// Whether a stored value and a new one mean the same to a user: as the history compares them.
bool same(const QVariant& stored, const QVariant& wanted)
{
    return Field::keyText(stored) == Field::keyText(wanted);
}

// The comment's summary line: its first line that is not blank, shortened to fit; the whole text goes
// into the full comment.
QString summaryOf(const QString& comment)
{
    QString line;
    for (const QString& l : comment.split(QLatin1Char('\n')))
        if (!IsBlank(l)) {
            line = l.trimmed();
            break;
        }
    // The ellipsis takes one of the 255 places: a line of 300 characters becomes its first 254 and
    // the ellipsis, while one of exactly 255 is kept whole.
    if (line.size() > kSummaryLength)
        line = line.left(kSummaryLength - 1) + QChar(0x2026);
    return line;
}

} // namespace

const QStringList& BulkChange::columns()
{
    static const QStringList all{QStringLiteral("DEFECT_STATUS_CODE"),
                                 QStringLiteral("DEFECT_SEVERITY_CODE"),
                                 QStringLiteral("DEFECT_PRIORITY_CODE"),
                                 QStringLiteral("DEFECT_RESOLUTION_CODE"),
                                 QStringLiteral("MODULE_CODE"),
                                 QStringLiteral("ASSIGNED_USER_ID"),
                                 QStringLiteral("BUILD_ID"),
                                 QStringLiteral("FIXED_BUILD_ID")};
    return all;
}

BulkChange::Result BulkChange::apply(Connection& connection, const QList<Defect>& defects,
                                     const QVariantMap& values, const QString& comment, int userId)
{
    // Checked before the database is touched. The comparison is case-sensitive, so the keys of the
    // change must be in upper case, as in the maps that read returns.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (!columns().contains(it.key()))
            throw DatabaseError(QStringLiteral("A bulk change does not set %1.").arg(it.key()));
    const bool commented = !IsBlank(comment);
    Result result;
    // All defects are checked before the first write, so the user gets the problems of the whole
    // selection at once. The codes, builds and users on offer are read once and serve for every
    // defect.
    connection.perform(Connection::Work::Read, [&] {
        const DefectRules::Offered offered = DefectRules::Offered::read(connection);
        // The body starts from an empty list, so running it again would not repeat messages; the
        // write below clears its lists for the same reason.
        result.problems.clear();
        for (const Defect& d : defects) {
            // The rules see the whole defect as it would be afterwards, not only the new values. A
            // field the change leaves alone can therefore still cause a refusal.
            QVariantMap after = d.values;
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                after.insert(it.key(), it.value());
            for (const QString& message : problemsOf(after, offered))
                result.problems << QStringLiteral("Defect %1: %2").arg(d.id).arg(message);
        }
    });
    if (!result.problems.isEmpty())
        return result;

    SqlEngine& engine = connection.engine();
    connection.perform(Connection::Work::Write, [&] {
        result.conflicts.clear();
        result.changed.clear();
        WriteTransaction tx(connection);
        // Taken once, so all defects and comments of one bulk change carry the same time.
        const QVariant now = SqlEngine::storable(QDateTime::currentDateTime());
        for (const Defect& d : defects) {
            // The row as read, and as it is written: the new values and the stamps of the update.
            const QStringList names = d.values.keys();
            // These lists run parallel to names: position i in before, after and written belongs
            // to names[i], which is how the history reads them. The change, in contrast, holds
            // only the columns to be stored.
            QVariantList before;
            QVariantList after;
            std::vector<bool> written;
            SqlEngine::RowUpdate change;
            change.table = kDefect;
            change.keyColumn = kKey;
            change.key = d.id;
            for (const QString& name : names) {
                const QVariant read = d.values.value(name);
                QVariant value = read;
                bool write = false;
                // A value the defect already has is not written. Setting severity 2 on three
                // defects, one of which has it already, updates two rows; without a comment the
                // third is skipped below and missing from changed. The loop walks the columns that
                // were read, so a defect must carry each column the change sets.
                if (values.contains(name) && !same(read, values.value(name))) {
                    value = values.value(name);
                    write = true;
                }
                before << read;
                after << value;
                written.push_back(write);
                if (write) {
                    change.columns << name;
                    change.values << value;
                }
            }
            if (change.columns.isEmpty() && !commented)
                continue;
            // A comment alone leaves the defect's row and its update stamps untouched.
            if (!change.columns.isEmpty()) {
                for (const char* stamp : {"UPDATE_USER_ID", "UPDATE_DATETIME"}) {
                    const QString name = QString::fromLatin1(stamp);
                    const QVariant value = name == QLatin1String("UPDATE_USER_ID") ? QVariant(userId) : now;
                    change.columns << name;
                    change.values << value;
                    // The stamps are stored even if the caller did not read them, but they enter
                    // the history's row only where names has a place for them.
                    const qsizetype at = names.indexOf(name);
                    if (at >= 0) {
                        after[at] = value;
                        written[size_t(at)] = true;
                    }
                }
                // The editor's check: every column written still holds what was read. Every save
                // writes the stamps, so another copy's save since the read is always seen.
                for (const QString& name : change.columns)
                    if (d.values.contains(name)) {
                        change.checkedColumns << name;
                        change.readValues << d.values.value(name);
                    }
                // No row matched: a checked column holds something else now, or the defect is
                // gone. The loop goes on to the remaining defects so that further conflicts are
                // reported in the same result.
                if (engine.update(connection, change) == 0) {
                    result.conflicts << Conflict{d.id, {}, {}};
                    continue;
                }
                if (!result.conflicts.isEmpty())
                    continue; // all is rolled back anyway: no history to write
                const QByteArray beforeRow = RowStore::fromValues(before);
                const QByteArray afterRow = RowStore::fromValues(after);
                const QVariant key = d.id;
                history_.record({connection, kDefect, names, key, beforeRow, afterRow, written, false},
                                userId);
            }
            if (commented && result.conflicts.isEmpty()) {
                // Looks in the row as it will be stored, so the comment refers to the build and
                // module after this change, not those read before it.
                auto valueAfter = [&](const char* name) {
                    const qsizetype at = names.indexOf(QString::fromLatin1(name));
                    return at < 0 ? QVariant() : after[at];
                };
                static const QStringList commentColumns{
                    QStringLiteral("HV_DEFECT_ID"),        QStringLiteral("CREATE_USER_ID"),
                    QStringLiteral("CREATE_DATETIME"),     QStringLiteral("COMMENT_SUMMARY_TXT"),
                    QStringLiteral("FULL_COMMENT_TXT"),    QStringLiteral("REFERRED_BUILD_ID"),
                    QStringLiteral("REFERRED_MODULE_CODE")};
                // Must follow the order of commentColumns. A defect without a build gives 0 as the
                // referred build, because toInt turns null into 0.
                const QVariantList commentValues{d.id,
                                                 userId,
                                                 now,
                                                 summaryOf(comment),
                                                 comment,
                                                 valueAfter("BUILD_ID").toInt(),
                                                 valueAfter("MODULE_CODE")};
                const QVariant key = engine.insert(connection, kComment, commentColumns, commentValues,
                                                   QStringLiteral("HV_COMMENT_ID"), {});
                // A new comment has no earlier state, so the row before is all nulls and every
                // column counts as written. The history takes the defect's id and the summary from
                // the stored row, and keeps the new comment's key as the entry's reference.
                const QByteArray none = RowStore::nullRow(int(commentColumns.size()));
                const QByteArray stored = RowStore::fromValues(commentValues);
                const std::vector<bool> all(size_t(commentColumns.size()), true);
                history_.record({connection, kComment, commentColumns, key, none, stored, all, true}, userId);
            }
            result.changed << d.id;
        }
        if (!result.conflicts.isEmpty())
            return; // the transaction rolls back: nothing is changed
        tx.commit();
    });
    if (result.conflicts.isEmpty())
        return result;
    // May already hold defects handled before or after the one in conflict; their writes were
    // rolled back with the rest.
    result.changed.clear();

    // What the other copies changed, as stored now.
    QList<int> ids;
    for (const Conflict& c : result.conflicts)
        ids << c.id;
    const QList<Defect> now = read(connection, ids);
    for (Conflict& c : result.conflicts) {
        const Defect* current = nullptr;
        for (const Defect& d : now)
            if (d.id == c.id)
                current = &d;
        // Found for every conflict, since the conflict ids come from this same list; hence old is
        // used below without a test, unlike current, which is null when the defect was removed.
        const Defect* old = nullptr;
        for (const Defect& d : defects)
            if (d.id == c.id)
                old = &d;
        if (!current) {
            c.changedFields << QStringLiteral("(removed)");
            continue;
        }
        c.summary = current->values.value(QStringLiteral("DEFECT_SUMMARY_TXT")).toString();
        // Compares what the caller read with what is stored now; the wanted values play no part.
        // The map is sorted by key, so the labels come in the order of the column names.
        for (auto it = old->values.cbegin(); it != old->values.cend(); ++it)
            if (current->values.contains(it.key()) && !same(it.value(), current->values.value(it.key())))
                c.changedFields << labelOf(it.key());
    }
    return result;
}

QList<BulkChange::Defect> BulkChange::read(Connection& connection, const QList<int>& ids)
{
    QList<Defect> defects;
    connection.perform(Connection::Work::Read, [&] {
        defects.clear();
        SqlEngine& engine = connection.engine();
        for (const int id : ids) {
            RowStore row;
            engine.readRow(connection, kDefect, kKey, id, row);
            if (row.rows.empty())
                continue;
            Defect d{id, {}};
            // Upper-case names make the keys match columns() and the fixed names used in apply, as
            // map lookups distinguish case.
            for (int i = 0; i < row.columns.size(); ++i)
                d.values.insert(row.columns[i].toUpper(), RowStore::cell(row.rows.front(), i));
            defects << d;
        }
    });
    return defects;
}
