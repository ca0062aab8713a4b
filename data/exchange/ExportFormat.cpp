/*
 * Holds the fixed tables and small conversions on which the layout of an export rests. Two lists
 * say which tables are written, under which member names and in what order; the other functions
 * work on single values and keep no state. jsonValue turns a cell into JSON text and hands what is
 * not a number to jsonString for quoting and escaping. attachmentFileName builds a file name for
 * an attachment, and isPlainFileName tests a name that has been read back.
 */
#include "data/exchange/ExportFormat.h"

#include <QRegularExpression>

namespace ExportFormat {

// The list is built on the first call and lives as long as the program, so callers may keep the
// reference.
const QList<Table>& projectTables()
{
    static const QList<Table> tables{
        {QStringLiteral("HV_CODE_TYPE"), QStringLiteral("codeTypes"), QString()},
        {QStringLiteral("HV_CODE"), QStringLiteral("codes"), QStringLiteral("HV_CODE_ID")},
        {QStringLiteral("HV_USER"), QStringLiteral("users"), QStringLiteral("HV_USER_ID")},
        // Each user's role, after the users it refers to.
        {QStringLiteral("HV_USER_ROLE"), QStringLiteral("userRoles"), QStringLiteral("HV_USER_ROLE_ID")},
        {QStringLiteral("HV_BUILD"), QStringLiteral("builds"), QStringLiteral("HV_BUILD_ID")},
        {QStringLiteral("HV_RELEASE_NOTE"), QStringLiteral("releaseNotes"),
         QStringLiteral("HV_RELEASE_NOTE_ID")},
        {QStringLiteral("HV_QUERY"), QStringLiteral("queries"), QStringLiteral("HV_QUERY_ID")},
        // What each history entry showed when written, keyed by the entry.
        {QStringLiteral("HV_HISTORY_SHOWN"), QStringLiteral("historyShown"), QStringLiteral("HV_HISTORY_ID")},
    };
    return tables;
}

const QList<Table>& defectTables()
{
    // Entries that name no fourth value are found through HV_DEFECT_ID, the default of Table;
    // HV_LINK gives its own column.
    static const QList<Table> tables{
        {QStringLiteral("HV_COMMENT"), QStringLiteral("comments"), QStringLiteral("HV_COMMENT_ID")},
        {QStringLiteral("HV_ATTACHMENT"), QStringLiteral("attachments"), QStringLiteral("HV_ATTACHMENT_ID")},
        {QStringLiteral("HV_HISTORY"), QStringLiteral("history"), QStringLiteral("HV_HISTORY_ID")},
        {QStringLiteral("HV_IMPORT_SOURCE"), QStringLiteral("sources"),
         QStringLiteral("HV_IMPORT_SOURCE_ID")},
        {QStringLiteral("HV_COMMIT"), QStringLiteral("commits"), QStringLiteral("HV_COMMIT_ID")},
        // A link is written once, with the defect at its stored end.
        {QStringLiteral("HV_LINK"), QStringLiteral("links"), QStringLiteral("HV_LINK_ID"),
         QStringLiteral("FROM_DEFECT_ID")},
    };
    return tables;
}

// Both names must match, in upper or lower case alike: a USER_PASSWORD column of another table is
// not held back.
bool isSecretColumn(const QString& table, const QString& column)
{
    return table.compare(QLatin1String("HV_USER"), Qt::CaseInsensitive) == 0 &&
           column.compare(QLatin1String("USER_PASSWORD"), Qt::CaseInsensitive) == 0;
}

QByteArray jsonString(const QString& text)
{
    // The escapes work on UTF-8 bytes. Bytes of a multibyte character are 0x80 or more, so they
    // match no case and go out unchanged.
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char ch : utf8) {
        // Where char is signed, a byte such as 0xC3 would be negative, pass the test for less than
        // 0x20 and index hex out of range; hence the cast.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

QByteArray jsonValue(const QVariant& value)
{
    // Tested before the type, since a null value can still carry one: a null integer would
    // otherwise be written as 0.
    if (!value.isValid() || value.isNull())
        return QByteArrayLiteral("null");
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QByteArray::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON has no NaN or infinity; what cannot be written as a number is written as text.
        if (!qIsFinite(d))
            return jsonString(value.toString());
        // Seventeen significant digits bring a double back exactly when it is read; 0.1 is written
        // as 0.10000000000000001.
        return QByteArray::number(d, 'g', 17);
    }
    default:
        // Other types go out as their text in quotes, so a bool becomes the string "true" and not
        // the JSON literal.
        return jsonString(value.toString());
    }
}

QString attachmentFileName(qint64 attachmentId, const QString& storedPath)
{
    // Both slashes separate, whatever platform stored the path. For id 7, "C:\logs\my trace.txt"
    // gives "my trace.txt" and in the end "7-my_trace.txt".
    QString last = storedPath.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    for (QChar& c : last) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                           c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!plain)
            c = QLatin1Char('_');
    }
    last = last.left(100);
    // A path that ends in a slash has an empty last part, and the id alone is the name. The id in
    // front keeps apart attachments whose files are called the same.
    return last.isEmpty() ? QString::number(attachmentId)
                          : QStringLiteral("%1-%2").arg(attachmentId).arg(last);
}

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace ExportFormat
