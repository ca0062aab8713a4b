/*
 * Feeds a table view from a dataset. reset() takes the dataset, the columns and a row count, after
 * which data() and headerData() read the dataset live whenever the view asks. The row count is the
 * model's own copy, so the view's idea of the rows changes only inside a reset or an insert, and
 * the dataset may be ahead of it or behind it in between.
 */
#include "ui/DatasetTableModel.h"

#include "data/dataset/Dataset.h"

DatasetTableModel::DatasetTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void DatasetTableModel::reset(Dataset* dataSet, const QList<Column>& columns)
{
    beginResetModel();
    // The old dataset's connection goes first, otherwise its later destruction would empty a model
    // that already shows another dataset.
    disconnect(destroyedConnection_);
    if (dataSet) // its fields go with it
        destroyedConnection_ = connect(dataSet, &QObject::destroyed, this, [this] { reset(nullptr, {}); });
    dataSet_ = dataSet;
    columns_ = columns;
    rows_ = dataSet && dataSet->active() ? dataSet->recordCount() : 0;
    endResetModel();
}

Field* DatasetTableModel::field(int column) const
{
    return dataSet_ && column >= 0 && column < columns_.size() ? columns_[column].field : nullptr;
}

void DatasetTableModel::rowChanged(int row)
{
    // Without columns the range would end in column -1, which is no valid index.
    if (row >= 0 && row < rows_ && !columns_.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(columns_.size()) - 1), {Qt::DisplayRole});
}

void DatasetTableModel::indicatorChanged(int row)
{
    if (row >= 0 && row < rows_)
        emit headerDataChanged(Qt::Vertical, row, row);
}

void DatasetTableModel::rowsAppended()
{
    const int rows = dataSet_ && dataSet_->active() ? dataSet_->recordCount() : 0;
    // Only growth is handled here; a dataset that lost rows needs reset(). With 10 rows known and
    // 13 present, rows 10 to 12 are inserted.
    if (rows <= rows_)
        return;
    beginInsertRows({}, rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
}

int DatasetTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int DatasetTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant DatasetTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || !dataSet_ || !dataSet_->active())
        return {};
    const Field* f = field(index.column());
    // The dataset can hold fewer rows than rows_ until the next reset, so the live count decides.
    if (!f || index.row() >= dataSet_->recordCount())
        return {};
    return dataSet_->displayTextAt(index.row(), *f);
}

QVariant DatasetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < columns_.size() ? QVariant(columns_[section].title) : QVariant();
    // The row indicator: the current row is marked, with its editing state.
    if (!dataSet_ || !dataSet_->active() || section != dataSet_->recNo() - 1)
        return QString();
    switch (dataSet_->state()) {
    case Dataset::Edit:
        return QStringLiteral("I");
    case Dataset::Insert:
        return QStringLiteral("*");
    default:
        return QStringLiteral("\u25B6");
    }
}

Qt::ItemFlags DatasetTableModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
