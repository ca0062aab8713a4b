/*
 * Moves bytea values between a row and memory or a file. readBlob fetches a value in one
 * statement, while the file transfers go piece by piece inside a Transaction and report progress
 * after each piece. A failure or a cancelled transfer throws before commit() is reached. Table,
 * column and key names are pasted into the SQL, so they must arrive already quoted where needed;
 * row ids, offsets and contents travel as parameters.
 */
#include "data/engine/postgres/PostgresBlobs.h"

#include "data/engine/DatabaseError.h"
#include "data/engine/postgres/PostgresParameters.h"

#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <cstdlib>

namespace postgres {

namespace {

// 1 MiB, the most that one statement of a file transfer carries.
constexpr qint64 kBlobChunk = 1 << 20;

} // namespace

QByteArray readBlob(const Link& link, const QString& table, const QString& blob, const QString& key,
                    qint64 rowId)
{
    Params params;
    params.add(rowId);
    const Result r = run(link, QStringLiteral("select %1 from %2 where %3 = $1").arg(blob, table, key),
                         std::move(params), 1);
    // A missing row and a null blob both give an empty array, so a caller cannot tell them apart
    // here; readBlobToFile throws for the missing row.
    if (r.rows() == 0 || r.isNull(0, 0))
        return {};
    return QByteArray(r.value(0, 0), r.length(0, 0));
}

void readBlobToFile(const Link& link, const QString& table, const QString& blob, const QString& key,
                    qint64 rowId, QIODevice& target, const SqlEngine::Progress& progress)
{
    // One snapshot for all pieces, so a save by another copy midway cannot mix two files.
    Transaction snapshot(link, "begin isolation level repeatable read read only");
    qint64 total = 0;
    {
        Params params;
        params.add(rowId);
        const Result r =
            run(link, QStringLiteral("select octet_length(%1) from %2 where %3 = $1").arg(blob, table, key),
                std::move(params));
        if (r.rows() == 0)
            throw DatabaseError(QStringLiteral("The row no longer exists."));
        if (r.isNull(0, 0)) {
            snapshot.commit();
            return; // a null blob makes an empty file
        }
        total = std::strtoll(r.value(0, 0), nullptr, 10);
    }
    const QString piece =
        QStringLiteral("select substring(%1 from $2 for $3) from %2 where %3 = $1").arg(blob, table, key);
    for (qint64 done = 0; done < total;) {
        // A blob of 2.5 MiB goes in pieces of 1048576, 1048576 and 524288 bytes. SQL's substring
        // counts from 1, so with done + 1 they start at 1, 1048577 and 2097153.
        const qint64 n = std::min(kBlobChunk, total - done);
        Params params;
        params.add(rowId);
        params.add(done + 1);
        params.add(n);
        const Result r = run(link, piece, std::move(params), 1);
        // The value arrives as raw bytes, so its length must be exactly the n asked for; a shorter
        // piece would leave a gap in the file.
        if (r.rows() == 0 || r.length(0, 0) != n)
            throw DatabaseError(QStringLiteral("The row no longer exists."));
        // When this or a later step throws, the target keeps the pieces already written.
        if (target.write(r.value(0, 0), n) != n)
            throw DatabaseError(target.errorString());
        done += n;
        if (progress && !progress(done, total))
            throw DatabaseError(QStringLiteral("The transfer was cancelled."));
    }
    snapshot.commit();
}

void writeBlobFromFile(const Link& link, const QString& table, const QString& blob, const QString& key,
                       qint64 rowId, QFile& source, qint64 size, const SqlEngine::Progress& progress)
{
    // The pieces gather in a large object, which takes them one at a time; the row gets the whole
    // value at the end in one update. Both belong to the caller's transaction.
    Transaction tx(link, "begin");
    Params params;
    if (size > 0) {
        // Zero lets the server choose a free object id, which the later statements use to name the
        // object.
        const Result created = run(link, QStringLiteral("select lo_create(0)"));
        const qint64 object = std::strtoll(created.value(0, 0), nullptr, 10);
        for (qint64 done = 0; done < size;) {
            const qint64 n = std::min(kBlobChunk, size - done);
            // Reading goes on from the file's current position, and a file that ends before `size`
            // bytes stops the transfer instead of storing a truncated blob.
            const QByteArray piece = source.read(n);
            if (piece.size() != n)
                throw DatabaseError(QStringLiteral("The file could not be read completely."));
            Params put;
            put.add(object);
            put.add(done);
            put.add(piece);
            // lo_put takes an offset counted from 0, so `done` is passed as it is, unlike the
            // position given to substring.
            run(link, QStringLiteral("select lo_put($1::oid, $2::bigint, $3)"), std::move(put));
            done += n;
            if (progress && !progress(done, size))
                throw DatabaseError(QStringLiteral("The transfer was cancelled."));
        }
        params.add(object);
        params.add(rowId);
        const Result r = run(
            link, QStringLiteral("update %1 set %2 = lo_get($1::oid) where %3 = $2").arg(table, blob, key),
            std::move(params));
        // The row count is only noted here, so that the large object is removed whether or not the
        // row was found.
        const bool found = std::strtoll(PQcmdTuples(r.get()), nullptr, 10) > 0;
        Params unlink;
        unlink.add(object);
        // A large object exists independently of any row, so without this it would stay in the
        // database after the commit. It has to follow the update, whose lo_get reads the object.
        run(link, QStringLiteral("select lo_unlink($1::oid)"), std::move(unlink));
        if (!found)
            throw DatabaseError(QStringLiteral("The row no longer exists."));
    } else {
        // An empty file needs no large object: the column gets a zero-length value, which stays
        // distinct from null.
        params.add(rowId);
        run(link, QStringLiteral("update %1 set %2 = ''::bytea where %3 = $1").arg(table, blob, key),
            std::move(params));
    }
    tx.commit();
}

} // namespace postgres
