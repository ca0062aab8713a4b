#include "app/frm_HalvornMain.h"

#include "admin/frm_HVBuild.h"
#include "admin/frm_HVCode.h"
#include "admin/frm_HVUser.h"
#include "app/frm_HVHelp.h"
#include "app/frm_HVQuery.h"
#include "data/dataset/CsvExport.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/SqlEngine.h"
#include "data/files/AppPaths.h"
#include "data/files/UserSettings.h"
#include "data/project/dm_Halvorn.h"
#include "data/project/unt_CommonTypes.h"
#include "data/query/NamedQueries.h"
#include "data/query/cls_QueryDef.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/DBGrid.h"
#include "ui/FileChoosers.h"
#include "ui/Guarded.h"
#include "ui/ImageList.h"
#include "ui/ListPrinter.h"
#include "ui/MessageDlg.h"
#include "ui/PrintPreview.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProgressDialog>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <optional>

namespace {

constexpr int kInQueueTab = 1;
const QString kTabKey = QStringLiteral("Tab");
const QString kColumnsKey = QStringLiteral("Columns");

QToolButton* makeToolButton(QToolBar* bar, const char* name)
{
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    // At least the designed 37 pixels, wider where a caption needs it in the current font.
    button->setMinimumWidth(37);
    button->setFixedHeight(36);
    bar->addWidget(button);
    return button;
}

// Lists longer than this show a progress dialog while they are exported.
constexpr int kExportProgressRows = 20000;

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
    : Form(owner), QueryDef(std::make_unique<TclsQueryDef>()), dm_(std::move(dataModule))
{
    setObjectName(QStringLiteral("frmHalvornMain"));
    setWindowTitle(QStringLiteral("Halvorn"));
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);

    dsMain = new DataSource(this);
    dsMain->setObjectName(QStringLiteral("dsMain"));

