/*
 * Shows a dataset as a table and keeps the grid's current row and the dataset's record in step.
 * Notices from the DataSource reach dataChange() and stateChange(), which refresh a row, move the
 * selection through followDataset() or start over with rebuild(). In the other direction,
 * currentChanged() sends the row the user picks to setRecNo(). While syncing_ is set, the grid's
 * own moves and resizes are not taken for the user's. Widths, order and visibility are kept by
 * field name, so they outlast a rebuild.
 */
#include "ui/DBGrid.h"

#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/dataset/Field.h"
#include "ui/DatasetTableModel.h"
#include "ui/Guarded.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kIndicatorWidth = 14;
constexpr int kCellMargin = 8;
// A remembered width beyond this is no width a user dragged.
constexpr int kMaxRestoredWidth = 10000;

} // namespace

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), model_(new DatasetTableModel(this))
{
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setSortingEnabled(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    // The selection stays as visible when the grid has no focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
               p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);

    // Uniform rows, so a large dataset costs nothing per row when it is shown.
    QHeaderView* rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    rows->setMinimumSectionSize(1);
    rows->setFixedWidth(kIndicatorWidth);
    rows->setDefaultAlignment(Qt::AlignCenter);
    rows->setSectionsClickable(false);
    rows->setHighlightSections(false);

    QHeaderView* cols = horizontalHeader();
    cols->setSectionResizeMode(QHeaderView::Interactive);
    cols->setStretchLastSection(false);
    cols->setSectionsClickable(false);
    cols->setHighlightSections(false);
    connect(cols, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // Hiding a column resizes it to nothing; its width stays for when it is shown again.
        if (syncing_ || size <= 0)
            return;
        if (const Field* f = model_->field(column))
            userWidths_.insert(f->fieldName(), size);
    });
    connect(cols, &QHeaderView::sectionMoved, this, [this] {
        if (syncing_)
            return;
        // The whole order is read again from left to right: dragging C to the front of A, B, C
        // stores C, A, B.
        userOrder_.clear();
        for (int v = 0; v < horizontalHeader()->count(); ++v)
            userOrder_ << fieldNameAt(horizontalHeader()->logicalIndex(v));
    });
}

DBGrid::~DBGrid() = default;

