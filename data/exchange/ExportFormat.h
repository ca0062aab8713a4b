#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

// The layout of a Halvorn export (docs/export-format.md): a JSON object with the project's own tables
// first, each an array of its rows, then its defects, each a row that holds the rows of its comments,
// attachments, history and the like, then the rows of those tables whose defect the project lacks. A row
// is an object of its columns under their names as stored; a blob column holds its size and SHA-256,
// and the name of the file beside that has its bytes when the export wrote them.
namespace ExportFormat {

inline constexpr const char* kFormatName = "halvorn-export";
inline constexpr int kVersion = 1;

struct Table
{
    QString table;
    QString member;    // the JSON member that holds its rows
    QString keyColumn; // empty for HV_CODE_TYPE, keyed by the code type itself
    // For the tables written inside a defect: the column that names it.
    QString defectColumn = QStringLiteral("HV_DEFECT_ID");
};

// Kept once per project, in the order in which they are written and read back.
const QList<Table>& projectTables();
// Written inside the defect they belong to (their HV_DEFECT_ID), in this order.
const QList<Table>& defectTables();
// The defects' member, and the member under which the rows of defectTables() without their defect go.
inline constexpr const char* kDefects = "defects";
inline constexpr const char* kUnattached = "unattached";
inline constexpr const char* kKeyCounters = "keyCounters";
inline constexpr const char* kAttachmentFolder = "attachmentFolder";
// Never exported: the hash of a password is no one else's to have.
bool isSecretColumn(const QString& table, const QString& column);

// JSON text as it is written: a string with its escapes, a cell of a row.
QByteArray jsonString(const QString& text);
QByteArray jsonValue(const QVariant& value);

// The name of an attachment's file in the attachments folder: its id and the last part of its stored
// path, with every character but letters, digits, '.', '-' and '_' made '_'; never a path.
QString attachmentFileName(qint64 attachmentId, const QString& storedPath);
// A file name read back from an export names a file in that folder and nothing else.
bool isPlainFileName(const QString& name);

} // namespace ExportFormat
