#include "app/frm_HalvornMain.h"

#include "admin/frm_HVBuild.h"
#include "admin/frm_HVCode.h"
#include "admin/frm_HVImport.h"
#include "admin/frm_HVUser.h"
#include "app/DefectListPage.h"
#include "app/FindBar.h"
#include "app/ListOutput.h"
#include "app/ListReader.h"
#include "app/QueryController.h"
#include "app/frm_HVHelp.h"
#include "app/frm_HVReports.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/files/AppPaths.h"
#include "data/files/UserSettings.h"
#include "data/project/dm_Halvorn.h"
#include "defects/frm_HVBulkChange.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/DBGrid.h"
#include "ui/Guarded.h"
#include "ui/ImageList.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kTabKey = QStringLiteral("Tab");
const QString kColumnsKey = QStringLiteral("Columns");

// Qt pads a caption under its icon with a space on either side, inside the style's own margins. One
// space is room enough, and with it the whole bar fits the window's default width.
class ToolBarButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

    QSize sizeHint() const override
    {
        QSize size = QToolButton::sizeHint();
        if (fontMetrics().horizontalAdvance(text()) > iconSize().width())
            size.rwidth() -= fontMetrics().horizontalAdvance(QLatin1Char(' '));
        return size;
    }
};

QToolButton* makeToolButton(QToolBar* bar, const char* name)
{
    auto* button = new ToolBarButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    // At least the designed 37 pixels, wider where a caption needs it in the current font.
    button->setMinimumWidth(37);
    button->setFixedHeight(36);
    bar->addWidget(button);
    return button;
}

// A drop-down whose items are read again each time it opens, so names saved meanwhile by another copy
// are there.
class RefreshingComboBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    std::function<void()> beforePopup;

    void showPopup() override
    {
        if (beforePopup)
            runGuarded(beforePopup);
        QComboBox::showPopup();
    }
};

} // namespace

TfrmHalvornMain::TfrmHalvornMain(QWidget* owner, std::unique_ptr<TdmHalvorn> dataModule)
    : Form(owner), dm_(std::move(dataModule))
{
    setObjectName(QStringLiteral("frmHalvornMain"));
    setWindowTitle(QStringLiteral("Halvorn"));
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);

    createActions();
    createToolBar();
    createPages();
    // The actions' keys work wherever the focus is in the window.
    for (Action* a : alMain->actions())
        addAction(a);
    sbrMain = new QStatusBar(this);
    sbrMain->setObjectName(QStringLiteral("sbrMain"));
    const auto say = [this](const QString& text) {
        if (text.isEmpty())
            sbrMain->clearMessage();
        else
            sbrMain->showMessage(text);
    };
    connect(pnlFind, &FindBar::message, sbrMain, say);
    connect(tsMain->reader, &ListReader::message, sbrMain, say);

    query_ = std::make_unique<QueryController>(*this, *dm_, *tsMain, *cbxQueries);
    QueryDef = &query_->queryDef();
    output_ = std::make_unique<ListOutput>(*this, *tsMain, *sbrMain, dm_->ProjectName());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tbrMain);
    layout->addWidget(pcMain, 1);
    layout->addWidget(sbrMain);
    // Without an explicit minimum the layout would set one from its contents on every show.
    setMinimumSize(320, 240);
    // Wide enough that the list shows its columns up to "Found On" whole, and nothing of the next.
    setClientSize(dbgDefects->widthShowing(*dm_->qryHVDefectList(), QStringLiteral("CREATE_DATETIME")), 510);
    const QStringList columns =
        UserSettings::value(UserSettings::windowKey(objectName(), kColumnsKey)).toStringList();
    if (!columns.isEmpty())
        dbgDefects->setColumnLayout(columns);
}

TfrmHalvornMain::~TfrmHalvornMain()
{
    // The editor built ahead and the list's query definition go first, then the data module and with it
    // the database.
    preparedEditor_.reset();
    output_.reset();
    query_.reset();
    dm_.reset();
}

void TfrmHalvornMain::ShowMainWindow(std::unique_ptr<TdmHalvorn> dataModule)
{
    auto window = std::make_unique<TfrmHalvornMain>(nullptr, std::move(dataModule));
    window->showModal();
}

