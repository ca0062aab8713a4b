/*
 * Keeps each link between two defects as one row of HV_LINK and translates between that row and
 * the view from either end. The table kKinds drives the translation, both in C++ and in the SQL
 * text built by kindColumns(). add() and remove() do their checks, the change to the row and the
 * two history entries as one piece of work handed to writing(), so that these commit together. A
 * refusal is a LinkRefused thrown out of that work before the row is touched. The methods that
 * read links run through perform() too and give an empty result while the table is absent.
 */
#include "data/project/DefectLinks.h"

#include "data/engine/Connection.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"

#include <QDateTime>
#include <algorithm>
#include <map>

namespace {

const QString kTable = QStringLiteral("HV_LINK");

// How a link is stored: FROM_DEFECT_ID <stored kind> TO_DEFECT_ID.
const QString kDuplicate = QStringLiteral("DUPLICATE");
const QString kBlocks = QStringLiteral("BLOCKS");
const QString kRelated = QStringLiteral("RELATED");

using Kind = DefectLinks::Kind;

// The two kinds that name the ends of one link share a stored text and differ in `stored`.
// RelatedTo is its own inverse, so a single row with `stored` set covers both ends.
struct KindInfo
{
    Kind kind;
    const char* name;
    const char* shortName;
    Kind inverse;
    bool stored; // the kind a link is stored under, seen from FROM_DEFECT_ID
    const QString* storedKind;
};

// The rows must stand in the order of the Kind enum, because info() uses the enum value as the
// index. One row for each stored text has `stored` set; kindColumns() relies on that to write one
// WHEN per text.
const KindInfo kKinds[] = {
    {Kind::DuplicateOf, "duplicate of", "dup of", Kind::HasDuplicate, true, &kDuplicate},
    {Kind::HasDuplicate, "has duplicate", "has dup", Kind::DuplicateOf, false, &kDuplicate},
    {Kind::Blocks, "blocks", "blocks", Kind::DependsOn, true, &kBlocks},
    {Kind::DependsOn, "depends on", "depends on", Kind::Blocks, false, &kBlocks},
    {Kind::RelatedTo, "related to", "related to", Kind::RelatedTo, true, &kRelated},
};

const KindInfo& info(Kind kind)
{
    return kKinds[int(kind)];
}

// The kind of a stored link as seen from its FROM_DEFECT_ID (from its TO_DEFECT_ID when `atTo`).
Kind seenKind(const QString& stored, bool atTo)
{
    // A stored text that is neither DUPLICATE nor BLOCKS reads as RelatedTo, which looks the same
    // from both ends.
    Kind kind = Kind::RelatedTo;
    if (stored == kDuplicate)
        kind = Kind::DuplicateOf;
    else if (stored == kBlocks)
        kind = Kind::Blocks;
    return atTo ? info(kind).inverse : kind;
}

// Quotes inside the text are not doubled, so it must contain none. The callers pass only the
// stored kinds and the names from kKinds.
QString literal(const QString& text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

RowStore rowsOf(Connection& connection, const QString& sql, const QVariantMap& parameters)
{
    RowStore rows;
    connection.engine().select(connection, sql, parameters, rows);
    return rows;
}

// Takes the first cell of the first row, and gives 0 when the query returns no row at all.
qint64 countOf(Connection& connection, const QString& sql, const QVariantMap& parameters)
{
    const RowStore rows = rowsOf(connection, sql, parameters);
    return rows.rows.empty() ? 0 : RowStore::cell(rows.rows.front(), 0).toLongLong();
}

// Runs the work in a write transaction of its own, once more on a new link when the old one broke
// before it could commit; inside a transaction the caller opened it just runs, and the caller commits.
void writing(Connection& connection, const std::function<void()>& work)
{
    // As the work can run a second time, it must set afresh whatever it captures by reference. An
    // exception thrown by the work skips the commit.
    connection.perform(Connection::Work::Write, [&] {
        if (connection.engine().inTransaction(connection)) {
            work();
            return;
        }
        WriteTransaction tx(connection);
        work();
        tx.commit();
    });
}

QString seen(Kind kind, int other)
{
    return QStringLiteral("%1 %2").arg(DefectLinks::name(kind)).arg(other);
}

// The link's kind text as seen from the end whose id the column holds, and the order of kinds().
QString kindColumns(bool atTo)
{
    // Seen from FROM_DEFECT_ID, DUPLICATE, BLOCKS and RELATED give the orders 0, 2 and 4; with
    // `atTo` they give 1, 3 and 4, with the inverse names beside them. The numbers are the enum
    // values, so the SQL sorts as linksOf() does.
    QString name = QStringLiteral("CASE l.LINK_KIND_TXT");
    QString order = QStringLiteral("CASE l.LINK_KIND_TXT");
    for (const KindInfo& k : kKinds) {
        if (!k.stored)
            continue;
        const Kind shown = atTo ? k.inverse : k.kind;
        name +=
            QStringLiteral(" WHEN %1 THEN %2").arg(literal(*k.storedKind), literal(DefectLinks::name(shown)));
        order += QStringLiteral(" WHEN %1 THEN %2").arg(literal(*k.storedKind)).arg(int(shown));
    }
    return QStringLiteral("%1 END AS KIND_ORDER, %2 END AS LINK_KIND").arg(order, name);
}

} // namespace

// The list has to follow the enum's order: linksOf() and selectSql() sort by the enum value, while
// summary() walks this list.
const QList<DefectLinks::Kind>& DefectLinks::kinds()
{
    static const QList<Kind> all{Kind::DuplicateOf, Kind::HasDuplicate, Kind::Blocks, Kind::DependsOn,
                                 Kind::RelatedTo};
    return all;
}

QString DefectLinks::name(Kind kind)
{
    return QString::fromLatin1(info(kind).name);
}

QString DefectLinks::shortName(Kind kind)
{
    return QString::fromLatin1(info(kind).shortName);
}

DefectLinks::Kind DefectLinks::inverse(Kind kind)
{
    return info(kind).inverse;
}

// The match is exact, including case, and only full names count: "dup of" gives false. `*kind` is
// left as it was when nothing matches.
bool DefectLinks::fromName(const QString& text, Kind* kind)
{
    for (const KindInfo& k : kKinds)
        if (text == QLatin1String(k.name)) {
            *kind = k.kind;
            return true;
        }
    return false;
}

// Only a positive answer is remembered. While the table is missing, each call asks the engine
// again, so a table created later is noticed.
bool DefectLinks::available(Connection& connection)
{
    present_ = present_ || !connection.engine().tableColumns(connection, kTable).isEmpty();
    return present_;
}

int DefectLinks::add(Connection& connection, int defectId, Kind kind, int otherId, int userId)
{
    // Stored once, from the end that the stored kind reads from.
    const KindInfo& k = info(kind);
    // Turns the request round when the kind is an inverse one. For "5 depends on 7" the row
    // becomes from 7, to 5, BLOCKS, the same row that "7 blocks 5" would give.
    const int from = k.stored ? defectId : otherId;
    const int to = k.stored ? otherId : defectId;
    const QString& stored = *k.storedKind;
    int linkId = 0;
    writing(connection, [&] {
        if (!available(connection))
            throw LinkRefused(QStringLiteral("This project has no links yet.  They come with the next "
                                             "opening of the project by a copy that can change it."));
        // The cycle check below needs this too: its set of reachable defects includes the starting
        // one, so equal ids would count as a cycle.
        if (defectId == otherId)
            throw LinkRefused(QStringLiteral("A defect cannot be linked to itself."));
        SqlEngine& engine = connection.engine();
        // What the checks read stays true until the link is stored.
        engine.lockTable(connection, kTable);
        // Both ends must exist, and the message names the first one that does not.
        for (const int id : {defectId, otherId})
            if (countOf(connection, QStringLiteral("SELECT count(*) FROM HV_DEFECT WHERE HV_DEFECT_ID = :ID"),
                        {{QStringLiteral("ID"), id}}) == 0)
                throw LinkRefused(QStringLiteral("There is no defect %1.").arg(id));

        // Looks for the pair in both directions under the stored text, so "9 has duplicate 5" is
        // found when "5 duplicate of 9" is there. Links of another kind between the same two
        // defects do not match and may stand beside the new one.
        const RowStore same =
            rowsOf(connection,
                   QStringLiteral("SELECT FROM_DEFECT_ID FROM HV_LINK WHERE LINK_KIND_TXT = :KIND AND "
                                  "((FROM_DEFECT_ID = :A AND TO_DEFECT_ID = :B) OR (FROM_DEFECT_ID = :B AND "
                                  "TO_DEFECT_ID = :A))"),
                   {{QStringLiteral("KIND"), stored},
                    {QStringLiteral("A"), defectId},
                    {QStringLiteral("B"), otherId}});
        // A blocking link the other way round closes a cycle, which says more than "already linked".
        const bool reversedBlock =
            stored == kBlocks && !same.rows.empty() && RowStore::cell(same.rows.front(), 0).toInt() == to;
        if (!same.rows.empty() && !reversedBlock) {
            // The message tells the link as `defectId` sees it, whichever way it is stored. With
            // "5 duplicate of 9" stored, adding "9 duplicate of 5" reports that defect 9 is linked
            // to defect 5 as "has duplicate".
            const bool atTo = RowStore::cell(same.rows.front(), 0).toInt() != defectId;
            throw LinkRefused(QStringLiteral("Defect %1 is already linked to defect %2 as \"%3\".")
                                  .arg(defectId)
                                  .arg(otherId)
                                  .arg(name(seenKind(stored, atTo))));
        }
        // With 5 blocking 7 and 7 blocking 8, adding "8 blocks 5" starts at 5 and reaches 5, 7 and
        // 8; the goal 8 is among them, so the link is refused. UNION rather than UNION ALL drops
        // ids already reached, which keeps the recursion finite and visits a defect once even when
        // several paths lead to it.
        if (stored == kBlocks) {
            // A cycle closes when `from` can already be reached from `to` by following what blocks what.
            const qint64 closes = countOf(
                connection,
                QStringLiteral("WITH RECURSIVE reach(id) AS (SELECT CAST(:START AS INTEGER) UNION SELECT "
                               "l.TO_DEFECT_ID FROM HV_LINK l JOIN reach r ON l.FROM_DEFECT_ID = r.id WHERE "
                               "l.LINK_KIND_TXT = 'BLOCKS') SELECT count(*) FROM reach WHERE id = :GOAL"),
                {{QStringLiteral("START"), to}, {QStringLiteral("GOAL"), from}});
            if (closes > 0)
                throw LinkRefused(QStringLiteral("Defect %1 cannot block defect %2: %2 already blocks %1, "
                                                 "directly or through other defects.")
                                      .arg(from)
                                      .arg(to));
        }
        // Checks the end that is the duplicate, which for "has duplicate" is `otherId`. One
        // original may still have many duplicates, since only FROM_DEFECT_ID is looked up.
        if (stored == kDuplicate) {
            const RowStore original =
                rowsOf(connection,
                       QStringLiteral("SELECT TO_DEFECT_ID FROM HV_LINK WHERE "
                                      "FROM_DEFECT_ID = :A AND LINK_KIND_TXT = 'DUPLICATE'"),
                       {{QStringLiteral("A"), from}});
            if (!original.rows.empty())
                throw LinkRefused(
                    QStringLiteral("Defect %1 is already a duplicate of defect %2; a defect can "
                                   "be a duplicate of one defect only.")
                        .arg(from)
                        .arg(RowStore::cell(original.rows.front(), 0).toInt()));
        }

        const QVariant now = SqlEngine::storable(QDateTime::currentDateTime());
        linkId = engine
                     .insert(connection, kTable,
                             {QStringLiteral("FROM_DEFECT_ID"), QStringLiteral("TO_DEFECT_ID"),
                              QStringLiteral("LINK_KIND_TXT"), QStringLiteral("CREATE_USER_ID"),
                              QStringLiteral("CREATE_DATETIME")},
                             {from, to, stored, userId, now}, QStringLiteral("HV_LINK_ID"), {})
                     .toInt();
        // Each defect gets the link in its own words: for "5 depends on 7", defect 5 records
        // "depends on 7" and defect 7 records "blocks 5". The old value stays empty because there
        // was no link before.
        history_.recordEvents(
            connection,
            {{defectId, DefectHistory::kLinkAdded, {}, seen(kind, otherId), otherId},
             {otherId, DefectHistory::kLinkAdded, {}, seen(inverse(kind), defectId), defectId}},
            userId);
    });
    return linkId;
}

void DefectLinks::remove(Connection& connection, int linkId, int userId)
{
    writing(connection, [&] {
        if (!available(connection))
            throw LinkRefused(QStringLiteral("This project has no links."));
        connection.engine().lockTable(connection, kTable);
        // The row is read before it is deleted, because the history entries need both ends and the
        // kind. The lock taken first keeps the row from changing between the two statements.
        const RowStore rows = rowsOf(connection,
                                     QStringLiteral("SELECT FROM_DEFECT_ID, TO_DEFECT_ID, LINK_KIND_TXT FROM "
                                                    "HV_LINK WHERE HV_LINK_ID = :ID"),
                                     {{QStringLiteral("ID"), linkId}});
        if (rows.rows.empty())
            throw LinkRefused(QStringLiteral("The link is gone: another copy of the program removed it."));
        const QByteArray& row = rows.rows.front();
        const int from = RowStore::cell(row, 0).toInt();
        const int to = RowStore::cell(row, 1).toInt();
        const Kind kind = seenKind(RowStore::cell(row, 2).toString(), false);
        connection.execute(QStringLiteral("DELETE FROM HV_LINK WHERE HV_LINK_ID = ?"), {linkId});
        // The reverse of the entries in add(): the text goes in as the old value and the new value
        // stays empty. `kind` is the view from `from`, so the entry for `to` uses its inverse.
        history_.recordEvents(connection,
                              {{from, DefectHistory::kLinkRemoved, seen(kind, to), {}, to},
                               {to, DefectHistory::kLinkRemoved, seen(inverse(kind), from), {}, from}},
                              userId);
    });
}

QList<DefectLinks::Link> DefectLinks::linksOf(Connection& connection, int defectId)
{
    QList<Link> links;
    connection.perform(Connection::Work::Read, [&] {
        // Starts empty on every run of the work, so that a repeated run does not list links twice.
        links.clear();
        if (!available(connection))
            return;
        const RowStore rows =
            rowsOf(connection,
                   QStringLiteral("SELECT HV_LINK_ID, FROM_DEFECT_ID, TO_DEFECT_ID, LINK_KIND_TXT "
                                  "FROM HV_LINK WHERE FROM_DEFECT_ID = :ID OR TO_DEFECT_ID = :ID"),
                   {{QStringLiteral("ID"), defectId}});
        for (const QByteArray& row : rows.rows) {
            // The defect stands at the TO end when FROM holds another id; the other defect is then
            // read from column 1 instead of column 2.
            const bool atTo = RowStore::cell(row, 1).toInt() != defectId;
            links << Link{RowStore::cell(row, 0).toInt(), seenKind(RowStore::cell(row, 3).toString(), atTo),
                          RowStore::cell(row, atTo ? 1 : 2).toInt()};
        }
    });
    // The query sets no order, since the kind as seen from this defect is known only after
    // seenKind().
    std::sort(links.begin(), links.end(), [](const Link& a, const Link& b) {
        return std::pair(int(a.kind), a.other) < std::pair(int(b.kind), b.other);
    });
    return links;
}

// Follows only direct links: a defect that blocks one of the blockers is not listed.
QList<int> DefectLinks::unfixedDependencies(Connection& connection, int defectId)
{
    QList<int> ids;
    connection.perform(Connection::Work::Read, [&] {
        ids.clear();
        if (!available(connection))
            return;
        // A defect without a status counts as unfixed. It needs its own IS NULL test, because
        // comparing NULL with <> is not true in SQL and would drop the row.
        const RowStore rows = rowsOf(
            connection,
            QStringLiteral(
                "SELECT d.HV_DEFECT_ID FROM HV_LINK l JOIN HV_DEFECT d ON d.HV_DEFECT_ID = "
                "l.FROM_DEFECT_ID WHERE l.TO_DEFECT_ID = :ID AND l.LINK_KIND_TXT = 'BLOCKS' AND "
                "(d.DEFECT_STATUS_CODE IS NULL OR d.DEFECT_STATUS_CODE <> 'FIXD') ORDER BY d.HV_DEFECT_ID"),
            {{QStringLiteral("ID"), defectId}});
        for (const QByteArray& row : rows.rows)
            ids << RowStore::cell(row, 0).toInt();
    });
    return ids;
}

// Reads all links in one query instead of one per defect. Defects without links have no entry in
// the result.
QHash<int, QString> DefectLinks::summaries(Connection& connection)
{
    std::map<int, QList<Link>> byDefect;
    connection.perform(Connection::Work::Read, [&] {
        byDefect.clear();
        if (!available(connection))
            return;
        const RowStore rows =
            rowsOf(connection,
                   QStringLiteral("SELECT HV_LINK_ID, FROM_DEFECT_ID, TO_DEFECT_ID, LINK_KIND_TXT "
                                  "FROM HV_LINK"),
                   {});
        for (const QByteArray& row : rows.rows) {
            const int id = RowStore::cell(row, 0).toInt();
            const int from = RowStore::cell(row, 1).toInt();
            const int to = RowStore::cell(row, 2).toInt();
            const QString stored = RowStore::cell(row, 3).toString();
            // Each row is entered under both of its defects: "5 blocks 7" gives defect 5 "blocks
            // 7" and defect 7 "depends on 5".
            byDefect[from] << Link{id, seenKind(stored, false), to};
            byDefect[to] << Link{id, seenKind(stored, true), from};
        }
    });
    QHash<int, QString> texts;
    texts.reserve(qsizetype(byDefect.size()));
    for (const auto& [defect, links] : byDefect)
        texts.insert(defect, summary(links));
    return texts;
}

// Blocks 41, duplicate of 12 and blocks 40 become "dup of 12; blocks 40, 41", whatever order the
// links come in. Kinds without links are left out, and an empty list gives an empty text.
QString DefectLinks::summary(const QList<Link>& links)
{
    // Grouped by kind in the order of kinds(), each group's defects by id.
    QStringList groups;
    for (const Kind kind : kinds()) {
        QList<int> others;
        for (const Link& l : links)
            if (l.kind == kind)
                others << l.other;
        if (others.isEmpty())
            continue;
        std::sort(others.begin(), others.end());
        QStringList ids;
        for (const int id : others)
            ids << QString::number(id);
        groups << QStringLiteral("%1 %2").arg(shortName(kind), ids.join(QStringLiteral(", ")));
    }
    return groups.join(QStringLiteral("; "));
}

// Each half of the UNION ALL reads the links from one end, with the kind columns for that end. The
// LEFT JOIN keeps a link in the list even when no defect row matches it, and LIMIT 1 in the status
// subquery keeps it to a single value when a code has several rows.
QString DefectLinks::selectSql()
{
    static const QString sql =
        QStringLiteral(
            "SELECT x.HV_LINK_ID, x.LINK_KIND, x.OTHER_DEFECT_ID, d.DEFECT_SUMMARY_TXT, (SELECT "
            "c.HV_CODE_DESC "
            "FROM HV_CODE c WHERE c.HV_CODE_TYPE = 'STAT' AND c.HV_CODE = d.DEFECT_STATUS_CODE ORDER BY "
            "c.HV_CODE_DESC NULLS FIRST, c.HV_CODE_ID LIMIT 1) AS STATUS_DESC FROM (SELECT l.HV_LINK_ID, %1, "
            "l.TO_DEFECT_ID AS OTHER_DEFECT_ID FROM HV_LINK l WHERE l.FROM_DEFECT_ID = :HV_DEFECT_ID UNION "
            "ALL "
            "SELECT l.HV_LINK_ID, %2, l.FROM_DEFECT_ID AS OTHER_DEFECT_ID FROM HV_LINK l WHERE "
            "l.TO_DEFECT_ID = :HV_DEFECT_ID) x LEFT JOIN HV_DEFECT d ON d.HV_DEFECT_ID = x.OTHER_DEFECT_ID "
            "ORDER BY x.KIND_ORDER, x.OTHER_DEFECT_ID")
            .arg(kindColumns(false), kindColumns(true));
    return sql;
}
