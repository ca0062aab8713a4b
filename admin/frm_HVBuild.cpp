/*
 * Shows builds in one grid and the release notes of the current build in another, with the notes
 * edited through a ListEditPanel. The window supplies the panel's hooks: validation, writing the
 * fields, and tracking the chosen defect in SelectedDefectId, because the defect box holds only a
 * description. Both lists are bound in formShow, and from then on notices keep the build number
 * box and the locks current. While a note is pending, the builds grid is locked and New Build is
 * disabled, so the note cannot lose the build it is written for.
 */
#include "admin/frm_HVBuild.h"

#include "admin/ListEditPanel.h"
#include "admin/frm_HVBuildNew.h"
#include "admin/frm_SelectDefect.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/engine/DatabaseError.h"
#include "data/project/dm_Halvorn.h"
#include "data/unt_CommonFunctions.h"
#include "ui/Action.h"
#include "ui/ComboEdit.h"
#include "ui/Controls.h"
#include "ui/DBGrid.h"
#include "ui/EditBox.h"
#include "ui/EditingLook.h"
#include "ui/Guarded.h"
#include "ui/ImageList.h"
#include "ui/Memo.h"
#include "ui/frm_ErrorDialog.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QToolButton>
#include <memory>

namespace {

constexpr int kSummaryLength = 255; // RELEASE_NOTE_SUMMARY
// Position of the picture that buildImages appends after the list-and-edit ones. Those occupy 0 to
// 4, so the value must change if that list grows or shrinks.
constexpr int kNewBuildImage = 5;

const QString kSummaryField = QStringLiteral("RELEASE_NOTE_SUMMARY");
const QString kFullTextField = QStringLiteral("RELEASE_NOTE_TXT");
// Only displayed: WriteRecord stores the defect's id, not this text.
const QString kDefectDescField = QStringLiteral("DEFECT_DESC");
const QString kDefectIdField = QStringLiteral("HV_DEFECT_ID");

// The list-and-edit pictures followed by the new-build picture.
std::unique_ptr<ImageList> buildImages()
{
    // A list of the window's own is built, so that adding the extra picture leaves the shared
    // listEdit images as they are. The order of adding fixes the indexes that the actions use.
    auto images = std::make_unique<ImageList>();
    const ImageList& listEdit = ImageList::listEdit();
    for (int i = 0; i < listEdit.count(); ++i)
        images->add(listEdit.icon(i));
    images->add(ImageList::mainTools().icon(8));
    return images;
}

} // namespace

