#pragma once

#include <QString>
#include <QStringList>

class Connection;

// Reads the commit messages of a git repository (through the `git` command) and acts on the defects they
// name: a reference word ("Refs #12") adds a comment to defect 12 with the commit's hash, author, date and
// subject; a fix word ("Fixes #12", "Closes #12, #13") also sets status FIXD with the resolution and
// fixed-in build given, when the defect editor's rules allow it (a defect they refuse is only commented
// and reported). Each commit is recorded per defect (HV_COMMIT), so a scan of the same commits again adds
// nothing. The whole scan is one transaction.
namespace GitScan {

struct Options
{
    QString repository;
    QString range; // "A..B"; empty for every commit reachable from HEAD
    QString build; // the fixed-in build's number
    QString resolution;
    bool dryRun = false;
    QStringList referenceWords{QStringLiteral("Refs"), QStringLiteral("References")};
    QStringList fixWords{QStringLiteral("Fixes"), QStringLiteral("Closes"), QStringLiteral("Resolves")};
    int userId = 1; // whose comments and changes they are
};

struct Report
{
    int commits = 0;
    int comments = 0;
    int fixed = 0;
    int known = 0; // references recorded by an earlier scan
    QStringList notes;
    QString text(bool dryRun) const;
};

// Throws DatabaseError when git cannot read the repository or the range, or the build is not the
// project's; nothing is kept then.
Report run(Connection& connection, const Options& options);

} // namespace GitScan
