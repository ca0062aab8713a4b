/*
 * Shows one defect in a window and lets the user edit it, add a new one, walk to its neighbours,
 * and manage its comments, attachments and links. Open binds the shared datasets once; from then
 * on notices from dsMain refill the controls through ShowCurrentRecord. Input travels the other
 * way: a change in a control puts the dataset into editing, which enables Save and Cancel, and the
 * values reach the fields only when a save passes its checks. walk_ and position_ hold the list
 * being walked, and loading_ keeps a refill from counting as input.
 */
#include "defects/frm_HVDefect.h"

#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/engine/DatabaseError.h"
#include "data/project/DefectOrigins.h"
#include "data/project/DefectRules.h"
#include "data/project/dm_Halvorn.h"
#include "data/project/unt_CommonTypes.h"
#include "data/query/DefectListQuery.h"
#include "data/unt_CommonFunctions.h"
#include "defects/frm_HVAttachment.h"
#include "defects/frm_HVComment.h"
#include "defects/frm_HVLink.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/Controls.h"
#include "ui/DBGrid.h"
#include "ui/DesktopOpener.h"
#include "ui/EditBox.h"
#include "ui/Guarded.h"
#include "ui/ImageList.h"
#include "ui/Memo.h"
#include "ui/MessageDlg.h"
#include "ui/ModalResult.h"
#include "ui/PlainText.h"
#include "ui/frm_ErrorDialog.h"

#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace {

// The status that sets off the question about unfixed dependencies; it is compared with both the
// stored and the chosen status.
const QString kFixed = QStringLiteral("FIXD");
// DEFECT_SUMMARY_TXT is text(255).
constexpr int kSummaryLength = 255;

// The drop-down lists with their captions, made, laid out two a row (left, then right) and tabbed
// through in this order.
struct ComboRow
{
    // Pointers to members, so one loop can create, lay out, connect or tab through the pairs with
    // this->*row.label and this->*row.combo.
    QLabel* TfrmHVDefect::*label;
    const char* labelName;
    const char* column; // of the defect, whose label is the caption
    ComboList* TfrmHVDefect::*combo;
    const char* comboName;
};

// A row added here gets its label, list, place, tab stop and edit signal from the loops. Its items
// and value do not follow: loadLists, ShowCurrentRecord, NewRecord, ValidateRecord and WriteRecord
// name each list themselves.
constexpr ComboRow kComboRows[] = {
    {&TfrmHVDefect::lblStatus, "lblStatus", "DEFECT_STATUS_CODE", &TfrmHVDefect::cbxStatus, "cbxStatus"},
    {&TfrmHVDefect::lblResolution, "lblResolution", "DEFECT_RESOLUTION_CODE", &TfrmHVDefect::cbxResolution,
     "cbxResolution"},
    {&TfrmHVDefect::lblSeverity, "lblSeverity", "DEFECT_SEVERITY_CODE", &TfrmHVDefect::cbxSeverity,
     "cbxSeverity"},
    {&TfrmHVDefect::lblPriority, "lblPriority", "DEFECT_PRIORITY_CODE", &TfrmHVDefect::cbxPriority,
     "cbxPriority"},
    {&TfrmHVDefect::lblFoundInBuild, "lblFoundInBuild", "BUILD_ID", &TfrmHVDefect::cbxFoundInBuild,
     "cbxFoundInBuild"},
    {&TfrmHVDefect::lblFixedInBuild, "lblFixedInBuild", "FIXED_BUILD_ID", &TfrmHVDefect::cbxFixedInBuild,
     "cbxFixedInBuild"},
    {&TfrmHVDefect::lblModuleCode, "lblModuleCode", "MODULE_CODE", &TfrmHVDefect::cbxModuleCode,
     "cbxModuleCode"},
    {&TfrmHVDefect::lblAssignedUser, "lblAssignedUser", "ASSIGNED_USER_ID", &TfrmHVDefect::cbxAssignedUser,
     "cbxAssignedUser"},
};

// The defect's field as the editor names it, as the list's definition gives it.
QString caption(const char* column)
{
    // A column the list's definition does not know gives an empty caption instead of a null
    // access.
    const DefectListQuery::DefectField* f = DefectListQuery::field(QLatin1String(column));
    return f ? QLatin1String(f->label) + QLatin1Char(':') : QString();
}

QToolButton* makePictureButton(QWidget* parent, const char* name)
{
    auto* button = named(new QToolButton(parent), name);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFixedSize(24, 24);
    return button;
}

QPushButton* makeButton(QWidget* parent, const char* name)
{
    auto* button = named(new QPushButton(parent), name);
    button->setFixedWidth(72);
    return button;
}

const TString* selectedItem(const ComboList* combo)
{
    // A null item means that nothing is chosen. The helpers below turn it into false, an empty
    // string and 0, so their callers need no null check of their own.
    return combo->itemObject(combo->itemIndex());
}

bool hasSelection(const ComboList* combo)
{
    return selectedItem(combo) != nullptr;
}

QString selectedValue(const ComboList* combo)
{
    const TString* item = selectedItem(combo);
    return item ? item->Value : QString();
}

int selectedId(const ComboList* combo)
{
    const TString* item = selectedItem(combo);
    return item ? item->AsInteger() : 0;
}

QString errorText(const std::exception& error)
{
    // A DatabaseError brings its message as ready text; any other exception has just the bytes of
    // what(), read here as UTF-8.
    if (const auto* db = dynamic_cast<const DatabaseError*>(&error))
        return db->text();
    return QString::fromUtf8(error.what());
}

} // namespace

// Builds the window through the other constructor and opens the defect at once. As that
// constructor has finished by then, the destructor runs even if Open throws.
TfrmHVDefect::TfrmHVDefect(QWidget* owner, TdmHalvorn* dataModule, int defectId, DefectWalk walk)
    : TfrmHVDefect(owner, dataModule)
{
    Open(defectId, std::move(walk));
}

// Makes the window without a defect in it. Prepare may follow to do the slow work early, and Open
// must come before the window is of use.
TfrmHVDefect::TfrmHVDefect(QWidget* owner, TdmHalvorn* dataModule) : Form(owner), dm_(dataModule)
{
    build();
}

void TfrmHVDefect::Prepare()
{
    // What the opening and the first show would do, done now: the lists read, the controls polished and
    // measured.
    loadLists();
    // The style is applied after the lists are filled and before anything is measured, because
    // widths depend on both the items and the final font.
    ensurePolished();
    layout()->activate();
    // The page control lays its page out only when shown; the lists are measured now instead.
    for (const ComboRow& row : kComboRows)
        (this->*row.combo)->measureAhead();
}

TfrmHVDefect::~TfrmHVDefect() = default;