    createActions();
    createToolBar();
    createPages();
    // The actions' keys work wherever the focus is in the window.
    for (Action* a : alMain->actions())
        addAction(a);
    sbrMain = new QStatusBar(this);
    sbrMain->setObjectName(QStringLiteral("sbrMain"));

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
    // The list's query definition goes first, then the data module and with it the database.
    QueryDef.reset();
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
    actNew->setOnUpdate([this](Action& a) { a.setEnabled(listOpen()); });
    actNew->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::Key_N)});
    Action* actOpen = alMain->add(QStringLiteral("actOpen"), QStringLiteral("Open"), 2);
    actOpen->setOnExecute([this] { actOpenExecute(); });
    actOpen->setOnUpdate([this](Action& a) { a.setEnabled(listHasRows()); });
    // Enter opens from the list only (the find box has its own Enter), so the key is the list's.
    actOpen->setToolTip(QStringLiteral("Open (Enter)"));

    Action* actFind = alMain->add(QStringLiteral("actFind"), QStringLiteral("Find"), 3);
    actFind->setOnExecute([this] { actFindExecute(); });
    actFind->setOnUpdate([this](Action& a) { a.setEnabled(listOpen()); });
    actFind->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::Key_F)});
    Action* actFindNext = alMain->add(QStringLiteral("actFindNext"), QStringLiteral("Find Next"));
    actFindNext->setOnExecute([this] { FindText(txtFind->text(), true, TextSearch::Direction::Forward); });
    Action* actFindPrevious = alMain->add(QStringLiteral("actFindPrevious"), QStringLiteral("Find Previous"));
    actFindPrevious->setOnExecute(
        [this] { FindText(txtFind->text(), true, TextSearch::Direction::Backward); });
    for (Action* a : {actFindNext, actFindPrevious})
        a->setOnUpdate(
            [this](Action& a) { a.setEnabled(listHasRows() && !txtFind->text().trimmed().isEmpty()); });
    actFindNext->setShortcutKeys({QKeySequence(Qt::Key_F3)});
    actFindPrevious->setShortcutKeys({QKeySequence(Qt::SHIFT | Qt::Key_F3)});

    Action* actQuery = alMain->add(QStringLiteral("actQuery"), QStringLiteral("Query"), 4);
    actQuery->setOnExecute([this] { actQueryExecute(); });
    actQuery->setOnUpdate([this](Action& a) { a.setEnabled(listOpen()); });
    actQuery->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)});
    Action* actQueryClear = alMain->add(QStringLiteral("actQueryClear"), QStringLiteral("Clear Query"));
    actQueryClear->setOnExecute([this] { ApplyQuery({}); });
    actQueryClear->setOnUpdate([this](Action& a) { a.setEnabled(!query_.IsEmpty()); });
    actQueryClear->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)});

    Action* actPrint = alMain->add(QStringLiteral("actPrint"), QStringLiteral("Print"), 5);
    actPrint->setOnExecute([this] { actPrintExecute(); });
    actPrint->setOnUpdate([this](Action& a) { a.setEnabled(listOpen()); });
    actPrint->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::Key_P)});
    Action* actExport = alMain->add(QStringLiteral("actExport"), QStringLiteral("Export"), 6);
    actExport->setOnExecute([this] { actExportExecute(); });
    actExport->setOnUpdate([this](Action& a) { a.setEnabled(listOpen()); });
    actExport->setShortcutKeys({QKeySequence(Qt::CTRL | Qt::Key_E)});
    Action* actHelp = alMain->add(QStringLiteral("actHelp"), QStringLiteral("Help"), 11);
    actHelp->setOnExecute([this] { TfrmHVHelp::ShowHelpWindow(this, dm_.get(), alMain); });
    actHelp->setShortcutKeys({QKeySequence(Qt::Key_F1)});
    Action* actRefresh = alMain->add(QStringLiteral("actRefresh"), QStringLiteral("Refresh"));
    actRefresh->setOnExecute([this] { actRefreshExecute(); });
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
        reloadQueryNames();
    };
    connect(cbxQueries, &QComboBox::activated, this, [this](int index) {
        const QString name = cbxQueries->itemText(index);
        bool applied = false;
        runGuarded([&] {
            applied = ApplyNamedQuery(name);
            if (!applied)
                MessageDlg(QStringLiteral("There is no query named \"%1\" any more.").arg(name), mtError,
                           mbOK);
        });
        // Unless the query was applied, the drop-down goes back to the one the list shows.
        if (!applied)
            runGuarded([this] { showQuery(); });
    });
    tbrMain->addWidget(cbxQueries);
    tbrMain->addSeparator();
    btnPrint = bound("btnPrint", "actPrint");
    btnExport = bound("btnExport", "actExport");
    tbrMain->addSeparator();
    btnBuilds = plain("btnBuilds", "Builds", 8, [this] { TfrmHVBuild::ShowBuildsWindow(this, dm_.get()); });
    btnUsers = plain("btnUsers", "Users", 9, [this] { TfrmHVUser::ShowUsersWindow(this, dm_.get()); });
    btnCodes = plain("btnCodes", "Codes", 10, [this] { TfrmHVCode::ShowCodesWindow(this, dm_.get()); });
    tbrMain->addSeparator();
    btnOptions = bound("btnOptions", "actHelp");
}

