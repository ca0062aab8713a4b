#pragma once

#include "data/engine/DatabaseError.h"
#include "data/exchange/ImportMapping.h"

#include <QList>
#include <QString>
#include <QStringList>

// What an import did, or would do in a dry run: the format and source, the mapping it used, what it
// added, every value that became a new code, user or build, every row it refused (or, with skip-bad,
// skipped) and why, and what it noticed along the way.
struct ImportReport
{
    struct Refusal
    {
        QString where; // "line 7", "issue 12"
        QString reason;
    };

    QString format;      // the format's name (Import::formatName)
    QString formatTitle; // in words, e.g. "CSV (UTF-8, separated by ';')"
    QString source;
    bool dryRun = false;
    bool committed = false;
    ImportMapping mapping;

    qint64 issuesRead = 0;
    qint64 defectsAdded = 0;
    qint64 defectsKnown = 0; // imported before: only what is new of them is added
    qint64 commentsAdded = 0;
    qint64 attachmentsAdded = 0;
    qint64 attachmentBytes = 0;
    qint64 linksAdded = 0;
    qint64 rowsAdded = 0;   // of every table, for a Halvorn export
    qint64 rowsMatched = 0; // rows the project had already, for a Halvorn export

    QStringList newCodes;  // "Status CLOS (Closed)"
    QStringList newUsers;  // "bob (Bob Builder)"
    QStringList newBuilds; // "2.0"
    QList<Refusal> refused;
    bool skipped = false; // the refused rows were left out and the rest imported
    QStringList notes;

    // The report as halvorn-admin prints it and the Import window shows it: plain text, one item a line.
    QString text() const;
};

// An import that refused rows without skip-bad: nothing was stored; the report lists every refusal.
class ImportRefused : public DatabaseError
{
public:
    explicit ImportRefused(ImportReport report);
    const ImportReport& report() const { return report_; }

private:
    ImportReport report_;
};
