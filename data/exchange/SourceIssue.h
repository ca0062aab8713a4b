#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QTemporaryFile;

// One issue as a source gives it, before a mapping says what it becomes: its id there, its columns'
// values under the source's own names, and its comments, attachments and links.
struct SourceComment
{
    QString id; // unique within the source; derived from the author and time where the source has none
    QString author;
    QString authorName; // a full name where the source gives one
    QString when;       // as the source writes it
    QString text;
};

struct SourceAttachment
{
    QString id;
    QString fileName;
    QString description;
    QString type;
    QString when;
    QString author;
    QString authorName;
    // The bytes, decoded into a temporary file while the source was read, at this offset; null when there
    // were none.
    std::shared_ptr<QTemporaryFile> data;
    qint64 offset = 0;
    qint64 size = 0;
    QString problem; // why the bytes cannot be taken (bad base64), empty when they can
};

struct SourceColumn
{
    QString name;
    QStringList values; // several for a list (labels, assignees); none for an empty cell
    QStringList names;  // for user columns: the full names that go with the values, where known
};

struct SourceIssue
{
    QString where; // how a message names it: "row 7", "issue 12", "bug 3 (line 40)"
    QString id;
    QString url;
    QList<SourceColumn> columns;
    QList<SourceComment> comments;
    QList<SourceAttachment> attachments;
    // Why the source's record cannot be read as an issue (a row of the wrong length); empty when it can.
    QString problem;

    const SourceColumn* column(const QString& name) const
    {
        for (const SourceColumn& c : columns)
            if (c.name == name)
                return &c;
        return nullptr;
    }
};

// Reads the issues of one source file, one at a time, so that a large file is never held whole.
class SourceReader
{
public:
    virtual ~SourceReader() = default;
    // Where the rows come from when no mapping names it: derived from the file.
    virtual QString defaultSource() const = 0;
    // The columns it knows of so far, with the targets they go to when no mapping says otherwise.
    virtual QList<std::pair<QString, QString>> defaultColumns() const = 0;
    // The next issue; false at the end. Throws DatabaseError when the file cannot be read on.
    virtual bool next(SourceIssue& issue) = 0;
    // For progress: how far into the file, and its size, in bytes.
    virtual qint64 position() const = 0;
    virtual qint64 size() const = 0;
};