// The order counts: actions bind to buttons that must exist, the layout places those controls, and
// the width is taken from the finished layout. The input signals are connected last, so nothing
// done while building can start an edit or build a page.
void TfrmHVDefect::build()
{
    setObjectName(QStringLiteral("frmHVDefect"));
    setWindowTitle(QStringLiteral("Defect Details"));
    createControls();
    createActions();
    layoutControls();
    // The comment, attachment and link grids show all their columns whole: the window grows past its
    // designed width where those columns need it, rather than hiding the last ones. The pages share
    // their shape, so the one page built now holds the room of the widest; the grids measure alike.
    dbgComments->setMinimumWidth(std::max({dbgComments->widthShowing(*dm_->qryHVComment(), QString()),
                                           dbgComments->widthShowing(*dm_->qryHVAttachment(), QString()),
                                           dbgComments->widthShowing(*dm_->qryHVLink(), QString())}));
    // 489 is the least width: a layout that needs 450 still gets 489, one that needs 530 gets 530.
    // The grid's minimum width above has to be set first to count in the hint.
    setFixedClientSize(std::max(489, minimumSizeHint().width()), 577);
    setPosition(Position::OwnerFormCenter);
    connectInputs();
}

void TfrmHVDefect::Open(int defectId, DefectWalk walk)
{
    // One window serves one opening. The flag is set before the database is read, so an opening
    // that fails cannot be tried again on the same window.
    if (opened_)
        throw std::logic_error("an editor opens one defect; Previous and Next walk on from there");
    opened_ = true;
    defectId_ = defectId;
    // The ids are moved out of the parameter; below, only walk.position may still be read from it.
    walk_ = std::move(walk.ids);
    // The position handed in is used only where it fits. With ids {4, 7, 9}, a new defect keeps
    // position 1, but position 5 becomes 0, and without ids it is -1. Opening 7 at position 1
    // keeps 1; at position 2, where 9 stands, the search below finds 1.
    if (defectId_ == -1) {
        // A new defect: Cancel goes back to the row that was current in the list.
        position_ =
            walk.position >= 0 && walk.position < walk_.size() ? walk.position : (walk_.isEmpty() ? -1 : 0);
    } else if (walk.position >= 0 && walk.position < walk_.size() && walk_.at(walk.position) == defectId_) {
        position_ = walk.position;
    } else if (walk_.isEmpty()) {
        // A defect opened without a list walks a list of itself, which leaves both Previous and
        // Next disabled.
        walk_ = {defectId_};
        position_ = 0;
    } else {
        position_ = int(walk_.indexOf(defectId_)); // -1: a defect outside the list; Next goes to its first
    }
    // Binding comes before NewRecord, which appends to the dataset bound here and relies on the
    // row shown now being the one Cancel returns to.
    BindData();
    if (defectId_ == -1)
        NewRecord();
}

void TfrmHVDefect::ExecuteNew(QWidget* owner, TdmHalvorn* dm, DefectWalk walk)
{
    // -1 stands for a defect that does not exist yet; Open and BindData both test for it.
    Execute(std::make_unique<TfrmHVDefect>(owner, dm), -1, std::move(walk));
}

void TfrmHVDefect::ExecuteOpen(QWidget* owner, TdmHalvorn* dm, int defectId, DefectWalk walk)
{
    Execute(std::make_unique<TfrmHVDefect>(owner, dm), defectId, std::move(walk));
}

// Takes over the window, which may have been built ahead, and destroys it once the modal loop
// ends. Opening comes before showing, so the window appears already filled, and an exception while
// opening means that it never appears.
void TfrmHVDefect::Execute(std::unique_ptr<TfrmHVDefect> form, int defectId, DefectWalk walk)
{
    form->Open(defectId, std::move(walk));
    form->showModal();
}

// ---- building the window ----

void TfrmHVDefect::createControls()
{
    pcDefect = named(new QTabWidget(this), "pcDefect");
    tsDefectDetails = named(new QWidget(pcDefect), "tsDefectDetails");
    pcDefect->addTab(tsDefectDetails, QString());
    pcDefect->tabBar()->hide();
    // With its tab bar hidden the page control has nothing to focus; as a tab stop it would stop Tab.
    pcDefect->setFocusPolicy(Qt::NoFocus);

    QWidget* page = tsDefectDetails;
    lblDefectIDCaption = named(new QLabel(caption("HV_DEFECT_ID"), page), "lblDefectIDCaption");
    lblDefectID = named(plainLabel(page), "lblDefectID");
    lblReportedByCaption = named(new QLabel(caption("CREATE_USER_ID"), page), "lblReportedByCaption");
    lblReportedBy = named(plainLabel(page), "lblReportedBy");
    lblReportedDateCaption = named(new QLabel(caption("CREATE_DATETIME"), page), "lblReportedDateCaption");
    lblReportedDate = named(plainLabel(page), "lblReportedDate");
    lblLastUpdatedByCaption = named(new QLabel(caption("UPDATE_USER_ID"), page), "lblLastUpdatedByCaption");
    lblLastUpdatedBy = named(plainLabel(page), "lblLastUpdatedBy");
    lblLastUpdatedDateCaption =
        named(new QLabel(caption("UPDATE_DATETIME"), page), "lblLastUpdatedDateCaption");
    lblLastUpdatedDate = named(plainLabel(page), "lblLastUpdatedDate");
    lblSourceCaption = named(new QLabel(QStringLiteral("Imported From:"), page), "lblSourceCaption");
    lblSource = named(plainLabel(page), "lblSource");
    btnSourceOpen = named(new QToolButton(page), "btnSourceOpen");
    lblCommitsCaption = named(new QLabel(QStringLiteral("Commits:"), page), "lblCommitsCaption");
    lblCommits = named(plainLabel(page), "lblCommits");

    // Fills the members through the table's pointers; code that uses a list or its label has to
    // run after this loop.
    for (const ComboRow& row : kComboRows) {
        this->*row.label = named(new QLabel(caption(row.column), page), row.labelName);
        this->*row.combo = named(new ComboList(page), row.comboName);
    }

    bvlSeparator = named(new QFrame(page), "bvlSeparator");
    bvlSeparator->setFrameShape(QFrame::HLine);
    bvlSeparator->setFrameShadow(QFrame::Sunken);

    lblSummary = named(new QLabel(caption("DEFECT_SUMMARY_TXT"), page), "lblSummary");
    txtSummary = named(new EditBox(page), "txtSummary");
    txtSummary->setMaxLength(kSummaryLength);
    lblDetails = named(new QLabel(caption("DEFECT_DETAILS_TXT"), page), "lblDetails");
    memDetails = named(new Memo(page), "memDetails");

    pcDefectSubdetails = named(new QTabWidget(page), "pcDefectSubdetails");
    tsComments = named(new QWidget(pcDefectSubdetails), "tsComments");
    dbgComments = named(new DBGrid(tsComments), "dbgComments");
    pnlCommentButtons = named(new QWidget(tsComments), "pnlCommentButtons");
    btnCommentAdd = makePictureButton(pnlCommentButtons, "btnCommentAdd");
    btnCommentView = makePictureButton(pnlCommentButtons, "btnCommentView");
    pcDefectSubdetails->addTab(tsComments, QStringLiteral("Comments"));

    // Their controls are made when their tab is first shown (buildPage).
    tsAttachments = named(new QWidget(pcDefectSubdetails), "tsAttachments");
    pcDefectSubdetails->addTab(tsAttachments, QStringLiteral("Attachments"));
    tsHistory = named(new QWidget(pcDefectSubdetails), "tsHistory");
    pcDefectSubdetails->addTab(tsHistory, QStringLiteral("History"));
    tsLinks = named(new QWidget(pcDefectSubdetails), "tsLinks");
    pcDefectSubdetails->addTab(tsLinks, QStringLiteral("Links"));

    btnPrevious = makeButton(this, "btnPrevious");
    btnNext = makeButton(this, "btnNext");
    btnNew = makeButton(this, "btnNew");
    btnSave = makeButton(this, "btnSave");
    btnCancel = makeButton(this, "btnCancel");
    btnClose = makeButton(this, "btnClose");

    // The sources exist from the start even for pages built later. Until its page is built such a
    // source has no dataset, so isOpen is false and the actions for attachments and links stay
    // disabled without testing for the page.
    dsMain = named(new DataSource(this), "dsMain");
    dsComments = named(new DataSource(this), "dsComments");
    dsAttachments = named(new DataSource(this), "dsAttachments");
    dsHistory = named(new DataSource(this), "dsHistory");
    dsLinks = named(new DataSource(this), "dsLinks");
    dbgComments->setDataSource(dsComments);
}

