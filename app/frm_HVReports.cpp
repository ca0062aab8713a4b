/*
 * Shows defect figures for one scope in four tabs, each a grid beside a chart, and lets the user
 * copy, export or print the tab on view. A refresh method asks reports_ for figures, puts them in
 * the grid as text and builds a new chart. Copy, CSV export and printing read the grid back, so
 * they carry what is on screen. The counts behind the first tab stay in counts_, so that a
 * double-clicked cell can be turned into a query and handed to the scope's callback. Controls are
 * built first, remembered choices are restored next with refreshes held back by restoring_, and
 * the first page is drawn last.
 */
#include "app/frm_HVReports.h"

#include "data/dataset/CsvExport.h"
#include "data/engine/DatabaseError.h"
#include "data/files/FileReplacement.h"
#include "data/files/UserSettings.h"
#include "data/project/dm_Halvorn.h"
#include "ui/FileChoosers.h"
#include "ui/Guarded.h"
#include "ui/PrintPreview.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarLegendMarker>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

// Item text only: the entry is recognised by its data, -1, which columnGrouping turns into no
// grouping.
const QString kNoGrouping = QStringLiteral("(none)");
// Heads the last column of the counts and age grids and labels the last row of the counts grid.
// ApplyCell finds totals by position, not by this text, so a project value that is itself called
// Total causes no mix-up.
const QString kTotal = QStringLiteral("Total");

// The grids are read-only because their text is also the source for copying, CSV and printing; an
// edited cell would end up in all three.
QTableWidget* makeGrid(QWidget* parent, const char* name)
{
    auto* grid = new QTableWidget(parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    grid->setWordWrap(false);
    return grid;
}

QChartView* makeChartView(QWidget* parent, const char* name)
{
    auto* view = new QChartView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(280, 200);
    return view;
}

// Project text goes into cells as text, never as markup.
QTableWidgetItem* cell(const QString& text, bool number = false)
{
    auto* item = new QTableWidgetItem(text);
    // setTextAlignment replaces the horizontal and vertical alignment together, so vertical
    // centring has to be given again along with the right alignment.
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// The first line of the table becomes the column titles and the others the rows, so 5 lines give 4
// grid rows. Columns from numberFrom on are right-aligned, which by default leaves only the first
// one, the row's label, on the left. An empty table leaves a grid with no rows and no columns.
void fillGrid(QTableWidget* grid, const QList<QStringList>& table, int numberFrom = 1)
{
    // clear() drops the old titles as well as the cells, so nothing from a wider earlier table can
    // show through.
    grid->clear();
    grid->setColumnCount(table.isEmpty() ? 0 : int(table.first().size()));
    grid->setRowCount(table.isEmpty() ? 0 : int(table.size() - 1));
    if (table.isEmpty())
        return;
    grid->setHorizontalHeaderLabels(table.first());
    for (int r = 1; r < table.size(); ++r)
        for (int c = 0; c < table[r].size(); ++c)
            grid->setItem(r - 1, c, cell(table[r][c], c >= numberFrom));
    grid->resizeColumnsToContents();
    // The table takes the width it needs; the chart beside it takes the rest.
    const int width = grid->horizontalHeader()->length() + 2 * grid->frameWidth() +
                      grid->verticalScrollBar()->sizeHint().width();
    // The width counts the frame on both sides and a vertical scroll bar, so the bar does not
    // cover the last column when it appears. It is set on each fill, since the next table may be
    // wider or narrower.
    grid->setMaximumWidth(width);
    // The grid's parent is the splitter only once sideBySide has added it; with another parent
    // this step is skipped. In a splitter 900 wide, a table needing 300 leaves 600 for the chart.
    // A splitter no wider than the table keeps its sizes, as the chart's share would be zero or
    // less.
    if (auto* split = qobject_cast<QSplitter*>(grid->parentWidget()); split && split->width() > width)
        split->setSizes({width, split->width() - width});
}

// The reverse of fillGrid: titles first, then the rows. A missing title or cell gives an empty
// string, so each line has as many entries as the grid has columns. The title line is added even
// for a grid without columns, so the result is never an empty list.
QList<QStringList> gridTable(const QTableWidget* grid)
{
    QList<QStringList> table;
    QStringList titles;
    for (int c = 0; c < grid->columnCount(); ++c)
        titles << (grid->horizontalHeaderItem(c) ? grid->horizontalHeaderItem(c)->text() : QString());
    table << titles;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grid->columnCount(); ++c)
            row << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
        table << row;
    }
    return table;
}

QString number(qint64 value)
{
    return QString::number(value);
}

// Counts are whole: ticks at whole steps from 0, some five of them.
QValueAxis* countAxis(const QString& title, qint64 top)
{
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setLabelFormat(QStringLiteral("%d"));
    // Rounds a fifth of the top up to a whole number, at least 1. A top of 12 gives (12 + 4) / 5 =
    // 3 and ticks at 0, 3, 6, 9 and 12; a top of 23 gives 5.
    const qint64 step = std::max<qint64>(1, (top + 4) / 5);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(double(step));
    // The axis ends on the first multiple of the step that reaches the top: 23 with a step of 5
    // ends at 25, and 12 with a step of 3 stays at 12. With a top of 0 the range is 0 to 1, so the
    // axis never has zero length.
    axis->setRange(0, double(std::max<qint64>(step, (top + step - 1) / step * step)));
    return axis;
}

// Adding the widgets makes the splitter their parent, which is how fillGrid later finds it from
// the grid. The stretch factors share out extra width 2 to 3, though the maximum width set by
// fillGrid can hold the table below its share.
QSplitter* sideBySide(QWidget* page, QWidget* table, QWidget* chart)
{
    auto* split = new QSplitter(Qt::Horizontal, page);
    split->addWidget(table);
    split->addWidget(chart);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    return split;
}

} // namespace

