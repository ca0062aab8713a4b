/*
 * Builds the page around the defect grid and answers questions about what the grid shows. The
 * dataset is reached through dsMain and may be absent or closed, so the queries on rows go through
 * listOpen or listHasRows first. Column questions are answered from the grid's header, which holds
 * the user's order, widths and hidden columns. The ids of the rows are cached against the
 * dataset's version and patched after a single row has moved. Enter and a double-click both end in
 * openRequested, and the page opens nothing itself.
 */
#include "app/DefectListPage.h"

#include "app/FindBar.h"
#include "app/ListReader.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/dataset/Field.h"
#include "ui/DBGrid.h"
#include "ui/PlainText.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

DefectListPage::DefectListPage(QWidget* parent, ActionList& actions) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsMain"));
    dsMain = new DataSource(this);
    dsMain->setObjectName(QStringLiteral("dsMain"));

    // It names statuses, users and the text asked for, as the project holds them.
    lblCriteria = plainLabel(this);
    lblCriteria->setObjectName(QStringLiteral("lblCriteria"));
    lblCriteria->setFixedHeight(17);
    QFont bold = lblCriteria->font();
    bold.setBold(true);
    lblCriteria->setFont(bold);
    lblCriteria->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A label does not fill its own background by default, so the palette set below would not show
    // without this.
    lblCriteria->setAutoFillBackground(true);
    // Dark is the role Qt paints an empty workspace with (QMdiArea's background).
    QPalette workspace = lblCriteria->palette();
    workspace.setColor(QPalette::Window, workspace.color(QPalette::Dark));
    lblCriteria->setPalette(workspace);

    reader = new ListReader(*this, *dsMain);
    // The bar is handed the page while dbgDefects is still unset. Its constructor may keep the
    // reference but must not touch the grid, which it first needs in FindText and closeBar.
    pnlFind = new FindBar(*this, actions);

    dbgDefects = new DBGrid(this);
    dbgDefects->setObjectName(QStringLiteral("dbgDefects"));
    dbgDefects->setTabKeyNavigation(true);
    dbgDefects->setColumnsMovable(true);
    // Always there, so the columns that fit beside it do not change with the number of rows.
    dbgDefects->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    dbgDefects->setDataSource(dsMain);
    // Lets eventFilter see Enter before the grid does.
    dbgDefects->installEventFilter(this);
    connect(dbgDefects, &QAbstractItemView::doubleClicked, this, &DefectListPage::openRequested);
    QHeaderView* titles = dbgDefects->horizontalHeader();
    titles->setSectionsClickable(true);
    titles->setSortIndicatorShown(false);

    tabsMain = new QTabBar(this);
    tabsMain->setObjectName(QStringLiteral("tabsMain"));
    tabsMain->setShape(QTabBar::RoundedSouth);
    tabsMain->setExpanding(false);
    tabsMain->addTab(QStringLiteral("All"));
    tabsMain->addTab(QStringLiteral("In Queue"));
    tabsMain->setCurrentIndex(0);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(lblCriteria);
    page->addWidget(pnlFind);
    page->addWidget(dbgDefects, 1);
    page->addWidget(tabsMain);
}

void DefectListPage::ShowCriteria(const QString& text)
{
    lblCriteria->setText(QStringLiteral("Criteria: %1").arg(text));
}

void DefectListPage::showSortIndicator(const QList<TclsQueryDef::SortKey>& keys)
{
    QHeaderView* titles = dbgDefects->horizontalHeader();
    // Stays -1 when there are no keys or the first key's column is not in the grid, and the arrow
    // is then hidden. The keys after the first are not shown.
    int section = -1;
    if (!keys.isEmpty())
        for (int i = 0; i < titles->count(); ++i)
            if (const Field* f = dbgDefects->columnField(i); f && f->fieldName() == keys.first().Column)
                section = i;
    titles->setSortIndicatorShown(section >= 0);
    if (section >= 0)
        titles->setSortIndicator(section, keys.first().Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

bool DefectListPage::listOpen() const
{
    const Dataset* list = dsMain->dataSet();
    return list && list->active();
}

bool DefectListPage::listHasRows() const
{
    return listOpen() && !dsMain->dataSet()->isEmpty();
}

QList<int> DefectListPage::shownIds() const
{
    QList<int> ids;
    if (!listOpen())
        return ids;
    const Dataset* list = dsMain->dataSet();
    // Shared with the editors opened since the list last changed: each open copies nothing. A save
    // since moved one row, which the ids follow without a pass over the rows.
    const Dataset::RowMove& moved = list->lastRowMove();
    // Patching is right only when the cache is exactly one version behind and that one step was
    // the recorded move. After two changes the first would be lost, so the ids are then read
    // again.
    if (list == idsOf_ && list->version() == idsVersion_ + 1 && moved.version == list->version() &&
        moved.from < shownIds_.size()) {
        // The target index counts after the removal. With ids 5, 8, 3 and a move from 0 to 2,
        // removing gives 8, 3 and inserting at 2 gives 8, 3, 5. A negative from skips the removal
        // and a negative to skips the insertion, so a row that just enters or leaves the list is
        // handled too.
        if (moved.from >= 0)
            shownIds_.removeAt(moved.from);
        if (moved.to >= 0 && moved.to <= shownIds_.size())
            shownIds_.insert(moved.to, moved.key.toInt());
        idsVersion_ = list->version();
        // A patched list whose length differs from the dataset's cannot be trusted to match it.
        // Clearing idsOf_ makes the next test true and forces the full read.
        if (shownIds_.size() != list->recordCount())
            idsOf_ = nullptr; // read them again below
    }
    if (list != idsOf_ || list->version() != idsVersion_) {
        shownIds_ = list->integersOf(list->fieldByName(QStringLiteral("HV_DEFECT_ID")));
        idsOf_ = list;
        idsVersion_ = list->version();
    }
    return shownIds_;
}

int DefectListPage::currentRow() const
{
    // recNo counts from 1 and the ids of shownIds from 0. On row 1 this gives 0, the first id.
    return listHasRows() ? dsMain->dataSet()->recNo() - 1 : -1;
}

QList<DefectListPage::ShownColumn> DefectListPage::shownColumns() const
{
    QList<ShownColumn> columns;
    const QHeaderView* titles = dbgDefects->horizontalHeader();
    for (int visual = 0; visual < titles->count(); ++visual) {
        // The user can drag columns, so the place on screen and the model's column number may
        // differ. The loop runs in screen order, while the field, the title, the width and the
        // hidden state are asked for by logical index.
        const int logical = titles->logicalIndex(visual);
        Field* f = dbgDefects->columnField(logical);
        if (!f || titles->isSectionHidden(logical))
            continue;
        columns.append({f, dbgDefects->model()->headerData(logical, Qt::Horizontal).toString(),
                        titles->sectionSize(logical)});
    }
    return columns;
}

bool DefectListPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dbgDefects && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && key->modifiers() == Qt::NoModifier) {
            emit openRequested();
            // Returning true keeps the key from the grid, so that one press does not also start
            // the grid's own handling of it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