TfrmHVBuild::TfrmHVBuild(QWidget* owner, TdmHalvorn* dm) : Form(owner), dm_(dm)
{
    setObjectName(QStringLiteral("frmHVBuild"));
    setWindowTitle(QStringLiteral("Builds"));
    setFixedClientSize(417, 420);
    setPosition(Position::ScreenCenter);

    // images_ owns the list and ilMain only points to it, so the list lasts as long as the
    // window's members do.
    images_ = buildImages();
    ilMain = images_.get();
    alMain = new ActionList(this);
    alMain->setImages(ilMain);
    const ListEditPanel::Actions actions = ListEditPanel::addActions(*alMain);
    Action* actNewBuild = alMain->add(QStringLiteral("actNewBuild"), QString(), kNewBuildImage);
    actNewBuild->setOnExecute([this] { actNewBuildExecute(); });
    actNewBuild->setOnUpdate([this](Action& a) { a.setEnabled(actNewBuildEnabled()); });

    dsHVBuild = named(new DataSource(this), "dsHVBuild");
    dsHVReleaseNote = named(new DataSource(this), "dsHVReleaseNote");
    // The handler reads fields and may throw, so it runs inside runGuarded.
    connect(dsHVBuild, &DataSource::dataChange, this, [this](DataChange reason, Field* field) {
        runGuarded([&] { dsHVBuildDataChange(reason, field); });
    });
    // Both signals are needed: one reports that a note enters or leaves editing, the other covers
    // changes such as another dataset or row.
    connect(dsHVReleaseNote, &DataSource::stateChange, this, &TfrmHVBuild::lockBuildGrid);
    connect(dsHVReleaseNote, &DataSource::dataChange, this, &TfrmHVBuild::lockBuildGrid);

    dbgHVBuild = named(new DBGrid(this), "dbgHVBuild");
    dbgHVBuild->setGeometry(4, 4, 409, 100);
    dbgHVBuild->setDataSource(dsHVBuild);
    // The designed widths together are wider than the grid: the build number, designed far wider than
    // build numbers run, takes what the creator and the date leave.
    dbgHVBuild->setStretchColumn(QStringLiteral("BUILD_NUMBER_TXT"));

    lblBuildNumber = label(this, "lblBuildNumber", "Build Number:", 8, 110, 90);
    txtBuildNumber = named(new EditBox(this), "txtBuildNumber");
    txtBuildNumber->setGeometry(100, 110, 200, 22);
    // This box mirrors the builds grid and is not registered with the panel, so SetEditMode never
    // opens it.
    setEditingLook(txtBuildNumber, false);
    btnNewBuild = speedButton(this, "btnNewBuild", actNewBuild, 304, 109);

    PageControl1 = named(new QTabWidget(this), "PageControl1");
    PageControl1->setGeometry(4, 138, 409, 248);
    tsReleaseNotes = named(new QWidget, "tsReleaseNotes");
    PageControl1->addTab(tsReleaseNotes, QStringLiteral("Release Notes"));

    dbgHVReleaseNote = named(new DBGrid(tsReleaseNotes), "dbgHVReleaseNote");
    dbgHVReleaseNote->setGeometry(4, 4, 364, 92);
    dbgHVReleaseNote->setDataSource(dsHVReleaseNote);
    btnNew = speedButton(tsReleaseNotes, "btnNew", actions.actNew, 372, 4);
    btnEdit = speedButton(tsReleaseNotes, "btnEdit", actions.actEdit, 372, 31);
    btnDelete = speedButton(tsReleaseNotes, "btnDelete", actions.actDelete, 372, 58);

    lblSummary = label(tsReleaseNotes, "lblSummary", "Summary:", 8, 102);
    txtSummary = editBox(tsReleaseNotes, "txtSummary", kSummaryLength, 84, 102);
    btnSave = speedButton(tsReleaseNotes, "btnSave", actions.actSave, 292, 101);
    btnCancel = speedButton(tsReleaseNotes, "btnCancel", actions.actCancel, 319, 101);

    lblDefect = label(tsReleaseNotes, "lblDefect", "Defect:", 8, 128);
    txtDefect = named(new ComboEdit(tsReleaseNotes), "txtDefect");
    // The defect is picked through the button and not typed, because a typed text would have no id
    // to put into SelectedDefectId.
    txtDefect->setDirectInput(false);
    txtDefect->setGeometry(84, 128, 200, 22);
    connect(txtDefect, &ComboEdit::buttonClicked, this,
            [this] { runGuarded([this] { txtDefectButtonClick(); }); });

    lblFullText = label(tsReleaseNotes, "lblFullText", "Full Text:", 8, 154);
    lblFullText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    memFullText = named(new Memo(tsReleaseNotes), "memFullText");
    memFullText->setGeometry(84, 154, 308, 56);

    btnClose = named(new QPushButton(this), "btnClose");
    btnClose->setGeometry(334, 391, 75, 25);
    bindButton(btnClose, actions.actClose);

    // Tab goes from the summary to the full text and then to the defect, although the defect box
    // sits above the full text. The addBox calls below keep the same order.
    setTabOrder(dbgHVReleaseNote, txtSummary);
    setTabOrder(txtSummary, memFullText);
    setTabOrder(memFullText, txtDefect);
    setTabOrder(txtDefect, btnClose);
    setTabOrder(btnClose, dbgHVBuild);

    ListEditPanel::Hooks hooks;
    // The hooks are filled before the panel is created because they are moved into it; changing
    // this local variable afterwards would have no effect.
    hooks.validateRecord = [this] {
        return ValidateRecord();
    };
    hooks.writeFields = [this](Dataset& notes) {
        WriteRecord(notes);
    };
    // A new note starts with no defect chosen, an edited one with its own.
    hooks.newRecord = [this] {
        SelectedDefectId = -1;
    };
    // Without this step, saving an edited note would store whatever defect was left from an
    // earlier note, since WriteRecord takes the id from SelectedDefectId.
    hooks.editRecord = [this] {
        if (const Dataset* notes = panel_->dataSet())
            SelectedDefectId = notes->fieldByName(kDefectIdField).asInteger();
    };
    // A note belongs to a build: none can be started while there is none.
    hooks.canNew = [this](Dataset&) {
        return hasBuild();
    };
    panel_ = new ListEditPanel(this, dsHVReleaseNote, dbgHVReleaseNote, actions, std::move(hooks));
    // The summary is registered first, so New and Edit put the focus there.
    panel_->addBox(txtSummary, kSummaryField);
    panel_->addBox(memFullText, kFullTextField);
    panel_->addBox(txtDefect, kDefectDescField);
}

TfrmHVBuild::~TfrmHVBuild()
{
    // The panel cancels a pending note while the boxes it fills still exist.
    delete panel_;
}

// The window lives on the heap only for the modal run and is destroyed on return, which also
// cancels a note still pending.
void TfrmHVBuild::ShowBuildsWindow(QWidget* owner, TdmHalvorn* dm)
{
    auto window = std::make_unique<TfrmHVBuild>(owner, dm);
    window->showModal();
}

