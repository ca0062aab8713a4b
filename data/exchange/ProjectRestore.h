#pragma once

#include "data/exchange/Importer.h"

// Takes a Halvorn export (ExportFormat) into a project row for row, keys included, in one transaction.
// A row whose key the project does not have is added. A row the project has already is matched: a
// defect when it was reported at the same time by the same user (the same defect), any other row when
// it holds the same values. Into a project that `init` has just made, the seed rows (the admin account,
// the first build, the code types) take the export's values; elsewhere a project's own row of a differing
// value is kept and said to be. A defect of the same key that is another defect, and a comment,
// attachment or history entry of the same key that differs, are refused. Attachments are read from the
// files the export wrote, and refused when a file is missing or its SHA-256 differs. Nothing of the
// import's own is added: no history entry, no source record, no changed stamp.
namespace ProjectRestore {

void run(Connection& connection, const QString& fileName, const Import::Options& options,
         const Import::ProgressHandler& progress, ImportReport& report);

} // namespace ProjectRestore