// When Tab moves between cells, Ctrl+Tab and Ctrl+Shift+Tab still take the focus on to the next or
// previous control, as in the classic grid; otherwise the keyboard could never leave the grid.
void DBGrid::keyPressEvent(QKeyEvent* event)
{
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (tab && tabKeyNavigation() && (event->modifiers() & Qt::ControlModifier)) {
        // Shift+Tab normally arrives as Key_Backtab, so only Key_Tab without Shift goes forward.
        // The QWidget version is called by name because QAbstractItemView's override would turn
        // the request back into a move between cells.
        QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::setDataSource(DataSource* source)
{
    if (source_ == source)
        return;
    // Without this an earlier source would go on driving the grid.
    disconnect(dataConnection_);
    disconnect(stateConnection_);
    source_ = source;
    if (source) {
        dataConnection_ = connect(source, &DataSource::dataChange, this, &DBGrid::dataChange);
        stateConnection_ = connect(source, &DataSource::stateChange, this, &DBGrid::stateChange);
        connect(source, &QObject::destroyed, this, [this] {
            if (!source_) // the grid's own source went away, not an earlier one
                rebuild();
        });
    }
    rebuild();
}

void DBGrid::setColumns(const QList<DBGridColumn>& columns)
{
    ownColumns_ = columns;
    // rebuild() prefers a remembered width to the designed one, so the old widths must go before
    // the new columns can take theirs. The user's order and the shown state are kept.
    userWidths_.clear();
    rebuild();
}

QStringList DBGrid::columnTitles() const
{
    QStringList titles;
    for (int i = 0; i < model_->columnCount(); ++i)
        titles << model_->headerData(i, Qt::Horizontal).toString();
    return titles;
}

Field* DBGrid::columnField(int column) const
{
    return model_->field(column);
}

int DBGrid::defaultColumnWidth(const Field& field) const
{
    // Widths count characters of the width of a digit, so dates and numbers fit their columns; a
    // column is never narrower than its title, as in the classic grid.
    const int content =
        fontMetrics().horizontalAdvance(QLatin1Char('0')) * field.displayWidth() + kCellMargin;
    // The title as the header measures it for its own size hint: margins and all, and in bold.
    const QHeaderView* header = horizontalHeader();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.text = field.displayLabel();
    QFont bold = header->font();
    bold.setBold(true);
    option.fontMetrics = QFontMetrics(bold);
    const int title =
        header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
    // With digits 7 pixels wide, a display width of 10 needs 10 * 7 + 8 = 78 pixels; a title
    // measuring 90 makes the column 90 wide.
    return std::max(content, title);
}

int DBGrid::columnWidthFor(const QString& text) const
{
    return fontMetrics().horizontalAdvance(text) + kCellMargin;
}

void DBGrid::setLocked(bool locked)
{
    locked_ = locked;
    setEnabled(!locked);
}

void DBGrid::setStretchColumn(const QString& fieldName)
{
    stretchField_ = fieldName;
    rebuild();
}

void DBGrid::setWrappedColumns(const QStringList& fieldNames)
{
    wrappedFields_ = fieldNames;
    const bool wrapping = !fieldNames.isEmpty();
    setWordWrap(wrapping);
    setTextElideMode(wrapping ? Qt::ElideNone : Qt::ElideRight);
    // A row taller than the grid is read by scrolling through it.
    setVerticalScrollMode(wrapping ? QAbstractItemView::ScrollPerPixel : QAbstractItemView::ScrollPerItem);
    // Wrapped text gives each row a height of its own, so the rows have to be measured; without
    // wrapping they go back to one fixed height.
    verticalHeader()->setSectionResizeMode(wrapping ? QHeaderView::ResizeToContents : QHeaderView::Fixed);
    // The resize mode of each column depends on wrappedFields_ and is set there.
    rebuild();
}

void DBGrid::setColumnsMovable(bool movable)
{
    horizontalHeader()->setSectionsMovable(movable);
}

void DBGrid::setColumnsHiddenByDefault(const QStringList& fieldNames)
{
    hiddenByDefault_ = fieldNames;
    applyShownColumns();
}

bool DBGrid::columnShown(const QString& fieldName) const
{
    // An entry in userShown_ wins over the default, so a column hidden by default appears once it
    // has been switched on.
    return userShown_.value(fieldName, !hiddenByDefault_.contains(fieldName));
}

void DBGrid::setColumnShown(const QString& fieldName, bool shown)
{
    if (!shown) {
        // Counts the columns that would remain. Hiding the last one is refused, and
        // applyShownColumns() then puts its check mark back. A grid without columns also counts
        // none, so hiding is refused there too.
        int others = 0;
        for (int i = 0; i < model_->columnCount(); ++i)
            others += fieldNameAt(i) != fieldName && columnShown(fieldNameAt(i));
        if (others == 0) {
            applyShownColumns();
            return;
        }
    }
    userShown_.insert(fieldName, shown);
    applyShownColumns();
}

void DBGrid::setColumnChooser(bool on)
{
    chooser_ = on;
    // With this policy Qt shows the header's own actions as its context menu, so makeChooser()
    // only has to fill that list.
    horizontalHeader()->setContextMenuPolicy(on ? Qt::ActionsContextMenu : Qt::DefaultContextMenu);
    makeChooser();
}

void DBGrid::makeChooser()
{
    QHeaderView* header = horizontalHeader();
    // Runs again after each rebuild, as the columns may differ. Deleting an action also takes it
    // off the header, and actions() returns a separate list, so the loop is not disturbed. Calling
    // this from setColumnShown() would delete an action while its toggled signal is still being
    // delivered.
    for (QAction* a : header->actions())
        delete a;
    if (chooser_) {
        for (int i = 0; i < model_->columnCount(); ++i) {
            const QString name = fieldNameAt(i);
            auto* a = new QAction(model_->headerData(i, Qt::Horizontal).toString(), header);
            // applyShownColumns() cuts the prefix off again to find the field, so both places must
            // use the same one: "actColumnCITY" gives "CITY".
            a->setObjectName(QStringLiteral("actColumn") + name);
            a->setCheckable(true);
            connect(a, &QAction::toggled, this, [this, name](bool on) { setColumnShown(name, on); });
            header->addAction(a);
        }
    }
    applyShownColumns();
}

void DBGrid::applyShownColumns()
{
    QHeaderView* header = horizontalHeader();
    // Showing a section again resizes it to its former width, which would otherwise be stored as a
    // width the user dragged.
    syncing_ = true;
    int shown = 0;
    for (int i = 0; i < model_->columnCount(); ++i) {
        const bool on = columnShown(fieldNameAt(i));
        header->setSectionHidden(i, !on);
        shown += on;
    }
    syncing_ = false;
    // The only column shown cannot be hidden.
    for (QAction* a : header->actions()) {
        const bool on = columnShown(a->objectName().mid(int(qstrlen("actColumn"))));
        // A changed check mark emits toggled and comes back through setColumnShown(). That ends by
        // itself, because setting the same state again emits nothing.
        a->setChecked(on);
        a->setEnabled(!(on && shown == 1));
    }
}

QStringList DBGrid::columnLayout() const
{
    QStringList layout;
    const QHeaderView* header = horizontalHeader();
    // Goes by visual position, so the order of the entries is the order on screen.
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        const QString name = fieldNameAt(logical);
        if (header->isSectionHidden(logical)) {
            const Field* f = model_->field(logical);
            // A hidden section has size 0, so its width comes from the remembered or default one.
            // The minus sign marks it as hidden: "CITY=-120" is a hidden column that will be 120
            // pixels wide when shown.
            const int width = userWidths_.value(name, f ? defaultColumnWidth(*f) : 64);
            layout << QStringLiteral("%1=-%2").arg(name).arg(width);
        } else {
            layout << QStringLiteral("%1=%2").arg(name).arg(header->sectionSize(logical));
        }
    }
    return layout;
}

void DBGrid::setColumnLayout(const QStringList& layout)
{
    userOrder_.clear();
    userWidths_.clear();
    userShown_.clear();
    for (const QString& entry : layout) {
        // The last equals sign separates the width, so a name may contain one itself. Entries
        // without a name or an equals sign are skipped, and of duplicates the first counts.
        const qsizetype equals = entry.lastIndexOf(QLatin1Char('='));
        const QString name = entry.left(equals);
        if (equals <= 0 || userOrder_.contains(name))
            continue;
        // Stored before the number is checked, so "CITY=abc" still gives the column its place,
        // while its width and visibility stay at their defaults.
        userOrder_ << name;
        bool ok = false;
        int width = entry.mid(equals + 1).toInt(&ok);
        if (!ok)
            continue;
        userShown_.insert(name, width >= 0);
        width = std::abs(width);
        // "CITY=20000" or "CITY=0" leaves the column shown at its default width.
        if (width > 0 && width <= kMaxRestoredWidth)
            userWidths_.insert(name, width);
    }
    rebuild();
}

int DBGrid::widthShowing(const Dataset& dataSet, const QString& lastField) const
{
    // Starts with what surrounds the cells: both frame edges, the indicator column and a vertical
    // scroll bar, counted whether or not one is showing.
    int width = 2 * frameWidth() + verticalHeader()->width() +
                style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    if (style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, this))
        width += style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, this);
    for (int i = 0; i < dataSet.fieldCount(); ++i) {
        const Field* f = dataSet.field(i);
        if (!f->visible())
            continue;
        // Uses default widths, not the user's. If lastField is not among the visible fields, the
        // loop runs to the end and all of them are counted.
        width += defaultColumnWidth(*f);
        if (f->fieldName() == lastField)
            break;
    }
    return width;
}

