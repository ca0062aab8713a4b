/*
 * Brings the issues of a foreign file (CSV, JSON list or tracker XML) into a project as defects,
 * comments, attachments and links; a Halvorn export is handed to ProjectRestore instead.
 * Import::run settles the format and builds a reader, and ForeignImport pulls issues from it one
 * at a time, checks an issue as a whole and only then writes it. Links wait until the last issue
 * is read, because they may point further down the file. What was imported is recorded by source
 * and source id, so a second run adds only what is new. A dry run, or a run that has met a refusal
 * without skipBad, goes through the same steps with writing_ off and only counts and checks. A
 * real import commits once, at the very end.
 */
#include "data/exchange/Importer.h"

#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/exchange/CsvSource.h"
#include "data/exchange/ExchangeCancelled.h"
#include "data/exchange/ExportFormat.h"
#include "data/exchange/ForgeJsonSource.h"
#include "data/exchange/ImportVocabulary.h"
#include "data/exchange/ProjectRestore.h"
#include "data/exchange/SourceDates.h"
#include "data/exchange/TrackerXmlSource.h"
#include "data/project/DefectLinks.h"
#include "data/unt_CommonFunctions.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <memory>

namespace {

// The lengths of the columns an import fills.
constexpr int kSummaryLength = 255;  // DEFECT_SUMMARY_TXT, COMMENT_SUMMARY_TXT, ATTACHMENT_SHORT_TXT
constexpr int kFileNameLength = 255; // ATTACHMENT_FILE_NAME
constexpr int kNameLength = 50;      // USER_LOGIN_NAME, BUILD_NUMBER_TXT
constexpr int kSourceLength = 255;   // SOURCE_TXT, SOURCE_ID_TXT
constexpr int kUrlLength = 1000;     // SOURCE_URL_TXT
// Rows of the source table and the history are written this many at a time.
constexpr int kBatchRows = 500;

const QString kDefectTable = QStringLiteral("HV_DEFECT");
const QString kCommentTable = QStringLiteral("HV_COMMENT");
const QString kAttachmentTable = QStringLiteral("HV_ATTACHMENT");
const QString kSourceTable = QStringLiteral("HV_IMPORT_SOURCE");

// Skips blank lines and trims the first one that has text: "\n  Crash on save\r\nSteps" gives
// "Crash on save". A text of nothing but blank lines gives an empty string.
QString firstLine(const QString& text)
{
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]+"))))
        if (!IsBlank(line))
            return line.trimmed();
    return {};
}

// The link kinds a source's columns give, as the import stores them.
enum class LinkKind { Blocks, DependsOn, DuplicateOf };

// Holds both ends as source ids, because the defect at the other end may not have been read yet;
// writeLinks turns them into defect ids.
struct PendingLink
{
    QString where;
    QString from; // source ids
    QString to;
    LinkKind kind;
};

class ForeignImport
{
public:
    // Members are initialised in the order they are declared, so writing_ and report_ must stay
    // declared before vocabulary_, whose initialiser reads them. The reader, options, progress
    // handler and report are held by reference and must outlive this object.
    ForeignImport(Connection& connection, SourceReader& reader, const Import::Options& options,
                  const Import::ProgressHandler& progress, ImportReport& report)
        : connection_(connection), engine_(connection.engine()), reader_(reader), options_(options),
          progress_(progress), report_(report), writing_(!options.dryRun),
          vocabulary_(connection, writing_, options.userId, report.mapping, report)
    {
    }

    void run();

private:
    // A row that an earlier import from the same source made. For a defect the two numbers are the
    // same; for a comment or attachment defectId is the defect it belongs to.
    struct Known
    {
        int rowId;
        int defectId;
    };
    // What collect takes out of one issue before anything is written. Codes, users and builds are
    // still in the source's own words here; writeDefect has the vocabulary translate them.
    struct Values
    {
        QString summary;
        QString details;
        QVariant created;
        QMap<QString, QString> codes; // target → source value
        QString reporter, reporterName, assigned, assignedName;
        QString foundIn, fixedIn;
        QList<SourceComment> columnComments;
        QList<std::pair<LinkKind, QString>> links;
    };

    void prepareMapping();
    void loadKnown();
    void process(SourceIssue& issue);
    bool collect(const SourceIssue& issue, const QString& id, Values& values, QStringList& problems);
    void refuse(const QString& where, const QString& reason);
    int writeDefect(const Values& values, const QString& id, const QString& url);
    int writeComment(int defectId, const SourceComment& comment, const QVariant& when, bool known);
    int writeAttachment(int defectId, const SourceAttachment& attachment, const QVariant& when, bool known);
    void recordSource(int defectId, const QString& table, int rowId, const QString& sourceId,
                      const QString& url);
    void history(int defectId, const QString& kind, const QString& text, int referred);
    void flushBatches();
    void writeLinks();
    void report();