// The lists are bound here and not in the constructor. Without a data module both sources stay
// unbound, and the actions for builds and notes remain disabled.
void TfrmHVBuild::formShow()
{
    if (!dm_)
        return;
    dsHVBuild->setDataSet(dm_->OpenBuilds());
    dsHVReleaseNote->setDataSet(dm_->OpenReleaseNotes());
}

bool TfrmHVBuild::closeQuery()
{
    return panel_->closeQuery();
}

// Changes to a single field are ignored; the number box is refreshed only when the row or the list
// as a whole may have changed.
void TfrmHVBuild::dsHVBuildDataChange(DataChange reason, Field* field)
{
    if (reason == DataChange::FieldChanged || field || !dsHVBuild->dataSet())
        return;
    ShowCurrentBuild();
}

void TfrmHVBuild::ShowCurrentBuild()
{
    txtBuildNumber->setText(
        hasBuild() ? dsHVBuild->dataSet()->fieldByName(QStringLiteral("BUILD_NUMBER_TXT")).asString()
                   : QString());
}

void TfrmHVBuild::lockBuildGrid()
{
    // The open notes belong to the current build: moving it while one is pending would drop it.
    dbgHVBuild->setLocked(panel_ && panel_->busy());
}

// Guards every read of the current build: the number box, the condition for a new note and the
// build id in WriteRecord all depend on it.
bool TfrmHVBuild::hasBuild() const
{
    const Dataset* builds = dsHVBuild->dataSet();
    return builds && builds->active() && !builds->isEmpty();
}

// The builds list may be empty, so that the first build can be created. The notes list must be
// open with no note pending.
bool TfrmHVBuild::actNewBuildEnabled() const
{
    const Dataset* notes = dsHVReleaseNote->dataSet();
    return dsHVBuild->dataSet() && notes && notes->active() && !notes->editing();
}

void TfrmHVBuild::actNewBuildExecute()
{
    QString buildNumber;
    // The list is touched only when the dialog ends with mrOk; any other result discards the text.
    if (TfrmHVBuildNew::AskBuildNumber(this, buildNumber) == mrOk)
        dm_->AddBuild(buildNumber);
}

void TfrmHVBuild::txtDefectButtonClick()
{
    QString summary;
    SelectedDefectId = TfrmSelectDefect::PickFixedDefect(this, dm_, summary);
    // Shown as the saved note will show it.
    const Dataset* notes = dsHVReleaseNote->dataSet();
    // The text is cut to the size of the description field. With a size of 50, a summary of 80
    // characters is shown as its first 50; a size of 0, or no notes list, shows it whole.
    const int shown = notes ? notes->fieldByName(kDefectDescField).size() : 0;
    txtDefect->setText(shown > 0 ? summary.left(shown) : summary);
}

// All three checks run, so the user sees every problem at once, and the last one that fails takes
// the focus. With a blank summary and no defect, two messages appear and the focus goes to the
// defect box.
bool TfrmHVBuild::ValidateRecord()
{
    QStringList messages;
    QWidget* focusTarget = nullptr;
    if (IsBlank(txtSummary->text())) {
        messages << QStringLiteral("Release note summary is required.");
        focusTarget = txtSummary;
    }
    // Ids start at 1 here: both -1, set for a new note, and 0 count as no defect chosen.
    if (SelectedDefectId < 1) {
        messages << QStringLiteral("Related defect is required.");
        focusTarget = txtDefect;
    }
    if (IsBlank(memFullText->text())) {
        messages << QStringLiteral("Release note detail is required.");
        focusTarget = memFullText;
    }
    if (messages.isEmpty())
        return true;
    focusTarget->setFocus();
    TfrmErrorDialog::ShowEditErrors(messages);
    return false;
}

void TfrmHVBuild::WriteRecord(Dataset& notes)
{
    // Tested before the first field is written, so a missing build leaves the pending note as it
    // was.
    if (!hasBuild())
        throw DatabaseError(QStringLiteral("A release note needs a build."));
    const bool isNew = notes.state() == Dataset::Insert;
    notes.fieldByName(kSummaryField).setAsString(txtSummary->text());
    notes.fieldByName(kFullTextField).setAsString(memFullText->text());
    // Written on edits too. The builds grid is locked while the note is pending, so the current
    // build is still the one the note was started under.
    notes.fieldByName(QStringLiteral("HV_BUILD_ID"))
        .setAsInteger(dsHVBuild->dataSet()->fieldByName(QStringLiteral("HV_BUILD_ID")).asInteger());
    notes.fieldByName(kDefectIdField).setAsInteger(SelectedDefectId);
    // Creator and time are set for an inserted note only; an edit keeps the original ones.
    if (isNew) {
        notes.fieldByName(QStringLiteral("CREATE_USER_ID")).setAsInteger(dm_->UserId());
        notes.fieldByName(QStringLiteral("CREATE_DATETIME")).setAsDateTime(QDateTime::currentDateTime());
    }
}
