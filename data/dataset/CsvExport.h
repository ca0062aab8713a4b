#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class Dataset;
class Field;

// Writes the rows of a dataset as a CSV file that spreadsheets read: RFC 4180 (fields with commas,
// quotes or line breaks in quotes, quotes doubled, lines ended by CR LF), UTF-8 with a byte order mark,
// a header row of the titles, each cell as the grid shows it but dates as yyyy-MM-dd HH:mm:ss.
namespace CsvExport {

struct Column
{
    const Field* field;
    QString title;
};

// Spreadsheets run a cell that starts with = + - or @ as a formula, and some skip a tab, CR or NUL
// before it. Safe: a cell that starts with any of these gets a leading ' (the common spreadsheet rule).
// AsShown: every cell exactly as the grid shows it.
enum class Cells { Safe, AsShown };

// Called with the rows written and the rows in all; returning false cancels.
using Progress = std::function<bool(int done, int total)>;

// Writes through a FileReplacement, so a cancelled or failed export leaves no file, and an existing file
// is kept until the new one is complete. False when cancelled; throws DatabaseError when the file cannot
// be written.
bool write(const Dataset& dataSet, const QList<Column>& columns, const QString& fileName,
           const Progress& progress = {}, Cells cells = Cells::Safe);

// Writes a table of texts, its first row the titles, in the same form and through the same replacement.
void writeTable(const QList<QStringList>& rows, const QString& fileName, Cells cells = Cells::Safe);

// One field, quoted where it must be.
QByteArray field(const QString& text, Cells cells = Cells::AsShown);

} // namespace CsvExport