    Connection& connection_;
    SqlEngine& engine_;
    SourceReader& reader_;
    const Import::Options& options_;
    const Import::ProgressHandler& progress_;
    ImportReport& report_;
    // Starts as the opposite of dryRun and can only go from true to false, in refuse.
    bool writing_;
    ImportVocabulary vocabulary_;
    // Taken once in run, so the import's rows carry one and the same time, and it also serves
    // where the source gives no date.
    QString now_;
    QHash<QString, Known> known_; // table + '\n' + source id
    // Ids met in this file, kept apart from known_: an id from an earlier import is welcome once
    // more, an id that comes twice in one file is not.
    QSet<QString> seenIds_;
    // Source id to defect id, from earlier imports and from this file together; writeLinks finds
    // both ends here. While nothing is written, a new defect stands in it as -1.
    QHash<QString, int> defectsBySourceId_;
    QList<PendingLink> links_;
    DefectLinks defectLinks_;
    // Rows waiting for flushBatches. Their values are matched to the columns there by position
    // alone, so the two places must change together.
    QList<QVariantList> sourceRows_;
    QList<QVariantList> historyRows_;
    QHash<int, std::pair<QVariant, QString>>
        defectContext_; // defect → found-in build, module (comments refer to them)
    qint64 maxBlob_ = 0;
    int row_ = 0;
};

// Notes an issue that is not taken. With skipBad the import goes on writing the others; without
// it, run ends in ImportRefused before the commit, unless it is a dry run.
void ForeignImport::refuse(const QString& where, const QString& reason)
{
    report_.refused << ImportReport::Refusal{where, reason};
    // Without skipping, nothing will be kept: the rest is only checked, so every refusal is listed.
    if (!options_.skipBad)
        writing_ = false;
}

// Settles which column goes to which target, and the source's name. It needs the reader to have
// read its first issue, and must run before loadKnown, which looks rows up by that name.
void ForeignImport::prepareMapping()
{
    ImportMapping& m = report_.mapping;
    const QList<std::pair<QString, QString>> defaults = reader_.defaultColumns();
    if (options_.mapping) {
        m = *options_.mapping;
        // Columns the mapping does not know are left out, and said to be.
        for (const auto& [column, target] : defaults)
            if (m.targetOf(column).isEmpty()) {
                // The column gets an explicit "ignore", so the mapping in the report accounts for
                // it too.
                m.setTarget(column, QStringLiteral("ignore"));
                report_.notes
                    << QStringLiteral("The column %1 is not in the mapping: it is not imported.").arg(column);
            }
    } else {
        m.columns = defaults;
    }
    // The format the file was really read as replaces whatever a given mapping carries.
    m.format = report_.format;
    if (m.source.trimmed().isEmpty())
        m.source = reader_.defaultSource();
    // The name is compared for equality in loadKnown, so a stray blank at its end would make a
    // second source, and everything would be imported again.
    m.source = m.source.trimmed();
    report_.source = m.source;
    if (CharacterLength(m.source) > kSourceLength)
        throw DatabaseError(
            QStringLiteral("The source's name has more than %1 characters.").arg(kSourceLength));
    // Stops here with one clear message; otherwise each new issue would be refused for having no
    // summary.
    if (m.columnsFor(QStringLiteral("summary")).isEmpty())
        throw DatabaseError(
            QStringLiteral("No column of the file goes to the summary; the mapping must name one."));
    if (m.columnsFor(QStringLiteral("id")).isEmpty() &&
        report_.format == Import::formatName(Import::Format::Csv))
        report_.notes << QStringLiteral(
            "No column holds the rows' ids, so each row is known by its position: "
            "a second import of a changed file may take a row for another.");
}

// Fills known_ and defectsBySourceId_ with what earlier imports from this source left behind. Rows
// from other sources are not read, so the same id in two sources stays two issues.
void ForeignImport::loadKnown()
{
    if (engine_.tableColumns(connection_, kSourceTable).isEmpty())
        return; // a project from before the table: nothing was imported into it yet
    RowStore rows;
    engine_.select(
        connection_,
        QStringLiteral("select ROW_TABLE_TXT, SOURCE_ID_TXT, ROW_ID, HV_DEFECT_ID from HV_IMPORT_SOURCE "
                       "where SOURCE_TXT = :SOURCE"),
        {{QStringLiteral("SOURCE"), report_.source}}, rows);
    for (const QByteArray& r : rows.rows) {
        // The key must match the upper-case table constants that process looks up with, such as
        // "HV_DEFECT", a line break, then "17".
        const QString table = RowStore::cell(r, 0).toString().toUpper();
        const QString id = RowStore::cell(r, 1).toString();
        known_.insert(table + QLatin1Char('\n') + id,
                      Known{RowStore::cell(r, 2).toInt(), RowStore::cell(r, 3).toInt()});
        // A link in this file may then point at a defect that only an earlier file held.
        if (table == kDefectTable)
            defectsBySourceId_.insert(id, RowStore::cell(r, 3).toInt());
    }
}