// scope is moved into scope_, so reports_ must read scope_.list and not the parameter. Members are
// initialised in the order of their declaration, so scope_ has to stay declared before reports_.
// dm is dereferenced here and kept as a plain pointer: it must not be null and must outlive the
// window.
TfrmHVReports::TfrmHVReports(QWidget* owner, TdmHalvorn* dm, Scope scope)
    : Form(owner), dm_(dm), scope_(std::move(scope)),
      reports_(std::make_unique<DefectReports>(*dm->ADOCE(), scope_.list))
{
    setObjectName(QStringLiteral("frmHVReports"));
    setWindowTitle(QStringLiteral("Reports"));
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    setPosition(Position::OwnerFormCenter);

    lblCriteria = new QLabel(this);
    lblCriteria->setObjectName(QStringLiteral("lblCriteria"));
    // The criteria can contain text typed by users; as plain text, something like <b> is shown as
    // it stands and not taken for markup.
    lblCriteria->setTextFormat(Qt::PlainText);
    lblCriteria->setText(scope_.criteria);
    QFont bold = lblCriteria->font();
    bold.setBold(true);
    lblCriteria->setFont(bold);

    pcReports = new QTabWidget(this);
    pcReports->setObjectName(QStringLiteral("pcReports"));
    tsCounts = createCountsPage();
    tsTrend = createTrendPage();
    tsBuilds = createBuildsPage();
    tsAge = createAgePage();
    pcReports->addTab(tsCounts, QStringLiteral("Counts"));
    pcReports->addTab(tsTrend, QStringLiteral("Trend"));
    pcReports->addTab(tsBuilds, QStringLiteral("Builds"));
    pcReports->addTab(tsAge, QStringLiteral("Age"));

    btnCopy = new QPushButton(QStringLiteral("Copy"), this);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnCopy->setToolTip(QStringLiteral("Copy the table for a spreadsheet"));
    btnExport = new QPushButton(QStringLiteral("Export..."), this);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnExport->setToolTip(QStringLiteral("Write the table as CSV, or the chart as PNG, SVG or PDF"));
    btnPrint = new QPushButton(QStringLiteral("Print..."), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    setButtonModalResult(btnClose, mrOk);
    setCancelButton(btnClose);

    connect(btnCopy, &QPushButton::clicked, this,
            [this] { runGuarded([this] { QApplication::clipboard()->setText(PageText()); }); });
    connect(btnExport, &QPushButton::clicked, this, [this] {
        runGuarded([this] {
            // The suggested name joins the project and the tab: project Demo on the Trend tab
            // gives Demo-trend.csv in the home folder. An empty answer means that no file was
            // chosen. ExportPage picks the format from the suffix of the returned name, not from
            // the filter selected in the dialog.
            const QString file = chooseSaveFile(
                this, QStringLiteral("Export"),
                QDir::home().filePath(dm_->ProjectName() + QLatin1Char('-') +
                                      pcReports->tabText(pcReports->currentIndex()).toLower() +
                                      QStringLiteral(".csv")),
                QStringLiteral(
                    "CSV files (*.csv);;PNG images (*.png);;SVG images (*.svg);;PDF files (*.pdf)"));
            if (!file.isEmpty())
                ExportPage(file);
        });
    });
    connect(btnPrint, &QPushButton::clicked, this, [this] {
        runGuarded([this] {
            QPrinter printer(QPrinter::HighResolution);
            printer.setPageOrientation(QPageLayout::Landscape);
            printer.setDocName(windowTitle());
            // The preview gets a callback and not a finished page, so PrintPage lays the page out
            // for the printer it is handed.
            showPrintPreview(this, printer, [this](QPrinter& p) { PrintPage(p); });
        });
    });
    // Connected after the tabs are added: adding the first tab makes it current, and a refresh at
    // that moment would run before the remembered choices are in place.
    connect(pcReports, &QTabWidget::currentChanged, this, [this] { runGuarded([this] { refreshPage(); }); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnCopy);
    buttons->addWidget(btnExport);
    buttons->addWidget(btnPrint);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblCriteria);
    layout->addWidget(pcReports, 1);
    layout->addLayout(buttons);
    setClientSize(900, 600);

    // restoreChoices keeps the combo box and date handlers quiet, so the refreshPage call after it
    // is what draws the page with all the restored choices.
    restoreChoices();
    refreshPage();
}

TfrmHVReports::~TfrmHVReports() = default;

// The window is owned by the unique_ptr although it also has a parent. It is destroyed when this
// function returns, and a destroyed Qt child takes itself off its parent's list, so it is not
// deleted twice.
void TfrmHVReports::ShowReportsWindow(QWidget* owner, TdmHalvorn* dm, Scope scope)
{
    auto window = std::make_unique<TfrmHVReports>(owner, dm, std::move(scope));
    window->showModal();
}

// The page is created without a parent and gets one when the constructor adds it as a tab. The
// same holds for the other three create methods.
QWidget* TfrmHVReports::createCountsPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsCounts"));
    cbxRows = new QComboBox(page);
    cbxRows->setObjectName(QStringLiteral("cbxRows"));
    cbxColumns = new QComboBox(page);
    cbxColumns->setObjectName(QStringLiteral("cbxColumns"));
    // This entry is offered for columns only, since a table needs something for its rows. Its data
    // of -1 sets it apart from the grouping values stored with the other entries.
    cbxColumns->addItem(kNoGrouping, -1);
    for (DefectReports::Grouping g : DefectReports::groupings()) {
        cbxRows->addItem(DefectReports::label(g), int(g));
        cbxColumns->addItem(DefectReports::label(g), int(g));
    }
    cbxColumns->setCurrentIndex(0);
    grdCounts = makeGrid(page, "grdCounts");
    grdCounts->setToolTip(QStringLiteral("Double-click a count to list its defects"));
    chvCounts = makeChartView(page, "chvCounts");
    // Connected only after both boxes are filled, because adding the first item to an empty box
    // changes its index and would start a refresh of a half-built page. Later, restoring_ does the
    // same job while remembered choices are being set.
    for (QComboBox* box : {cbxRows, cbxColumns})
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            if (!restoring_)
                runGuarded([this] { refreshCounts(); });
        });
    connect(grdCounts, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) { runGuarded([&] { ApplyCell(row, column); }); });

    auto* choices = new QHBoxLayout;
    auto* rowsLabel = new QLabel(QStringLiteral("&Rows:"), page);
    rowsLabel->setBuddy(cbxRows);
    auto* columnsLabel = new QLabel(QStringLiteral("C&olumns:"), page);
    columnsLabel->setBuddy(cbxColumns);
    choices->addWidget(rowsLabel);
    choices->addWidget(cbxRows);
    choices->addSpacing(12);
    choices->addWidget(columnsLabel);
    choices->addWidget(cbxColumns);
    choices->addStretch(1);
    QSplitter* split = sideBySide(page, grdCounts, chvCounts);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(choices);
    layout->addWidget(split, 1);
    return page;
}

