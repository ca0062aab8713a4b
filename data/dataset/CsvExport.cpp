/*
 * Turns rows into CSV bytes, either from a dataset or from a plain table of texts. Both ways pass
 * their cells through appendField, which decides on quotes and on the leading apostrophe, and both
 * write to a FileReplacement that is committed as the last step, so leaving early by an exception
 * or a cancel skips the commit. The dataset export reads UTF-8 views of the stored rows and falls
 * back to display texts for cells that are not held as text.
 */
#include "data/dataset/CsvExport.h"

#include "data/dataset/Dataset.h"
#include "data/dataset/Field.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/RowStore.h"
#include "data/files/FileReplacement.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace CsvExport {

namespace {

// Looks at the first byte alone, so a negative number such as -5 counts too and is written as '-5
// under Cells::Safe.
bool startsFormula(const char* utf8, qsizetype size)
{
    if (size == 0)
        return false;
    switch (utf8[0]) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
    case '\0':
        return true;
    default:
        return false;
    }
}

// Appends one field of UTF-8 text, quoted where it holds a separator, a quote or a line break. Out is a
// std::string: a list's export makes some ten appends a row, which it grows inline.
void appendField(std::string& out, const char* utf8, qsizetype size, Cells cells)
{
    const bool guard = cells == Cells::Safe && startsFormula(utf8, size);
    bool quote = false;
    for (qsizetype i = 0; i < size && !quote; ++i) {
        const char c = utf8[i];
        quote = c == ',' || c == '"' || c == '\n' || c == '\r';
    }
    if (!quote) {
        if (guard)
            out += '\'';
        out.append(utf8, size_t(size));
        return;
    }
    // The apostrophe goes inside the quotes, where it is the first character of the cell once
    // read: =A,"b" becomes "'=A,""b""".
    out += '"';
    if (guard)
        out += '\'';
    for (qsizetype i = 0; i < size; ++i) {
        if (utf8[i] == '"')
            out += '"';
        out += utf8[i];
    }
    out += '"';
}

void appendField(std::string& out, const QString& text, Cells cells)
{
    const QByteArray bytes = text.toUtf8();
    appendField(out, bytes.constData(), bytes.size(), cells);
}

} // namespace

QByteArray field(const QString& text, Cells cells)
{
    std::string out;
    appendField(out, text, cells);
    return QByteArray(out.data(), qsizetype(out.size()));
}

void writeTable(const QList<QStringList>& rows, const QString& fileName, Cells cells)
{
    FileReplacement replacement(fileName);
    QByteArray buffer("\xEF\xBB\xBF");
    for (const QStringList& row : rows) {
        for (int c = 0; c < row.size(); ++c)
            buffer += (c ? "," : "") + field(row[c], cells);
        buffer += "\r\n";
    }
    // A short write counts as a failure, and throwing here skips the commit.
    if (replacement.file().write(buffer) != buffer.size())
        throw DatabaseError(
            QStringLiteral("Cannot write %1: %2").arg(fileName, replacement.file().errorString()));
    replacement.commit();
}

bool write(const Dataset& ds, const QList<Column>& columns, const QString& fileName, const Progress& progress,
           Cells cells)
{
    FileReplacement replacement(fileName);
    QFile& file = replacement.file();
    std::string buffer("\xEF\xBB\xBF");
    const auto flush = [&] {
        if (file.write(buffer.data(), qint64(buffer.size())) != qint64(buffer.size()))
            throw DatabaseError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
        buffer.clear();
    };
    for (int c = 0; c < columns.size(); ++c) {
        if (c)
            buffer += ',';
        appendField(buffer, columns[c].title, Cells::AsShown);
    }
    buffer += "\r\n";

    const int rows = ds.recordCount();
    constexpr int kRowsPerReport = 2000;
    // Looked-up texts are held once for many rows, and encoded once.
    std::vector<std::unordered_map<const QString*, std::string>> sharedFields(size_t(columns.size()));
    QList<const Field*> fields;
    for (const Column& column : columns)
        fields << column.field;
    std::vector<RowStore::TextView> views;
    for (int row = 0; row < rows; ++row) {
        // Asked at rows 0, 2000, 4000 and so on. Returning here leaves the replacement
        // uncommitted.
        if (progress && row % kRowsPerReport == 0 && !progress(row, rows))
            return false;
        ds.textViewsAt(row, fields, views);
        for (int c = 0; c < columns.size(); ++c) {
            if (c)
                buffer += ',';
            const Field& f = *columns[c].field;
            const RowStore::TextView& text = views[size_t(c)];
            // Dates skip appendField: a cell already in storage form is copied byte for byte, and
            // another value is converted to that form first.
            if (f.kind() == FieldKind::DateTime && !f.isLookup()) {
                if (text.isText && !text.shared && Field::isStorageDate(text.utf8, text.size))
                    buffer.append(text.utf8, size_t(text.size));
                else
                    buffer += Field::storageDateText(ds.rawValueAt(row, f)).toStdString();
            } else if (text.isText) {
                if (!text.shared) {
                    appendField(buffer, text.utf8, text.size, cells);
                } else {
                    // The key is the address of the shared text, not its content, so a repeat is
                    // found without comparing or encoding the text: 10,000 rows that share 12
                    // texts encode 12 times.
                    auto& cache = sharedFields[size_t(c)];
                    auto it = cache.find(text.shared);
                    if (it == cache.end()) {
                        std::string encoded;
                        appendField(encoded, *text.shared, cells);
                        it = cache.emplace(text.shared, std::move(encoded)).first;
                    }
                    buffer += it->second;
                }
            } else {
                appendField(buffer, ds.displayTextAt(row, f), cells);
            }
        }
        buffer += "\r\n";
        // Writing out at 1 MiB keeps the memory used independent of the number of rows.
        if (buffer.size() >= (1 << 20))
            flush();
    }
    flush();
    // The last report can still cancel, because the commit comes after it.
    if (progress && !progress(rows, rows))
        return false;
    replacement.commit();
    return true;
}

} // namespace CsvExport