// Reads the issue's columns by the mapping and writes nothing to the project. Faults are added to
// problems one after the other rather than ending at the first, so the user sees them together.
bool ForeignImport::collect(const SourceIssue& issue, const QString& id, Values& v, QStringList& problems)
{
    const ImportMapping& m = report_.mapping;
    QStringList notes;
    // Gathers the values of the columns mapped to a target, in the mapping's order; a column the
    // issue lacks adds nothing.
    auto valuesOf = [&](const QString& target) {
        QStringList values;
        for (const QString& column : m.columnsFor(target))
            if (const SourceColumn* c = issue.column(column))
                values << c->values;
        return values;
    };
    // A target that takes one value takes the first; the others go into the details, so none is lost.
    auto single = [&](const QString& target, QString* name = nullptr) -> QString {
        for (const QString& column : m.columnsFor(target)) {
            const SourceColumn* c = issue.column(column);
            if (!c || c->values.isEmpty())
                continue;
            // The note repeats the whole list, the first value included: a column Owner with ann
            // and bob returns "ann" and notes "Owner: ann, bob".
            if (c->values.size() > 1)
                notes << QStringLiteral("%1: %2").arg(column, c->values.join(QStringLiteral(", ")));
            if (name)
                *name = c->names.value(0);
            return c->values.first();
        }
        return {};
    };
    v.summary = single(QStringLiteral("summary")).trimmed();
    // A summary that is too long is refused, not cut. Comments are treated differently:
    // writeComment shortens their summary, because the full text has a column of its own.
    if (IsBlank(v.summary))
        problems << QStringLiteral("it has no summary");
    else if (CharacterLength(v.summary) > kSummaryLength)
        problems << QStringLiteral("its summary has %1 characters, more than the %2 a summary holds")
                        .arg(CharacterLength(v.summary))
                        .arg(kSummaryLength);
    v.details = valuesOf(QStringLiteral("details")).join(QStringLiteral("\n\n"));
    // Targets without a value go in as empty strings, so writeDefect puts every code target to the
    // vocabulary, filled or not.
    for (const QString& target : ImportMapping::codeTargets())
        v.codes.insert(target, single(target));
    v.reporter = single(QStringLiteral("reporter"), &v.reporterName);
    v.assigned = single(QStringLiteral("assigned"), &v.assignedName);
    v.foundIn = single(QStringLiteral("foundIn"));
    v.fixedIn = single(QStringLiteral("fixedIn"));
    for (const QString& user : {v.reporter, v.assigned})
        if (CharacterLength(user) > kNameLength)
            problems
                << QStringLiteral("the user name %1 has more than %2 characters").arg(user).arg(kNameLength);
    for (const QString& build : {v.foundIn, v.fixedIn})
        if (CharacterLength(build) > kNameLength)
            problems
                << QStringLiteral("the build %1 has more than %2 characters").arg(build).arg(kNameLength);
    const QString created = single(QStringLiteral("created"));
    // No date means the time of the import, but a date that cannot be read is a problem: it is not
    // quietly replaced by today's.
    if (created.trimmed().isEmpty()) {
        v.created = now_;
    } else if (const auto date = parseSourceDate(created)) {
        v.created = SqlEngine::storable(*date);
    } else {
        problems << QStringLiteral("its date %1 is no date").arg(created);
    }
    for (const QString& column : m.columnsFor(QStringLiteral("note")))
        if (const SourceColumn* c = issue.column(column); c && !c->values.isEmpty())
            notes << QStringLiteral("%1: %2").arg(column, c->values.join(QStringLiteral(", ")));
    // Must stay below the last call of single, which may still add to notes. The notes follow the
    // details after an empty line, one to a line.
    if (!notes.isEmpty())
        v.details +=
            (v.details.isEmpty() ? QString() : QStringLiteral("\n\n")) + notes.join(QLatin1Char('\n'));
    // A comment made from a column has no id of its own, so one is built from the issue and the
    // column, such as "17/column/Remarks". The next import builds the same id, finds it in known_
    // and does not add the comment again. Author and date are the issue's reporter and creation
    // date.
    for (const QString& column : m.columnsFor(QStringLiteral("comment")))
        if (const SourceColumn* c = issue.column(column))
            for (const QString& text : c->values)
                if (!IsBlank(text))
                    v.columnComments << SourceComment{QStringLiteral("%1/column/%2").arg(id, column),
                                                      v.reporter, v.reporterName, created, text};
    const std::pair<const char*, LinkKind> linkTargets[] = {
        {"blocks", LinkKind::Blocks}, {"depends", LinkKind::DependsOn}, {"duplicate", LinkKind::DuplicateOf}};
    // Lets one value hold several ids: "#12, 13;#14" gives 12, 13 and 14.
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    for (const auto& [target, kind] : linkTargets)
        for (const QString& value : valuesOf(QString::fromLatin1(target)))
            for (QString other : value.split(separators, Qt::SkipEmptyParts)) {
                if (other.startsWith(QLatin1Char('#')))
                    other.remove(0, 1);
                // A lone "#" has nothing left after the sign is removed and is passed over.
                if (!other.isEmpty())
                    v.links.append({kind, other});
            }
    return problems.isEmpty();
}