QWidget* TfrmHVReports::createTrendPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsTrend"));
    // The default period is the last three months up to today, in weeks; restoreChoices replaces
    // it when a valid pair of dates is stored.
    dtpTrendFrom = new QDateEdit(QDate::currentDate().addMonths(-3), page);
    dtpTrendFrom->setObjectName(QStringLiteral("dtpTrendFrom"));
    dtpTrendTo = new QDateEdit(QDate::currentDate(), page);
    dtpTrendTo->setObjectName(QStringLiteral("dtpTrendTo"));
    for (QDateEdit* e : {dtpTrendFrom, dtpTrendTo}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("MM/dd/yyyy"));
        connect(e, &QDateEdit::dateChanged, this, [this] {
            if (!restoring_)
                runGuarded([this] { refreshTrend(); });
        });
    }
    cbxTrendStep = new QComboBox(page);
    cbxTrendStep->setObjectName(QStringLiteral("cbxTrendStep"));
    // The data of each entry is its Step value. rememberChoices and restoreChoices also use that
    // value as the place in kStepNames, so the order of the enum and of that array must stay the
    // same.
    cbxTrendStep->addItem(QStringLiteral("Day"), int(DefectReports::Step::Day));
    cbxTrendStep->addItem(QStringLiteral("Week"), int(DefectReports::Step::Week));
    cbxTrendStep->addItem(QStringLiteral("Month"), int(DefectReports::Step::Month));
    cbxTrendStep->setCurrentIndex(1);
    connect(cbxTrendStep, &QComboBox::currentIndexChanged, this, [this] {
        if (!restoring_)
            runGuarded([this] { refreshTrend(); });
    });
    grdTrend = makeGrid(page, "grdTrend");
    chvTrend = makeChartView(page, "chvTrend");

    auto* choices = new QHBoxLayout;
    const auto labelled = [&](const QString& text, QWidget* buddy) {
        auto* label = new QLabel(text, page);
        label->setBuddy(buddy);
        choices->addWidget(label);
        choices->addWidget(buddy);
        choices->addSpacing(12);
    };
    labelled(QStringLiteral("&From:"), dtpTrendFrom);
    labelled(QStringLiteral("&To:"), dtpTrendTo);
    labelled(QStringLiteral("&Step:"), cbxTrendStep);
    choices->addStretch(1);
    QSplitter* split = sideBySide(page, grdTrend, chvTrend);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(choices);
    layout->addWidget(split, 1);
    return page;
}

QWidget* TfrmHVReports::createBuildsPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsBuilds"));
    grdBuilds = makeGrid(page, "grdBuilds");
    chvBuilds = makeChartView(page, "chvBuilds");
    QSplitter* split = sideBySide(page, grdBuilds, chvBuilds);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(split, 1);
    return page;
}

QWidget* TfrmHVReports::createAgePage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsAge"));
    grdAge = makeGrid(page, "grdAge");
    chvAge = makeChartView(page, "chvAge");
    QSplitter* split = sideBySide(page, grdAge, chvAge);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(split, 1);
    return page;
}

