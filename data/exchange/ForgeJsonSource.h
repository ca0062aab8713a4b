#pragma once

#include "data/exchange/JsonStream.h"
#include "data/exchange/SourceIssue.h"

#include <QFile>
#include <memory>

// The issue list that the hosted forge's command-line client writes as JSON: an array of issues, each
// with number, title, body, state, stateReason, author{login}, assignees[{login}], labels[{name}],
// milestone{title}, createdAt, updatedAt, closedAt, comments[{author{login}, body, createdAt}] and,
// where asked for, url. Read one issue at a time.
class ForgeJsonSource final : public SourceReader
{
public:
    // Throws DatabaseError when the file cannot be read or holds no array.
    explicit ForgeJsonSource(const QString& fileName);

    // The repository that the issues' addresses name (host/owner/name), once an issue with an address
    // was read; else one derived from the file's name.
    QString defaultSource() const override;
    QList<std::pair<QString, QString>> defaultColumns() const override;
    bool next(SourceIssue& issue) override;
    qint64 position() const override { return stream_->position(); }
    qint64 size() const override { return file_.size(); }

private:
    QString fileName_;
    QFile file_;
    std::unique_ptr<JsonStream> stream_;
    QString repository_;
    QStringList extraColumns_;
    int index_ = 0;
};
