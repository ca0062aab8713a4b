#pragma once

#include <QObject>
#include <QPointer>

class Dataset;
class Field;

// What a data-change notice is about: one field of the current row, or the row as a whole.
enum class DataChange {
    FieldChanged,
    Moved,
    Opened,
    Appended,
    EditBegun,
    Posted,
    Cancelled,
    Deleted,
    DataSetChanged,
    RowsAppended // rows read after the first ones, after the last row held
};

// Binds a dataset to grids and to a window's handlers.
class DataSource : public QObject
{
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr);
    ~DataSource() override;

    // Binding an open dataset raises a data-change notice at once, so bound controls show its row.
    void setDataSet(Dataset* dataSet);
    Dataset* dataSet() const;

signals:
    // `field` is set only for FieldChanged.
    void dataChange(DataChange reason, Field* field);
    void stateChange();

private:
    QPointer<Dataset> dataSet_;
    QMetaObject::Connection dataConnection_;
    QMetaObject::Connection stateConnection_;
    QMetaObject::Connection destroyedConnection_;
};

// Fires after any dataset notice; the action updaters listen to it.
class DataEvents : public QObject
{
    Q_OBJECT
public:
    static DataEvents& instance();

signals:
    void changed();
};