// Call this once the series and axes are in the chart: it colours the axes and connects the legend
// markers that exist at that moment, and misses later ones. Each refresh builds a new chart, so
// each refresh calls it again.
void TfrmHVReports::styleChart(QChart* chart) const
{
    const QPalette p = palette();
    const bool dark = p.color(QPalette::Window).lightness() < 128;
    // The theme goes first because setting it overwrites brushes and colours; the palette's own
    // colours are laid over it afterwards. Lightness runs from 0 to 255, so a window colour below
    // the middle counts as dark.
    chart->setTheme(dark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    chart->setBackgroundBrush(p.color(QPalette::Base));
    chart->setTitleBrush(p.color(QPalette::Text));
    chart->legend()->setLabelColor(p.color(QPalette::Text));
    chart->legend()->setAlignment(Qt::AlignBottom);
    for (QAbstractAxis* axis : chart->axes()) {
        axis->setLabelsColor(p.color(QPalette::Text));
        axis->setTitleBrush(p.color(QPalette::Text));
    }
    // A click on a legend entry hides its series, another shows it again; the entry stays, dimmed.
    for (QLegendMarker* marker : chart->legend()->markers()) {
        QObject::connect(marker, &QLegendMarker::clicked, chart, [marker] {
            QAbstractSeries* series = marker->series();
            if (auto* barMarker = qobject_cast<QBarLegendMarker*>(marker)) {
                // A bar set cannot be hidden by itself: it is drawn see-through instead.
                QBarSet* set = barMarker->barset();
                // A property that was never set reads as false, so the first click finds the set
                // shown and hides it, and the second brings it back. Only the colours change: the
                // values stay in the series, so a hidden set still takes up its space in a stacked
                // bar.
                const bool hidden = set->property("hvHidden").toBool();
                set->setProperty("hvHidden", !hidden);
                QColor c = set->color();
                c.setAlphaF(hidden ? 1.0 : 0.0);
                set->setColor(c);
                QColor b = set->borderColor();
                b.setAlphaF(hidden ? 1.0 : 0.0);
                set->setBorderColor(b);
                marker->setVisible(true);
                QFont f = marker->font();
                f.setStrikeOut(!hidden);
                marker->setFont(f);
                return;
            }
            series->setVisible(!series->isVisible());
            // Qt hides the marker together with its series. Without this line the entry would
            // vanish and there would be nothing left to click to bring the series back.
            marker->setVisible(true);
            QFont f = marker->font();
            // Read after the visibility was switched, so the name is struck out just when the
            // series is now hidden.
            f.setStrikeOut(!series->isVisible());
            marker->setFont(f);
        });
    }
}

std::optional<DefectReports::Grouping> TfrmHVReports::columnGrouping() const
{
    const int value = cbxColumns->currentData().toInt();
    if (value < 0)
        return std::nullopt;
    return DefectReports::Grouping(value);
}

// Only the tab on view is queried; the others wait until they are selected. The last branch takes
// whatever is not one of the first three, as it does in pageGrid and pageChart, so a new tab needs
// a branch in all three methods and a name in kPageNames.
void TfrmHVReports::refreshPage()
{
    const QWidget* page = pcReports->currentWidget();
    if (page == tsCounts)
        refreshCounts();
    else if (page == tsTrend)
        refreshTrend();
    else if (page == tsBuilds)
        refreshBuilds();
    else
        refreshAge();
}

void TfrmHVReports::refreshCounts()
{
    const auto rows = DefectReports::Grouping(cbxRows->currentData().toInt());
    const auto columns = columnGrouping();
    // Kept in a member because ApplyCell looks up the clicked row and column here. It must always
    // match what the grid shows, so the two are replaced together in this method.
    counts_ = reports_->counts(rows, columns);

    QList<QStringList> table;
    QStringList titles{DefectReports::label(rows)};
    // Without a column grouping the single count of each row would stand beside an equal total, so
    // the grid then has just the label and the Total column. With 2 column keys it has 4 columns:
    // label, two counts, total.
    if (columns)
        for (const DefectReports::Key& k : counts_.columns)
            titles << k.description;
    titles << kTotal;
    table << titles;
    for (int r = 0; r < counts_.rows.size(); ++r) {
        QStringList line{counts_.rows[r].description};
        if (columns)
            for (qint64 v : counts_.values[r])
                line << number(v);
        line << number(counts_.rowTotal(r));
        table << line;
    }
    // The totals line comes last, one place after the last key. ApplyCell relies on that position
    // to tell it from the rows.
    QStringList totals{kTotal};
    if (columns)
        for (int c = 0; c < counts_.columns.size(); ++c)
            totals << number(counts_.columnTotal(c));
    totals << number(counts_.total());
    table << totals;
    fillGrid(grdCounts, table);

    auto* chart = new QChart;
    // The casts give both branches of the conditional the same pointer type, which the language
    // requires. Grouped columns are stacked into one bar per row; without grouping each row has
    // one plain bar.
    QAbstractBarSeries* series = columns ? static_cast<QAbstractBarSeries*>(new QStackedBarSeries)
                                         : static_cast<QAbstractBarSeries*>(new QBarSeries);
    QStringList categories;
    for (const DefectReports::Key& k : counts_.rows)
        categories << k.description;
    for (int c = 0; c < counts_.columns.size(); ++c) {
        auto* set = new QBarSet(columns ? counts_.columns[c].description : QStringLiteral("Defects"));
        for (int r = 0; r < counts_.rows.size(); ++r)
            *set << double(counts_.values[r][c]);
        series->append(set);
    }
    // The handler runs long after this method has returned, so it holds its own copy of the
    // categories. value() returns an empty string for an index outside the list, where [] would be
    // undefined.
    connect(series, &QAbstractBarSeries::hovered, chvCounts,
            [this, categories](bool status, int index, QBarSet* set) {
                if (status)
                    QToolTip::showText(QCursor::pos(), QStringLiteral("%1, %2: %3")
                                                           .arg(categories.value(index), set->label())
                                                           .arg(set->at(index)));
                else
                    QToolTip::hideText();
            });
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    x->setTitleText(DefectReports::label(rows));
    qint64 top = 0;
    // The axis must reach the tallest bar. A stacked bar is as tall as its row's total: parts of
    // 4, 6 and 2 need 12, not 6. Without columns the bar is the row's only value, at place 0.
    for (int r = 0; r < counts_.rows.size(); ++r)
        top = std::max(top, columns ? counts_.rowTotal(r) : counts_.values[r][0]);
    QValueAxis* y = countAxis(QStringLiteral("Defects"), top);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // An axis has to be in the chart before a series can be attached to it, and the series has to
    // be in the chart too, which is why these calls come after addSeries and addAxis.
    series->attachAxis(x);
    series->attachAxis(y);
    // Without a column grouping there is one set for all the bars, and a legend would tell
    // nothing.
    chart->legend()->setVisible(bool(columns));
    styleChart(chart);
    // setChart gives the view the new chart and hands the previous one back to the caller, so it
    // must be fetched before and deleted after. Its series, axes and hover connections go with it.
    // The other refresh methods end the same way.
    QChart* old = chvCounts->chart();
    chvCounts->setChart(chart);
    delete old;
}

// One pass over the points fills the grid and the three lines, so that both show the same figures.
// Created and Fixed count events in a period, while Open is drawn from the point's own open figure
// and not worked out from the other two.
void TfrmHVReports::refreshTrend()
{
    const auto step = DefectReports::Step(cbxTrendStep->currentData().toInt());
    const QList<DefectReports::TrendPoint> points =
        reports_->trend(dtpTrendFrom->date(), dtpTrendTo->date(), step);
    const QLocale locale;
    QList<QStringList> table{{QStringLiteral("Period"), QStringLiteral("Created"), QStringLiteral("Fixed"),
                              QStringLiteral("Open")}};
    auto* created = new QLineSeries;
    created->setName(QStringLiteral("Created"));
    auto* fixed = new QLineSeries;
    fixed->setName(QStringLiteral("Fixed"));
    auto* open = new QLineSeries;
    open->setName(QStringLiteral("Open"));
    // Starts at 1, so an empty period or one with only zeros still gets an axis from 0 to 1.
    qint64 top = 1;
    for (const DefectReports::TrendPoint& p : points) {
        table << QStringList{p.start.toString(QStringLiteral("MM/dd/yyyy")), number(p.created),
                             number(p.fixed), number(p.open)};
        // A date axis measures in milliseconds since the epoch. The point sits at local midnight
        // of the period's first day, and the hover text converts it back in local time, so it
        // names the same date as the grid. A double holds such values exactly.
        const double x = double(QDateTime(p.start, QTime(0, 0)).toMSecsSinceEpoch());
        created->append(x, double(p.created));
        fixed->append(x, double(p.fixed));
        open->append(x, double(p.open));
        top = std::max({top, p.created, p.fixed, p.open});
    }
    fillGrid(grdTrend, table);

    auto* chart = new QChart;
    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("MMM d"));
    // One tick per point within limits: 4 points give 4 ticks, 13 weeks give 6. The lower limit of
    // 2 keeps a tick for each end of the axis, even with one point or none.
    x->setTickCount(std::clamp(int(points.size()), 2, 6));
    x->setTitleText(QStringLiteral("Period"));
    QValueAxis* y = countAxis(QStringLiteral("Defects"), top);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QLineSeries* s : {created, fixed, open}) {
        s->setPointsVisible(true);
        chart->addSeries(s);
        s->attachAxis(x);
        s->attachAxis(y);
        // s can be captured as a plain pointer because it is the sender: when the series goes with
        // its chart, so does the connection.
        connect(s, &QLineSeries::hovered, chvTrend, [s](const QPointF& point, bool state) {
            if (state)
                QToolTip::showText(QCursor::pos(), QStringLiteral("%1, %2: %3")
                                                       .arg(QDateTime::fromMSecsSinceEpoch(qint64(point.x()))
                                                                .date()
                                                                .toString(QStringLiteral("MM/dd/yyyy")),
                                                            s->name())
                                                       .arg(qRound64(point.y())));
            else
                QToolTip::hideText();
        });
    }
    // first() and last() need at least one point. With none, the axis keeps its own range.
    if (!points.isEmpty())
        x->setRange(QDateTime(points.first().start, QTime(0, 0)),
                    QDateTime(points.last().start, QTime(0, 0)));
    styleChart(chart);
    QChart* old = chvTrend->chart();
    chvTrend->setChart(chart);
    delete old;
}

