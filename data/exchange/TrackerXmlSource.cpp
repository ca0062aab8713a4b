/*
 * Reads a bug tracker's XML export in two passes. The constructor first copies the file to a
 * temporary text file, decoding the base64 of each attachment into a second temporary file, the
 * spool, and leaving a short mark with an index in its place. The XML reader then runs over the
 * small copy, and next() hands out one bug per call, resolving each mark to an offset and size in
 * the spool. The tracker's address and any columns beyond the known ones are gathered on the way,
 * so defaultSource() and defaultColumns() can answer differently once next() has run.
 */
#include "data/exchange/TrackerXmlSource.h"

#include "data/engine/DatabaseError.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// Both the amount read from the file at a time and the size at which waiting output is written.
constexpr qint64 kChunk = 1 << 16;
// Decoded in pieces of this many base64 characters (a multiple of four).
constexpr qsizetype kDecodePiece = 1 << 16;
// Stands in the copy where the base64 was, followed by an index into the spool list. It has no
// character that XML would need escaped.
const QByteArray kSpoolMark = QByteArrayLiteral("hv-spool:");

// The elements the tracker writes, with the targets they go to by default. "description" is the first
// comment, which the tracker keeps as the bug's description.
const std::pair<const char*, const char*> kColumns[] = {
    {"bug_id", "id"},
    {"short_desc", "summary"},
    {"description", "details"},
    {"bug_status", "status"},
    {"resolution", "resolution"},
    {"bug_severity", "severity"},
    {"priority", "priority"},
    {"component", "module"},
    {"version", "foundIn"},
    {"target_milestone", "fixedIn"},
    {"reporter", "reporter"},
    {"assigned_to", "assigned"},
    {"creation_ts", "created"},
    {"dependson", "depends"},
    {"blocked", "blocks"},
    {"dup_id", "duplicate"},
    {"keywords", "note"},
    {"delta_ts", "ignore"},
};

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Copies the file without the base64 of its <data> elements, which it decodes into the spool as it goes.
class Prepass
{
public:
    // All four are held by reference and must outlive the pass; the spool list is filled in the
    // order of the data elements in the file.
    Prepass(QFile& in, QIODevice& out, QIODevice& spool, std::vector<TrackerXmlSource::Spool>& spools)
        : in_(in), out_(out), spool_(spool), spools_(spools)
    {
    }

    void run()
    {
        for (;;) {
            const qsizetype lt = buf_.indexOf('<', i_);
            if (lt < 0) {
                // There is no tag in what is buffered, so all of it is plain text and can go out
                // before more is read.
                put(buf_.size());
                if (!more())
                    break;
                continue;
            }
            put(lt);
            // Nine characters are enough to tell the longest opening, "<![CDATA[". Near the end of
            // the file there may be fewer, which the tests below allow for. The call can shift the
            // buffer, so from here on only i_ is valid, not lt.
            have(9);
            const QByteArray ahead = buf_.mid(i_, 9);
            if (ahead.startsWith("<!--")) {
                // Comments and CDATA are copied whole, so that a "<data>" quoted in one is not
                // taken for an element. The length given is that of the opening, where the search
                // for the end starts.
                copyThrough("-->", 4);
            } else if (ahead.startsWith("<![CDATA[")) {
                copyThrough("]]>", 9);
            } else if (ahead.startsWith("<data") && ahead.size() > 5 &&
                       (isSpace(ahead[5]) || ahead[5] == '>' || ahead[5] == '/')) {
                // The character after the name was checked, so that an element whose name merely
                // begins with "data" is left alone.
                dataElement();
            } else {
                // Any other tag: only its "<" is copied, which moves the next search past it.
                put(i_ + 1);
            }
        }
        // What is still waiting is below the size at which put() writes by itself.
        flushOut();
    }

private:
    // Drops the text before i_ and appends the next chunk, which keeps the buffer small. Every
    // position but i_ is stale afterwards, also when it returns false, so callers keep a distance
    // from i_ or search again.
    bool more()
    {
        if (i_ > 0) {
            buf_.remove(0, i_);
            i_ = 0;
        }
        const QByteArray chunk = in_.read(kChunk);
        if (chunk.isEmpty())
            return false;
        buf_ += chunk;
        return true;
    }
    // Makes at least n characters available from i_ on; false when the file ends before that, with
    // what there is still in the buffer.
    bool have(qsizetype n)
    {
        while (buf_.size() - i_ < n)
            if (!more())
                return false;
        return true;
    }
    // Copies the text up to `end` (a position in the buffer) to the output.
    void put(qsizetype end)
    {
        pending_.append(buf_.constData() + i_, end - i_);
        i_ = end;
        if (pending_.size() >= kChunk)
            flushOut();
    }
    void flushOut()
    {
        if (out_.write(pending_) != pending_.size())
            throw DatabaseError(QStringLiteral("Cannot write a temporary file: %1").arg(out_.errorString()));
        pending_.clear();
    }
    void copyThrough(const char* end, qsizetype startLength)
    {
        // Copies up to and including the end mark, however many chunks that takes; without one,
        // the rest of the file is copied.
        const qsizetype endLength = qsizetype(qstrlen(end));
        qsizetype from = i_ + startLength;
        for (;;) {
            const qsizetype at = buf_.indexOf(end, from);
            if (at >= 0) {
                put(at + endLength);
                return;
            }
            // Keep what could be the start of the end mark.
            const qsizetype keep = std::max(i_, buf_.size() - endLength + 1);
            // For "-->" the last two characters stay in the buffer, so an end mark split between
            // two reads, "--" and then ">", is still found.
            put(keep);
            if (!more()) {
                put(buf_.size());
                return;
            }
            from = i_;
        }
    }

