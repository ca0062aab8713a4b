#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class Connection;

// The defect editor's ten rules for a save, the one copy that the editor, Change Selected and what changes
// a defect without a window (a commit that fixes it) all keep: a status, severity, priority and module
// among the active codes, a found-in build and an assigned user that exist, a resolution and a fixed-in
// build when the status is FIXD, a summary and details that are not blank. The messages are the editor's.
namespace DefectRules {

// Each rule, in the order the editor checks them; a caller points at the control of one that failed.
enum class Rule {
    Status,
    Severity,
    Priority,
    FoundInBuild,
    Module,
    AssignedUser,
    Resolution,
    FixedInBuild,
    Summary,
    Details
};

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

// What a defect's values may be, as the editor's drop-down lists offer them: the active codes of each type
// (compared as stored, as a list's item is chosen), every build and every user.
class Offered
{
public:
    // Read from the project.
    static Offered read(Connection& connection);
    // Whatever is given counts as offered: for the editor, whose lists hold nothing else, so that a
    // chosen item is a given value and no choice is none.
    static Offered anyGiven();

    bool code(const QString& type, const QString& code) const;
    bool build(int buildId) const;
    bool user(int userId) const;

private:
    bool anyGiven_ = false;
    QHash<QString, QSet<QString>> codes_; // by code type
    QSet<qint64> builds_;
    QSet<qint64> users_;
};

struct Problem
{
    Rule rule;
    QString message;
};

// The rules the values break, in the editor's order; empty when a save may go ahead.
QList<Problem> check(const Values& values, const Offered& offered);
// The messages of the rules the values break, with what the project offers.
QStringList problems(Connection& connection, const Values& values);

} // namespace DefectRules