void TfrmHalvornMain::createActions()
{
    alMain = new ActionList(this);
    alMain->setImages(&ImageList::mainTools());

    Action* actExit = alMain->add(QStringLiteral("actExit"), QStringLiteral("Exit"), 0);
    actExit->setOnExecute([this] { close(); });
    actExit->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::Key_Q)});
    Action* actNew = alMain->add(QStringLiteral("actNew"), QStringLiteral("New"), 1);
    actNew->setOnExecute([this] { actNewExecute(); });
    actNew->setOnUpdate([this](Action& a) { a.setEnabled(tsMain->listOpen()); });
    actNew->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::Key_N)});
    if (dm_ && !dm_->May(QStringLiteral("HV_DEFECT"), ProjectRoles::Insert))
        actNew->setRefusal(dm_->Refusal(QStringLiteral("HV_DEFECT"), ProjectRoles::Insert));
    Action* actOpen = alMain->add(QStringLiteral("actOpen"), QStringLiteral("Open"), 2);
    actOpen->setOnExecute([this] { actOpenExecute(); });
    actOpen->setOnUpdate([this](Action& a) { a.setEnabled(tsMain->listHasRows()); });
    // Enter opens from the list only (the find box has its own Enter), so the key is the list's.
    actOpen->setToolTip(QStringLiteral("Open (Enter)"));

    Action* actBulkChange =
        alMain->add(QStringLiteral("actBulkChange"), QStringLiteral("Change Selected…"), 13);
    actBulkChange->setOnExecute([this] { actBulkChangeExecute(); });
    actBulkChange->setOnUpdate([this](Action& a) { a.setEnabled(tsMain->listHasRows()); });
    actBulkChange->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::Key_B)});
    actBulkChange->setToolTip(QStringLiteral("Change Selected (Ctrl+B)"));
    // A role that may not change defects is refused here, as its saves are in the editor.
    if (dm_ && !dm_->May(QStringLiteral("HV_DEFECT"), ProjectRoles::Update))
        actBulkChange->setRefusal(dm_->Refusal(QStringLiteral("HV_DEFECT"), ProjectRoles::Update));

    Action* actFind = alMain->add(QStringLiteral("actFind"), QStringLiteral("Find"), 3);
    actFind->setOnExecute([this] { pnlFind->openBar(); });
    actFind->setOnUpdate([this](Action& a) { a.setEnabled(tsMain->listOpen()); });
    actFind->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::Key_F)});
    Action* actFindNext = alMain->add(QStringLiteral("actFindNext"), QStringLiteral("Find Next"));
    actFindNext->setOnExecute([this] { FindText(txtFind->text(), true, TextSearch::Direction::Forward); });
    Action* actFindPrevious = alMain->add(QStringLiteral("actFindPrevious"), QStringLiteral("Find Previous"));
    actFindPrevious->setOnExecute(
        [this] { FindText(txtFind->text(), true, TextSearch::Direction::Backward); });
    for (Action* a : {actFindNext, actFindPrevious})
        a->setOnUpdate([this](Action& a) {
            a.setEnabled(tsMain->listHasRows() && !txtFind->text().trimmed().isEmpty());
        });
    actFindNext->setShortcutKeys({QKeySequence(Qt::Key_F3)});
    actFindPrevious->setShortcutKeys({QKeySequence(Qt::SHIFT | Qt::Key_F3)});

    Action* actQuery = alMain->add(QStringLiteral("actQuery"), QStringLiteral("Query"), 4);
    actQuery->setOnExecute([this] { query_->ExecuteQueryDialog(); });
    actQuery->setOnUpdate([this](Action& a) { a.setEnabled(tsMain->listOpen()); });
    actQuery->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)});
    Action* actQueryClear = alMain->add(QStringLiteral("actQueryClear"), QStringLiteral("Clear Query"));
    actQueryClear->setOnExecute([this] { ApplyQuery({}); });
    actQueryClear->setOnUpdate([this](Action& a) { a.setEnabled(query_ && !query_->Query().IsEmpty()); });
    actQueryClear->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)});

    Action* actPrint = alMain->add(QStringLiteral("actPrint"), QStringLiteral("Print"), 5);
    actPrint->setOnExecute([this] { output_->PreviewList(); });
    actPrint->setOnUpdate([this](Action& a) { a.setEnabled(tsMain->listOpen()); });
    actPrint->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::Key_P)});
    Action* actExport = alMain->add(QStringLiteral("actExport"), QStringLiteral("Export"), 6);
    actExport->setOnExecute([this] { output_->ExportChosen(dm_->ProjectName()); });
    actExport->setOnUpdate([this](Action& a) { a.setEnabled(tsMain->listOpen()); });
    actExport->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::Key_E)});
    Action* actReports = alMain->add(QStringLiteral("actReports"), QStringLiteral("Reports"), 7);
    actReports->setOnExecute([this] { actReportsExecute(); });
    actReports->setOnUpdate([this](Action& a) { a.setEnabled(tsMain->listOpen()); });
    actReports->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::Key_R)});
    Action* actHelp = alMain->add(QStringLiteral("actHelp"), QStringLiteral("Help"), 11);
    actHelp->setOnExecute([this] { TfrmHVHelp::ShowHelpWindow(this, dm_.get(), alMain); });
    actHelp->setShortcutKeys({QKeySequence(Qt::Key_F1)});
    Action* actRefresh = alMain->add(QStringLiteral("actRefresh"), QStringLiteral("Refresh"));
    actRefresh->setOnExecute([this] {
        query_->Refresh();
        pnlFind->forget();
    });
    actRefresh->setShortcutKeys({QKeySequence(Qt::Key_F5)});
}