// Takes one issue through three stages: find its id, collect and check everything that is new,
// then write. Nothing of the issue is written before the last check has passed, so with skipBad a
// refused issue leaves no half-made defect behind.
void ForeignImport::process(SourceIssue& issue)
{
    ++report_.issuesRead;
    // Counted before any refusal, so "row 5" is the fifth issue of the file even when some before
    // it were refused.
    ++row_;
    if (!issue.problem.isEmpty()) {
        refuse(issue.where, issue.problem);
        return;
    }
    // An id from the reader comes first, then the first filled column mapped to "id", then the
    // position in the file.
    QString id = issue.id;
    if (id.isEmpty())
        for (const QString& column : report_.mapping.columnsFor(QStringLiteral("id")))
            if (const SourceColumn* c = issue.column(column); c && !c->values.isEmpty()) {
                id = c->values.first().trimmed();
                break;
            }
    // This id holds only as long as the order does: if the first row is deleted from the file, the
    // former second row comes back as "row 1" and is taken for the defect already imported under
    // that id.
    if (id.isEmpty())
        id = QStringLiteral("row %1").arg(row_);
    QString url = issue.url;
    if (url.isEmpty())
        for (const QString& column : report_.mapping.columnsFor(QStringLiteral("url")))
            if (const SourceColumn* c = issue.column(column); c && !c->values.isEmpty())
                url = c->values.first().trimmed();
    // The ids that collect builds for column comments begin with this id and go into the same
    // 255-character column, so the issue's own id may have at most 215.
    if (CharacterLength(id) > kSourceLength - 40) {
        refuse(issue.where, QStringLiteral("its id has more than %1 characters").arg(kSourceLength - 40));
        return;
    }
    if (seenIds_.contains(id)) {
        refuse(issue.where, QStringLiteral("the id %1 is in the file twice").arg(id));
        return;
    }
    // Entered before the checks that follow, so a second issue with this id is refused even if the
    // first one is refused too.
    seenIds_.insert(id);
    // An address that does not fit is dropped and the issue still imported; cut short, it would
    // lead nowhere.
    if (CharacterLength(url) > kUrlLength)
        url.clear();

    // This iterator is used again further down, so known_ must not change in between; it is filled
    // only in loadKnown.
    const auto knownDefect = known_.constFind(kDefectTable + QLatin1Char('\n') + id);
    const bool isKnown = knownDefect != known_.constEnd();
    Values values;
    QStringList problems;
    // Also run for a known defect, whose column comments and links may be new.
    collect(issue, id, values, problems);
    // Must come before the two loops below: a fault in a new comment or attachment still refuses
    // the issue, even when its defect is known.
    if (isKnown)
        problems.clear(); // the defect stays as the first import made it; only its new rows are read

    // The comments and attachments that are new, each checked before anything of the issue is written.
    QList<std::pair<SourceComment, QVariant>> comments;
    // Comments from columns come before the reader's own. Each is copied into the list, since the
    // joined list lasts only as long as this loop.
    for (const SourceComment& c : values.columnComments + issue.comments) {
        // What was imported before is passed over ahead of the checks, so its faults no longer
        // matter.
        if (known_.contains(kCommentTable + QLatin1Char('\n') + c.id))
            continue;
        QVariant when = now_;
        if (!c.when.trimmed().isEmpty()) {
            if (const auto date = parseSourceDate(c.when))
                when = SqlEngine::storable(*date);
            else
                problems << QStringLiteral("the date %1 of a comment is no date").arg(c.when);
        }
        if (CharacterLength(c.author) > kNameLength)
            problems << QStringLiteral("the user name %1 has more than %2 characters")
                            .arg(c.author)
                            .arg(kNameLength);
        comments.append({c, when});
    }
    // Points into issue.attachments, so the issue must stay untouched until the attachments are
    // written at the end of this method.
    QList<std::pair<const SourceAttachment*, QVariant>> attachments;
    for (const SourceAttachment& a : issue.attachments) {
        if (known_.contains(kAttachmentTable + QLatin1Char('\n') + a.id))
            continue;
        const QString name = a.fileName.isEmpty() ? a.description : a.fileName;
        // The size is judged only when the reader could take the attachment. The message gives
        // whole megabytes, rounded down: 5767168 bytes, which is 5.5 MB, show as 5.
        if (!a.problem.isEmpty())
            problems << QStringLiteral("its attachment %1 cannot be taken: %2").arg(name, a.problem);
        else if (a.size > maxBlob_)
            problems << QStringLiteral("its attachment %1 has %2 MB, more than the %3 MB an attachment holds")
                            .arg(name)
                            .arg(a.size >> 20)
                            .arg(maxBlob_ >> 20);
        if (CharacterLength(a.fileName) > kFileNameLength)
            problems << QStringLiteral("the name of its attachment %1 has more than %2 characters")
                            .arg(name)
                            .arg(kFileNameLength);
        if (CharacterLength(a.author) > kNameLength)
            problems << QStringLiteral("the user name %1 has more than %2 characters")
                            .arg(a.author)
                            .arg(kNameLength);
        QVariant when = now_;
        if (!a.when.trimmed().isEmpty()) {
            if (const auto date = parseSourceDate(a.when))
                when = SqlEngine::storable(*date);
            else
                problems << QStringLiteral("the date %1 of an attachment is no date").arg(a.when);
        }
        attachments.append({&a, when});
    }
    // One refusal carries the issue's reasons together, separated by semicolons.
    if (!problems.isEmpty()) {
        refuse(issue.where, problems.join(QStringLiteral("; ")));
        return;
    }

    int defectId;
    if (isKnown) {
        defectId = knownDefect->defectId;
        ++report_.defectsKnown;
    } else {
        defectId = writeDefect(values, id, url);
        ++report_.defectsAdded;
    }
    // Only issues that passed reach this line, so a link to a new issue that was refused finds no
    // defect in writeLinks and is left out with a note.
    defectsBySourceId_.insert(id, defectId);
    for (const auto& [c, when] : std::as_const(comments))
        writeComment(defectId, c, when, isKnown);
    for (const auto& [a, when] : std::as_const(attachments))
        writeAttachment(defectId, *a, when, isKnown);
    // Links of known defects are queued as well; writeLinks finds out which of them the project
    // already has.
    for (const auto& [kind, other] : std::as_const(values.links))
        links_ << PendingLink{issue.where, id, other, kind};
    // Tested between issues, so a batch can grow past the limit: with 499 source rows waiting, a
    // new defect with 30 comments brings them to 530 before they are written.
    if (sourceRows_.size() >= kBatchRows || historyRows_.size() >= kBatchRows)
        flushBatches();
}