void TfrmHalvornMain::createPages()
{
    pcMain = new QTabWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    tsMain = new QWidget;
    tsMain->setObjectName(QStringLiteral("tsMain"));
    pcMain->addTab(tsMain, QString());
    pcMain->tabBar()->hide();
    // No frame of its own around the page: the list's frame is the one the window shows.
    pcMain->setDocumentMode(true);
    // With its tab bar hidden the page control has nothing to focus; as a tab stop it would stop Tab.
    pcMain->setFocusPolicy(Qt::NoFocus);

    lblCriteria = new QLabel(tsMain);
    lblCriteria->setObjectName(QStringLiteral("lblCriteria"));
    lblCriteria->setFixedHeight(17);
    QFont bold = lblCriteria->font();
    bold.setBold(true);
    lblCriteria->setFont(bold);
    lblCriteria->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblCriteria->setAutoFillBackground(true);
    // Dark is the role Qt paints an empty workspace with (QMdiArea's background).
    QPalette workspace = lblCriteria->palette();
    workspace.setColor(QPalette::Window, workspace.color(QPalette::Dark));
    lblCriteria->setPalette(workspace);

    createFindBar();

    dbgDefects = new DBGrid(tsMain);
    dbgDefects->setObjectName(QStringLiteral("dbgDefects"));
    dbgDefects->setTabKeyNavigation(true);
    dbgDefects->setColumnsMovable(true);
    // Always there, so the columns that fit beside it do not change with the number of rows.
    dbgDefects->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    dbgDefects->setDataSource(dsMain);
    dbgDefects->installEventFilter(this);
    connect(dbgDefects, &QAbstractItemView::doubleClicked, this,
            [this] { alMain->action(QStringLiteral("actOpen"))->execute(); });
    QHeaderView* titles = dbgDefects->horizontalHeader();
    titles->setSectionsClickable(true);
    titles->setSortIndicatorShown(false);
    connect(titles, &QHeaderView::sectionClicked, this,
            [this](int column) { runGuarded([&] { SortByColumn(column); }); });
    // The list's grid is rebuilt on every re-read; its sort indicator follows.
    connect(dsMain, &DataSource::dataChange, this, [this] { showSortIndicator(); });

    tabsMain = new QTabBar(tsMain);
    tabsMain->setObjectName(QStringLiteral("tabsMain"));
    tabsMain->setShape(QTabBar::RoundedSouth);
    tabsMain->setExpanding(false);
    tabsMain->addTab(QStringLiteral("All"));
    tabsMain->addTab(QStringLiteral("In Queue"));
    tabsMain->setCurrentIndex(0);
    connect(tabsMain, &QTabBar::currentChanged, this,
            [this](int index) { runGuarded([&] { tabsMainChange(index); }); });

    auto* page = new QVBoxLayout(tsMain);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(lblCriteria);
    page->addWidget(pnlFind);
    page->addWidget(dbgDefects, 1);
    page->addWidget(tabsMain);
}

void TfrmHalvornMain::createFindBar()
{
    pnlFind = new QWidget(tsMain);
    pnlFind->setObjectName(QStringLiteral("pnlFind"));
    auto* label = new QLabel(QStringLiteral("Find:"), pnlFind);
    label->setObjectName(QStringLiteral("lblFind"));
    txtFind = new QLineEdit(pnlFind);
    txtFind->setObjectName(QStringLiteral("txtFind"));
    txtFind->setClearButtonEnabled(true);
    txtFind->setPlaceholderText(QStringLiteral("Defect ID or text"));
    txtFind->setToolTip(QStringLiteral("A number finds that defect; any text finds the rows that show it "
                                       "(Enter: next, Esc: close)"));
    txtFind->installEventFilter(this);
    label->setBuddy(txtFind);
    const auto tool = [this](const char* name, const char* caption) {
        auto* b = new QToolButton(pnlFind);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setText(QString::fromLatin1(caption));
        return b;
    };
    // Beside the box the buttons say just Next and Previous; the actions keep their full captions.
    btnFindNext = tool("btnFindNext", "Next");
    bindButton(btnFindNext, alMain->action(QStringLiteral("actFindNext")), btnFindNext->text());
    btnFindPrevious = tool("btnFindPrevious", "Previous");
    bindButton(btnFindPrevious, alMain->action(QStringLiteral("actFindPrevious")), btnFindPrevious->text());
    btnFindClose = tool("btnFindClose", "Close");
    btnFindClose->setToolTip(QStringLiteral("Close (Esc)"));
    connect(btnFindClose, &QToolButton::clicked, this, [this] { closeFindBar(); });
    // Typing searches as it goes, from the current row on.
    connect(txtFind, &QLineEdit::textEdited, this, [this](const QString& text) {
        runGuarded([&] {
            if (text.trimmed().isEmpty())
                sbrMain->clearMessage();
            else
                FindText(text, false, TextSearch::Direction::Forward);
        });
    });
    connect(txtFind, &QLineEdit::returnPressed, this,
            [this] { alMain->action(QStringLiteral("actFindNext"))->execute(); });

    auto* row = new QHBoxLayout(pnlFind);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(label);
    row->addWidget(txtFind, 1);
    row->addWidget(btnFindNext);
    row->addWidget(btnFindPrevious);
    row->addWidget(btnFindClose);
    pnlFind->hide();
}

