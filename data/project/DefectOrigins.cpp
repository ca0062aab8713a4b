/*
 * Reads where a defect was imported from and which commits refer to it, and decides whether an
 * address may be opened. Both queries first check that their table exists, so a project without it
 * gives an empty answer instead of an SQL error.
 */
#include "data/project/DefectOrigins.h"

#include "data/engine/Connection.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"

#include <QUrl>

namespace DefectOrigins {

namespace {

bool hasTable(Connection& connection, const QString& table)
{
    return !connection.engine().tableColumns(connection, table).isEmpty();
}

} // namespace

// An empty result means either no table or no entry for the defect. ROW_TABLE_TXT limits the
// search to the defect's own row, and the entry with the lowest HV_IMPORT_SOURCE_ID wins when
// there are several.
std::optional<Source> sourceOf(Connection& connection, int defectId)
{
    if (!hasTable(connection, QStringLiteral("HV_IMPORT_SOURCE")))
        return std::nullopt;
    RowStore rows;
    connection.engine().select(
        connection,
        QStringLiteral("select SOURCE_TXT, SOURCE_ID_TXT, SOURCE_URL_TXT from HV_IMPORT_SOURCE where "
                       "HV_DEFECT_ID = :ID and ROW_TABLE_TXT = 'HV_DEFECT' and ROW_ID = :ID order by "
                       "HV_IMPORT_SOURCE_ID"),
        {{QStringLiteral("ID"), defectId}}, rows);
    if (rows.rows.empty())
        return std::nullopt;
    const QByteArray& r = rows.rows.front();
    return Source{RowStore::cell(r, 0).toString(), RowStore::cell(r, 1).toString(),
                  RowStore::cell(r, 2).toString()};
}

QList<Commit> commitsOf(Connection& connection, int defectId)
{
    QList<Commit> commits;
    if (!hasTable(connection, QStringLiteral("HV_COMMIT")))
        return commits;
    RowStore rows;
    connection.engine().select(connection,
                               QStringLiteral("select COMMIT_HASH_TXT, COMMIT_ACTION_TXT, HV_COMMENT_ID from "
                                              "HV_COMMIT where HV_DEFECT_ID = :ID order by HV_COMMIT_ID"),
                               {{QStringLiteral("ID"), defectId}}, rows);
    // The action is put in upper case here, so callers can compare it without regard to how it was
    // stored.
    for (const QByteArray& r : rows.rows)
        commits << Commit{RowStore::cell(r, 0).toString(), RowStore::cell(r, 1).toString().toUpper(),
                          RowStore::cell(r, 2).toInt()};
    return commits;
}

// Strict parsing rejects malformed text instead of repairing it. A file: address fails on its
// scheme, and an http: address without a host fails on the last test.
bool isOpenableAddress(const QString& url)
{
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    return address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !address.host().isEmpty();
}

} // namespace DefectOrigins