// Translates the collected words through the vocabulary and inserts the defect. The translation
// comes before the test of writing_, so a run that only checks goes through the same lookups.
int ForeignImport::writeDefect(const Values& v, const QString& id, const QString& url)
{
    QMap<QString, QString> codes;
    for (auto it = v.codes.cbegin(); it != v.codes.cend(); ++it)
        codes.insert(it.key(), vocabulary_.code(it.key(), it.value()));
    const int reporter = vocabulary_.user(v.reporter, v.reporterName);
    const int assigned = vocabulary_.user(v.assigned, v.assignedName);
    const int foundIn = vocabulary_.build(v.foundIn);
    const int fixedIn = vocabulary_.build(v.fixedIn);
    // A code without a value is stored as null, not as an empty string.
    auto codeValue = [&](const char* target) {
        const QString c = codes.value(QString::fromLatin1(target));
        return c.isEmpty() ? QVariant() : QVariant(c);
    };
    // There is no row and so no id; -1 takes its place, and the callers only count from here on.
    if (!writing_) {
        defectContext_.insert(-1, {foundIn, codes.value(QStringLiteral("module"))});
        return -1;
    }
    // As the editor stores them: no fixed-in build is null, no found-in build or user is 0.
    const int defectId =
        engine_
            .insert(connection_, kDefectTable,
                    {QStringLiteral("CREATE_USER_ID"), QStringLiteral("CREATE_DATETIME"),
                     QStringLiteral("DEFECT_SUMMARY_TXT"), QStringLiteral("DEFECT_DETAILS_TXT"),
                     QStringLiteral("DEFECT_STATUS_CODE"), QStringLiteral("DEFECT_RESOLUTION_CODE"),
                     QStringLiteral("DEFECT_SEVERITY_CODE"), QStringLiteral("DEFECT_PRIORITY_CODE"),
                     QStringLiteral("BUILD_ID"), QStringLiteral("FIXED_BUILD_ID"),
                     QStringLiteral("MODULE_CODE"), QStringLiteral("ASSIGNED_USER_ID"),
                     QStringLiteral("UPDATE_USER_ID"), QStringLiteral("UPDATE_DATETIME")},
                    {reporter, v.created, v.summary, v.details.isEmpty() ? QVariant() : QVariant(v.details),
                     codeValue("status"), codeValue("resolution"), codeValue("severity"),
                     codeValue("priority"), foundIn, fixedIn ? QVariant(fixedIn) : QVariant(),
                     codeValue("module"), assigned, options_.userId, now_},
                    QStringLiteral("HV_DEFECT_ID"), {})
            .toInt();
    // Remembered so that writeComment need not read back the defect just written.
    defectContext_.insert(defectId, {foundIn, codes.value(QStringLiteral("module"))});
    // For the defect itself the row id and the defect id are the same.
    recordSource(defectId, kDefectTable, defectId, id, url);
    // Both values go in with one call of arg, so a "%1" inside the source's name is not taken for
    // a place to fill.
    QString text = QStringLiteral("Imported from %1, %2").arg(report_.source, id);
    if (!url.isEmpty())
        text += QStringLiteral(" (%1)").arg(url);
    history(defectId, QStringLiteral("CREATED"), text, 0);
    return defectId;
}

// Looks up the author and counts the comment even when nothing is written, so a dry run reports
// the same figure. Only a comment on a defect known before gets a history entry; for a new defect
// the "CREATED" entry stands for the whole import.
int ForeignImport::writeComment(int defectId, const SourceComment& c, const QVariant& when, bool known)
{
    const int author = vocabulary_.user(c.author, c.authorName);
    ++report_.commentsAdded;
    if (!writing_)
        return -1;
    // A comment refers to the defect's found-in build and module, as the comment dialog records them.
    auto context = defectContext_.constFind(defectId);
    // Happens only for a defect this run did not create. It is read once and kept, so further
    // comments on it cost no query.
    if (context == defectContext_.constEnd()) {
        RowStore row;
        engine_.select(connection_,
                       QStringLiteral("select BUILD_ID, MODULE_CODE from HV_DEFECT where HV_DEFECT_ID = :ID"),
                       {{QStringLiteral("ID"), defectId}}, row);
        context = defectContext_.insert(
            defectId, row.rows.empty()
                          ? std::pair<QVariant, QString>{0, QString()}
                          : std::pair<QVariant, QString>{RowStore::cell(row.rows.front(), 0),
                                                         RowStore::cell(row.rows.front(), 1).toString()});
    }
    // Only the summary is cut, to 255 characters; FULL_COMMENT_TXT receives the text as it came.
    const QString summary = LeftCharacters(firstLine(c.text), kSummaryLength);
    const int commentId =
        engine_
            .insert(connection_, kCommentTable,
                    {QStringLiteral("HV_DEFECT_ID"), QStringLiteral("CREATE_USER_ID"),
                     QStringLiteral("CREATE_DATETIME"), QStringLiteral("COMMENT_SUMMARY_TXT"),
                     QStringLiteral("FULL_COMMENT_TXT"), QStringLiteral("REFERRED_BUILD_ID"),
                     QStringLiteral("REFERRED_MODULE_CODE")},
                    {defectId, author, when, summary, c.text, context->first,
                     context->second.isEmpty() ? QVariant() : QVariant(context->second)},
                    QStringLiteral("HV_COMMENT_ID"), {})
            .toInt();
    // Without this record the next import would add the comment a second time.
    recordSource(defectId, kCommentTable, commentId, c.id, {});
    // A comment on a defect that was there before is a change of it, and its history says so.
    if (known)
        history(defectId, QStringLiteral("COMMENT"), summary, commentId);
    return commentId;
}