void TfrmHalvornMain::createToolBar()
{
    tbrMain = new QToolBar(this);
    tbrMain->setObjectName(QStringLiteral("tbrMain"));
    tbrMain->setFixedHeight(39);
    tbrMain->setIconSize(QSize(16, 16));
    tbrMain->setMovable(false);
    tbrMain->setFloatable(false);

    auto bound = [this](const char* name, const char* action) {
        QToolButton* button = makeToolButton(tbrMain, name);
        bindButton(button, alMain->action(QString::fromLatin1(action)));
        return button;
    };
    auto plain = [this](const char* name, const char* caption, int picture, std::function<void()> click) {
        QToolButton* button = makeToolButton(tbrMain, name);
        button->setText(QString::fromLatin1(caption));
        button->setIcon(ImageList::mainTools().icon(picture));
        connect(button, &QToolButton::clicked, this, [click = std::move(click)] { runGuarded(click); });
        return button;
    };

    btnExit = bound("btnExit", "actExit");
    tbrMain->addSeparator();
    btnNew = bound("btnNew", "actNew");
    btnOpen = bound("btnOpen", "actOpen");
    // The bar has room for a short caption only; the action, its menus and its tip keep the whole name.
    btnBulkChange = makeToolButton(tbrMain, "btnBulkChange");
    bindButton(btnBulkChange, alMain->action(QStringLiteral("actBulkChange")), QStringLiteral("Change"));
    tbrMain->addSeparator();
    btnFind = bound("btnFind", "actFind");
    btnQuery = bound("btnQuery", "actQuery");
    auto* queries = new RefreshingComboBox(tbrMain);
    cbxQueries = queries;
    cbxQueries->setObjectName(QStringLiteral("cbxQueries"));
    cbxQueries->setPlaceholderText(QStringLiteral("Named queries"));
    cbxQueries->setToolTip(QStringLiteral("Apply a named query"));
    cbxQueries->setMinimumContentsLength(14);
    cbxQueries->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbxQueries->setFocusPolicy(Qt::ClickFocus);
    queries->beforePopup = [this] {
        query_->reloadQueryNames();
    };
    tbrMain->addWidget(cbxQueries);
    tbrMain->addSeparator();
    btnPrint = bound("btnPrint", "actPrint");
    btnExport = bound("btnExport", "actExport");
    btnReports = bound("btnReports", "actReports");
    tbrMain->addSeparator();
    btnBuilds = plain("btnBuilds", "Builds", 8, [this] { TfrmHVBuild::ShowBuildsWindow(this, dm_.get()); });
    btnUsers = plain("btnUsers", "Users", 9, [this] { TfrmHVUser::ShowUsersWindow(this, dm_.get()); });
    btnCodes = plain("btnCodes", "Codes", 10, [this] { TfrmHVCode::ShowCodesWindow(this, dm_.get()); });
    btnImport = plain("btnImport", "Import", 12, [this] {
        if (TfrmHVImport::ShowImportWindow(this, dm_.get()))
            query_->Refresh();
    });
    // The administration windows are the Administrators'; the others are told why they cannot open them.
    if (dm_ && dm_->Role() != ProjectRoles::Role::Administrator) {
        for (QToolButton* b : {btnBuilds, btnUsers, btnCodes, btnImport}) {
            b->setEnabled(false);
            b->setToolTip(QStringLiteral("Only an Administrator may open the %1 window.").arg(b->text()));
        }
    }
    tbrMain->addSeparator();
    btnOptions = bound("btnOptions", "actHelp");
}

