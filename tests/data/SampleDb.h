#pragma once

#include "TestSupport.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// A small database file for the dataset tests: parents P (with a NOT NULL, a CHECK and two defaults),
// their children C, and files B with a blob column. `connection` is open on it; `exec` and `scalar`
// go through a second connection, as another copy of the program would.
class SampleDb
{
public:
    SampleDb()
        : file(TestSupport::createDatabase(
              dir, QStringLiteral("sample.db"),
              QStringLiteral(
                  "create table P (P_ID integer primary key autoincrement, NAME text not null "
                  "check (length(NAME) <= 20), CODE text, QTY integer default 7, "
                  "CREATED datetime default '2001-02-03 04:05:06', NOTE text);"
                  "create table C (C_ID integer primary key autoincrement, P_ID integer not null default 0, "
                  "TXT text);"
                  "create table B (B_ID integer primary key autoincrement, NAME text, DATA blob);"
                  "insert into P (NAME, CODE) values ('alpha', 'A'), ('beta', 'b'), ('gamma', 'a');"
                  "insert into C (P_ID, TXT) values (1, 'one-a'), (1, 'one-b'), (2, 'two-a')")))
    {
        connection.open(file);
    }

    int exec(const QString& sql, const QVariantList& values = {}) const
    {
        return TestSupport::execAt(file, sql, values);
    }

    QVariant scalar(const QString& sql) const { return TestSupport::scalarAt(file, sql); }

    // The names of the parents as stored, in key order.
    QString names() const
    {
        return scalar(
                   QStringLiteral("select group_concat(NAME, ',') from (select NAME from P order by P_ID)"))
            .toString();
    }

    QTemporaryDir dir;
    QString file;
    Connection connection;
};

// Records the notices a data source relays: "state:N" with the dataset's state at that moment, or the
// data-change reason's name.
class NoticeLog
{
public:
    explicit NoticeLog(DataSource& source) : source_(source)
    {
        QObject::connect(&source, &DataSource::stateChange, &context_, [this] {
            Dataset* ds = source_.dataSet();
            entries << (ds ? QStringLiteral("state:%1").arg(int(ds->state())) : QStringLiteral("state:-"));
        });
        QObject::connect(&source, &DataSource::dataChange, &context_,
                         [this](DataChange reason, Field*) { entries << name(reason); });
    }

    static QString name(DataChange reason)
    {
        switch (reason) {
        case DataChange::FieldChanged:
            return QStringLiteral("FieldChanged");
        case DataChange::Moved:
            return QStringLiteral("Moved");
        case DataChange::Opened:
            return QStringLiteral("Opened");
        case DataChange::Appended:
            return QStringLiteral("Appended");
        case DataChange::EditBegun:
            return QStringLiteral("EditBegun");
        case DataChange::Posted:
            return QStringLiteral("Posted");
        case DataChange::Cancelled:
            return QStringLiteral("Cancelled");
        case DataChange::Deleted:
            return QStringLiteral("Deleted");
        case DataChange::DataSetChanged:
            return QStringLiteral("DataSetChanged");
        case DataChange::RowsAppended:
            return QStringLiteral("RowsAppended");
        }
        return {};
    }

    QStringList entries;

private:
    DataSource& source_;
    QObject context_;
};
