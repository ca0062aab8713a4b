#pragma once

#include "data/project/DefectHistory.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class Connection;

// Changes many defects in one step: the same new values for some of their fields and, when given, the
// same comment on each, all in one transaction with each defect's update stamps and history, or nothing
// at all. Works on a connection alone, so that programs without windows change defects by the same rules.
class BulkChange
{
public:
    // A defect as the caller read it: HV_DEFECT's columns by name (upper case) with the values read.
    struct Defect
    {
        int id = 0;
        QVariantMap values;
    };
    // A defect that another copy saved since it was read: what it holds now.
    struct Conflict
    {
        int id = 0;
        QString summary;
        QStringList changedFields; // the labels of the fields whose values differ from those read
    };
    struct Result
    {
        // Each failed rule of the defect editor, as "Defect 12: <message>"; nothing was written.
        QStringList problems;
        // Nothing was written either.
        QList<Conflict> conflicts;
        // The defects written (those whose fields changed, or that got the comment), in the order given.
        QList<int> changed;
        bool done() const { return problems.isEmpty() && conflicts.isEmpty(); }
    };

    // The columns a change may set: status, severity, priority, resolution, module, assigned user,
    // found-in and fixed-in build.
    static const QStringList& columns();

    // Sets the columns of `values` (others are kept) on each defect and adds `comment` (unless blank)
    // to each, by the user. Refused with the editor's messages when a defect would break one of its
    // rules, and refused when another copy saved one of the defects since the values were read, by the
    // same check as the editor's save; either way nothing is written. Errors of the database throw.
    Result apply(Connection& connection, const QList<Defect>& defects, const QVariantMap& values,
                 const QString& comment, int userId);

    // The defects as stored now; a defect that is gone is left out.
    static QList<Defect> read(Connection& connection, const QList<int>& ids);

private:
    DefectHistory history_;
};