// Inserts the row first, because the content can be written only once the row's id is known, then
// copies the bytes from the reader's file. Count and bytes are added to the report in a dry run
// too.
int ForeignImport::writeAttachment(int defectId, const SourceAttachment& a, const QVariant& when, bool known)
{
    const int author = vocabulary_.user(a.author, a.authorName);
    ++report_.attachmentsAdded;
    report_.attachmentBytes += a.size;
    if (!writing_)
        return -1;
    const QString description = a.description.trimmed().isEmpty() ? a.fileName : a.description.trimmed();
    const QString shortText = LeftCharacters(description, kSummaryLength);
    // Takes what the short text cannot hold: of a description of 300 characters the first 255 go
    // into the short text and all 300 into the long one. A short description without a content
    // type leaves the long text null.
    QStringList longText;
    if (shortText != description)
        longText << description;
    if (!a.type.isEmpty())
        longText << QStringLiteral("Content type: %1").arg(a.type);
    // The ATTACHMENT column is given the size here; its content follows through writeBlobFromFile
    // below.
    const int attachmentId =
        engine_
            .insert(connection_, kAttachmentTable,
                    {QStringLiteral("HV_DEFECT_ID"), QStringLiteral("CREATE_USER_ID"),
                     QStringLiteral("CREATE_DATETIME"), QStringLiteral("ATTACHMENT_SHORT_TXT"),
                     QStringLiteral("ATTACHMENT_LONG_TXT"), QStringLiteral("ATTACHMENT"),
                     QStringLiteral("ATTACHMENT_FILE_NAME"), QStringLiteral("ATTACHMENT_STORED_FLAG")},
                    {defectId, author, when, shortText,
                     longText.isEmpty() ? QVariant() : QVariant(longText.join(QLatin1Char('\n'))), a.size,
                     a.fileName, QStringLiteral("Y")},
                    QStringLiteral("HV_ATTACHMENT_ID"), {QStringLiteral("ATTACHMENT")})
            .toInt();
    // The attachment begins at its own offset in the file, so the position must be set before the
    // copy, whatever was read there before.
    if (!a.data->seek(a.offset))
        throw DatabaseError(QStringLiteral("A temporary file cannot be read: %1").arg(a.data->errorString()));
    engine_.writeBlobFromFile(connection_, kAttachmentTable, QStringLiteral("ATTACHMENT"), attachmentId,
                              *a.data, a.size, {});
    recordSource(defectId, kAttachmentTable, attachmentId, a.id, {});
    if (known)
        history(defectId, QStringLiteral("ATTACHMENT"), shortText, attachmentId);
    return attachmentId;
}

// Only queues the row; flushBatches writes it. These rows are what loadKnown reads on the next
// import.
void ForeignImport::recordSource(int defectId, const QString& table, int rowId, const QString& sourceId,
                                 const QString& url)
{
    sourceRows_ << QVariantList{defectId,        table,    rowId,
                                report_.source,  sourceId, url.isEmpty() ? QVariant() : QVariant(url),
                                options_.userId, now_};
}

// Queues an entry with no field name and no old value, as nothing was changed from something else;
// the text goes in as the new value. referred is the id of the comment or attachment, or 0 for the
// defect itself.
void ForeignImport::history(int defectId, const QString& kind, const QString& text, int referred)
{
    historyRows_ << QVariantList{defectId,   options_.userId, now_, kind,
                                 QVariant(), QVariant(),      text, referred};
}

// Writes both queues and empties them. Once writing_ is off, rows queued before the refusal are
// thrown away as well, since that run will not be committed.
void ForeignImport::flushBatches()
{
    if (!writing_) {
        sourceRows_.clear();
        historyRows_.clear();
        return;
    }
    if (!sourceRows_.isEmpty())
        engine_.insertRows(connection_, kSourceTable,
                           {QStringLiteral("HV_DEFECT_ID"), QStringLiteral("ROW_TABLE_TXT"),
                            QStringLiteral("ROW_ID"), QStringLiteral("SOURCE_TXT"),
                            QStringLiteral("SOURCE_ID_TXT"), QStringLiteral("SOURCE_URL_TXT"),
                            QStringLiteral("IMPORT_USER_ID"), QStringLiteral("IMPORT_DATETIME")},
                           sourceRows_);
    if (!historyRows_.isEmpty())
        engine_.insertRows(connection_, QStringLiteral("HV_HISTORY"),
                           {QStringLiteral("HV_DEFECT_ID"), QStringLiteral("CHANGE_USER_ID"),
                            QStringLiteral("CHANGE_DATETIME"), QStringLiteral("CHANGE_KIND_TXT"),
                            QStringLiteral("FIELD_NAME_TXT"), QStringLiteral("OLD_VALUE_TXT"),
                            QStringLiteral("NEW_VALUE_TXT"), QStringLiteral("REFERRED_ID")},
                           historyRows_);
    sourceRows_.clear();
    historyRows_.clear();
}