    void dataElement()
    {
        // The start tag, through its '>' (a quoted value may hold one).
        qsizetype j = i_ + 5;
        char quote = 0;
        for (;; ++j) {
            if (j >= buf_.size()) {
                // The position is kept as a distance from i_, since more() moves the text to the
                // front of the buffer.
                const qsizetype offset = j - i_;
                if (!more()) {
                    put(buf_.size());
                    return;
                }
                j = i_ + offset;
            }
            const char c = buf_[j];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        // An element closed in its own tag has no content to decode and gets no spool entry, hence
        // no mark either.
        const bool empty = buf_[j - 1] == '/';
        put(j + 1);
        if (empty)
            return;
        TrackerXmlSource::Spool s;
        // All attachments share one spool, each starting where the one before it stopped.
        s.offset = spool_.pos();
        decodeContent(s);
        // The index is the list's size before this entry is added: the first element gives
        // "hv-spool:0". decodeContent() has consumed the end tag, so it is written anew here to
        // keep the copy well formed. This goes straight to the pending output because the text is
        // not in the buffer.
        pending_ += kSpoolMark + QByteArray::number(qulonglong(spools_.size())) + "</data>";
        spools_.push_back(s);
    }

    void decodeContent(TrackerXmlSource::Spool& s)
    {
        // Takes everything from i_ through the end tag, collecting base64 characters and decoding
        // them piece by piece, so that a large attachment is never held whole. Bad data does not
        // throw: the first problem is noted in s and scanning goes on, because the end of the
        // element must still be found for the rest of the file to be read. Only a failed write to
        // the spool throws.
        QByteArray base64;
        bool padded = false;
        auto problem = [&](const QString& why) {
            if (s.problem.isEmpty())
                s.problem = why;
        };
        auto decode = [&](bool last) {
            // Four characters make three bytes, so before the end only whole groups are decoded
            // and up to three characters wait for the next piece.
            const qsizetype n = last ? base64.size() : base64.size() / 4 * 4;
            if (n == 0)
                return;
            // After a problem nothing more is written, but the characters are still removed below
            // so that they do not pile up. Bytes decoded earlier stay in the spool and in s.size,
            // so a size above 0 does not mean that the data is whole.
            if (s.problem.isEmpty()) {
                const auto result = QByteArray::fromBase64Encoding(
                    base64.left(n), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
                if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok) {
                    problem(QStringLiteral("its data is no valid base64"));
                } else if (spool_.write(result.decoded) != result.decoded.size()) {
                    throw DatabaseError(
                        QStringLiteral("Cannot write a temporary file: %1").arg(spool_.errorString()));
                } else {
                    s.size += result.decoded.size();
                }
            }
            base64.remove(0, n);
        };
        for (;;) {
            if (i_ >= buf_.size() && !more()) {
                problem(QStringLiteral("the file ends inside its data"));
                break;
            }
            const char c = buf_[i_];
            if (c == '<') {
                have(8);
                // Eight characters cover "</data>", even when it was split between two reads.
                if (buf_.mid(i_, 6) == "</data") {
                    const qsizetype close = buf_.indexOf('>', i_);
                    if (close >= 0) {
                        i_ = close + 1;
                        break;
                    }
                }
                // Markup inside the data: it is skipped to the end of the element.
                problem(QStringLiteral("its data holds markup"));
                const qsizetype end = buf_.indexOf("</data>", i_);
                if (end >= 0) {
                    i_ = end + 7;
                    break;
                }
                i_ = std::max(i_, buf_.size() - 6);
                continue;
            }
            ++i_;
            if (isSpace(c))
                continue;
            if (c == '&') {
                // A line break written as a character reference is still white space.
                have(6);
                // i_ is already past the "&", so the name starts at i_. For "&#10;" the semicolon
                // is three characters on and the name is "#10".
                const qsizetype semicolon = buf_.indexOf(';', i_);
                const QByteArray name =
                    semicolon >= 0 && semicolon - i_ <= 6 ? buf_.mid(i_, semicolon - i_) : QByteArray();
                static const QList<QByteArray> spaces{"#10", "#13",  "#9",   "#32",  "#xA",  "#xa", "#xD",
                                                      "#xd", "#x0A", "#x0a", "#x0D", "#x0d", "#x9", "#x20"};
                if (spaces.contains(name))
                    i_ = semicolon + 1;
                else
                    problem(QStringLiteral("its data is no valid base64"));
                continue;
            }
            // Padding may only stand at the end. The flag makes a later base64 character a
            // problem, so "QQ==QQ==" is refused although each half is valid by itself.
            if (c == '=') {
                padded = true;
                base64 += c;
                continue;
            }
            if (!isBase64Char(c) || padded) {
                problem(QStringLiteral("its data is no valid base64"));
                continue;
            }
            base64 += c;
            if (base64.size() >= kDecodePiece)
                decode(false);
        }
        // Earlier pieces were whole groups, so the remainder here is that of the entire data. One
        // character left over holds 6 bits, less than a byte; two or three are accepted without
        // padding, as "QQ" for one byte. The check must come before the last decode, which empties
        // the text and writes nothing once a problem is noted.
        if (base64.size() % 4 == 1)
            problem(QStringLiteral("its data is no valid base64"));
        decode(true);
    }

    QFile& in_;
    QIODevice& out_;
    QIODevice& spool_;
    std::vector<TrackerXmlSource::Spool>& spools_;
    QByteArray buf_;
    qsizetype i_ = 0;
    QByteArray pending_;
};

} // namespace