void TfrmHalvornMain::actReportsExecute()
{
    TfrmHVReports::Scope scope;
    scope.list = *QueryDef;
    scope.query = Query();
    scope.criteria = lblCriteria->text();
    scope.applyQuery = [this](const TclsDefectQuery& query) {
        ApplyQuery(query);
    };
    TfrmHVReports::ShowReportsWindow(this, dm_.get(), std::move(scope));
}

void TfrmHalvornMain::createPages()
{
    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    tsMain = new DefectListPage(nullptr, *alMain);
    pcMain->addTab(tsMain, QString());
    pcMain->tabBar()->hide();
    // No frame of its own around the page: the list's frame is the one the window shows.
    pcMain->setDocumentMode(true);
    // With its tab bar hidden the page control has nothing to focus; as a tab stop it would stop Tab.
    pcMain->setFocusPolicy(Qt::NoFocus);

    dsMain = tsMain->dsMain;
    lblCriteria = tsMain->lblCriteria;
    pnlFind = tsMain->pnlFind;
    txtFind = pnlFind->txtFind;
    btnFindNext = pnlFind->btnFindNext;
    btnFindPrevious = pnlFind->btnFindPrevious;
    btnFindClose = pnlFind->btnFindClose;
    dbgDefects = tsMain->dbgDefects;
    tabsMain = tsMain->tabsMain;
    dbgDefects->setMultiSelect(true);
    // Any column can be hidden or shown from the titles' context menu; Links only when asked for.
    dbgDefects->setColumnsHiddenByDefault({QStringLiteral("LINKS")});
    dbgDefects->setColumnChooser(true);
    dbgDefects->setContextMenuPolicy(Qt::ActionsContextMenu);
    dbgDefects->addAction(alMain->action(QStringLiteral("actBulkChange")));
    connect(dbgDefects->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { showSelectionCount(); });
    connect(tsMain, &DefectListPage::openRequested, this,
            [this] { alMain->action(QStringLiteral("actOpen"))->execute(); });
}

void TfrmHalvornMain::formShow()
{
    runGuarded([this] { FormShow(); });
}

void TfrmHalvornMain::FormShow()
{
    // A project file that this account cannot write is only read: saves are refused.
    setWindowTitle(AppPaths::applicationTitle() + QStringLiteral("::") + dm_->ProjectName() +
                   (dm_->ADOCE()->readOnly() ? QStringLiteral(" (read-only)") : QString()));
    // The list opens once, on the tab its user left it on, with the query they left applied.
    const int remembered = UserSettings::value(UserSettings::windowKey(objectName(), kTabKey)).toInt();
    query_->Start(remembered == DefectListPage::kInQueueTab ? DefectListPage::kInQueueTab : 0);
    // The list, not Exit, has the focus, so a stray Space does not end the program.
    dbgDefects->setFocus();
    prepareEditorLater();
}

void TfrmHalvornMain::formClose()
{
    UserSettings::setValue(UserSettings::windowKey(objectName(), kTabKey), tabsMain->currentIndex());
    UserSettings::setValue(UserSettings::windowKey(objectName(), kColumnsKey), dbgDefects->columnLayout());
    query_->Remember();
}

void TfrmHalvornMain::ShowCriteria(const QString& text)
{
    tsMain->ShowCriteria(text);
}

void TfrmHalvornMain::tabsMainChange(int newTab)
{
    query_->tabsMainChange(newTab);
}

const TclsDefectQuery& TfrmHalvornMain::Query() const
{
    return query_->Query();
}

const QString& TfrmHalvornMain::QueryName() const
{
    return query_->QueryName();
}

void TfrmHalvornMain::ApplyQuery(const TclsDefectQuery& query, const QString& name)
{
    query_->ApplyQuery(query, name);
}

bool TfrmHalvornMain::ApplyNamedQuery(const QString& name)
{
    return query_->ApplyNamedQuery(name);
}

void TfrmHalvornMain::SortByColumn(int column)
{
    query_->SortByColumn(column);
}

bool TfrmHalvornMain::FindText(const QString& text, bool fromNext, TextSearch::Direction direction)
{
    return pnlFind->FindText(text, fromNext, direction);
}

int TfrmHalvornMain::PrintList(QPrinter& printer)
{
    return output_->PrintList(printer);
}

bool TfrmHalvornMain::ExportList(const QString& fileName)
{
    return output_->ExportList(fileName);
}