// Builds the Attachments, History or Links page when its tab is first shown. A null grid pointer
// marks a page as not built, so a second visit, or the Comments page made with the window, falls
// through to the return. In each branch the grid and its buttons are placed and bound first and
// the rows are read last.
void TfrmHVDefect::buildPage(QWidget* page)
{
    if (page == tsAttachments && !dbgAttachments) {
        dbgAttachments = named(new DBGrid(tsAttachments), "dbgAttachments");
        pnlAttachmentButtons = named(new QWidget(tsAttachments), "pnlAttachmentButtons");
        btnAttachmentAdd = makePictureButton(pnlAttachmentButtons, "btnAttachmentAdd");
        btnAttachmentView = makePictureButton(pnlAttachmentButtons, "btnAttachmentView");
        layoutButtonPage(tsAttachments, dbgAttachments, pnlAttachmentButtons,
                         {btnAttachmentAdd, btnAttachmentView});
        dbgAttachments->setMinimumWidth(dbgAttachments->widthShowing(*dm_->qryHVAttachment(), QString()));
        dbgAttachments->setDataSource(dsAttachments);
        bindButton(btnAttachmentAdd, alMain->action(QStringLiteral("actAttachmentAdd")));
        bindButton(btnAttachmentView, alMain->action(QStringLiteral("actAttachmentView")));
        // Refreshing gives back the dataset it has read, so reading the rows and showing them is
        // one step. From here on a refresh alone is enough, as the source keeps that dataset.
        dsAttachments->setDataSet(dm_->RefreshAttachments());
    } else if (page == tsHistory && !dbgHistory) {
        dbgHistory = named(new DBGrid(tsHistory), "dbgHistory");
        // History has no buttons, so it skips layoutButtonPage and must show its grid itself.
        auto* history = new QHBoxLayout(tsHistory);
        history->setContentsMargins(2, 2, 2, 2);
        history->addWidget(dbgHistory);
        dbgHistory->show();
        dbgHistory->setDataSource(dsHistory);
        // Old and New read whole: long values wrap, line breaks show as line breaks.
        dbgHistory->setWrappedColumns({QStringLiteral("OLD_DESC"), QStringLiteral("NEW_DESC")});
        dsHistory->setDataSet(dm_->RefreshHistory());
    } else if (page == tsLinks && !dbgLinks) {
        dbgLinks = named(new DBGrid(tsLinks), "dbgLinks");
        pnlLinkButtons = named(new QWidget(tsLinks), "pnlLinkButtons");
        btnLinkAdd = makePictureButton(pnlLinkButtons, "btnLinkAdd");
        btnLinkRemove = makePictureButton(pnlLinkButtons, "btnLinkRemove");
        btnLinkOpen = makePictureButton(pnlLinkButtons, "btnLinkOpen");
        layoutButtonPage(tsLinks, dbgLinks, pnlLinkButtons, {btnLinkAdd, btnLinkRemove, btnLinkOpen});
        dbgLinks->setMinimumWidth(dbgLinks->widthShowing(*dm_->qryHVLink(), QString()));
        dbgLinks->setDataSource(dsLinks);
        bindButton(btnLinkAdd, alMain->action(QStringLiteral("actLinkAdd")));
        bindButton(btnLinkRemove, alMain->action(QStringLiteral("actLinkRemove")));
        bindButton(btnLinkOpen, alMain->action(QStringLiteral("actLinkOpen")));
        dsLinks->setDataSet(dm_->RefreshLinks());
    } else {
        return;
    }
    // The new controls have to be worked into the tab chain, which was made without them.
    applyTabOrder();
    // The buttons follow their actions from the next update on; until then they show the state now.
    ActionUpdater::updateAll();
}

// Called after a comment, attachment or link was dealt with in this window, so that an open
// History page does not stay behind. The returned dataset is not needed, as dsHistory already
// holds it.
void TfrmHVDefect::refreshHistoryPage()
{
    // A page not built yet reads its rows when it is first shown.
    if (dbgHistory)
        dm_->RefreshHistory();
}