bool TfrmHalvornMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == txtFind && key->key() == Qt::Key_Escape) {
            closeFindBar();
            return true;
        }
        if (watched == dbgDefects && enter && key->modifiers() == Qt::NoModifier) {
            alMain->action(QStringLiteral("actOpen"))->execute();
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}

void TfrmHalvornMain::formShow()
{
    runGuarded([this] { FormShow(); });
}

void TfrmHalvornMain::FormShow()
{
    setWindowTitle(AppPaths::applicationTitle() + QStringLiteral("::") + dm_->ProjectName());

    QueryDef->Tables = {QStringLiteral("HV_DEFECT d")};
    QueryDef->Columns = {
        QStringLiteral("d.HV_DEFECT_ID"),           QStringLiteral("d.CREATE_USER_ID"),
        QStringLiteral("d.CREATE_DATETIME"),        QStringLiteral("d.DEFECT_SUMMARY_TXT"),
        QStringLiteral("d.DEFECT_DETAILS_TXT"),     QStringLiteral("d.DEFECT_STATUS_CODE"),
        QStringLiteral("d.DEFECT_RESOLUTION_CODE"), QStringLiteral("d.DEFECT_SEVERITY_CODE"),
        QStringLiteral("d.DEFECT_PRIORITY_CODE"),   QStringLiteral("d.BUILD_ID"),
        QStringLiteral("d.FIXED_BUILD_ID"),         QStringLiteral("d.MODULE_CODE"),
        QStringLiteral("d.ASSIGNED_USER_ID"),       QStringLiteral("d.UPDATE_USER_ID"),
        QStringLiteral("d.UPDATE_DATETIME"),
    };
    // Each description the list shows is a look-up written as a subquery; the engines read them their
    // own way from what each one is.
    const auto code = [this](const char* result, const char* source, const char* type) {
        QueryDef->AddLookup(
            {QStringLiteral(
                 "(select HV_CODE_DESC from HV_CODE where HV_CODE = %1 and HV_CODE_TYPE = '%2') AS %3")
                 .arg(QLatin1String(source), QLatin1String(type), QLatin1String(result)),
             QLatin1String(result), QStringLiteral("HV_CODE"), QStringLiteral("HV_CODE"),
             QStringLiteral("HV_CODE_DESC"), QLatin1String(source), QStringLiteral("HV_CODE_TYPE"),
             QLatin1String(type)});
    };
    const auto build = [this](const char* result, const char* source) {
        QueryDef->AddLookup(
            {QStringLiteral("(select BUILD_NUMBER_TXT FROM HV_BUILD WHERE HV_BUILD_ID = %1) AS %2")
                 .arg(QLatin1String(source), QLatin1String(result)),
             QLatin1String(result), QStringLiteral("HV_BUILD"), QStringLiteral("HV_BUILD_ID"),
             QStringLiteral("BUILD_NUMBER_TXT"), QLatin1String(source), QString(), QString()});
    };
    const auto user = [this](const char* result, const char* source) {
        QueryDef->AddLookup(
            {QStringLiteral("(select USER_FULL_NAME from HV_USER WHERE HV_USER_ID = %1) AS %2")
                 .arg(QLatin1String(source), QLatin1String(result)),
             QLatin1String(result), QStringLiteral("HV_USER"), QStringLiteral("HV_USER_ID"),
             QStringLiteral("USER_FULL_NAME"), QLatin1String(source), QString(), QString()});
    };
    code("MODULE_NAME", "d.MODULE_CODE", "MODL");
    code("STATUS_DESC", "d.DEFECT_STATUS_CODE", "STAT");
    code("SEVERITY_DESC", "d.DEFECT_SEVERITY_CODE", "SEVR");
    code("PRIORITY_DESC", "d.DEFECT_PRIORITY_CODE", "PRIO");
    code("RESOLUTION_DESC", "d.DEFECT_RESOLUTION_CODE", "RESL");
    build("BUILD_DESC", "d.BUILD_ID");
    build("FIXED_BUILD_DESC", "d.FIXED_BUILD_ID");
    user("CREATE_USER", "d.CREATE_USER_ID");
    user("ASSIGNED_USER", "d.ASSIGNED_USER_ID");
    user("UPDATE_USER", "d.UPDATE_USER_ID");
    ShowCriteria(QStringLiteral("N/A"));
    // The list opens once, on the tab its user left it on, with the query they left applied.
    restoreQuery();
    const int tab = UserSettings::value(UserSettings::windowKey(objectName(), kTabKey)).toInt() == kInQueueTab
                        ? kInQueueTab
                        : 0;
    {
        const QSignalBlocker quiet(tabsMain);
        tabsMain->setCurrentIndex(tab);
    }
    tabsMainChange(tab);
    // The list, not Exit, has the focus, so a stray Space does not end the program.
    dbgDefects->setFocus();
}