TrackerXmlSource::TrackerXmlSource(const QString& fileName) : fileName_(fileName)
{
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("Cannot read %1: %2").arg(fileName, in.errorString()));
    const QString pattern = QDir(QDir::tempPath()).filePath(QStringLiteral("halvorn-import"));
    // The spool is shared with the attachments that next() hands out, so it lives as long as the
    // last of them; the text copy belongs to this reader alone.
    spool_ = std::make_shared<QTemporaryFile>(pattern);
    text_ = std::make_unique<QTemporaryFile>(pattern);
    if (!spool_->open() || !text_->open())
        throw DatabaseError(QStringLiteral("Cannot make a temporary file in %1.").arg(QDir::tempPath()));
    // The whole file is gone through here, so the constructor takes time in proportion to its
    // size, and the input is not needed afterwards.
    Prepass(in, *text_, *spool_, spools_).run();
    // The copy was written through the same object that now reads it, so it must be flushed and
    // set back to its start before the XML reader gets it. The spool stays at its end; its bytes
    // are found by offset.
    if (!spool_->flush() || !text_->flush() || !text_->seek(0))
        throw DatabaseError(QStringLiteral("Cannot write a temporary file: %1").arg(text_->errorString()));
    xml_.setDevice(text_.get());
}

TrackerXmlSource::~TrackerXmlSource() = default;

