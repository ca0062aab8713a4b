/*
 * Turns the counters and lists an import has gathered into plain text, and carries them in an
 * exception when rows were refused. text() goes from the format and mapping through new codes,
 * users and builds to refusals and notes, and ends with one sentence of totals. Empty lists leave
 * no heading.
 */
#include "data/exchange/ImportReport.h"

namespace {

// Two items under "New builds" give the heading "New builds (2):" and two indented lines.
void section(QString& out, const QString& title, const QStringList& items)
{
    if (items.isEmpty())
        return;
    out += QStringLiteral("%1 (%2):\n").arg(title).arg(items.size());
    for (const QString& item : items)
        out += QStringLiteral("  %1\n").arg(item);
}

} // namespace

QString ImportReport::text() const
{
    QString out;
    out += QStringLiteral("Format: %1\n").arg(formatTitle.isEmpty() ? format : formatTitle);
    if (!source.isEmpty())
        out += QStringLiteral("Source: %1\n").arg(source);
    if (!mapping.columns.isEmpty()) {
        out += QStringLiteral("Mapping of the columns:\n");
        // Both names go into one arg call, so a column that is itself called "%2" is not taken for
        // a placeholder.
        for (const auto& [column, target] : mapping.columns)
            out += QStringLiteral("  %1 -> %2\n").arg(column, target);
    }
    section(out, QStringLiteral("New codes"), newCodes);
    section(out, QStringLiteral("New users, inactive and locked, without a password"), newUsers);
    section(out, QStringLiteral("New builds"), newBuilds);
    QStringList refusals;
    for (const Refusal& r : refused)
        refusals << QStringLiteral("%1: %2").arg(r.where, r.reason);
    section(out, skipped ? QStringLiteral("Skipped rows") : QStringLiteral("Refused rows"), refusals);
    section(out, QStringLiteral("Notes"), notes);
    const QString verb = dryRun ? QStringLiteral("Would add") : QStringLiteral("Added");
    // The row counters choose the sentence: with 0 rows added and 40 matched the first form still
    // reports the 40. When both are zero, the totals are given in issues and links instead.
    if (rowsAdded > 0 || rowsMatched > 0)
        out += QStringLiteral("%1 %2 rows (%3 defects, %4 comments, %5 attachments); %6 rows were there "
                              "already.\n")
                   .arg(verb)
                   .arg(rowsAdded)
                   .arg(defectsAdded)
                   .arg(commentsAdded)
                   .arg(attachmentsAdded)
                   .arg(rowsMatched);
    else
        out += QStringLiteral("%1 %2 defects, %3 comments, %4 attachments and %5 links from %6 issues read; "
                              "%7 of them were imported before.\n")
                   .arg(verb)
                   .arg(defectsAdded)
                   .arg(commentsAdded)
                   .arg(attachmentsAdded)
                   .arg(linksAdded)
                   .arg(issuesRead)
                   .arg(defectsKnown);
    return out;
}

// The base class is built before report_, so the message reads the number of refusals while the
// report is still whole; only then is it moved. One refusal gets the singular sentence, other
// counts the plural.
ImportRefused::ImportRefused(ImportReport report)
    : DatabaseError(
          report.refused.size() == 1
              ? QStringLiteral("A row was refused, so nothing was imported.")
              : QStringLiteral("%1 rows were refused, so nothing was imported.").arg(report.refused.size())),
      report_(std::move(report))
{
}