void TfrmHalvornMain::formClose()
{
    UserSettings::setValue(UserSettings::windowKey(objectName(), kTabKey), tabsMain->currentIndex());
    UserSettings::setValue(UserSettings::windowKey(objectName(), kColumnsKey), dbgDefects->columnLayout());
    UserSettings::setValue(queryKey("Query"), query_.IsEmpty() ? QString() : query_.ToText());
    UserSettings::setValue(queryKey("QueryName"), queryName_);
}

void TfrmHalvornMain::ShowCriteria(const QString& text)
{
    lblCriteria->setText(QStringLiteral("Criteria: %1").arg(text));
}

void TfrmHalvornMain::tabsMainChange(int newTab)
{
    QueryDef->Conditions.clear();
    QueryDef->Parameters.remove(QStringLiteral("ASSIGNED_USER_ID"));
    if (newTab == kInQueueTab) {
        // The user id travels as a bound value, like every value that reaches SQL.
        QueryDef->Parameters.insert(QStringLiteral("ASSIGNED_USER_ID"), dm_->UserId());
        QueryDef->Conditions << QStringLiteral("d.ASSIGNED_USER_ID = :ASSIGNED_USER_ID")
                             << QStringLiteral(
                                    "(d.DEFECT_STATUS_CODE = 'NEW' OR d.DEFECT_STATUS_CODE = 'OPEN')");
    }
    dsMain->setDataSet(dm_->OpenDefectList(*QueryDef));
}

bool TfrmHalvornMain::listOpen() const
{
    const Dataset* list = dsMain->dataSet();
    return list && list->active();
}

bool TfrmHalvornMain::listHasRows() const
{
    return listOpen() && !dsMain->dataSet()->isEmpty();
}

void TfrmHalvornMain::actNewExecute()
{
    TfrmHVDefect::ExecuteNew(this, dm_.get());
    dm_->RefreshDefectList();
}

void TfrmHalvornMain::actOpenExecute()
{
    const int defectId = dsMain->dataSet()->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger();
    TfrmHVDefect::ExecuteOpen(this, dm_.get(), defectId);
    dm_->RefreshDefectList();
}

// ---- finding ----

void TfrmHalvornMain::actFindExecute()
{
    pnlFind->show();
    txtFind->setFocus();
    txtFind->selectAll();
}

