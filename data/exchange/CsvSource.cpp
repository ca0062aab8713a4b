/*
 * Reads a separated-text table whole into memory, decodes it and hands it out one issue at a time.
 * The constructor settles the encoding first, then the separator, then the header titles, since
 * each step reads the result of the one before. The header and the data rows go through the same
 * readRecord(), which moves pos_ and line_ forward, so the first call of next() starts right
 * behind the header. The proposed column mapping works from the titles alone and does not move the
 * reading position.
 */
#include "data/exchange/CsvSource.h"

#include "data/engine/DatabaseError.h"
#include "data/query/DefectListQuery.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// Titles compare by their letters and digits alone, without regard to case: "Found in Build",
// "found_in_build" and "FoundInBuild" are one.
QString folded(const QString& title)
{
    QString out;
    for (const QChar c : title)
        if (c.isLetterOrNumber())
            out += c.toLower();
    return out;
}

struct Synonyms
{
    // Returned as it stands by targetForTitle(), and compared by spelling in defaultColumns(), so
    // a changed name must change there too.
    const char* target;
    // The defect's fields whose titles in our own list export (or, for the details, in the editor) come
    // first, from the list's definition; then the titles other trackers and spreadsheets use.
    std::initializer_list<const char*> fields;
    std::initializer_list<const char*> titles;
};

// Order matters, as the first entry that matches wins. Titles match whole, not by their beginning:
// "Blocked" goes to blocks while "Blocked By" goes on to depends.
const Synonyms kSynonyms[] = {
    {"id", {"HV_DEFECT_ID"}, {"ID", "#", "Number", "Issue", "Issue ID", "Bug ID", "Key", "Issue Key"}},
    {"url", {}, {"URL", "Link", "Web URL", "HTML URL"}},
    {"summary", {"DEFECT_SUMMARY_TXT"}, {"Title", "Short Description", "Short Desc", "Subject"}},
    {"details", {"DEFECT_DETAILS_TXT"}, {"Description", "Body", "Text"}},
    {"status", {"DEFECT_STATUS_CODE"}, {"State", "Bug Status"}},
    {"resolution", {"DEFECT_RESOLUTION_CODE"}, {"State Reason"}},
    {"severity", {"DEFECT_SEVERITY_CODE"}, {"Bug Severity"}},
    {"priority", {"DEFECT_PRIORITY_CODE"}, {}},
    {"module", {"MODULE_CODE"}, {"Component", "Area", "Category"}},
    {"foundIn", {"BUILD_ID"}, {"Version", "Affects Version", "Affected Version", "Found In", "Build"}},
    {"fixedIn", {"FIXED_BUILD_ID"}, {"Fix Version", "Fixed In", "Target Milestone", "Milestone"}},
    {"reporter", {"CREATE_USER_ID"}, {"Reporter", "Reported By", "Author", "Created By", "Opened By"}},
    {"assigned", {"ASSIGNED_USER_ID"}, {"Assignee", "Assignees", "Assigned", "Owner"}},
    {"created",
     {"CREATE_DATETIME"},
     {"Created", "Created At", "Created On", "Creation Date", "Creation TS", "Reported On", "Opened",
      "Date"}},
    {"comment", {}, {"Comment", "Comments"}},
    {"blocks", {}, {"Blocks", "Blocked"}},
    {"depends", {}, {"Depends On", "Depends", "Blocked By"}},
    {"duplicate", {}, {"Duplicate Of", "Dup ID", "Duplicate"}},
    {"note", {}, {"Labels", "Tags", "Keywords"}},
    // The update stamps record the import; the source's own say nothing of this project.
    {"ignore", {"UPDATE_USER_ID", "UPDATE_DATETIME"}, {"Updated", "Updated At", "Delta TS"}},
};

} // namespace

// A title that matches nothing gets the same "ignore" as the update stamps, so the caller cannot
// tell an unknown column from one left out on purpose.
QString CsvSource::targetForTitle(const QString& title)
{
    const QString key = folded(title);
    for (const Synonyms& s : kSynonyms) {
        for (const char* f : s.fields)
            if (folded(DefectListQuery::shownLabel(QLatin1String(f))) == key)
                return QString::fromLatin1(s.target);
        for (const char* t : s.titles)
            if (folded(QString::fromLatin1(t)) == key)
                return QString::fromLatin1(s.target);
    }
    return QStringLiteral("ignore");
}