QString DBGrid::fieldNameAt(int logical) const
{
    if (const Field* f = model_->field(logical))
        return f->fieldName();
    // rebuild() makes one column per entry of ownColumns_ in the same order, so the logical index
    // fits both lists. A column whose field the dataset lacks still has a name this way.
    return logical >= 0 && logical < ownColumns_.size() ? ownColumns_[logical].fieldName : QString();
}

void DBGrid::applyUserOrder()
{
    QHeaderView* header = horizontalHeader();
    int place = 0;
    for (const QString& name : std::as_const(userOrder_)) {
        for (int logical = 0; logical < header->count(); ++logical) {
            if (fieldNameAt(logical) != name)
                continue;
            // Places fill from the left, and a name without a column uses none: order C, X, B over
            // columns A, B, C gives C, B, A. Must run with syncing_ set, because the sectionMoved
            // handler would otherwise clear userOrder_ during this loop.
            header->moveSection(header->visualIndex(logical), place++);
            break;
        }
    }
}

void DBGrid::rebuild()
{
    Dataset* ds = source_ ? source_->dataSet() : nullptr;
    QList<DatasetTableModel::Column> columns;
    QList<int> widths;
    if (ds) {
        if (ownColumns_.isEmpty()) {
            for (int i = 0; i < ds->fieldCount(); ++i) {
                Field* f = ds->field(i);
                if (!f->visible())
                    continue;
                columns.append({f, f->displayLabel()});
                widths.append(userWidths_.value(f->fieldName(), defaultColumnWidth(*f)));
            }
        } else {
            for (const DBGridColumn& c : ownColumns_) {
                Field* f = ds->findField(c.fieldName);
                // A designed column stays even when the dataset has no such field; its title then
                // falls back to the field name.
                columns.append({f, !c.title.isEmpty() ? c.title : f ? f->displayLabel() : c.fieldName});
                const int designed = c.widthPixels > 0 ? c.widthPixels : f ? defaultColumnWidth(*f) : 64;
                // The user's width comes first, then the designed one, then the field's default,
                // and 64 pixels without a field.
                widths.append(userWidths_.value(c.fieldName, designed));
            }
        }
    }
    // Read before the reset, which clears the current index. An invalid index has column -1, which
    // becomes 0.
    const int column = std::max(0, currentIndex().column());
    syncing_ = true;
    model_->reset(ds, columns);
    QHeaderView* header = horizontalHeader();
    for (int i = 0; i < widths.size(); ++i) {
        const bool stretch = (!stretchField_.isEmpty() && fieldNameAt(i) == stretchField_) ||
                             wrappedFields_.contains(fieldNameAt(i));
        // Stretched columns share the free space. Once any column wraps, the others fit their
        // contents; otherwise they can be dragged, and only those take a stored width, as the
        // header sizes the rest itself.
        const QHeaderView::ResizeMode mode = stretch                    ? QHeaderView::Stretch
                                             : wrappedFields_.isEmpty() ? QHeaderView::Interactive
                                                                        : QHeaderView::ResizeToContents;
        header->setSectionResizeMode(i, mode);
        if (mode == QHeaderView::Interactive)
            header->resizeSection(i, widths[i]);
    }
    applyUserOrder();
    // Cleared before the calls below, because applyShownColumns() and followDataset() set this
    // plain flag themselves and leave it false.
    syncing_ = false;
    makeChooser();
    // The old row number means nothing after the reset.
    indicatorRow_ = -1;
    followDataset();
    // After the reset followDataset() selects in column 0, so the column the user was in is
    // restored here if it still exists.
    if (currentIndex().isValid() && column < model_->columnCount() && column != currentIndex().column()) {
        syncing_ = true;
        setCurrentIndex(model_->index(currentIndex().row(), column));
        syncing_ = false;
    }
}