void TfrmHalvornMain::closeFindBar()
{
    pnlFind->hide();
    sbrMain->clearMessage();
    // The index of shown texts is only worth its memory while finding.
    search_.clear();
    dbgDefects->setFocus();
}

bool TfrmHalvornMain::FindText(const QString& text, bool fromNext, TextSearch::Direction direction)
{
    if (!listOpen() || text.trimmed().isEmpty())
        return false;
    Dataset* ds = dsMain->dataSet();
    QList<const Field*> fields;
    for (const ShownColumn& c : shownColumns())
        fields << c.field;
    search_.setFields(fields, ds->findField(QStringLiteral("HV_DEFECT_ID")));
    const int rows = ds->recordCount();
    int from = std::max(0, ds->recNo() - 1);
    if (fromNext && rows > 0)
        from = (from + (direction == TextSearch::Direction::Forward ? 1 : rows - 1)) % rows;
    const int row = search_.find(*ds, text, from, direction);
    if (row < 0) {
        sbrMain->showMessage(QStringLiteral("Not found: %1").arg(text.trimmed()));
        return false;
    }
    sbrMain->clearMessage();
    ds->setRecNo(row + 1);
    return true;
}

// ---- query and order ----

QList<TclsQueryDef::SortKey> TfrmHalvornMain::listSortKeys() const
{
    QList<TclsQueryDef::SortKey> keys = query_.SortKeys;
    const auto id = QStringLiteral("HV_DEFECT_ID");
    const bool byId = std::any_of(keys.begin(), keys.end(), [&](const auto& k) { return k.Column == id; });
    if (!keys.isEmpty() && !byId)
        keys.append({id, false});
    return keys;
}

void TfrmHalvornMain::ApplyQuery(const TclsDefectQuery& query, const QString& name)
{
    setQuery(query, name);
    dsMain->setDataSet(dm_->OpenDefectList(*QueryDef));
}

void TfrmHalvornMain::setQuery(const TclsDefectQuery& query, const QString& name)
{
    TclsDefectQuery applied = query;
    // A saved order may name a column the list no longer has; it orders nothing.
    const Dataset* list = dm_->qryHVDefectList();
    applied.SortKeys.erase(std::remove_if(applied.SortKeys.begin(), applied.SortKeys.end(),
                                          [list](const auto& k) { return !list->findField(k.Column); }),
                           applied.SortKeys.end());
    applied.ApplyTo(*QueryDef, dm_->ADOCE()->engine());
    query_ = applied;
    queryName_ = name;
    QueryDef->SortKeys = listSortKeys();
    showQuery();
}

QString TfrmHalvornMain::queryKey(const char* item) const
{
    // A query names the codes, users and builds of one project.
    return UserSettings::windowKey(
        objectName(),
        QStringLiteral("%1/%2").arg(QLatin1String(item), AppPaths::upperAscii(dm_->ProjectName())));
}

void TfrmHalvornMain::restoreQuery()
{
    const QString text = UserSettings::value(queryKey("Query")).toString();
    if (text.isEmpty())
        return;
    try {
        reloadQueryNames();
        QString name = UserSettings::value(queryKey("QueryName")).toString();
        if (cbxQueries->findText(name, Qt::MatchFixedString) < 0)
            name.clear(); // renamed or deleted meanwhile
        setQuery(TclsDefectQuery::FromText(text), name);
    } catch (const DatabaseError&) {
        // A remembered query this version cannot read is forgotten.
    }
}

bool TfrmHalvornMain::ApplyNamedQuery(const QString& name)
{
    const std::optional<TclsDefectQuery> query = NamedQueries(*dm_->ADOCE(), dm_->UserId()).Load(name);
    if (!query)
        return false;
    ApplyQuery(*query, name);
    return true;
}