// Throws DatabaseError when the file cannot be opened or its header row is missing or broken, so
// an object that exists has at least one column.
CsvSource::CsvSource(const QString& fileName) : fileName_(fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
    QByteArray bytes = file.readAll();
    // The size in bytes is kept apart because position() reports bytes while pos_ counts
    // characters.
    bytes_ = bytes.size();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding_ = QStringLiteral("UTF-8 with a byte order mark");
        text_ = QString::fromUtf8(bytes.mid(3));
    } else {
        // Stateless makes a sequence cut off at the end of the file count as an error instead of
        // waiting for more input. The decoding itself runs when the result is assigned to text_,
        // so hasError() means something only after that line.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text_ = utf8.decode(bytes);
        if (utf8.hasError()) {
            // No valid UTF-8: the other encoding that spreadsheets write, where every byte is a character.
            encoding_ = QStringLiteral("ISO-8859-1");
            text_ = QString::fromLatin1(bytes);
        } else {
            encoding_ = QStringLiteral("UTF-8");
        }
    }
    // The separator is the one the header row holds most of outside quotes; a tie goes to the comma.
    int commas = 0, semicolons = 0, tabs = 0;
    // A doubled quote flips this twice and so changes nothing. The header "a,b";c;d counts no
    // comma and two semicolons.
    bool quoted = false;
    for (qsizetype i = 0; i < text_.size(); ++i) {
        const QChar c = text_[i];
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted && c == QLatin1Char(','))
            ++commas;
        else if (!quoted && c == QLatin1Char(';'))
            ++semicolons;
        else if (!quoted && c == QLatin1Char('\t'))
            ++tabs;
    }
    // A tie between semicolons and tabs goes to the semicolon: with 1 comma, 3 semicolons and 3
    // tabs the first branch is taken.
    if (semicolons > commas && semicolons >= tabs)
        separator_ = QLatin1Char(';');
    else if (tabs > commas && tabs > semicolons)
        separator_ = QLatin1Char('\t');
    // The separator must be settled by now, because readRecord() splits by it. A file that is
    // empty or holds just line breaks gives no record, and a line of blanks gives one blank field;
    // both count as no header.
    Record head;
    if (!readRecord(head) || (head.fields.size() == 1 && head.fields.first().trimmed().isEmpty()))
        throw DatabaseError(QStringLiteral("%1 has no header row.").arg(fileName));
    if (!head.problem.isEmpty())
        throw DatabaseError(
            QStringLiteral("The header row of %1 cannot be read: %2").arg(fileName, head.problem));
    for (int i = 0; i < head.fields.size(); ++i) {
        QString name = head.fields[i].trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Column %1").arg(i + 1);
        // Two columns of one title stay two columns.
        const QString base = name;
        // Numbering starts from the base title each time, so suffixes do not pile up: three
        // columns "Status" become "Status", "Status (2)" and "Status (3)". A number that is
        // already some column's title is passed over.
        for (int n = 2; header_.contains(name); ++n)
            name = QStringLiteral("%1 (%2)").arg(base).arg(n);
        header_ << name;
    }
}

QString CsvSource::defaultSource() const
{
    // Only the last suffix and the folder are dropped: "/tmp/bugs.old.csv" gives "csv:bugs.old".
    return QStringLiteral("csv:") + QFileInfo(fileName_).completeBaseName();
}

QList<std::pair<QString, QString>> CsvSource::defaultColumns() const
{
    QList<std::pair<QString, QString>> columns;
    QStringList taken;
    for (const QString& name : header_) {
        QString target = targetForTitle(name);
        // One column a target where a second would only overwrite the first.
        static const QStringList several{QStringLiteral("note"), QStringLiteral("ignore"),
                                         QStringLiteral("comment"), QStringLiteral("blocks"),
                                         QStringLiteral("depends")};
        // With "Title" and "Subject" both present, the first becomes summary and the second a
        // note, so its text is kept.
        if (taken.contains(target) && !several.contains(target))
            target = QStringLiteral("note");
        taken << target;
        columns.append({name, target});
    }
    return columns;
}

// Scales the share of characters read to the file's size: 500 of 1000 characters in a file of 1200
// bytes gives 600. The test for empty text avoids a division by zero.
qint64 CsvSource::position() const
{
    // Characters stand for bytes closely enough for a progress bar.
    return text_.isEmpty() ? bytes_ : qint64(double(pos_) / double(text_.size()) * double(bytes_));
}