QString TrackerXmlSource::defaultSource() const
{
    // Without an address the file's name serves, less its last suffix: "bugs.old.xml" gives
    // "tracker:bugs.old".
    return urlBase_.isEmpty() ? QStringLiteral("tracker:") + QFileInfo(fileName_).completeBaseName()
                              : urlBase_;
}

QList<std::pair<QString, QString>> TrackerXmlSource::defaultColumns() const
{
    QList<std::pair<QString, QString>> columns;
    for (const auto& [c, t] : kColumns)
        columns.append({QString::fromLatin1(c), QString::fromLatin1(t)});
    // Columns met in bugs read so far, in the order they first appeared.
    for (const QString& extra : extraColumns_)
        columns.append({extra, QStringLiteral("ignore")});
    return columns;
}

qint64 TrackerXmlSource::position() const
{
    // Position and size both refer to the copy without the base64, so their ratio is right
    // although neither matches the original file. The XML reader fetches in blocks, so the
    // position runs somewhat ahead of the bug just returned.
    return text_->pos();
}

qint64 TrackerXmlSource::size() const
{
    return text_->size();
}

bool TrackerXmlSource::next(SourceIssue& issue)
{
    // Elements other than a bug are entered, not skipped, so bugs are found at any depth. atEnd()
    // is also true after an error, which is why the error is looked for after the loop.
    while (!xml_.atEnd()) {
        if (xml_.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml_.name() == QLatin1String("bug")) {
            readBug(issue);
            return true;
        }
        // The root names the tracker, whose address each bug's own starts with.
        if (urlBase_.isEmpty() && xml_.attributes().hasAttribute(QLatin1String("urlbase")))
            urlBase_ = xml_.attributes().value(QLatin1String("urlbase")).toString();
    }
    if (xml_.hasError())
        throw DatabaseError(QStringLiteral("%1 is no valid XML at line %2: %3")
                                .arg(fileName_)
                                .arg(xml_.lineNumber())
                                .arg(xml_.errorString()));
    return false;
}

void TrackerXmlSource::readBug(SourceIssue& issue)
{
    issue = SourceIssue();
    // The line and the error attribute belong to the bug's start tag and must be read before the
    // reader moves on to its children.
    const qint64 line = xml_.lineNumber();
    if (const auto error = xml_.attributes().value(QLatin1String("error")); !error.isEmpty())
        issue.problem = QStringLiteral("the export holds no data for it (%1)").arg(error.toString());
    // Every known column is there from the start, in table order and without values, so an absent
    // element looks like an empty one. readComment() relies on finding "description" among them.
    for (const auto& [c, t] : kColumns)
        issue.columns << SourceColumn{QString::fromLatin1(c), {}, {}};
    bool first = true;
    while (xml_.readNextStartElement()) {
        const QString name = xml_.name().toString();
        if (name == QLatin1String("long_desc")) {
            readComment(issue, first);
            continue;
        }
        if (name == QLatin1String("attachment")) {
            readAttachment(issue);
            continue;
        }
        // Attributes are gone once the element's text has been read, so the name comes first.
        const QString fullName = xml_.attributes().value(QLatin1String("name")).toString();
        const QString value = xml_.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        SourceColumn* column = nullptr;
        for (SourceColumn& c : issue.columns)
            if (c.name == name)
                column = &c;
        if (!column) {
            if (!extraColumns_.contains(name))
                extraColumns_ << name;
            issue.columns << SourceColumn{name, {}, {}};
            column = &issue.columns.last();
        }
        // "---" is how the tracker writes "none".
        if (!value.isEmpty() && value != QLatin1String("---")) {
            // An element that occurs several times, such as one "dependson" per bug, adds to the
            // same column. The name is added even when empty, so that the two lists stay in step
            // here.
            column->values << value;
            column->names << fullName;
        }
    }
    if (const SourceColumn* id = issue.column(QStringLiteral("bug_id")); id && !id->values.isEmpty())
        issue.id = id->values.first();
    issue.where = issue.id.isEmpty() ? QStringLiteral("the bug at line %1").arg(line)
                                     : QStringLiteral("bug %1 (line %2)").arg(issue.id).arg(line);
    // The slash is added only when the address lacks one.
    if (!urlBase_.isEmpty() && !issue.id.isEmpty())
        issue.url = urlBase_ + (urlBase_.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) +
                    QStringLiteral("show_bug.cgi?id=") + issue.id;
}

