#pragma once

#include <QString>
#include <QStringList>

class Connection;

// The defect editor's ten rules for a save, for what changes a defect without the editor (a commit that
// fixes it): a status, severity, priority and module among the active codes, a found-in build and an
// assigned user that exist, a resolution and a fixed-in build when the status is FIXD, a summary and
// details that are not blank. The messages are the editor's.
namespace DefectRules {

struct Values
{
    QString status;
    QString severity;
    QString priority;
    QString module;
    QString resolution;
    int foundInBuild = 0;
    int fixedInBuild = 0;
    int assignedUser = 0;
    QString summary;
    QString details;
};

// The messages of the rules the values break, in the editor's order; empty when a save may go ahead.
QStringList problems(Connection& connection, const Values& values);

} // namespace DefectRules
