#pragma once

#include <QList>
#include <QString>
#include <optional>

class Connection;

// Where a defect came from and what refers to it from outside: the tracker it was imported from
// (HV_IMPORT_SOURCE) and the commits that named it (HV_COMMIT). A project made before either table has
// none of them.
namespace DefectOrigins {

struct Source
{
    QString source; // the tracker, repository or file
    QString id;     // the defect's id there
    QString url;    // its address there; empty when it has none
};
// Where the defect was imported from; nothing for a defect entered here.
std::optional<Source> sourceOf(Connection& connection, int defectId);

struct Commit
{
    QString hash;   // in lower case
    QString action; // "REFERENCE" or "FIX"
    int commentId = 0;
};
// The commits that referred to the defect, in the order they were recorded.
QList<Commit> commitsOf(Connection& connection, int defectId);

// An address the desktop may be asked to open: http or https with a host, nothing else (no file, no
// program's own scheme), since it comes from another tracker's file.
bool isOpenableAddress(const QString& url);

} // namespace DefectOrigins
