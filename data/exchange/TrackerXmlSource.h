#pragma once

#include "data/exchange/SourceIssue.h"

#include <QFile>
#include <QXmlStreamReader>
#include <memory>
#include <vector>

class QTemporaryFile;

// The XML bug export of the long-established open-source tracker: a root element with the tracker's
// urlbase and one <bug> per issue, with bug_id, creation_ts, short_desc, delta_ts, component, version,
// bug_status, resolution, priority, bug_severity, target_milestone, dependson, blocked, dup_id, reporter,
// assigned_to, the comments as long_desc{who, bug_when, thetext} (the first of them is the bug's
// description) and attachment{date, desc, filename, type, data} with the data in base64.
//
// The file is read once ahead: the base64 of each attachment is decoded in pieces into a temporary file
// while the rest is copied without it, so no attachment is ever held whole, and then that copy is read as
// XML one bug at a time.
class TrackerXmlSource final : public SourceReader
{
public:
    // Throws DatabaseError when the file cannot be read.
    explicit TrackerXmlSource(const QString& fileName);
    ~TrackerXmlSource() override;

    QString defaultSource() const override;
    QList<std::pair<QString, QString>> defaultColumns() const override;
    bool next(SourceIssue& issue) override;
    qint64 position() const override;
    qint64 size() const override;

    struct Spool
    {
        qint64 offset = 0;
        qint64 size = 0;
        QString problem;
    };

private:
    void readBug(SourceIssue& issue);
    void readComment(SourceIssue& issue, bool& first);
    void readAttachment(SourceIssue& issue);

    QString fileName_;
    std::shared_ptr<QTemporaryFile> spool_; // every attachment's bytes, one after the other
    std::unique_ptr<QTemporaryFile> text_;  // the file without them
    std::vector<Spool> spools_;
    QXmlStreamReader xml_;
    QString urlBase_;
    QStringList extraColumns_;
};