void TfrmHVReports::refreshBuilds()
{
    const QList<DefectReports::BuildRow> rows = reports_->builds();
    QList<QStringList> table{{QStringLiteral("Build"), QStringLiteral("Found in it"),
                              QStringLiteral("Fixed in it"), QStringLiteral("Open at its date")}};
    auto* found = new QBarSet(QStringLiteral("Found in it"));
    auto* fixed = new QBarSet(QStringLiteral("Fixed in it"));
    auto* open = new QBarSet(QStringLiteral("Open at its date"));
    QStringList categories;
    // Values and category are appended together for each build, so the same index means the same
    // build in all three sets and in the hover text.
    for (const DefectReports::BuildRow& b : rows) {
        table << QStringList{b.number, number(b.found), number(b.fixed), number(b.openAtBuild)};
        categories << b.number;
        *found << double(b.found);
        *fixed << double(b.fixed);
        *open << double(b.openAtBuild);
    }
    fillGrid(grdBuilds, table);
    auto* series = new QBarSeries;
    series->append({found, fixed, open});
    connect(series, &QBarSeries::hovered, chvBuilds, [categories](bool status, int index, QBarSet* set) {
        if (status)
            QToolTip::showText(
                QCursor::pos(),
                QStringLiteral("%1, %2: %3").arg(categories.value(index), set->label()).arg(set->at(index)));
        else
            QToolTip::hideText();
    });
    auto* chart = new QChart;
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    x->setTitleText(QStringLiteral("Build"));
    // The three bars of a build stand side by side and are not stacked, so the largest single
    // value decides the height, where refreshCounts and refreshAge need sums.
    qint64 top = 0;
    for (const DefectReports::BuildRow& b : rows)
        top = std::max({top, b.found, b.fixed, b.openAtBuild});
    QValueAxis* y = countAxis(QStringLiteral("Defects"), top);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    styleChart(chart);
    QChart* old = chvBuilds->chart();
    chvBuilds->setChart(chart);
    delete old;
}

