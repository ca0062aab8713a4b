#pragma once

#include <QDate>
#include <QJsonObject>
#include <QString>

// What the reports window shows (its page, the counts' groupings, the trend's range and step), kept with
// a named query so that applying the query again shows the same report. Each choice is kept by name, not
// by its place in a list, so that a version with more pages or groupings reads what an earlier one kept;
// an empty or unknown name leaves that choice as it is.
struct ReportChoices
{
    QString page;
    QString rows;
    QString columns; // kNoColumns for counts grouped one way
    QString step;
    QDate from;
    QDate to;

    static constexpr const char* kNoColumns = "none";

    bool operator==(const ReportChoices&) const = default;
    bool isEmpty() const { return *this == ReportChoices(); }

    QJsonObject toJson() const;
    // A value of the wrong kind counts as not kept.
    static ReportChoices fromJson(const QJsonObject& object);
};
