#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QTableView>

class DataSource;
class Dataset;
class DatasetTableModel;
class Field;
enum class DataChange;

// An own column of a grid; an empty title takes the field's label, a width of 0 its display width.
struct DBGridColumn
{
    QString fieldName;
    QString title;
    int widthPixels = 0;
};

// A read-only data-aware grid: one row per dataset row, whole-row selection that follows the
// dataset's current row and moves it, and a row indicator on the current row.
class DBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return source_; }

    // Without own columns the grid shows the dataset's visible fields in their order.
    void setColumns(const QList<DBGridColumn>& columns);
    const QList<DBGridColumn>& columns() const { return ownColumns_; }

    QStringList columnTitles() const;
    Field* columnField(int column) const;
    // The pixel width a field's display width gives.
    int defaultColumnWidth(const Field& field) const;
    // The pixel width of a column whose cells show this text whole.
    int columnWidthFor(const QString& text) const;

    // A locked grid takes no input (while a row is being edited elsewhere).
    void setLocked(bool locked);
    bool locked() const { return locked_; }

    // The column of this field takes the width the others leave, so that the grid's columns fit it.
    void setStretchColumn(const QString& fieldName);
    // The columns of these fields share the width the others leave and wrap their texts, line breaks
    // shown as line breaks; the other columns fit their texts, and each row is as tall as its texts.
    void setWrappedColumns(const QStringList& fieldNames);
    // Lets the user select several rows (Ctrl+click, Shift+click, Shift+arrows, Ctrl+A); the current row
    // stays the dataset's one.
    void setMultiSelect(bool multi);
    bool multiSelect() const { return multi_; }
    // The rows selected (0-based, in order); the current row alone in a grid without multi-select.
    QList<int> selectedRows() const;

    // Lets the user drag columns into another order.
    void setColumnsMovable(bool movable);
    // The columns of these fields stay hidden until the user shows them.
    void setColumnsHiddenByDefault(const QStringList& fieldNames);
    // Shows or hides a field's column; the last column shown stays.
    void setColumnShown(const QString& fieldName, bool shown);
    bool columnShown(const QString& fieldName) const;
    // A context menu on the column titles with a check for each column (actColumn<FIELD>) that shows or
    // hides it.
    void setColumnChooser(bool on);
    // The columns as the user arranged them: "FIELD=width" in their order from left to right, a hidden
    // column's width negative. Set back, the grid keeps it for every dataset it shows; fields it does not
    // name keep their place after those it names, and names that are no column are ignored.
    QStringList columnLayout() const;
    void setColumnLayout(const QStringList& layout);

    // The width at which the grid, with its vertical scroll bar, shows the dataset's visible fields up to
    // and including `lastField` (all of them when it is empty) whole and nothing of the next one, at
    // their designed widths.
    int widthShowing(const Dataset& dataSet, const QString& lastField) const;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void dataChange(DataChange reason, Field* field);
    void stateChange();
    void rebuild();
    void followDataset();
    void applyUserOrder();
    void makeChooser();
    void applyShownColumns();
    QString fieldNameAt(int logical) const;

    QPointer<DataSource> source_;
    DatasetTableModel* model_;
    bool multi_ = false;
    QList<DBGridColumn> ownColumns_;
    QHash<QString, int> userWidths_;
    QStringList userOrder_; // field names, left to right, once the user has moved a column
    QStringList hiddenByDefault_;
    QHash<QString, bool> userShown_; // as the user chose, by field name
    bool chooser_ = false;
    QString stretchField_;
    QStringList wrappedFields_;
    QMetaObject::Connection dataConnection_;
    QMetaObject::Connection stateConnection_;
    int indicatorRow_ = -1;
    bool syncing_ = false;
    bool locked_ = false;
};
