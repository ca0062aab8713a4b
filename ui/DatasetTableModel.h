#pragma once

#include "data/dataset/Dataset.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

// The rows of a dataset as a table; cells are read only when a view asks for them, so opening a
// large dataset costs nothing per row.
class DatasetTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Column
    {
        Field* field = nullptr; // nullptr when the dataset has no such field
        QString title;
    };

    explicit DatasetTableModel(QObject* parent = nullptr);

    // Takes the dataset's current shape; call after anything that changes rows or fields.
    void reset(Dataset* dataSet, const QList<Column>& columns);
    Dataset* dataSet() const { return dataSet_; }
    Field* field(int column) const;

    // Refresh notices for one row's cells and for the row indicator.
    void rowChanged(int row);
    void indicatorChanged(int row);
    // Rows added after the last one: inserted, so the view keeps its current row and scroll position.
    void rowsAppended();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QPointer<Dataset> dataSet_;
    QMetaObject::Connection destroyedConnection_;
    QList<Column> columns_;
    int rows_ = 0;
};
