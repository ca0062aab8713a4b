/*
 * Reads commits through the git command, finds the defect numbers their messages name after
 * certain words, and records each find as a comment on the defect, setting the defect to fixed
 * where the word says so and the rules allow it. Scan::run() looks up the build, reads the
 * commits, then calls act() for each pair of commit and defect, in one transaction. act() adds the
 * comment, its history, the HV_COMMIT row and perhaps the change of status. The HV_COMMIT row
 * makes a scan repeatable, as a pair found there is skipped. A dry run takes the same path but
 * stops before the first write.
 */
#include "data/exchange/GitScan.h"

#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/exchange/SourceDates.h"
#include "data/project/DefectRules.h"
#include "data/unt_CommonFunctions.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <memory>

namespace {

constexpr int kSummaryLength = 255;
// Two minutes for git to finish once it has started; a longer run is killed and reported as an
// error.
constexpr int kGitTimeoutMs = 120000;

// The members stand in the order of the fields in git's --format, because readCommits fills them
// by position.
struct Commit
{
    QString hash;
    QString author;
    QString email;
    QString date;
    QString subject;
    QString message;
};

QList<Commit> readCommits(const GitScan::Options& o)
{
    // A range is a range, never an option of git's.
    if (o.range.startsWith(QLatin1Char('-')))
        throw DatabaseError(QStringLiteral("The range %1 is no range of commits.").arg(o.range));
    // Fields end in 0x1f and commits in 0x1e, control characters chosen over line breaks because
    // %B, the whole message, has line breaks of its own. --reverse gives the oldest commit first,
    // so comments are added in that order. The arguments go to git as a list, without a shell, so
    // spaces in the repository's path need no quoting.
    QStringList args{QStringLiteral("-C"),
                     o.repository,
                     QStringLiteral("log"),
                     QStringLiteral("--reverse"),
                     QStringLiteral("--date=iso-strict"),
                     QStringLiteral("--format=%H%x1f%an%x1f%ae%x1f%ad%x1f%s%x1f%B%x1e")};
    // Without a range git log starts at HEAD and reads everything reachable from it.
    if (!o.range.isEmpty())
        args << QStringLiteral("--end-of-options") << o.range;
    QProcess git;
    git.start(QStringLiteral("git"), args);
    if (!git.waitForStarted())
        throw DatabaseError(QStringLiteral("The git command cannot be run: %1").arg(git.errorString()));
    // QProcess gathers the output while it waits, so a long log does not block git on a full pipe.
    if (!git.waitForFinished(kGitTimeoutMs) || git.exitStatus() != QProcess::NormalExit ||
        git.exitCode() != 0) {
        git.kill();
        throw DatabaseError(QStringLiteral("git cannot read the commits of %1: %2")
                                .arg(o.repository, QString::fromUtf8(git.readAllStandardError()).trimmed()));
    }
    QList<Commit> commits;
    for (const QString& record : QString::fromUtf8(git.readAllStandardOutput()).split(QChar(0x1e))) {
        // git puts a line break after each commit, which would otherwise stand in front of the
        // next hash.
        const QStringList f = record.trimmed().split(QChar(0x1f));
        // The piece after the last 0x1e is empty and has a single field; it is dropped here.
        if (f.size() < 6)
            continue;
        // The hash is looked up in HV_COMMIT as text, so it is kept in one case.
        commits << Commit{f[0].toLower(), f[1], f[2], f[3], f[4], f[5]};
    }
    return commits;
}

// Builds one pattern from the given words, whose first capture is the whole list of numbers after
// the word. The words are escaped and so taken literally, and \b asks for whole words: with
// "fixes", "prefixes #12" does not match.
QRegularExpression wordsPattern(const QStringList& words)
{
    QStringList escaped;
    for (const QString& w : words)
        if (!w.trimmed().isEmpty())
            escaped << QRegularExpression::escape(w.trimmed());
    // "Fixes #12", "Fixes: #12, #13 and #14".
    return QRegularExpression(
        QStringLiteral("\\b(?:%1)\\b:?\\s*(#\\d+(?:(?:\\s*,\\s*|\\s+and\\s+|\\s+)#\\d+)*)")
            .arg(escaped.join(QLatin1Char('|'))),
        QRegularExpression::CaseInsensitiveOption);
}

// Works in two steps: the pattern finds each list, such as "#12, #13 and #14", and the inner one
// takes the numbers out of it. The ids come in the order of first mention, each once.
QList<int> referenced(const QRegularExpression& pattern, const QString& message)
{
    QList<int> ids;
    static const QRegularExpression number(QStringLiteral("#(\\d+)"));
    for (auto m = pattern.globalMatch(message); m.hasNext();)
        for (auto n = number.globalMatch(m.next().captured(1)); n.hasNext();) {
            bool ok = false;
            const int id = n.next().captured(1).toInt(&ok);
            // A number too large for an int fails to convert and is passed over.
            if (ok && !ids.contains(id))
                ids << id;
        }
    return ids;
}

// One scan from start to end. It refers to the caller's connection and options and does not copy
// them, so both must outlive it.
class Scan
{
public:
    Scan(Connection& c, const GitScan::Options& o) : c_(c), e_(c.engine()), o_(o) {}
    GitScan::Report run();

private:
    QVariant cell(const QString& sql, const QVariantMap& params)
    {
        RowStore r;
        e_.select(c_, sql, params, r);
        // No row gives an invalid QVariant, whose toInt() is 0; run() relies on this to notice a
        // build that does not exist.
        return r.rows.empty() ? QVariant() : RowStore::cell(r.rows.front(), 0);
    }
    void act(const Commit& commit, int defect, bool fix);
    void history(int defect, const QString& kind, const QString& field, const QVariant& before,
                 const QVariant& after, int referred);