void DBGrid::setMultiSelect(bool multi)
{
    multi_ = multi;
    setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

QList<int> DBGrid::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows << index.row();
    // The selection model promises no row order: rows 5 and 2 come back as 2, 5. With nothing
    // selected the current row stands in, so the list is empty only without a current row.
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty() && currentIndex().isValid())
        rows << currentIndex().row();
    return rows;
}

void DBGrid::followDataset()
{
    Dataset* ds = model_->dataSet();
    // Records count from 1 and rows from 0, so record 3 is row 2; -1 means there is no record to
    // follow.
    const int row = ds && ds->active() && !ds->isEmpty() ? ds->recNo() - 1 : -1;
    if (row != indicatorRow_) {
        model_->indicatorChanged(indicatorRow_);
        indicatorRow_ = row;
    }
    // Done for an unchanged row too, since EditBegun also leads here without a move.
    model_->indicatorChanged(row);
    syncing_ = true;
    // The dataset's row may lie outside what the model holds; then nothing stays selected or
    // current.
    if (row < 0 || row >= model_->rowCount() || model_->columnCount() == 0) {
        selectionModel()->clear();
    } else if (currentIndex().row() != row) {
        const int column = std::max(0, currentIndex().column());
        // Keeps the user's column, limited to the last one: column 7 in a grid of 5 columns
        // becomes 4.
        const QModelIndex target = model_->index(row, std::min(column, model_->columnCount() - 1));
        selectionModel()->setCurrentIndex(target,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(target);
    } else if (!multi_ && !selectionModel()->isRowSelected(row, {})) {
        // With several rows selectable, the user's selection around the current row is theirs.
        selectionModel()->select(currentIndex(),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    syncing_ = false;
}

void DBGrid::dataChange(DataChange reason, Field*)
{
    Dataset* ds = source_ ? source_->dataSet() : nullptr;
    switch (reason) {
    case DataChange::FieldChanged:
        if (ds)
            model_->rowChanged(ds->recNo() - 1);
        break;
    case DataChange::RowsAppended:
        // Appending keeps columns and selection, but only if the model already shows this dataset
        // and the count has not dropped; otherwise the model's rows no longer match.
        if (ds != model_->dataSet() || !ds || ds->recordCount() < model_->rowCount()) {
            rebuild();
        } else {
            model_->rowsAppended();
            followDataset();
        }
        break;
    case DataChange::Moved:
    case DataChange::EditBegun:
        // A different count means rows came or went along with the move, so following alone would
        // point into outdated rows.
        if (ds != model_->dataSet() || (ds && ds->recordCount() != model_->rowCount()))
            rebuild();
        else
            followDataset();
        break;
    default:
        rebuild();
        break;
    }
}

void DBGrid::stateChange()
{
    Dataset* ds = source_ ? source_->dataSet() : nullptr;
    // Closing may free the fields the columns point to.
    if (ds != model_->dataSet() || !ds || !ds->active())
        rebuild();
    else
        model_->indicatorChanged(ds->recNo() - 1);
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (syncing_ || !current.isValid())
        return;
    Dataset* ds = model_->dataSet();
    // Moving between cells of the dataset's own row needs no record move.
    if (!ds || !ds->active() || current.row() == ds->recNo() - 1)
        return;
    // Row 4 becomes record 5. The move can run other handlers, so the dataset and its state are
    // checked again afterwards.
    runGuarded([ds, &current] { ds->setRecNo(current.row() + 1); });
    // A refused move (a pending row that cannot be posted) leaves the selection on the dataset's row.
    if (model_->dataSet() == ds && ds->active() && current.row() != ds->recNo() - 1)
        followDataset();
}