// Brings the queued links to one direction, drops doubles, and adds those the project does not
// have yet. A link that cannot be made becomes a note and does not refuse its issue. It must run
// after the last issue, when defectsBySourceId_ is complete.
void ForeignImport::writeLinks()
{
    // "A depends on B" in one issue and "B blocks A" in the other are one link: each is taken once, from
    // the end it is stored from.
    struct Stored
    {
        const PendingLink* link;
        QString from, to;
        DefectLinks::Kind kind;
    };
    QList<Stored> unique;
    QSet<QString> seen;
    for (const PendingLink& l : std::as_const(links_)) {
        // If 17 depends on 12, the ends are swapped to "12 blocks 17", the same key that "blocks
        // 17" in issue 12 gives, so only the first of the two is kept.
        Stored s{&l, l.from, l.to, DefectLinks::Kind::Blocks};
        if (l.kind == LinkKind::DependsOn)
            std::swap(s.from, s.to);
        else if (l.kind == LinkKind::DuplicateOf)
            s.kind = DefectLinks::Kind::DuplicateOf;
        const QString key = QStringLiteral("%1\n%2\n%3").arg(int(s.kind)).arg(s.from, s.to);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        unique << s;
    }
    // The table is asked for only when links will be written; otherwise the loop leaves at the
    // test of writing_ and does not use this value.
    const bool table = writing_ ? defectLinks_.available(connection_) : true;
    int leftOut = 0;
    for (const Stored& s : std::as_const(unique)) {
        const PendingLink& l = *s.link;
        // Only the other end needs the test: process enters an issue's own id before it queues the
        // issue's links. The notes use the link as the issue states it, not the swapped ends.
        if (!defectsBySourceId_.contains(l.to)) {
            report_.notes << QStringLiteral("%1: its link to %2 is left out: %2 is neither in the file nor "
                                            "imported before.")
                                 .arg(l.where, l.to);
            continue;
        }
        if (l.to == l.from) {
            report_.notes << QStringLiteral("%1: its link to itself is left out.").arg(l.where);
            continue;
        }
        // New defects have no real ids here, only -1, so the project cannot be asked whether the
        // link exists; the link is simply counted.
        if (!writing_) {
            ++report_.linksAdded;
            continue;
        }
        if (!table) {
            ++leftOut;
            continue;
        }
        // From here on the swapped ends count, so a "depends on" link is searched for and stored
        // from the blocking defect.
        const int from = defectsBySourceId_.value(s.from);
        const int to = defectsBySourceId_.value(s.to);
        // Imported before, by an earlier run of the same import.
        RowStore there;
        engine_.select(
            connection_,
            QStringLiteral("select count(*) from HV_LINK where FROM_DEFECT_ID = :FROM and "
                           "TO_DEFECT_ID = :TO and LINK_KIND_TXT = :KIND"),
            {{QStringLiteral("FROM"), from},
             {QStringLiteral("TO"), to},
             {QStringLiteral("KIND"),
              s.kind == DefectLinks::Kind::Blocks ? QStringLiteral("BLOCKS") : QStringLiteral("DUPLICATE")}},
            there);
        if (!there.rows.empty() && RowStore::cell(there.rows.front(), 0).toInt() > 0)
            continue;
        // Only a link refused by the rules is turned into a note; another error leaves this method
        // and ends the import.
        try {
            // By the rules the editor's Links page keeps, with a "Link added" entry on both defects.
            defectLinks_.add(connection_, from, s.kind, to, options_.userId);
            ++report_.linksAdded;
        } catch (const LinkRefused& refused) {
            report_.notes
                << QStringLiteral("%1: its link to %2 is left out: %3").arg(l.where, l.to, refused.text());
        }
    }
    if (leftOut > 0)
        report_.notes << QStringLiteral("%1 links between the issues are left out: the project has no table "
                                        "HV_LINK yet; open it once with this version of the program, which "
                                        "adds it.")
                             .arg(leftOut);
}

// Tells the caller how far the reader is and lets it stop the import: a handler that returns false
// raises ExchangeCancelled. The calls in run all come before the commit. Without a handler there
// is no progress and no way to cancel.
void ForeignImport::report()
{
    if (progress_ && !progress_(Import::Progress{reader_.position(), reader_.size(), report_.issuesRead}))
        throw ExchangeCancelled();
}

// Runs the import from the first issue to the commit. The order matters: the first issue, then the
// mapping with the source's name, then the rows known from that source, then the transaction, and
// the links after the last issue.
void ForeignImport::run()
{
    now_ = SqlEngine::storable(QDateTime::currentDateTime()).toString();
    maxBlob_ = engine_.maxBlobSize(connection_);
    SourceIssue issue;
    // The first issue stays in the variable and the loop below starts with it, so it is not lost.
    // An empty file makes the loop run zero times.
    const bool any = reader_.next(issue);
    // The first issue is read first: a source is named by what its issues hold.
    prepareMapping();
    loadKnown();
    vocabulary_.load();
    std::unique_ptr<WriteTransaction> tx;
    if (!options_.dryRun) {
        tx = std::make_unique<WriteTransaction>(connection_);
        // Without the table an import could not be recorded and would be repeated in full next
        // time, so a real one stops before it writes. A dry run needs no table.
        if (engine_.tableColumns(connection_, kSourceTable).isEmpty())
            throw DatabaseError(
                QStringLiteral("The project has no table HV_IMPORT_SOURCE yet; open it once with "
                               "this version of the program, which adds it."));
    }
    report();
    for (bool more = any; more; more = reader_.next(issue)) {
        process(issue);
        report();
    }
    // The flush after this writes what is left in the queues, which is usually fewer rows than a
    // full batch.
    writeLinks();
    flushBatches();
    // A dry run lists what it would refuse; a real one refuses it all.
    if (!report_.refused.isEmpty() && !options_.skipBad && !options_.dryRun)
        throw ImportRefused(report_);
    report_.skipped = options_.skipBad && !report_.refused.isEmpty();
    // Reached with writing_ still on: a refusal either left it on because of skipBad or has just
    // raised ImportRefused. Only a dry run has no transaction.
    if (tx) {
        tx->commit();
        report_.committed = true;
    }
}

} // namespace