// Pairs each action's work with a test that works out its state afresh from the datasets and the
// walk, so no handler has to switch buttons on or off. Must run after createControls, whose
// buttons are bound at the end, and before buildPage, which looks its actions up by name.
void TfrmHVDefect::createActions()
{
    alMain = new ActionList(this);
    alMain->setImages(&ImageList::addView());

    // Both walk the list the editor came from, by position in it.
    Action* actPrevious = alMain->add(QStringLiteral("actPrevious"), QStringLiteral("Previous"));
    // Walking is barred while editing, since it would leave the pending record. Position -1, a
    // defect outside the list, has no previous one either.
    actPrevious->setOnUpdate(
        [this](Action& a) { a.setEnabled(isOpen(dsMain) && !isEditing(dsMain) && position_ > 0); });
    actPrevious->setOnExecute([this] { walkTo(position_ - 1); });

    Action* actNext = alMain->add(QStringLiteral("actNext"), QStringLiteral("Next"));
    // With three ids Next is enabled at positions -1, 0 and 1 and disabled at 2. At -1 it leads to
    // the first defect of the list.
    actNext->setOnUpdate([this](Action& a) {
        a.setEnabled(isOpen(dsMain) && !isEditing(dsMain) && position_ + 1 < walk_.size());
    });
    actNext->setOnExecute([this] { walkTo(position_ + 1); });

    Action* actNew = alMain->add(QStringLiteral("actNew"), QStringLiteral("New"));
    actNew->setOnUpdate([this](Action& a) { a.setEnabled(isOpen(dsMain) && !isEditing(dsMain)); });
    actNew->setOnExecute([this] { NewRecord(); });

    Action* actSave = alMain->add(QStringLiteral("actSave"), QStringLiteral("Save"));
    // The first change in a control puts the dataset into editing through StartEdit, and that is
    // what enables Save; there is no separate changed flag.
    actSave->setOnUpdate([this](Action& a) { a.setEnabled(isEditing(dsMain)); });
    actSave->setOnExecute([this] { actSaveExecute(); });

    Action* actCancel = alMain->add(QStringLiteral("actCancel"), QStringLiteral("Cancel"));
    actCancel->setOnUpdate([this](Action& a) { a.setEnabled(isEditing(dsMain)); });
    actCancel->setOnExecute([this] { CancelRecord(); });

    Action* actClose = alMain->add(QStringLiteral("actClose"), QStringLiteral("Close"));
    // While something is pending the button makes the user choose Save or Cancel first. The title
    // bar still closes, and formClose then discards the changes.
    actClose->setOnUpdate([this](Action& a) { a.setEnabled(!isEditing(dsMain)); });
    actClose->setOnExecute([this] { setModalResult(mrOk); });

    // A comment or an attachment must belong to a stored defect: none while the defect is being added
    // (it has no id yet) or when the project has no defect to show.
    auto storedDefectShown = [this] {
        const Dataset* ds = dsMain->dataSet();
        // isOpen must be tested first: the dataset is null until BindData has run, and the two
        // tests after it use the pointer.
        return isOpen(dsMain) && ds->state() != Dataset::Insert && !ds->isEmpty();
    };

    Action* actCommentAdd = alMain->add(QStringLiteral("actCommentAdd"), QString(), 0);
    actCommentAdd->setToolTip(QStringLiteral("Add Comment"));
    actCommentAdd->setOnUpdate([this, storedDefectShown](Action& a) {
        a.setEnabled(isOpen(dsComments) && !isEditing(dsComments) && storedDefectShown());
    });
    actCommentAdd->setOnExecute([this] {
        // Build and module are read from the defect's fields, not from the lists on screen. A
        // choice not yet saved is therefore not what the comment refers to.
        const Dataset* defect = dsMain->dataSet();
        TfrmHVComment::ExecuteAdd(this, dsComments->dataSet(), dm_->UserId(),
                                  defect->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger(),
                                  defect->fieldByName(QStringLiteral("BUILD_ID")).asInteger(),
                                  defect->fieldByName(QStringLiteral("MODULE_CODE")).asString());
        // ExecuteAdd does not tell whether a comment was saved, so the history is read again after
        // a cancelled dialog too.
        refreshHistoryPage();
    });

    Action* actCommentView = alMain->add(QStringLiteral("actCommentView"), QString(), 1);
    actCommentView->setToolTip(QStringLiteral("View Comment"));
    actCommentView->setOnUpdate([this](Action& a) {
        a.setEnabled(isOpen(dsComments) && !isEditing(dsComments) && !dsComments->dataSet()->isEmpty());
    });
    actCommentView->setOnExecute([this] { TfrmHVComment::ExecuteView(this, dsComments->dataSet()); });

    Action* actAttachmentAdd = alMain->add(QStringLiteral("actAttachmentAdd"), QString(), 0);
    actAttachmentAdd->setToolTip(QStringLiteral("Add Attachment"));
    actAttachmentAdd->setOnUpdate([this, storedDefectShown](Action& a) {
        a.setEnabled(isOpen(dsAttachments) && !isEditing(dsAttachments) && storedDefectShown());
    });
    actAttachmentAdd->setOnExecute([this] {
        TfrmHVAttachment::ExecuteAdd(
            this, dsAttachments->dataSet(), dm_->UserId(),
            dsMain->dataSet()->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger());
        refreshHistoryPage();
    });

    Action* actAttachmentView = alMain->add(QStringLiteral("actAttachmentView"), QString(), 1);
    actAttachmentView->setToolTip(QStringLiteral("View Attachment"));
    actAttachmentView->setOnUpdate([this](Action& a) {
        a.setEnabled(isOpen(dsAttachments) && !isEditing(dsAttachments) &&
                     !dsAttachments->dataSet()->isEmpty());
    });
    actAttachmentView->setOnExecute(
        [this] { TfrmHVAttachment::ExecuteView(this, dsAttachments->dataSet()); });

    // Links are saves of their own, like comments, and belong to a stored defect.
    Action* actLinkAdd = alMain->add(QStringLiteral("actLinkAdd"), QString(), 0);
    actLinkAdd->setToolTip(QStringLiteral("Add Link"));
    // There is no test for editing as with comments: links are added and removed through calls of
    // their own, and their dataset serves just to show them.
    actLinkAdd->setOnUpdate(
        [this, storedDefectShown](Action& a) { a.setEnabled(isOpen(dsLinks) && storedDefectShown()); });
    actLinkAdd->setOnExecute([this] {
        const int defect = dsMain->dataSet()->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger();
        // The dialog tells whether a link was added, so a cancelled one costs no reading.
        if (TfrmHVLink::ExecuteAdd(this, dm_, defect)) {
            dm_->RefreshLinks();
            refreshHistoryPage();
        }
    });

    Action* actLinkRemove = alMain->add(QStringLiteral("actLinkRemove"), QString(), 2);
    actLinkRemove->setToolTip(QStringLiteral("Remove Link"));
    actLinkRemove->setOnUpdate(
        [this](Action& a) { a.setEnabled(isOpen(dsLinks) && !dsLinks->dataSet()->isEmpty()); });
    actLinkRemove->setOnExecute([this] { actLinkRemoveExecute(); });

    // The other defect in this editor, as Previous and Next would show it.
    Action* actLinkOpen = alMain->add(QStringLiteral("actLinkOpen"), QString(), 3);
    actLinkOpen->setToolTip(QStringLiteral("Open Linked Defect"));
    // Opening another defect replaces the one shown, so it has to wait until nothing is pending.
    actLinkOpen->setOnUpdate([this](Action& a) {
        a.setEnabled(isOpen(dsLinks) && !dsLinks->dataSet()->isEmpty() && !isEditing(dsMain));
    });
    actLinkOpen->setOnExecute([this] {
        const int other = dsLinks->dataSet()->fieldByName(QStringLiteral("OTHER_DEFECT_ID")).asInteger();
        // Read by its key, as Previous and Next read; its place in the walk, if it has one, goes with it.
        dm_->OpenDefectByKey(other);
        // With a walk of {4, 7, 9}, opening 9 puts the position at 2. Opening 12 gives -1: the
        // walk stays as it was, and Next starts it from its first defect.
        position_ = int(walk_.indexOf(other));
    });

    // The defect where it was imported from, in the desktop's browser; only a web address is opened.
    Action* actSourceOpen = alMain->add(QStringLiteral("actSourceOpen"), QStringLiteral("Open"));
    actSourceOpen->setToolTip(QStringLiteral("Open the defect where it was imported from"));
    // ShowOrigins leaves sourceUrl_ empty unless the address passed its check, so this test also
    // covers addresses that may not be opened.
    actSourceOpen->setOnUpdate([this](Action& a) { a.setEnabled(!sourceUrl_.isEmpty()); });
    actSourceOpen->setOnExecute([this] {
        if (!openAddress(sourceUrl_, this))
            MessageDlg(QStringLiteral("The address could not be opened."), mtError, mbOK);
    });

    // What the role may not do stays disabled, its tool tip saying why.
    if (dm_) {
        using ProjectRoles::Insert;
        using ProjectRoles::Update;
        // The rights are asked for once, while the window is being built; the update handlers
        // above do not look at them again.
        const QString defects = QStringLiteral("HV_DEFECT");
        if (!dm_->May(defects, Insert))
            actNew->setRefusal(dm_->Refusal(defects, Insert));
        if (!dm_->May(defects, Update))
            actSave->setRefusal(dm_->Refusal(defects, Update));
        if (!dm_->May(QStringLiteral("HV_COMMENT"), Insert))
            actCommentAdd->setRefusal(dm_->Refusal(QStringLiteral("HV_COMMENT"), Insert));
        if (!dm_->May(QStringLiteral("HV_ATTACHMENT"), Insert))
            actAttachmentAdd->setRefusal(dm_->Refusal(QStringLiteral("HV_ATTACHMENT"), Insert));
        if (!dm_->May(QStringLiteral("HV_LINK"), Insert))
            actLinkAdd->setRefusal(dm_->Refusal(QStringLiteral("HV_LINK"), Insert));
        if (!dm_->May(QStringLiteral("HV_LINK"), ProjectRoles::Delete))
            actLinkRemove->setRefusal(dm_->Refusal(QStringLiteral("HV_LINK"), ProjectRoles::Delete));
    }

    // The attachment and link buttons are missing here because they do not exist yet; buildPage
    // binds them.
    bindButton(btnPrevious, actPrevious);
    bindButton(btnNext, actNext);
    bindButton(btnNew, actNew);
    bindButton(btnSave, actSave);
    bindButton(btnCancel, actCancel);
    bindButton(btnClose, actClose);
    bindButton(btnCommentAdd, actCommentAdd);
    bindButton(btnCommentView, actCommentView);
    bindButton(btnSourceOpen, actSourceOpen);
}