void TfrmHalvornMain::SortByColumn(int column)
{
    const Field* f = dbgDefects->columnField(column);
    if (!f || !listOpen())
        return;
    QList<TclsQueryDef::SortKey>& keys = query_.SortKeys;
    if (!keys.isEmpty() && keys.first().Column == f->fieldName()) {
        keys.first().Descending = !keys.first().Descending;
    } else {
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [f](const auto& k) { return k.Column == f->fieldName(); }),
                   keys.end());
        keys.prepend({f->fieldName(), false});
        while (keys.size() > TclsDefectQuery::kMaxSortKeys)
            keys.removeLast();
    }
    queryName_.clear();
    QueryDef->SortKeys = listSortKeys();
    // The rows are in memory: a new order reads nothing again.
    dsMain->dataSet()->setSortOrder(QueryDef->SortKeys);
    showQuery();
}

void TfrmHalvornMain::showSortIndicator()
{
    QHeaderView* titles = dbgDefects->horizontalHeader();
    int section = -1;
    if (!query_.SortKeys.isEmpty())
        for (int i = 0; i < titles->count(); ++i)
            if (const Field* f = dbgDefects->columnField(i);
                f && f->fieldName() == query_.SortKeys.first().Column)
                section = i;
    titles->setSortIndicatorShown(section >= 0);
    if (section >= 0)
        titles->setSortIndicator(section, query_.SortKeys.first().Descending ? Qt::DescendingOrder
                                                                             : Qt::AscendingOrder);
}

void TfrmHalvornMain::showQuery()
{
    showSortIndicator();
    if (cbxQueries->currentText() != queryName_ || queryName_.isEmpty()) {
        const int index = queryName_.isEmpty() ? -1 : cbxQueries->findText(queryName_, Qt::MatchFixedString);
        cbxQueries->setCurrentIndex(index);
    }
    if (query_.IsEmpty()) {
        ShowCriteria(QStringLiteral("N/A"));
        return;
    }
    // Each list is read the first time the words need it: an order alone (a click on a column title)
    // reads none of them.
    QHash<QString, QHash<QString, QString>> codes; // by code type, then upper-cased code
    std::optional<QHash<int, QString>> userNames;
    std::optional<QHash<int, QString>> buildNumbers;
    const auto byId = [this](std::optional<QHash<int, QString>>& read, void (TdmHalvorn::*load)(TStrings&),
                             int id) {
        if (!read) {
            TStringList loaded;
            (dm_.get()->*load)(loaded);
            read.emplace();
            for (int i = 0; i < loaded.Count(); ++i)
                read->insert(loaded.Objects(i)->AsInteger(), loaded.Strings(i));
        }
        return read->value(id);
    };
    const Dataset* list = dm_->qryHVDefectList();
    TclsDefectQuery::Names names;
    names.code = [&](const QString& type, const QString& code) {
        auto known = codes.find(type);
        if (known == codes.end()) {
            TStringList loaded;
            dm_->LoadAllCodes(loaded, type);
            known = codes.insert(type, {});
            for (int i = 0; i < loaded.Count(); ++i)
                known->insert(loaded.Objects(i)->Value.toUpper(), loaded.Strings(i));
        }
        return known->value(code.toUpper());
    };
    names.user = [&](int id) {
        return byId(userNames, &TdmHalvorn::LoadUsers, id);
    };
    names.build = [&](int id) {
        return byId(buildNumbers, &TdmHalvorn::LoadBuilds, id);
    };
    names.column = [list](const QString& column) {
        const Field* f = list->findField(column);
        return f ? f->displayLabel() : QString();
    };
    ShowCriteria(query_.Describe(names));
}

void TfrmHalvornMain::reloadQueryNames()
{
    const QStringList names = NamedQueries(*dm_->ADOCE(), dm_->UserId()).Names();
    QStringList shown;
    for (int i = 0; i < cbxQueries->count(); ++i)
        shown << cbxQueries->itemText(i);
    if (names == shown)
        return;
    const QSignalBlocker quiet(cbxQueries);
    cbxQueries->clear();
    cbxQueries->addItems(names);
    cbxQueries->setCurrentIndex(
        queryName_.isEmpty() ? -1 : cbxQueries->findText(queryName_, Qt::MatchFixedString));
}

