#pragma once

#include "data/exchange/ImportMapping.h"
#include "data/exchange/ImportReport.h"

#include <QString>
#include <functional>
#include <optional>

class Connection;

// Imports the defects of another tracker, a spreadsheet or a Halvorn export into a project, all of it in
// one transaction: an error, a refused row (unless refused rows are skipped) or a cancel leaves the
// project as it was. Each imported defect, comment and attachment is recorded with its source and its id
// there (HV_IMPORT_SOURCE), so the same import run again adds only what is new. Dates keep the source's
// values; the update stamps and the "created" history entry, which names the source, record the import.
// Values that the project has no code, user or build for become new active codes and new users that are
// inactive and locked without a password, never blanks.
//
// A Halvorn export is taken row for row, keys included, into a project that `init` has just made or that
// an earlier import of that export filled: its seed rows are matched, not doubled, and nothing of the
// import's own is added.
namespace Import {

enum class Format { Detect, Halvorn, Forge, Csv, TrackerXml };
// The names that --format takes: "halvorn", "forge-json", "csv", "tracker-xml".
QString formatName(Format format);
std::optional<Format> formatFromName(const QString& name);
QStringList formatNames();
// From the file's content; throws DatabaseError when it is none of them.
Format detect(const QString& fileName);

struct Options
{
    Format format = Format::Detect;
    bool dryRun = false;
    bool skipBad = false;
    std::optional<ImportMapping> mapping; // the mapping to use; a default one is made from the file without
    // Where a Halvorn export's attachment files are; by default the folder the export names.
    QString attachmentsFolder;
    // The user who imports: the update stamps, new builds and history entries are theirs.
    int userId = 1;
};

struct Progress
{
    qint64 bytes = 0; // of the file read so far
    qint64 totalBytes = 0;
    qint64 issues = 0; // read so far
};
// Returning false cancels the import: nothing is kept.
using ProgressHandler = std::function<bool(const Progress&)>;

// Throws ImportRefused (with the report) when rows were refused and not skipped (a dry run lists them),
// ExchangeCancelled when cancelled, DatabaseError otherwise; nothing is kept then. A dry run reads the
// project and the file and writes nothing.
ImportReport run(Connection& connection, const QString& fileName, const Options& options,
                 const ProgressHandler& progress = {});

} // namespace Import
