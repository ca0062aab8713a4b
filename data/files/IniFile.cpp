/*
 * Keeps an INI file in memory as a list of lines, each holding its raw bytes beside the section
 * name or the key and value parsed from them. The constructor loads the list, lookups scan it from
 * the top, and writes change it and then save the whole file through FileReplacement. Saving uses
 * only the raw bytes, so comments, blank lines and lines that could not be parsed come back
 * unchanged. Sections and keys are compared without regard to case.
 */
#include "data/files/IniFile.h"

#include "data/engine/DatabaseError.h"
#include "data/files/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// A line longer than this is no registry entry; it is kept but never parsed.
constexpr qsizetype kMaxParsedLine = 64 * 1024;

bool isComment(const QString& text)
{
    return text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#'));
}
} // namespace

IniFile::IniFile(const QString& fileName) : fileName_(fileName)
{
    load();
}

// Sets either a section or a key with its value, never both. With neither set, the line is only
// carried along as raw bytes.
IniFile::Line IniFile::parse(const QByteArray& raw)
{
    Line line;
    line.raw = raw;
    if (raw.size() > kMaxParsedLine)
        return line;
    const QString text = QString::fromUtf8(raw).trimmed();
    if (isComment(text))
        return line;
    // In "[A]B] ; note" the first "]" is followed by "B]", so the search goes on and the section
    // is "A]B". If no bracket fits, the line may still be read as a key and value.
    if (text.startsWith(QLatin1Char('['))) {
        // The name ends at the bracket after which only a comment follows: "[TAIL] ; note" is TAIL.
        for (qsizetype close = text.indexOf(QLatin1Char(']')); close > 0;
             close = text.indexOf(QLatin1Char(']'), close + 1)) {
            const QString rest = text.mid(close + 1).trimmed();
            if (rest.isEmpty() || isComment(rest)) {
                line.section = text.mid(1, close - 1).trimmed();
                if (!line.section.isEmpty())
                    return line;
                break;
            }
        }
    }
    // Blanks around "=" belong to neither side, as in every reader of this form.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    // Only the first "=" splits, so "a=b=c" gives the key "a" and the value "b=c"; a line that
    // starts with "=" has no key.
    if (eq > 0) {
        line.key = text.left(eq).trimmed();
        line.value = text.mid(eq + 1).trimmed();
    }
    return line;
}

void IniFile::load()
{
    lines_.clear();
    QFile file(fileName_);
    // A file that cannot be opened reads as an empty one, so lookups return their defaults.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray all = file.readAll();
    endsWithNewline_ = all.isEmpty() || all.endsWith('\n');
    QList<QByteArray> raws = all.split('\n');
    // "a\nb\n" splits into "a", "b" and an empty piece that is no line; an empty file likewise
    // ends up with no lines.
    if (endsWithNewline_ && !raws.isEmpty())
        raws.removeLast();
    // Lines keep their own ending ("\r" included), so a rewrite leaves other sections byte for byte.
    for (const QByteArray& raw : raws)
        lines_ << parse(raw);
}

QStringList IniFile::sections() const
{
    QStringList result;
    for (const Line& l : lines_)
        if (!l.section.isEmpty() && !result.contains(l.section, Qt::CaseInsensitive))
            result << l.section;
    return result;
}

bool IniFile::sectionExists(const QString& section) const
{
    return sections().contains(section, Qt::CaseInsensitive);
}

// If a section occurs twice, both blocks are searched and the first match wins. A key present with
// an empty value returns that empty value, not the default.
QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    bool inSection = false;
    for (const Line& l : lines_) {
        if (!l.section.isEmpty())
            inSection = l.section.compare(section, Qt::CaseInsensitive) == 0;
        else if (inSection && !l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0)
            return l.value;
    }
    return defaultValue;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    writeStrings(section, {{key, value}});
}

// All pairs are set in memory before the single save, so the file is replaced once, with all of
// them.
void IniFile::writeStrings(const QString& section, const QList<std::pair<QString, QString>>& keysAndValues)
{
    for (const auto& [key, value] : keysAndValues)
        set(section, key, value);
    save();
}

// Changes only the lines in memory, within the first block of that section; save() must follow for
// the file to change.
void IniFile::set(const QString& section, const QString& key, const QString& value)
{
    const QByteArray keyLine = (key + QLatin1Char('=') + value).toUtf8();
    int sectionStart = -1;
    int insertAt = -1;
    for (int i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (!l.section.isEmpty()) {
            if (sectionStart >= 0)
                break;
            if (l.section.compare(section, Qt::CaseInsensitive) == 0) {
                sectionStart = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0) {
            // Keeps the key's spelling and any "\r" of the old line. Parsing the new text again
            // keeps the raw bytes and the value in step.
            lines_[i] =
                parse((l.key + QLatin1Char('=') + value).toUtf8() + (l.raw.endsWith('\r') ? "\r" : ""));
            return;
        }
        // Puts a new key after the block's last non-blank line: with "[A]", "x=1", "", "[B]" it
        // goes in at index 2, so the blank line still separates the sections.
        if (!l.raw.trimmed().isEmpty())
            insertAt = i + 1;
    }
    if (sectionStart < 0) {
        // A new section is set off by one blank line, unless the file is empty or already ends in
        // one.
        if (!lines_.isEmpty() && !lines_.last().raw.trimmed().isEmpty())
            lines_ << parse(QByteArray());
        lines_ << parse(QByteArray("[") + section.toUtf8() + "]");
        insertAt = int(lines_.size());
    }
    lines_.insert(insertAt, parse(keyLine));
    endsWithNewline_ = true;
}

void IniFile::save() const
{
    // The user's configuration folder may not hold a folder of ours yet.
    const QString folder = QFileInfo(fileName_).absolutePath();
    // Must come before the FileReplacement, whose constructor throws when the folder is missing.
    if (!QDir().mkpath(folder))
        throw DatabaseError(
            QStringLiteral("Cannot write %1: the folder %2 cannot be made").arg(fileName_, folder));
    FileReplacement replacement(fileName_);
    QFile& file = replacement.file();
    for (int i = 0; i < lines_.size(); ++i) {
        file.write(lines_[i].raw);
        // The last line gets a newline only if the loaded file had one or set() added a line.
        if (i + 1 < lines_.size() || endsWithNewline_)
            file.write("\n");
    }
    // A throw before commit() makes the destructor of the replacement delete the temporary file,
    // and the old file stays as it was.
    if (file.error() != QFileDevice::NoError)
        throw DatabaseError(QStringLiteral("Cannot write %1: %2").arg(fileName_, file.errorString()));
    replacement.commit();
}