void TfrmHVDefect::layoutControls()
{
    // The header has columns of its own: the date-times keep the room their longest text needs, with
    // its seconds, and the names take what is left.
    auto* header = new QGridLayout;
    header->setHorizontalSpacing(6);
    header->setVerticalSpacing(4);
    header->addWidget(lblDefectIDCaption, 0, 0);
    header->addWidget(lblDefectID, 0, 1);
    header->addWidget(lblReportedByCaption, 1, 0);
    header->addWidget(lblReportedBy, 1, 1);
    header->addWidget(lblReportedDateCaption, 1, 2);
    header->addWidget(lblReportedDate, 1, 3);
    header->addWidget(lblLastUpdatedByCaption, 2, 0);
    header->addWidget(lblLastUpdatedBy, 2, 1);
    header->addWidget(lblLastUpdatedDateCaption, 2, 2);
    header->addWidget(lblLastUpdatedDate, 2, 3);
    header->addWidget(lblSourceCaption, 3, 0);
    // The source text spans two columns to leave the fourth for its button, while the commits
    // below have no button and span three.
    header->addWidget(lblSource, 3, 1, 1, 2);
    header->addWidget(btnSourceOpen, 3, 3, Qt::AlignLeft);
    header->addWidget(lblCommitsCaption, 4, 0);
    header->addWidget(lblCommits, 4, 1, 1, 3);
    header->setColumnStretch(1, 1);
    // Ignored takes the text's own width out of the layout, so a long origin or list of commits
    // cannot push the window wider. What is cut off can be read in the tool tip.
    for (QLabel* origin : {lblSource, lblCommits})
        origin->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Long names likewise give way to the date-times beside them.
    for (QLabel* name : {lblReportedBy, lblLastUpdatedBy})
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Minimum makes the text's width the least the label may get, so a date-time is not squeezed.
    for (QLabel* date : {lblReportedDate, lblLastUpdatedDate})
        date->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < int(std::size(kComboRows)); ++i) {
        QLabel* caption = this->*kComboRows[i].label;
        ComboList* combo = this->*kComboRows[i].combo;
        // Even entries go left and odd ones right. Entry 5, the fixed build, lands in row 5 / 2 =
        // 2 with its label in column 2 * (5 % 2) = 2 and its list in column 3.
        const int row = i / 2;
        const int column = 2 * (i % 2);
        grid->addWidget(caption, row, column);
        grid->addWidget(combo, row, column + 1);
        caption->setBuddy(combo);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto* texts = new QGridLayout;
    texts->setHorizontalSpacing(6);
    texts->setVerticalSpacing(4);
    texts->addWidget(lblSummary, 0, 0);
    texts->addWidget(txtSummary, 0, 1);
    texts->addWidget(lblDetails, 1, 0, Qt::AlignTop);
    texts->addWidget(memDetails, 1, 1);
    lblSummary->setBuddy(txtSummary);
    lblDetails->setBuddy(memDetails);
    // The two grids size their columns separately. At least the width of the Status label here
    // brings the text boxes nearer in line with the lists above.
    lblSummary->setMinimumWidth(lblStatus->sizeHint().width());

    layoutButtonPage(tsComments, dbgComments, pnlCommentButtons, {btnCommentAdd, btnCommentView});

    auto* page = new QVBoxLayout(tsDefectDetails);
    page->setContentsMargins(6, 6, 6, 6);
    page->setSpacing(6);
    page->addLayout(header);
    page->addSpacing(6);
    page->addLayout(grid);
    page->addWidget(bvlSeparator);
    // The texts and the pages share spare height 2 to 3: of 100 extra pixels about 40 go to the
    // texts and 60 to the pages.
    page->addLayout(texts, 2);
    page->addWidget(pcDefectSubdetails, 3);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    for (QPushButton* b : {btnPrevious, btnNext, btnNew, btnSave, btnCancel, btnClose})
        buttons->addWidget(b);
    buttons->addStretch();

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(6, 6, 6, 6);
    main->setSpacing(6);
    main->addWidget(pcDefect, 1);
    main->addLayout(buttons);
    applyTabOrder();
}

// Puts a grid on the left and its column of picture buttons on the right. Comments use it while
// the window is built, attachments and links when their page is first shown.
void TfrmHVDefect::layoutButtonPage(QWidget* page, DBGrid* grid, QWidget* panel,
                                    std::initializer_list<QToolButton*> buttons)
{
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(2, 0, 0, 0);
    box->setSpacing(2);
    for (QToolButton* b : buttons)
        box->addWidget(b);
    // The stretch takes up the height left over and keeps the buttons together at the top.
    box->addStretch();
    // Room for the margin of 2 and a button of 24, with 2 to spare.
    panel->setFixedWidth(28);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    row->addWidget(grid);
    row->addWidget(panel);
    // Made after the window was shown, they would otherwise wait for an event to show.
    grid->show();
    panel->show();
}