void TfrmHalvornMain::actNewExecute()
{
    // Each save in the editor changes its row of the list (the data module's notice); nothing is read again.
    TfrmHVDefect::Execute(takeEditor(), -1, {tsMain->shownIds(), tsMain->currentRow()});
    prepareEditorLater();
}

std::unique_ptr<TfrmHVDefect> TfrmHalvornMain::takeEditor()
{
    return preparedEditor_ ? std::move(preparedEditor_) : std::make_unique<TfrmHVDefect>(this, dm_.get());
}

void TfrmHalvornMain::prepareEditorLater()
{
    QTimer::singleShot(0, this, [this] {
        if (preparedEditor_ || !dm_)
            return;
        try {
            preparedEditor_ = std::make_unique<TfrmHVDefect>(this, dm_.get());
            preparedEditor_->Prepare();
        } catch (const std::exception&) {
            // Nobody asked for it yet: Open builds its editor itself and says what fails then.
            preparedEditor_.reset();
        }
    });
}

void TfrmHalvornMain::showSelectionCount()
{
    if (!sbrMain)
        return;
    const qsizetype selected = dbgDefects->selectionModel()->selectedRows().size();
    static const QString kSelected = QStringLiteral(" defects selected");
    if (selected > 1)
        sbrMain->showMessage(QString::number(selected) + kSelected);
    else if (sbrMain->currentMessage().endsWith(kSelected))
        sbrMain->clearMessage(); // only its own count: what the find bar says stays
}

void TfrmHalvornMain::actBulkChangeExecute()
{
    Dataset* list = dsMain->dataSet();
    // Each defect as the list read it, so that another copy's save since then is refused.
    static const QStringList kDefectColumns{QStringLiteral("CREATE_USER_ID"),
                                            QStringLiteral("CREATE_DATETIME"),
                                            QStringLiteral("DEFECT_SUMMARY_TXT"),
                                            QStringLiteral("DEFECT_DETAILS_TXT"),
                                            QStringLiteral("DEFECT_STATUS_CODE"),
                                            QStringLiteral("DEFECT_RESOLUTION_CODE"),
                                            QStringLiteral("DEFECT_SEVERITY_CODE"),
                                            QStringLiteral("DEFECT_PRIORITY_CODE"),
                                            QStringLiteral("BUILD_ID"),
                                            QStringLiteral("FIXED_BUILD_ID"),
                                            QStringLiteral("MODULE_CODE"),
                                            QStringLiteral("ASSIGNED_USER_ID"),
                                            QStringLiteral("UPDATE_USER_ID"),
                                            QStringLiteral("UPDATE_DATETIME")};
    const Field& key = list->fieldByName(QStringLiteral("HV_DEFECT_ID"));
    QList<BulkChange::Defect> defects;
    for (const int row : dbgDefects->selectedRows()) {
        BulkChange::Defect d{list->valueAt(row, key).toInt(), {}};
        for (const QString& column : kDefectColumns)
            if (const Field* f = list->findField(column))
                d.values.insert(column, list->rawValueAt(row, *f));
        defects << d;
    }
    if (defects.isEmpty())
        return;
    // The list does not hold the details: they are taken as stored now, the rest as the list read it.
    QList<int> ids;
    for (const BulkChange::Defect& d : defects)
        ids << d.id;
    QHash<int, QVariant> details;
    for (const BulkChange::Defect& d : BulkChange::read(*dm_->ADOCE(), ids))
        details.insert(d.id, d.values.value(QStringLiteral("DEFECT_DETAILS_TXT")));
    for (BulkChange::Defect& d : defects)
        d.values.insert(QStringLiteral("DEFECT_DETAILS_TXT"), details.value(d.id));
    if (TfrmHVBulkChange::Execute(this, dm_.get(), defects).isEmpty())
        return;
    // The changed rows were read again where they are; the current row and the selection stay.
    QSet<int> selected;
    for (const BulkChange::Defect& d : defects)
        selected.insert(d.id);
    QItemSelection selection;
    const int lastColumn = dbgDefects->model()->columnCount() - 1;
    for (int row = 0; row < list->recordCount(); ++row)
        if (selected.contains(list->valueAt(row, key).toInt()))
            selection.select(dbgDefects->model()->index(row, 0), dbgDefects->model()->index(row, lastColumn));
    dbgDefects->selectionModel()->select(selection,
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TfrmHalvornMain::actOpenExecute()
{
    const int defectId = dsMain->dataSet()->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger();
    TfrmHVDefect::Execute(takeEditor(), defectId, {tsMain->shownIds(), tsMain->currentRow()});
    prepareEditorLater();
}