// Returns false only when nothing but line breaks is left. A record that cannot be read properly
// still returns true, with its problem set and the fields found so far.
bool CsvSource::readRecord(Record& record)
{
    record = Record();
    // Lines with nothing on them are no records.
    while (pos_ < text_.size() && (text_[pos_] == QLatin1Char('\n') || text_[pos_] == QLatin1Char('\r'))) {
        // A carriage return right before a line feed is not counted, so a Windows line end adds
        // one line and not two.
        if (text_[pos_] == QLatin1Char('\n') ||
            (pos_ + 1 < text_.size() ? text_[pos_ + 1] != QLatin1Char('\n') : true))
            ++line_;
        ++pos_;
    }
    if (pos_ >= text_.size())
        return false;
    // Taken before the fields are read, since line breaks inside quotes move line_ on while the
    // record is still the same.
    record.line = line_;
    QString field;
    bool quoted = false;
    bool wasQuoted = false;
    auto endLine = [&] {
        if (text_[pos_] == QLatin1Char('\r') && pos_ + 1 < text_.size() &&
            text_[pos_ + 1] == QLatin1Char('\n'))
            ++pos_;
        ++pos_;
        ++line_;
    };
    while (pos_ < text_.size()) {
        const QChar c = text_[pos_];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Two quotes inside a quoted field stand for one: "say ""hi""" reads as say "hi".
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == QLatin1Char('"')) {
                    field += c;
                    pos_ += 2;
                } else {
                    quoted = false;
                    ++pos_;
                }
                continue;
            }
            // The break stays in the field as written, and only the line count treats the pair as
            // one.
            if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && !(pos_ + 1 < text_.size() &&
                                                                       text_[pos_ + 1] == QLatin1Char('\n'))))
                ++line_;
            field += c;
            ++pos_;
            continue;
        }
        // The field is stored even when empty, so "a,,b" has three fields and a separator at the
        // end of a line adds an empty last one.
        if (c == separator_) {
            record.fields << field;
            field.clear();
            wasQuoted = false;
            ++pos_;
            continue;
        }
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            endLine();
            record.fields << field;
            return true;
        }
        if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
            quoted = true;
            wasQuoted = true;
            ++pos_;
            continue;
        }
        // A quote inside an unquoted field, or text after a closing quote, is taken as it stands.
        field += c;
        ++pos_;
    }
    // An unclosed quote takes in everything up to the end of the text, so this is the last record.
    if (quoted)
        record.problem =
            QStringLiteral("a quoted field that starts on line %1 is never closed").arg(record.line);
    // Ends a last record that has no line break after it.
    record.fields << field;
    return true;
}

// A row with a problem is still delivered with true and counted in row_, so the caller has to look
// at issue.problem before using the columns.
bool CsvSource::next(SourceIssue& issue)
{
    Record record;
    if (!readRecord(record))
        return false;
    ++row_;
    issue = SourceIssue();
    issue.where = QStringLiteral("line %1").arg(record.line);
    issue.problem = record.problem;
    // A reading problem takes precedence, as a wrong number of fields may just follow from it.
    if (issue.problem.isEmpty() && record.fields.size() != header_.size())
        issue.problem = QStringLiteral("it has %1 fields where the header has %2")
                            .arg(record.fields.size())
                            .arg(header_.size());
    // Runs over the header and not the fields, so each issue has the same columns in the same
    // order. Missing fields become columns without values; surplus ones show up in the problem
    // text alone.
    for (int i = 0; i < header_.size(); ++i) {
        SourceColumn column;
        column.name = header_[i];
        QString value = i < record.fields.size() ? record.fields[i] : QString();
        // The list's own export puts a ' before a cell that a spreadsheet would run as a formula.
        static const QString formulaStarts = QStringLiteral("=+-@\t\r");
        // '=A1 becomes =A1, while 'tis and a lone ' stay as they are.
        if (value.size() > 1 && value[0] == QLatin1Char('\'') &&
            (formulaStarts.contains(value[1]) || value[1] == QChar(0)))
            value.remove(0, 1);
        // An empty cell leaves the list of values empty, rather than holding one empty string.
        if (!value.isEmpty())
            column.values << value;
        issue.columns << column;
    }
    return true;
}
