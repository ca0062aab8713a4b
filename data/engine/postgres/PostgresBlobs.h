#pragma once

#include "data/engine/SqlEngine.h"
#include "data/engine/postgres/PostgresLink.h"

#include <QByteArray>
#include <QString>

class QFile;
class QIODevice;

// Blobs moved in pieces, so that neither side holds a large one in memory while it travels. Each
// takes the table, the blob column and the key as statements name them.
namespace postgres {

// The same limit as a project file's, so a project copies both ways; the server builds each value in
// its memory once.
constexpr qint64 kMaxBlobSize = qint64(256) << 20;

QByteArray readBlob(const Link& link, const QString& table, const QString& blob, const QString& key,
                    qint64 rowId);
void readBlobToFile(const Link& link, const QString& table, const QString& blob, const QString& key,
                    qint64 rowId, QIODevice& target, const SqlEngine::Progress& progress);
void writeBlobFromFile(const Link& link, const QString& table, const QString& blob, const QString& key,
                       qint64 rowId, QFile& source, qint64 size, const SqlEngine::Progress& progress);

} // namespace postgres