// Grid and chart show the same numbers turned round: a severity is a row in the grid but a
// coloured set in the chart, and the age bands are the grid's columns and the chart's categories.
// This depends on each row's bands being in the order of ageBands(). Ages are counted up to today.
void TfrmHVReports::refreshAge()
{
    const QList<DefectReports::AgeRow> rows = reports_->age(QDate::currentDate());
    const QStringList bands = DefectReports::ageBands();
    QList<QStringList> table{QStringList{QStringLiteral("Severity")} + bands + QStringList{kTotal}};
    auto* series = new QStackedBarSeries;
    for (const DefectReports::AgeRow& r : rows) {
        QStringList line{r.severity.description};
        // The total goes to the grid only. In the chart it would double the stack.
        qint64 total = 0;
        auto* set = new QBarSet(r.severity.description);
        for (qint64 v : r.bands) {
            line << number(v);
            total += v;
            *set << double(v);
        }
        line << number(total);
        table << line;
        series->append(set);
    }
    fillGrid(grdAge, table);
    connect(series, &QStackedBarSeries::hovered, chvAge, [bands](bool status, int index, QBarSet* set) {
        if (status)
            QToolTip::showText(
                QCursor::pos(),
                QStringLiteral("%1, %2: %3").arg(bands.value(index), set->label()).arg(set->at(index)));
        else
            QToolTip::hideText();
    });
    auto* chart = new QChart;
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(bands);
    x->setTitleText(QStringLiteral("Open for"));
    qint64 top = 0;
    // Adds up each band over all severities, as that is the height of its stack. With 4 and 3
    // defects in a band the stack is 7, which countAxis turns into steps of 2 up to 8. value()
    // counts a band missing from a row as 0.
    for (int band = 0; band < bands.size(); ++band) {
        qint64 sum = 0;
        for (const DefectReports::AgeRow& r : rows)
            sum += r.bands.value(band);
        top = std::max(top, sum);
    }
    QValueAxis* y = countAxis(QStringLiteral("Open defects"), top);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    styleChart(chart);
    QChart* old = chvAge->chart();
    chvAge->setChart(chart);
    delete old;
}

// Narrows a copy of the scope's query to the clicked cell, so scope_.query itself stays as it was.
// With 3 row keys and 2 column keys, cell (1, 2) restricts by rows[1] and columns[1]; cell (3, 1)
// restricts by columns[0] alone, and cell (3, 3), the grand total, passes the query on
// unrestricted.
void TfrmHVReports::ApplyCell(int row, int column)
{
    // The last row and column are the totals: they leave that grouping open.
    TclsDefectQuery query = scope_.query;
    const auto rows = DefectReports::Grouping(cbxRows->currentData().toInt());
    const auto columns = columnGrouping();
    // A row equal to the number of keys is the totals row and is let through; anything beyond it
    // is ignored, and the window stays open.
    if (row < 0 || row > counts_.rows.size() || column < 0)
        return;
    if (row < counts_.rows.size())
        DefectReports::restrict(query, rows, counts_.rows[row]);
    // Column 0 holds the labels, so the keys start at column 1 and are looked up one place lower.
    // A click on a label therefore restricts by the row only, as does a click on the row's total.
    if (columns && column >= 1 && column <= counts_.columns.size())
        DefectReports::restrict(query, *columns, counts_.columns[column - 1]);
    // The callback may be absent. The window gets its result either way.
    if (scope_.applyQuery)
        scope_.applyQuery(query);
    setModalResult(mrOk);
}

QTableWidget* TfrmHVReports::pageGrid() const
{
    const QWidget* page = pcReports->currentWidget();
    if (page == tsCounts)
        return grdCounts;
    if (page == tsTrend)
        return grdTrend;
    if (page == tsBuilds)
        return grdBuilds;
    return grdAge;
}

QChartView* TfrmHVReports::pageChart() const
{
    const QWidget* page = pcReports->currentWidget();
    if (page == tsCounts)
        return chvCounts;
    if (page == tsTrend)
        return chvTrend;
    if (page == tsBuilds)
        return chvBuilds;
    return chvAge;
}

// Taken from the grid and not from the reports, so no new query is run and the output cannot
// differ from what the user sees.
QList<QStringList> TfrmHVReports::PageTable() const
{
    return gridTable(pageGrid());
}

// Tabs between the cells and a line break after each row, the last one included, which
// spreadsheets split back into cells when pasted.
QString TfrmHVReports::PageText() const
{
    QStringList lines;
    // The row is taken by value, so the replacements below change only this copy.
    for (QStringList row : PageTable()) {
        // A tab or line break inside a cell would split it in the spreadsheet.
        for (QString& c : row)
            c.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines << row.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The suffix decides, whatever its case: .PNG and .png are the same. Any other suffix, or none,
// gives CSV, so report and report.txt both receive the table. The PNG, SVG and PDF branches write
// through a FileReplacement and reach commit only once their check has passed; a failure throws
// before it.
void TfrmHVReports::ExportPage(const QString& fileName) const
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("png")) {
        // The chart is captured as it stands on screen, at its current size and with any series
        // the user has hidden.
        const QImage image = pageChart()->grab().toImage();
        FileReplacement out(fileName);
        if (!image.save(&out.file(), "PNG"))
            throw DatabaseError(QStringLiteral("The image %1 could not be written.").arg(fileName));
        out.commit();
    } else if (suffix == QLatin1String("svg")) {
        FileReplacement out(fileName);
        {
            // The inner block ends the drawing before the file is checked. The painter is declared
            // last and so is destroyed first, which lets the generator write out its document;
            // checked earlier, the file could still be incomplete or empty.
            QSvgGenerator svg;
            svg.setOutputDevice(&out.file());
            svg.setSize(pageChart()->size());
            svg.setViewBox(QRect(QPoint(0, 0), pageChart()->size()));
            svg.setTitle(windowTitle());
            QPainter painter(&svg);
            pageChart()->render(&painter);
        }
        // Two checks: flush fails when buffered data cannot be written, and a size of 0 shows that
        // nothing was produced at all.
        if (!out.file().flush() || out.file().size() == 0)
            throw DatabaseError(QStringLiteral("The image %1 could not be written.").arg(fileName));
        out.commit();
    } else if (suffix == QLatin1String("pdf")) {
        FileReplacement out(fileName);
        {
            QPdfWriter pdf(&out.file());
            // Orientation and resolution must be set before width() and height() are read for the
            // page rectangle, since both change the result. At 150 dots per inch a 12 point
            // heading is 25 units high in font size, and paintPage's quarter-inch gap is 37.
            pdf.setPageOrientation(QPageLayout::Landscape);
            pdf.setResolution(150);
            pdf.setTitle(windowTitle());
            QPainter painter(&pdf);
            paintPage(painter, QRect(QPoint(0, 0), QSize(pdf.width(), pdf.height())));
        }
        if (!out.file().flush() || out.file().size() == 0)
            throw DatabaseError(QStringLiteral("The PDF file %1 could not be written.").arg(fileName));
        out.commit();
    } else {
        CsvExport::writeTable(PageTable(), fileName);
    }
}

