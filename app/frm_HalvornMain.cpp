#include "app/frm_HalvornMain.h"

#include "admin/frm_HVBuild.h"
#include "admin/frm_HVCode.h"
#include "admin/frm_HVUser.h"
#include "data/AppPaths.h"
#include "data/DataSource.h"
#include "data/Dataset.h"
#include "data/cls_QueryDef.h"
#include "data/dm_Halvorn.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/DBGrid.h"
#include "ui/Guarded.h"
#include "ui/ImageList.h"

#include <QLabel>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kInQueueTab = 1;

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
    setClientSize(800, 510);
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
    Action* actNew = alMain->add(QStringLiteral("actNew"), QStringLiteral("New"), 1);
    actNew->setOnExecute([this] { actNewExecute(); });
    actNew->setOnUpdate([this](Action& a) { a.setEnabled(listOpen()); });
    Action* actOpen = alMain->add(QStringLiteral("actOpen"), QStringLiteral("Open"), 2);
    actOpen->setOnExecute([this] { actOpenExecute(); });
    actOpen->setOnUpdate([this](Action& a) { a.setEnabled(listOpen() && !dsMain->dataSet()->isEmpty()); });
    // Commands still to come: without an Execute handler they stay disabled.
    alMain->add(QStringLiteral("actFind"), QStringLiteral("Find"), 3);
    alMain->add(QStringLiteral("actQuery"), QStringLiteral("Query"), 4);
    alMain->add(QStringLiteral("actPrint"), QStringLiteral("Print"), 5);
    alMain->add(QStringLiteral("actExport"), QStringLiteral("Export"), 6);
    alMain->add(QStringLiteral("actHelp"), QStringLiteral("Help"), 11);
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

    dbgDefects = new DBGrid(tsMain);
    dbgDefects->setObjectName(QStringLiteral("dbgDefects"));
    dbgDefects->setTabKeyNavigation(true);
    dbgDefects->setDataSource(dsMain);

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
    page->addWidget(dbgDefects, 1);
    page->addWidget(tabsMain);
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
    dsMain->setDataSet(dm_->OpenDefectList(*QueryDef));
    tabsMain->setCurrentIndex(0);
    // The list, not Exit, has the focus, so a stray Space does not end the program.
    dbgDefects->setFocus();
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