void TfrmHalvornMain::actQueryExecute()
{
    TclsDefectQuery query = query_;
    QString name = queryName_;
    const TfrmHVQuery::Outcome outcome = TfrmHVQuery::ExecuteQuery(this, dm_.get(), query, name);
    reloadQueryNames();
    if (outcome == TfrmHVQuery::Outcome::Applied) {
        ApplyQuery(query, name);
    } else if (outcome == TfrmHVQuery::Outcome::Cleared) {
        ApplyQuery({});
    } else {
        if (!queryName_.isEmpty() && cbxQueries->findText(queryName_, Qt::MatchFixedString) < 0)
            queryName_.clear(); // renamed or deleted in the dialog
        showQuery();
    }
}

void TfrmHalvornMain::actRefreshExecute()
{
    Dataset* list = dm_->qryHVDefectList();
    const QVariant current =
        listHasRows() ? list->fieldByName(QStringLiteral("HV_DEFECT_ID")).value() : QVariant();
    reloadQueryNames();
    dsMain->setDataSet(dm_->OpenDefectList(*QueryDef));
    if (current.isValid())
        list->locate(QStringLiteral("HV_DEFECT_ID"), current);
    search_.clear();
    showQuery();
}

// ---- export and print ----

QList<TfrmHalvornMain::ShownColumn> TfrmHalvornMain::shownColumns() const
{
    QList<ShownColumn> columns;
    const QHeaderView* titles = dbgDefects->horizontalHeader();
    for (int visual = 0; visual < titles->count(); ++visual) {
        const int logical = titles->logicalIndex(visual);
        Field* f = dbgDefects->columnField(logical);
        if (!f || titles->isSectionHidden(logical))
            continue;
        columns.append({f, dbgDefects->model()->headerData(logical, Qt::Horizontal).toString(),
                        titles->sectionSize(logical)});
    }
    return columns;
}

bool TfrmHalvornMain::ExportList(const QString& fileName)
{
    QList<CsvExport::Column> columns;
    for (const ShownColumn& c : shownColumns())
        columns.append({c.field, c.title});
    const Dataset& list = *dsMain->dataSet();
    std::unique_ptr<QProgressDialog> progress;
    if (list.recordCount() >= kExportProgressRows) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Exporting the list..."),
                                                     QStringLiteral("Cancel"), 0, list.recordCount(), this);
        progress->setObjectName(QStringLiteral("dlgExportProgress"));
        progress->setWindowTitle(windowTitle());
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
    }
    QProgressDialog* dialog = progress.get();
    const bool written = CsvExport::write(list, columns, fileName, [dialog](int done, int) {
        if (!dialog)
            return true;
        dialog->setValue(done);
        QCoreApplication::processEvents();
        return !dialog->wasCanceled();
    });
    if (written)
        sbrMain->showMessage(
            QStringLiteral("%1 defects exported to %2").arg(list.recordCount()).arg(fileName));
    else
        sbrMain->showMessage(QStringLiteral("Export cancelled"));
    return written;
}

void TfrmHalvornMain::actExportExecute()
{
    const QString file = chooseSaveFile(this, QStringLiteral("Export"),
                                        QDir::home().filePath(dm_->ProjectName() + QStringLiteral(".csv")),
                                        QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (!file.isEmpty())
        ExportList(file);
}

int TfrmHalvornMain::PrintList(QPrinter& printer)
{
    QList<ListPrinter::Column> columns;
    for (const ShownColumn& c : shownColumns())
        columns.append({c.field, c.title, c.width});
    const ListPrinter pages(*dsMain->dataSet(), columns, windowTitle(), lblCriteria->text(),
                            dbgDefects->font());
    return pages.print(printer);
}

void TfrmHalvornMain::actPrintExecute()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(windowTitle());
    showPrintPreview(this, printer, [this](QPrinter& p) { PrintList(p); });
}