namespace Import {

// These names go into the report and the mapping, and formatFromName reads them back, so a change
// here changes what is accepted there. Detect is a request, not a format, and gives an empty name.
QString formatName(Format format)
{
    switch (format) {
    case Format::Halvorn:
        return QStringLiteral("halvorn");
    case Format::Forge:
        return QStringLiteral("forge-json");
    case Format::Csv:
        return QStringLiteral("csv");
    case Format::TrackerXml:
        return QStringLiteral("tracker-xml");
    case Format::Detect:
        break;
    }
    return {};
}

QStringList formatNames()
{
    return {formatName(Format::Halvorn), formatName(Format::Forge), formatName(Format::Csv),
            formatName(Format::TrackerXml)};
}

// Ignores case, so "CSV" and "csv" are the same. An unknown name gives nullopt, and so does an
// empty one, because Detect is not among the formats tried. A new format must be added to this
// list and to formatNames.
std::optional<Format> formatFromName(const QString& name)
{
    for (const Format f : {Format::Halvorn, Format::Forge, Format::Csv, Format::TrackerXml})
        if (name.compare(formatName(f), Qt::CaseInsensitive) == 0)
            return f;
    return std::nullopt;
}

// Judges by the first character that is not white space, looking at the first 65536 bytes only. It
// is a guess from the beginning of the file, which a format named in the options bypasses. It
// never returns Detect.
Format detect(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
    QByteArray head = file.read(1 << 16);
    // The UTF-8 byte order mark is not white space, so trimmed would leave it and hide the
    // character the tests below look for.
    if (head.startsWith("\xEF\xBB\xBF"))
        head.remove(0, 3);
    const QByteArray start = head.trimmed();
    if (start.isEmpty())
        throw DatabaseError(QStringLiteral("%1 is empty.").arg(fileName));
    if (start.startsWith('<'))
        return Format::TrackerXml;
    if (start.startsWith('['))
        return Format::Forge;
    if (start.startsWith('{')) {
        // A brace alone does not prove a Halvorn export, so the "format" entry must also be found,
        // at any place within the part that was read.
        static const QRegularExpression format(
            QStringLiteral("\"format\"\\s*:\\s*\"%1\"").arg(QString::fromLatin1(ExportFormat::kFormatName)));
        if (QString::fromUtf8(head).contains(format))
            return Format::Halvorn;
        throw DatabaseError(QStringLiteral("%1 is a JSON object but no Halvorn export.").arg(fileName));
    }
    // CSV has no mark of its own, so it is what remains when nothing else fits.
    return Format::Csv;
}

// Finds the format, builds its reader and runs the import. Errors leave as exceptions; the report
// is returned when the import or the dry run came to its end, and its refused list may still hold
// entries.
ImportReport run(Connection& connection, const QString& fileName, const Options& options,
                 const ProgressHandler& progress)
{
    const Format format = options.format == Format::Detect ? detect(fileName) : options.format;
    ImportReport report;
    report.format = formatName(format);
    report.dryRun = options.dryRun;
    // An export of the program itself needs no reader and no vocabulary, and a mapping is turned
    // down rather than silently ignored.
    if (format == Format::Halvorn) {
        if (options.mapping)
            throw DatabaseError(QStringLiteral("A Halvorn export is taken as it is; it takes no mapping."));
        report.formatTitle = QStringLiteral("Halvorn export");
        ProjectRestore::run(connection, fileName, options, progress, report);
        return report;
    }
    std::unique_ptr<SourceReader> reader;
    switch (format) {
    case Format::Csv: {
        // Kept under its own type at first, because separator and encoding are asked for the title
        // before it becomes a plain SourceReader.
        auto csv = std::make_unique<CsvSource>(fileName);
        const QChar sep = csv->separator();
        report.formatTitle =
            QStringLiteral("CSV (%1, separated by %2)")
                .arg(csv->encoding(),
                     sep == QLatin1Char('\t') ? QStringLiteral("tabs") : QStringLiteral("'%1'").arg(sep));
        reader = std::move(csv);
        break;
    }
    case Format::Forge:
        report.formatTitle = QStringLiteral("the forge's JSON issue list");
        reader = std::make_unique<ForgeJsonSource>(fileName);
        break;
    // Only the tracker's XML is left here: Halvorn has returned above, and Detect has been
    // replaced by a real format.
    default:
        report.formatTitle = QStringLiteral("the tracker's XML bug export");
        reader = std::make_unique<TrackerXmlSource>(fileName);
        break;
    }
    ForeignImport(connection, *reader, options, progress, report).run();
    return report;
}

} // namespace Import
