#pragma once

#include "data/exchange/SourceIssue.h"

#include <QString>
#include <QStringList>

// A CSV file with a header row, from any tracker or spreadsheet: UTF-8 with or without a byte order mark,
// or ISO-8859-1 when it is no valid UTF-8; fields separated by ',', ';' or a tab, whichever the header
// row holds most of outside quotes; quoted as RFC 4180 says (quotes doubled, separators and line breaks
// inside quotes). Each row after the header is one issue; a row with another number of fields than the
// header is refused, naming its line.
class CsvSource final : public SourceReader
{
public:
    // Throws DatabaseError when the file cannot be read or has no header row.
    explicit CsvSource(const QString& fileName);

    QString encoding() const { return encoding_; }
    QChar separator() const { return separator_; }
    const QStringList& header() const { return header_; }

    QString defaultSource() const override;
    QList<std::pair<QString, QString>> defaultColumns() const override;
    bool next(SourceIssue& issue) override;
    qint64 position() const override;
    qint64 size() const override { return bytes_; }

    // The target a column of this title goes to by default (our own export's titles among them), "ignore"
    // for one it does not know.
    static QString targetForTitle(const QString& title);

private:
    struct Record
    {
        QStringList fields;
        int line = 0;
        QString problem;
    };
    bool readRecord(Record& record);

    QString fileName_;
    QString text_;
    qsizetype pos_ = 0;
    int line_ = 1;
    qint64 bytes_ = 0;
    QString encoding_;
    QChar separator_ = QLatin1Char(',');
    QStringList header_;
    int row_ = 0;
};