// Lays out one page for both PDF and printer. Sizes come from the device's resolution and the
// painter's font metrics, not from fixed pixels, so the layout keeps its proportions on either. It
// reads the grid and chart of the tab on view.
void TfrmHVReports::paintPage(QPainter& painter, const QRect& page) const
{
    // The heading as the list prints it: the project, the criteria and the date.
    const int dpi = painter.device()->logicalDpiY();
    QFont font = painter.font();
    font.setPointSizeF(12);
    font.setBold(true);
    painter.setFont(font);
    // Measured after setFont, because the metrics belong to the font the painter holds at that
    // moment. The same goes for the smaller font below.
    const int line = painter.fontMetrics().height();
    const QString title =
        dm_->ProjectName() + QStringLiteral(": ") + pcReports->tabText(pcReports->currentIndex());
    painter.drawText(QRect(page.left(), page.top(), page.width(), line), Qt::AlignLeft | Qt::TextSingleLine,
                     title);
    font.setPointSizeF(9);
    font.setBold(false);
    painter.setFont(font);
    const int small = painter.fontMetrics().height();
    int y = page.top() + line + small / 2;
    painter.drawText(QRect(page.left(), y, page.width(), small), Qt::AlignLeft | Qt::TextSingleLine,
                     scope_.criteria);
    // On the same line as the criteria but aligned to the right edge, so y moves on only after
    // both are drawn.
    painter.drawText(QRect(page.left(), y, page.width(), small), Qt::AlignRight | Qt::TextSingleLine,
                     QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")));
    y += small * 2;

    // The table on the left, the chart on the right.
    const QList<QStringList> table = PageTable();
    // The table gets two fifths of the width, shared equally by its columns. On a page 1000 wide
    // at 100 dots per inch, 4 columns get 100 each, and the chart starts at 400 + 25 = 425 and is
    // 575 wide.
    const int tableWidth = page.width() * 2 / 5;
    const int columns = table.isEmpty() ? 1 : int(table.first().size());
    const int columnWidth = tableWidth / std::max(1, columns);
    const int rowHeight = small + small / 3;
    // Counts whole rows only: 700 units left and rows of 40 give 17. At least one is allowed, so
    // the titles are drawn even where the height is too small. The loop stops there, as everything
    // goes on a single page.
    const int rowsThatFit = std::max(1, (page.bottom() - y) / rowHeight);
    for (int r = 0; r < table.size() && r < rowsThatFit; ++r) {
        QFont f = font;
        f.setBold(r == 0 || r == table.size() - 1);
        painter.setFont(f);
        for (int c = 0; c < table[r].size(); ++c) {
            const QRect box(page.left() + c * columnWidth, y + r * rowHeight, columnWidth - dpi / 20,
                            rowHeight);
            // Cut to the width of its own box with an ellipsis, so a long name does not run into
            // the next column. The box is a twentieth of an inch narrower than the column, which
            // keeps neighbours apart.
            const QString text = painter.fontMetrics().elidedText(table[r][c], Qt::ElideRight, box.width());
            painter.drawText(box, (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, text);
        }
    }
    const QRect chartBox(page.left() + tableWidth + dpi / 4, y, page.width() - tableWidth - dpi / 4,
                         page.bottom() - y);
    // By default the view keeps its aspect ratio when drawn into a rectangle, so the chart is
    // scaled to fit the box and not stretched to fill it.
    pageChart()->render(&painter, chartBox);
}

void TfrmHVReports::PrintPage(QPrinter& printer) const
{
    QPainter painter(&printer);
    // The viewport of a painter opened on a printer is the area that can be drawn on, in the
    // printer's own units. The painter ends the job when it goes out of scope.
    paintPage(painter, painter.viewport());
}

namespace {

// Kept by name with a query, by place among the window's own choices here.
const char* const kPageNames[] = {"counts", "trend", "builds", "age"};
// Each name stands at the place equal to its Step value, and in kPageNames at the place of its
// tab. The settings hold these places, so reordering either array would change the meaning of
// values already stored.
const char* const kStepNames[] = {"day", "week", "month"};

// The project's name is part of the key, so each project remembers its own choices: item Rows of
// project Demo ends in Demo/Rows.
QString choiceKey(const TdmHalvorn& dm, const char* item)
{
    return UserSettings::windowKey(QStringLiteral("frmHVReports"),
                                   dm.ProjectName() + QLatin1Char('/') + QString::fromLatin1(item));
}

// The name at a stored place, or an empty string when the setting is absent, not a number or out
// of range. For kStepNames, 1 gives week and 7 gives nothing. The test for a negative place has to
// precede the cast, which would turn -1 into a huge number.
template <std::size_t N> QString nameAt(const char* const (&names)[N], const QVariant& place)
{
    bool ok = false;
    const int at = place.toInt(&ok);
    return ok && at >= 0 && std::size_t(at) < N ? QString::fromLatin1(names[at]) : QString();
}

// The reverse of nameAt, with -1 for a name that is not in the array. The comparison is exact, so
// Week is not found where week is.
template <std::size_t N> int placeOf(const char* const (&names)[N], const QString& name)
{
    for (std::size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return int(i);
    return -1;
}

// Three outcomes: a value that is no number, such as an absent setting, gives an empty name; a
// negative one gives the name for no columns; a known grouping gives its column name. A number
// that matches no grouping also gives an empty name, so it counts as not stored.
QString groupingName(const QVariant& stored)
{
    bool ok = false;
    const int value = stored.toInt(&ok);
    if (!ok)
        return {};
    if (value < 0)
        return QString::fromLatin1(ReportChoices::kNoColumns);
    for (DefectReports::Grouping g : DefectReports::groupings())
        if (int(g) == value)
            return DefectReports::column(g);
    return {};
}

// The reverse of groupingName. noneAllowed is true for columns only; for rows the name for no
// columns finds no match and gives nullopt, so rows can never be set to no grouping.
std::optional<int> groupingValue(const QString& name, bool noneAllowed)
{
    if (noneAllowed && name == QLatin1String(ReportChoices::kNoColumns))
        return -1;
    for (DefectReports::Grouping g : DefectReports::groupings())
        if (DefectReports::column(g) == name)
            return int(g);
    return std::nullopt;
}

} // namespace

// Settings hold numbers and ISO dates, while ReportChoices holds names. Each item is read on its
// own, so one that is missing or unusable comes back as an empty name or an invalid date without
// affecting the others.
ReportChoices TfrmHVReports::RememberedChoices(const TdmHalvorn& dm)
{
    ReportChoices c;
    c.page = nameAt(kPageNames, UserSettings::value(choiceKey(dm, "Page")));
    c.rows = groupingName(UserSettings::value(choiceKey(dm, "Rows")));
    c.columns = groupingName(UserSettings::value(choiceKey(dm, "Columns")));
    c.step = nameAt(kStepNames, UserSettings::value(choiceKey(dm, "Step")));
    c.from = QDate::fromString(UserSettings::value(choiceKey(dm, "From")).toString(), Qt::ISODate);
    c.to = QDate::fromString(UserSettings::value(choiceKey(dm, "To")).toString(), Qt::ISODate);
    return c;
}

// Writes only what it recognises. An empty or unknown name leaves the stored value as it was, so
// choices that are only partly filled in can be passed without erasing the rest.
void TfrmHVReports::RememberChoices(const TdmHalvorn& dm, const ReportChoices& choices)
{
    if (const int page = placeOf(kPageNames, choices.page); page >= 0)
        UserSettings::setValue(choiceKey(dm, "Page"), page);
    if (const std::optional<int> rows = groupingValue(choices.rows, false))
        UserSettings::setValue(choiceKey(dm, "Rows"), *rows);
    if (const std::optional<int> columns = groupingValue(choices.columns, true))
        UserSettings::setValue(choiceKey(dm, "Columns"), *columns);
    if (const int step = placeOf(kStepNames, choices.step); step >= 0)
        UserSettings::setValue(choiceKey(dm, "Step"), step);
    // The two dates are stored together or not at all, and only in the right order, so a new start
    // is never paired with an old end.
    if (choices.from.isValid() && choices.to.isValid() && choices.from <= choices.to) {
        UserSettings::setValue(choiceKey(dm, "From"), choices.from.toString(Qt::ISODate));
        UserSettings::setValue(choiceKey(dm, "To"), choices.to.toString(Qt::ISODate));
    }
}

void TfrmHVReports::restoreChoices()
{
    // Silences the handlers of the combo boxes and date fields. Without it each value set below
    // would run its own query, and the trend would be drawn for the new start date with the old
    // end date.
    restoring_ = true;
    const ReportChoices c = RememberedChoices(*dm_);
    const auto pick = [](QComboBox* box, const std::optional<int>& data) {
        if (!data)
            return;
        // findData gives -1 for a value the box does not offer; the box then keeps its default
        // entry.
        const int at = box->findData(*data);
        if (at >= 0)
            box->setCurrentIndex(at);
    };
    // The upper limit keeps the index on an existing tab should there be fewer tabs than names.
    if (const int page = placeOf(kPageNames, c.page); page >= 0)
        pcReports->setCurrentIndex(std::min(page, pcReports->count() - 1));
    pick(cbxRows, groupingValue(c.rows, false));
    pick(cbxColumns, groupingValue(c.columns, true));
    if (const int step = placeOf(kStepNames, c.step); step >= 0)
        pick(cbxTrendStep, int(DefectReports::Step(step)));
    // Both dates must be valid, otherwise the default period set in createTrendPage stays.
    if (c.from.isValid() && c.to.isValid()) {
        dtpTrendFrom->setDate(c.from);
        dtpTrendTo->setDate(c.to);
    }
    restoring_ = false;
}

void TfrmHVReports::rememberChoices() const
{
    ReportChoices c;
    // The tab's index and, further down, the step's value serve as places in the name arrays.
    // RememberChoices turns the names back into the same numbers before storing them.
    c.page = nameAt(kPageNames, pcReports->currentIndex());
    c.rows = groupingName(cbxRows->currentData());
    c.columns = groupingName(cbxColumns->currentData());
    c.step = nameAt(kStepNames, cbxTrendStep->currentData());
    c.from = dtpTrendFrom->date();
    c.to = dtpTrendTo->date();
    RememberChoices(*dm_, c);
}

// The choices are stored here and not each time a control changes, so one write covers the whole
// session with the window.
void TfrmHVReports::formClose()
{
    rememberChoices();
}