    Connection& c_;
    SqlEngine& e_;
    const GitScan::Options& o_;
    GitScan::Report report_;
    QString now_;
    int buildId_ = 0;
};

// Adds one history row, in the user's name and at the scan's time. An empty field is stored as
// null, as for a COMMENT entry, whose referred is the new comment's id.
void Scan::history(int defect, const QString& kind, const QString& field, const QVariant& before,
                   const QVariant& after, int referred)
{
    e_.insertRows(c_, QStringLiteral("HV_HISTORY"),
                  {QStringLiteral("HV_DEFECT_ID"), QStringLiteral("CHANGE_USER_ID"),
                   QStringLiteral("CHANGE_DATETIME"), QStringLiteral("CHANGE_KIND_TXT"),
                   QStringLiteral("FIELD_NAME_TXT"), QStringLiteral("OLD_VALUE_TXT"),
                   QStringLiteral("NEW_VALUE_TXT"), QStringLiteral("REFERRED_ID")},
                  {{defect, o_.userId, now_, kind, field.isEmpty() ? QVariant() : QVariant(field), before,
                    after, referred}});
}

void Scan::act(const Commit& commit, int defect, bool fix)
{
    const QString shortHash = commit.hash.left(10);
    // Any earlier record of the pair ends the work, whatever its action: a commit once stored as
    // REFERENCE does not fix the defect in a later scan with other words.
    if (cell(
            QStringLiteral("select count(*) from HV_COMMIT where HV_DEFECT_ID = :D and COMMIT_HASH_TXT = :H"),
            {{QStringLiteral("D"), defect}, {QStringLiteral("H"), commit.hash}})
            .toInt() > 0) {
        ++report_.known;
        return;
    }
    RowStore row;
    // The cells are read by position below, so the order of these columns must match the indexes:
    // 0, 4 and 6 are the old values for the history, the others go into the rules or the comment.
    e_.select(c_,
              QStringLiteral(
                  "select DEFECT_STATUS_CODE, DEFECT_SEVERITY_CODE, DEFECT_PRIORITY_CODE, MODULE_CODE, "
                  "DEFECT_RESOLUTION_CODE, BUILD_ID, FIXED_BUILD_ID, ASSIGNED_USER_ID, DEFECT_SUMMARY_TXT, "
                  "DEFECT_DETAILS_TXT from HV_DEFECT where HV_DEFECT_ID = :D"),
              {{QStringLiteral("D"), defect}}, row);
    // A number without a defect is only noted, so one stray "#999" does not stop the scan.
    if (row.rows.empty()) {
        report_.notes << QStringLiteral("Commit %1 names defect %2, which the project does not have.")
                             .arg(shortHash)
                             .arg(defect);
        return;
    }
    const QByteArray& r = row.rows.front();
    bool fixing = false;
    if (fix) {
        // The defect as it would be after the fix: status, resolution and fixed build are the new
        // ones, the rest is what the row holds. The rules thus judge the result before anything is
        // written.
        DefectRules::Values v{QStringLiteral("FIXD"),
                              RowStore::cell(r, 1).toString(),
                              RowStore::cell(r, 2).toString(),
                              RowStore::cell(r, 3).toString(),
                              o_.resolution,
                              RowStore::cell(r, 5).toInt(),
                              buildId_,
                              RowStore::cell(r, 7).toInt(),
                              RowStore::cell(r, 8).toString(),
                              RowStore::cell(r, 9).toString()};
        const QStringList problems = DefectRules::problems(c_, v);
        if (!problems.isEmpty())
            report_.notes << QStringLiteral(
                                 "Commit %1 fixes defect %2, which cannot be fixed so (%3): it is only "
                                 "commented.")
                                 .arg(shortHash)
                                 .arg(defect)
                                 .arg(problems.join(QLatin1Char(' ')));
        // With a problem fixing stays false, and the commit is treated as a plain reference from
        // here on.
        fixing = problems.isEmpty();
    }
    // The comment carries the commit's own date, or the present time when that cannot be parsed.
    // History and HV_COMMIT use now_, the time of the scan.
    QDateTime when = QDateTime::currentDateTime();
    if (const auto date = parseSourceDate(commit.date))
        when = *date;
    const QString summary =
        LeftCharacters(QStringLiteral("Commit %1: %2").arg(shortHash, commit.subject), kSummaryLength);
    const QString text = QStringLiteral("Commit %1\nAuthor: %2 <%3>\nDate: %4\n\n%5")
                             .arg(commit.hash, commit.author, commit.email, commit.date, commit.subject);
    // Counted before the dry run leaves, so that its report tells what a real run would do.
    ++report_.comments;
    if (fixing)
        ++report_.fixed;
    if (o_.dryRun)
        return;
    // Must come first among the writes: the key it returns goes into both the history entry and
    // the HV_COMMIT row.
    const int comment = e_.insert(c_, QStringLiteral("HV_COMMENT"),
                                  {QStringLiteral("HV_DEFECT_ID"), QStringLiteral("CREATE_USER_ID"),
                                   QStringLiteral("CREATE_DATETIME"), QStringLiteral("COMMENT_SUMMARY_TXT"),
                                   QStringLiteral("FULL_COMMENT_TXT"), QStringLiteral("REFERRED_BUILD_ID"),
                                   QStringLiteral("REFERRED_MODULE_CODE")},
                                  {defect, o_.userId, SqlEngine::storable(when), summary, text,
                                   RowStore::cell(r, 5), RowStore::cell(r, 3)},
                                  QStringLiteral("HV_COMMENT_ID"), {})
                            .toInt();
    history(defect, QStringLiteral("COMMENT"), {}, {}, summary, comment);
    // This is the row that the check at the top of act() finds in the next scan.
    e_.insertRows(c_, QStringLiteral("HV_COMMIT"),
                  {QStringLiteral("HV_DEFECT_ID"), QStringLiteral("COMMIT_HASH_TXT"),
                   QStringLiteral("COMMIT_ACTION_TXT"), QStringLiteral("HV_COMMENT_ID"),
                   QStringLiteral("CREATE_USER_ID"), QStringLiteral("CREATE_DATETIME")},
                  {{defect, commit.hash, fixing ? QStringLiteral("FIX") : QStringLiteral("REFERENCE"),
                    comment, o_.userId, now_}});
    if (!fixing)
        return;
    // buildId_ is 0 when the options name no build, and 0 is then what FIXED_BUILD_ID receives.
    c_.execute(
        QStringLiteral("update HV_DEFECT set DEFECT_STATUS_CODE = ?, DEFECT_RESOLUTION_CODE = ?, "
                       "FIXED_BUILD_ID = ?, UPDATE_USER_ID = ?, UPDATE_DATETIME = ? where HV_DEFECT_ID = ?"),
        {QStringLiteral("FIXD"), o_.resolution, buildId_, o_.userId, now_, defect});
    // Written last to first, as a save writes them, so that read newest first they come in the editor's
    // order.
    const std::pair<const char*, std::pair<QVariant, QVariant>> changes[] = {
        {"FIXED_BUILD_ID", {RowStore::cell(r, 6), buildId_}},
        {"DEFECT_RESOLUTION_CODE", {RowStore::cell(r, 4), o_.resolution}},
        {"DEFECT_STATUS_CODE", {RowStore::cell(r, 0), QStringLiteral("FIXD")}},
    };
    for (const auto& [field, values] : changes) {
        const QString before = values.first.toString();
        const QString after = values.second.toString();
        // Only real changes are logged. An empty old build and a new 0 both mean no build, so null
        // to 0 is left out, while 5 to 0 is written.
        if (before != after && !(before.isEmpty() && after == QLatin1String("0")))
            history(defect, QStringLiteral("CHANGED"), QString::fromLatin1(field),
                    values.first.isNull() ? QVariant() : QVariant(before), after, 0);
    }
}

GitScan::Report Scan::run()
{
    // Taken once, so that the history entries and updates of one scan bear the same time.
    now_ = SqlEngine::storable(QDateTime::currentDateTime()).toString();
    if (!o_.build.isEmpty()) {
        buildId_ = cell(QStringLiteral("select HV_BUILD_ID from HV_BUILD where BUILD_NUMBER_TXT = :B"),
                        {{QStringLiteral("B"), o_.build}})
                       .toInt();
        // Checked before git runs, so a mistyped build fails at once and with nothing written.
        if (buildId_ == 0)
            throw DatabaseError(QStringLiteral("The project has no build %1.").arg(o_.build));
    }
    // Read in full before the transaction begins, so that none is held open while git works.
    const QList<Commit> commits = readCommits(o_);
    const QRegularExpression fixes = wordsPattern(o_.fixWords);
    const QRegularExpression references = wordsPattern(o_.referenceWords);
    // One transaction spans the whole scan. An error in any commit leaves this function before
    // commit() is reached; a dry run opens none.
    std::unique_ptr<WriteTransaction> tx;
    if (!o_.dryRun)
        tx = std::make_unique<WriteTransaction>(c_);
    for (const Commit& commit : commits) {
        ++report_.commits;
        const QList<int> fixed = referenced(fixes, commit.message);
        for (const int id : fixed)
            act(commit, id, true);
        // A defect that the same message both fixes and refers to is handled once, as a fix. For
        // "Fixes #12, refs #12" a second call would find the pair just recorded and count it as
        // known, or in a dry run count a second comment.
        for (const int id : referenced(references, commit.message))
            if (!fixed.contains(id))
                act(commit, id, false);
    }
    if (tx)
        tx->commit();
    return report_;
}

} // namespace

namespace GitScan {

// Gives the notes first, one to a line, then the totals. The flag changes only the opening words,
// as the counters are kept alike in both kinds of run.
QString Report::text(bool dryRun) const
{
    QString out;
    for (const QString& n : notes)
        out += n + QLatin1Char('\n');
    out +=
        QStringLiteral("%1 %2 commits: %3 comments, %4 defects fixed; %5 references were recorded before.\n")
            .arg(dryRun ? QStringLiteral("Would act on") : QStringLiteral("Read"))
            .arg(commits)
            .arg(comments)
            .arg(fixed)
            .arg(known);
    return out;
}

// Each call makes its own Scan, so counters and notes start empty.
Report run(Connection& connection, const Options& options)
{
    return Scan(connection, options).run();
}

} // namespace GitScan
