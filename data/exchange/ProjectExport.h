#pragma once

#include <QString>
#include <functional>

class Connection;

// Writes a whole project as a Halvorn export (ExportFormat): every row of every table but the password
// hashes, every key counter, each attachment's size and SHA-256 and, with an attachments folder, its
// bytes as a file there.
namespace ProjectExport {

struct Options
{
    // Where the attachments' bytes go, one file each; none written when empty.
    QString attachmentsFolder;
};

struct Progress
{
    qint64 defects = 0; // written so far
    qint64 totalDefects = 0;
    qint64 attachmentBytes = 0;
};
// Returning false cancels the export.
using ProgressHandler = std::function<bool(const Progress&)>;

struct Summary
{
    qint64 defects = 0;
    qint64 rows = 0; // of every table
    qint64 attachments = 0;
    qint64 attachmentBytes = 0;
};

// The file takes its place only when complete, each attachment's file too; throws DatabaseError
// (ExchangeCancelled when cancelled) and leaves the file as it was otherwise. Like a copy, an export is
// one state of the project only while nobody changes it.
Summary write(Connection& connection, const QString& fileName, const Options& options = {},
              const ProgressHandler& progress = {});

} // namespace ProjectExport