void TrackerXmlSource::readComment(SourceIssue& issue, bool& first)
{
    SourceComment c;
    QString commentId;
    while (xml_.readNextStartElement()) {
        const auto name = xml_.name();
        if (name == QLatin1String("who")) {
            c.authorName = xml_.attributes().value(QLatin1String("name")).toString();
            c.author = xml_.readElementText().trimmed();
        } else if (name == QLatin1String("bug_when")) {
            c.when = xml_.readElementText().trimmed();
        } else if (name == QLatin1String("thetext")) {
            c.text = xml_.readElementText();
        } else if (name == QLatin1String("commentid")) {
            commentId = xml_.readElementText().trimmed();
        } else {
            xml_.skipCurrentElement();
        }
    }
    // The flag belongs to readBug() and spans all comments of one bug. The first uses it up even
    // when its text is empty, so the second never becomes the description.
    if (first) {
        // The tracker's first comment is the bug's description.
        first = false;
        for (SourceColumn& column : issue.columns)
            if (column.name == QLatin1String("description") && !c.text.isEmpty())
                column.values << c.text;
        return;
    }
    c.id = !commentId.isEmpty() ? QStringLiteral("comment/%1").arg(commentId)
                                : QStringLiteral("%1/comment/%2/%3").arg(issue.id, c.when, c.author);
    // Where ids are equal within a bug, as for two comments without a commentid by one author at
    // one time, the second gets "#2" and the third "#3", in file order.
    const QString base = c.id;
    for (int n = 2; std::any_of(issue.comments.cbegin(), issue.comments.cend(),
                                [&](const SourceComment& o) { return o.id == c.id; });
         ++n)
        c.id = QStringLiteral("%1#%2").arg(base).arg(n);
    issue.comments << c;
}

void TrackerXmlSource::readAttachment(SourceIssue& issue)
{
    SourceAttachment a;
    QString attachId;
    while (xml_.readNextStartElement()) {
        const auto name = xml_.name();
        if (name == QLatin1String("attachid")) {
            attachId = xml_.readElementText().trimmed();
        } else if (name == QLatin1String("date")) {
            a.when = xml_.readElementText().trimmed();
        } else if (name == QLatin1String("desc")) {
            a.description = xml_.readElementText();
        } else if (name == QLatin1String("filename")) {
            a.fileName = xml_.readElementText().trimmed();
        } else if (name == QLatin1String("type")) {
            a.type = xml_.readElementText().trimmed();
        } else if (name == QLatin1String("attacher")) {
            a.authorName = xml_.attributes().value(QLatin1String("name")).toString();
            a.author = xml_.readElementText().trimmed();
        } else if (name == QLatin1String("data")) {
            // For the text "hv-spool:3" the index is 3; text without the mark gives -1, as for an
            // empty data element, and is reported as unreadable.
            const QString text = xml_.readElementText().trimmed();
            bool ok = false;
            const qsizetype index = text.startsWith(QString::fromLatin1(kSpoolMark))
                                        ? text.mid(kSpoolMark.size()).toLongLong(&ok)
                                        : -1;
            if (!ok || index < 0 || size_t(index) >= spools_.size()) {
                a.problem = QStringLiteral("its data cannot be read");
            } else {
                const Spool& s = spools_[size_t(index)];
                // The spool is attached even when decoding met a problem, and the size then counts
                // only the bytes before it. Whoever uses the bytes must look at the problem first.
                a.problem = s.problem;
                a.data = spool_;
                a.offset = s.offset;
                a.size = s.size;
            }
        } else {
            // Each child must be consumed through its end tag, since readNextStartElement() stops
            // at the first end tag it meets and the loop would finish early.
            xml_.skipCurrentElement();
        }
    }
    a.id = !attachId.isEmpty() ? QStringLiteral("attachment/%1").arg(attachId)
                               : QStringLiteral("%1/attachment/%2/%3").arg(issue.id, a.when, a.fileName);
    // Holds only when there was no data element at all; one that could not be resolved has its own
    // problem already.
    if (!a.data && a.problem.isEmpty())
        a.problem = QStringLiteral("it holds no data");
    issue.attachments << a;
}
