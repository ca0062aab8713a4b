/*
 * Writes a dataset's rows as comma-separated UTF-8 text with a title line. The text goes into a
 * replacement file that is committed as the last step, so a cancelled or failed export returns or
 * throws before that commit.
 */
#include "data/CsvExport.h"

#include "data/DatabaseError.h"
#include "data/Dataset.h"
#include "data/Field.h"
#include "data/FileReplacement.h"

namespace CsvExport {

QByteArray field(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    const bool quote =
        bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r');
    if (!quote)
        return bytes;
    // Inner quotes are doubled before the outer pair is added: a"b becomes "a""b".
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

bool write(const Dataset& ds, const QList<Column>& columns, const QString& fileName, const Progress& progress)
{
    FileReplacement replacement(fileName);
    QFile& file = replacement.file();
    // The byte order mark lets spreadsheet programs recognise the text as UTF-8.
    QByteArray buffer("\xEF\xBB\xBF");
    const auto flush = [&] {
        if (file.write(buffer) != buffer.size())
            throw DatabaseError(QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
        buffer.clear();
    };
    for (int c = 0; c < columns.size(); ++c)
        buffer += (c ? "," : "") + field(columns[c].title);
    buffer += "\r\n";

    const int rows = ds.recordCount();
    constexpr int kRowsPerReport = 2000;
    for (int row = 0; row < rows; ++row) {
        // Asked at rows 0, 2000, 4000 and so on; a false answer ends the export.
        if (progress && row % kRowsPerReport == 0 && !progress(row, rows))
            return false;
        for (int c = 0; c < columns.size(); ++c) {
            if (c)
                buffer += ',';
            const Field& f = *columns[c].field;
            if (f.kind() == FieldKind::DateTime && !f.isLookup())
                buffer += Field::storageDateText(ds.rawValueAt(row, f)).toLatin1();
            else
                buffer += field(ds.displayTextAt(row, f));
        }
        buffer += "\r\n";
        // Rows collect until about 1 MiB is reached, which saves a write call per row.
        if (buffer.size() >= (1 << 20))
            flush();
    }
    flush();
    if (progress && !progress(rows, rows))
        return false;
    replacement.commit();
    return true;
}

} // namespace CsvExport