// Chains all controls in one pass, and runs again after each page built so that its controls take
// their place. While just the Comments page exists, btnCommentView is followed directly by
// btnPrevious.
void TfrmHVDefect::applyTabOrder()
{
    QList<QWidget*> order;
    for (const ComboRow& row : kComboRows)
        order << this->*row.combo;
    order << QList<QWidget*>{
        txtSummary,     memDetails,       pcDefectSubdetails, dbgComments, btnCommentAdd, btnCommentView,
        dbgAttachments, btnAttachmentAdd, btnAttachmentView,  dbgHistory,  dbgLinks,      btnLinkAdd,
        btnLinkRemove,  btnLinkOpen,      btnPrevious,        btnNext,     btnNew,        btnSave,
        btnCancel,      btnClose};
    // The controls of pages not built yet are left out.
    order.removeAll(nullptr);
    // Each call places the second widget after the first, so the pairs must be set from front to
    // back, each starting where the last one ended.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TfrmHVDefect::connectInputs()
{
    // The lists report changes by the user, but the text signals below also fire when the program
    // sets the text; StartEdit sorts those out. Each handler runs under runGuarded because an
    // exception must not escape from a Qt slot.
    for (const ComboRow& row : kComboRows)
        connect(this->*row.combo, &ComboList::userChanged, this,
                [this] { runGuarded([this] { StartEdit(); }); });
    connect(txtSummary, &QLineEdit::textChanged, this, [this] { runGuarded([this] { StartEdit(); }); });
    connect(memDetails, &QPlainTextEdit::textChanged, this, [this] { runGuarded([this] { StartEdit(); }); });
    // Without a current tab the index is -1 and the widget null, which buildPage passes over.
    connect(pcDefectSubdetails, &QTabWidget::currentChanged, this, [this](int index) {
        runGuarded([this, index] { buildPage(pcDefectSubdetails->widget(index)); });
    });
    connect(dsMain, &DataSource::dataChange, this,
            [this](DataChange reason, Field*) { runGuarded([this, reason] { dsMainDataChange(reason); }); });
}

// ---- behaviour ----

bool TfrmHVDefect::isOpen(const DataSource* source)
{
    // A source without a dataset counts as closed, so the tests built on this can run before
    // BindData.
    return source->dataSet() && source->dataSet()->active();
}

bool TfrmHVDefect::isEditing(const DataSource* source)
{
    return isOpen(source) && source->dataSet()->editing();
}

// Reads the lists, the defect and the rows of the pages that exist, in that order. With walk ids
// {4, 7, 9}, opening 7 shows 7, a new defect at position 1 also shows 7 first, and a new defect
// with an empty walk asks for -1.
void TfrmHVDefect::BindData()
{
    // The lists are filled first: binding the defect shows it, choosing its values in them.
    loadLists();

    // A new defect is begun on the row that was current in the list, which Cancel shows again.
    const int shown = defectId_ != -1 ? defectId_ : (position_ >= 0 ? walk_.at(position_) : -1);
    // Closed first, the pages' rows are read once, after the defect, and only for the pages built: a
    // page read as the defect's detail would be read again here.
    for (Dataset* page : {dm_->qryHVComment(), dm_->qryHVAttachment(), dm_->qryHVHistory(), dm_->qryHVLink()})
        page->close();
    dsMain->setDataSet(dm_->OpenDefectByKey(shown));
    // The Comments page is built with the window, so its rows are read here in any case; the
    // others wait for buildPage if their grid is missing.
    dsComments->setDataSet(dm_->RefreshComments());
    if (dbgAttachments)
        dsAttachments->setDataSet(dm_->RefreshAttachments());
    if (dbgHistory)
        dsHistory->setDataSet(dm_->RefreshHistory());
    if (dbgLinks)
        dsLinks->setDataSet(dm_->RefreshLinks());
}

void TfrmHVDefect::loadLists()
{
    // Read at every opening. A window built ahead keeps the items it holds when they are still what
    // the database gives, and with them the widths measured for them.
    const auto load = [](ComboList* combo, const TStrings& read) {
        // Items are compared in order, by text and by value, and a different count settles it at
        // once. A single renamed build is enough to have the whole list cleared and filled again.
        bool same = combo->Count() == read.Count();
        for (int i = 0; same && i < read.Count(); ++i)
            same = combo->Strings(i) == read.Strings(i) && combo->Objects(i)->Value == read.Objects(i)->Value;
        if (same)
            return;
        combo->Clear();
        // The list gets a value object of its own for each item, because the list read from the
        // database is gone once the caller returns.
        for (int i = 0; i < read.Count(); ++i)
            combo->AddObject(read.Strings(i), std::make_unique<TString>(read.Objects(i)->Value));
    };
    // Reads into a temporary list first, so the items on screen are untouched until the new ones
    // are known to differ.
    const auto fill = [&load](ComboList* combo, auto read) {
        TStringList items;
        read(items);
        load(combo, items);
    };
    fill(cbxStatus, [this](TStrings& l) { dm_->LoadStatuses(l); });
    fill(cbxResolution, [this](TStrings& l) { dm_->LoadResolutions(l); });
    fill(cbxSeverity, [this](TStrings& l) { dm_->LoadSeverities(l); });
    fill(cbxPriority, [this](TStrings& l) { dm_->LoadPriorities(l); });
    // Both build lists offer the same builds, read once.
    TStringList builds;
    dm_->LoadBuilds(builds);
    // Each call makes its own copies, so the two lists share no objects although they come from
    // one reading.
    load(cbxFoundInBuild, builds);
    load(cbxFixedInBuild, builds);
    fill(cbxModuleCode, [this](TStrings& l) { dm_->LoadModules(l); });
    fill(cbxAssignedUser, [this](TStrings& l) { dm_->LoadUsers(l); });
}

void TfrmHVDefect::formShow()
{
    runGuarded([this] {
        // The record needs no second showing here: dsMain's notices have shown it since BindData.
        if (pendingFocus_) {
            // NewRecord runs before the window is visible, so it leaves its wish here. Clearing it
            // keeps a later show from moving the focus again.
            pendingFocus_->setFocus();
            pendingFocus_ = nullptr;
        }
    });
}

// Copies the current row into the controls. Setting the two texts fires the signals that lead to
// StartEdit, so loading_ must be true throughout, or merely showing a defect would begin an edit.
void TfrmHVDefect::ShowCurrentRecord()
{
    // Restores the flag also when a field read fails half-way.
    struct LoadingScope
    {
        bool& flag;
        explicit LoadingScope(bool& f) : flag(f) { flag = true; }
        ~LoadingScope() { flag = false; }
    } scope(loading_);

    const Dataset* ds = dsMain->dataSet();
    auto text = [ds](const char* name) {
        return ds->fieldByName(QString::fromLatin1(name)).asString();
    };
    lblDefectID->setText(text("HV_DEFECT_ID"));
    lblReportedBy->setText(text("CREATE_USER"));
    lblReportedDate->setText(text("CREATE_DATETIME"));
    lblLastUpdatedBy->setText(text("UPDATE_USER"));
    lblLastUpdatedDate->setText(text("UPDATE_DATETIME"));
    // Ids are matched as text, the form in which the lists keep their values. This needs the lists
    // to be filled, or nothing would be selected.
    SelectComboValue(text("ASSIGNED_USER_ID"), cbxAssignedUser);
    SelectComboValue(text("FIXED_BUILD_ID"), cbxFixedInBuild);
    SelectComboValue(text("BUILD_ID"), cbxFoundInBuild);
    SelectComboValue(text("MODULE_CODE"), cbxModuleCode);
    SelectComboValue(text("DEFECT_PRIORITY_CODE"), cbxPriority);
    SelectComboValue(text("DEFECT_RESOLUTION_CODE"), cbxResolution);
    SelectComboValue(text("DEFECT_SEVERITY_CODE"), cbxSeverity);
    SelectComboValue(text("DEFECT_STATUS_CODE"), cbxStatus);
    txtSummary->setText(text("DEFECT_SUMMARY_TXT"));
    memDetails->setText(text("DEFECT_DETAILS_TXT"));
    // An empty dataset has no id to read; -1 makes ShowOrigins hide its lines.
    ShowOrigins(ds->isEmpty() ? -1 : ds->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger());
}

// Shows where a defect was imported from and which commits name it, and hides the lines that have
// nothing to show. An id of 0 or less runs no query and hides them all, which NewRecord relies on.
void TfrmHVDefect::ShowOrigins(int defectId)
{
    Connection& c = *dm_->ADOCE();
    const std::optional<DefectOrigins::Source> source =
        defectId > 0 ? DefectOrigins::sourceOf(c, defectId) : std::nullopt;
    // The button gets the address only if it passes the check, while the tool tip below shows it
    // either way. Emptying it otherwise keeps the address of the defect shown before from being
    // opened.
    sourceUrl_ = source && DefectOrigins::isOpenableAddress(source->url) ? source->url : QString();
    lblSource->setText(source ? QStringLiteral("%1, id %2").arg(source->source, source->id) : QString());
    lblSource->setToolTip(source && !source->url.isEmpty() ? plainToolTip(source->url) : QString());
    lblSourceCaption->setVisible(source.has_value());
    lblSource->setVisible(source.has_value());
    // The button shows as its action does, so a hidden button alone would come back at the next update.
    alMain->action(QStringLiteral("actSourceOpen"))->setVisible(source.has_value());

    // Short hashes, as the commit comments name them in full.
    const QList<DefectOrigins::Commit> commits =
        defectId > 0 ? DefectOrigins::commitsOf(c, defectId) : QList<DefectOrigins::Commit>();
    QStringList shown;
    QStringList full;
    // Builds two texts in step: a commit 0123456789abcdef with the action FIX appears as
    // "0123456789 (fix)" in the label and with its whole hash in the tool tip, where each commit
    // has its own line.
    for (const DefectOrigins::Commit& commit : commits) {
        const bool fix = commit.action == QLatin1String("FIX");
        shown << commit.hash.left(10) + (fix ? QStringLiteral(" (fix)") : QString());
        full << commit.hash + (fix ? QStringLiteral(" (fix)") : QString());
    }
    lblCommits->setText(shown.join(QStringLiteral(", ")));
    lblCommits->setToolTip(full.isEmpty() ? QString() : plainToolTip(full.join(QLatin1Char('\n'))));
    lblCommitsCaption->setVisible(!commits.isEmpty());
    lblCommits->setVisible(!commits.isEmpty());
}

// Selects the first item whose value equals the text. When there is none, as for an empty field or
// a value no longer offered, the selection is cleared so that the previous defect's choice does
// not remain.
void TfrmHVDefect::SelectComboValue(const QString& text, ComboList* combo)
{
    for (int i = 0; i < combo->Count(); ++i) {
        const TString* item = combo->Objects(i);
        if (item && item->Value == text) {
            combo->setItemIndex(i);
            return;
        }
    }
    combo->setItemIndex(-1);
}

void TfrmHVDefect::StartEdit()
{
    // This runs at each change, but only the first one matters: once the dataset is editing, which
    // a new row is from its start, the rest return here. loading_ holds back changes made by
    // ShowCurrentRecord.
    if (loading_ || !isOpen(dsMain) || dsMain->dataSet()->editing())
        return;
    // With no defect at all this appends a row instead.
    dsMain->dataSet()->edit();
}

void TfrmHVDefect::dsMainDataChange(DataChange reason)
{
    // Sorts the notices by whether the row now differs from the screen. After a save, Posted is
    // what brings the new id and the update stamps into the labels.
    switch (reason) {
    case DataChange::Moved:
    case DataChange::Opened:
    case DataChange::DataSetChanged:
    case DataChange::Posted:
    case DataChange::Cancelled:
    case DataChange::Deleted:
        if (isOpen(dsMain))
            ShowCurrentRecord();
        break;
    // Entering editing keeps what the user has just typed; a new row is cleared by NewRecord itself.
    case DataChange::EditBegun:
    case DataChange::Appended:
    case DataChange::FieldChanged:
    case DataChange::RowsAppended:
        break;
    }
}

void TfrmHVDefect::NewRecord()
{
    // The append must come before the controls are cleared: clearing the texts fires StartEdit,
    // which then finds the dataset already editing and returns. The other way round it would begin
    // an edit of the defect that was shown.
    dsMain->dataSet()->append();
    for (QLabel* label : {lblDefectID, lblReportedBy, lblReportedDate, lblLastUpdatedBy, lblLastUpdatedDate})
        label->clear();
    ShowOrigins(-1);
    for (ComboList* combo : {cbxAssignedUser, cbxFixedInBuild, cbxFoundInBuild, cbxModuleCode, cbxPriority,
                             cbxResolution, cbxSeverity, cbxStatus})
        combo->setItemIndex(-1);
    txtSummary->clear();
    memDetails->clear();
    // On a visible window the focus can move at once. During Open the window is still hidden, so
    // formShow sets it later.
    if (isVisible()) {
        cbxStatus->setFocus();
        pendingFocus_ = nullptr;
    } else {
        pendingFocus_ = cbxStatus;
    }
}

// Checks what is on screen, not the dataset, whose fields are not written until the checks have
// passed. Returns false after showing all problems together, and the edit stays pending.
bool TfrmHVDefect::ValidateRecord()
{
    // The lists hold only what may be chosen, so a chosen item is a value the rules accept.
    const auto code = [](const ComboList* combo) {
        return hasSelection(combo) ? selectedValue(combo) : QString();
    };
    const auto id = [](const ComboList* combo) {
        return hasSelection(combo) ? selectedId(combo) : 0;
    };
    // The values are given by position, so their order must match the struct. Swapping two of the
    // same type, such as the found and the fixed build, would compile and check the wrong one.
    const DefectRules::Values values{code(cbxStatus),     code(cbxSeverity),   code(cbxPriority),
                                     code(cbxModuleCode), code(cbxResolution), id(cbxFoundInBuild),
                                     id(cbxFixedInBuild), id(cbxAssignedUser), txtSummary->text(),
                                     memDetails->text()};
    const QList<DefectRules::Problem> problems = DefectRules::check(values, DefectRules::Offered::anyGiven());
    if (problems.isEmpty())
        return true;
    // The control of each rule, in the order of DefectRules::Rule.
    QWidget* const controls[] = {cbxStatus,     cbxSeverity,     cbxPriority,   cbxFoundInBuild,
                                 cbxModuleCode, cbxAssignedUser, cbxResolution, cbxFixedInBuild,
                                 txtSummary,    memDetails};
    // Ten controls mean that Details must have the number 9. A rule put in before it without a
    // control here stops the build; a mere change of order does not, and would send the focus to
    // the wrong control.
    static_assert(sizeof(controls) / sizeof(controls[0]) == size_t(DefectRules::Rule::Details) + 1);
    QStringList messages;
    for (const DefectRules::Problem& p : problems)
        messages << p.message;
    // The focus goes to the control of the last problem listed: if that is the summary, number 8,
    // it goes to txtSummary. It is set before the message opens, so the user finds it there
    // afterwards.
    controls[int(problems.last().rule)]->setFocus();
    TfrmErrorDialog::ShowEditErrors(messages);
    return false;
}

// Copies the controls into the row and posts it, returning whether it was stored. It makes no
// checks itself, so ValidateRecord has to pass first.
bool TfrmHVDefect::WriteRecord()
{
    Dataset* ds = dsMain->dataSet();
    auto field = [ds](const char* name) -> Field& {
        return ds->fieldByName(QString::fromLatin1(name));
    };
    try {
        // Creator and creation time are set for a new row alone; a later save changes just the
        // update stamps.
        if (ds->state() == Dataset::Insert) {
            field("CREATE_USER_ID").setAsInteger(dm_->UserId());
            field("CREATE_DATETIME").setAsDateTime(QDateTime::currentDateTime());
        }
        field("UPDATE_USER_ID").setAsInteger(dm_->UserId());
        field("UPDATE_DATETIME").setAsDateTime(QDateTime::currentDateTime());
        field("ASSIGNED_USER_ID").setAsInteger(selectedId(cbxAssignedUser));
        // Fixed build and resolution may be left open. They are then cleared, because without a
        // selection the helpers would give 0 or an empty string, which is not the same as no
        // value.
        if (hasSelection(cbxFixedInBuild))
            field("FIXED_BUILD_ID").setAsInteger(selectedId(cbxFixedInBuild));
        else
            field("FIXED_BUILD_ID").clear();
        field("BUILD_ID").setAsInteger(selectedId(cbxFoundInBuild));
        field("MODULE_CODE").setAsString(selectedValue(cbxModuleCode));
        field("DEFECT_PRIORITY_CODE").setAsString(selectedValue(cbxPriority));
        if (hasSelection(cbxResolution))
            field("DEFECT_RESOLUTION_CODE").setAsString(selectedValue(cbxResolution));
        else
            field("DEFECT_RESOLUTION_CODE").clear();
        field("DEFECT_SEVERITY_CODE").setAsString(selectedValue(cbxSeverity));
        field("DEFECT_STATUS_CODE").setAsString(selectedValue(cbxStatus));
        field("DEFECT_SUMMARY_TXT").setAsString(txtSummary->text());
        field("DEFECT_DETAILS_TXT").setAsString(memDetails->linesText());
        // Posting comes after all fields are set, and a failure in either ends in the handler
        // below.
        ds->post();
        return true;
    } catch (const std::exception& e) {
        // The record stays pending with the user's entries; saying so keeps a failed save from looking
        // like a successful one.
        MessageDlg(errorText(e), mtError, mbOK);
        return false;
    }
}

void TfrmHVDefect::actSaveExecute()
{
    // The checks come first, so the question about dependencies is asked only for a record that
    // could be saved. If either says no, nothing has been written and editing goes on.
    if (!ValidateRecord() || !confirmFixedBeforeDependencies())
        return;
    // Must be read before the save, because posting ends the insert state.
    const bool added = dsMain->dataSet()->state() == Dataset::Insert;
    if (WriteRecord() && added) {
        // A defect new to the list joins the walk at its end, as new defects come last in key order.
        walk_.append(dsMain->dataSet()->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger());
        // With a walk of {4, 7, 9} a new defect 12 makes it {4, 7, 9, 12} and the position 3: Next
        // is disabled and Previous leads to 9.
        position_ = int(walk_.size()) - 1;
    }
}

void TfrmHVDefect::walkTo(int position)
{
    if (position < 0 || position >= walk_.size())
        return;
    // The comments, attachments and history follow the defect by its key.
    dm_->OpenDefectByKey(walk_.at(position));
    // Set after the opening, so a defect that cannot be read leaves the position on the one
    // before. The opened dataset is already bound to dsMain, whose notice refills the controls.
    position_ = position;
}

// Returns true when the save may go on. It asks only when a stored defect turns to fixed: a new
// one is let through, and so is one that was fixed before. The old status can still be read from
// the field because WriteRecord has not run yet.
bool TfrmHVDefect::confirmFixedBeforeDependencies()
{
    const Dataset* ds = dsMain->dataSet();
    if (ds->state() != Dataset::Edit || selectedValue(cbxStatus) != kFixed ||
        ds->fieldByName(QStringLiteral("DEFECT_STATUS_CODE")).asString() == kFixed)
        return true;
    const int defect = ds->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger();
    const QList<int> open = dm_->Links().unfixedDependencies(*dm_->ADOCE(), defect);
    if (open.isEmpty())
        return true;
    QStringList ids;
    for (const int id : open)
        ids << QString::number(id);
    // For defect 7 with 4 and 9 open the text reads "Defect 7 depends on 2 defects that are not
    // fixed: 4, 9. Save anyway?".
    const QString text =
        open.size() == 1
            ? QStringLiteral("Defect %1 depends on 1 defect that is not fixed: %2. Save anyway?")
                  .arg(defect)
                  .arg(ids.front())
            : QStringLiteral("Defect %1 depends on %2 defects that are not fixed: %3. Save anyway?")
                  .arg(defect)
                  .arg(open.size())
                  .arg(ids.join(QStringLiteral(", ")));
    // Any answer but Yes stops the save and leaves the entries pending.
    return MessageDlg(text, mtWarning, mbYes | mbNo) == mrYes;
}

void TfrmHVDefect::actLinkRemoveExecute()
{
    if (MessageDlg(QStringLiteral("Are you sure you wish to delete this record?"), mtConfirmation,
                   mbYes | mbNo) != mrYes)
        return;
    // The ids are taken before the removal, while the link is still the current row; the refresh
    // at the end replaces the rows.
    const int link = dsLinks->dataSet()->fieldByName(QStringLiteral("HV_LINK_ID")).asInteger();
    const int other = dsLinks->dataSet()->fieldByName(QStringLiteral("OTHER_DEFECT_ID")).asInteger();
    const int defect = dsMain->dataSet()->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger();
    try {
        dm_->Links().remove(*dm_->ADOCE(), link, dm_->UserId());
        // Both ends of the link are reported, as each defect lists it. If the removal throws,
        // neither is.
        dm_->NotifyDefectChanged(defect, DefectChange::Updated);
        dm_->NotifyDefectChanged(other, DefectChange::Updated);
    } catch (const DatabaseError& e) {
        MessageDlg(e.text(), mtError, mbOK);
    }
    // Also after another copy removed it: the page shows what is stored.
    dm_->RefreshLinks();
    refreshHistoryPage();
}

// Drops the pending changes and shows the row again. After a new defect that is the row that was
// current before it.
void TfrmHVDefect::CancelRecord()
{
    Dataset* ds = dsMain->dataSet();
    if (ds->editing())
        ds->cancel();
    // What was typed is in the controls and not in the fields, so they have to be filled again
    // from the row to get rid of it.
    ShowCurrentRecord();
}

bool TfrmHVDefect::closeQuery()
{
    // The window may close at any time, even while editing; formClose deals with what is pending.
    return true;
}

void TfrmHVDefect::formClose()
{
    // Closing discards what is pending; the shared dataset must not stay in editing after the window.
    runGuarded([this] {
        if (isEditing(dsMain))
            dsMain->dataSet()->cancel();
    });
}
