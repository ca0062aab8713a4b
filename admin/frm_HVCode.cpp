/*
 * Maintains the codes of one code type at a time: the combo list picks the type, a filter narrows
 * the shared list to it, and a ListEditPanel edits the rows. The selected type does double duty,
 * as the filter and as the value WriteRecord stores, so the combo is disabled while a row is
 * pending. A code is fixed once its row exists; for a new row, validation asks the database
 * whether the code is already in use. formShow must bind the list before it applies the first
 * filter.
 */
#include "admin/frm_HVCode.h"

#include "admin/ListEditPanel.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/project/dm_Halvorn.h"
#include "data/unt_CommonFunctions.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/Controls.h"
#include "ui/DBGrid.h"
#include "ui/EditBox.h"
#include "ui/EditingLook.h"
#include "ui/Guarded.h"
#include "ui/ImageList.h"
#include "ui/frm_ErrorDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <memory>

namespace {

const char* const kCodeRequired = "Code summary is required.";
const char* const kDescriptionRequired = "Description is required.";
const char* const kCodeTaken = "Code \"%1\" already exists for this code type.";

// The constructor measures the code column with "WWWW", a sample of this same length, so the two
// should change together.
constexpr int kCodeLength = 4;
constexpr int kDescriptionLength = 50;
constexpr int kLabelWidth = 72;

const QString kTypeField = QStringLiteral("HV_CODE_TYPE");
const QString kCodeField = QStringLiteral("HV_CODE");
const QString kDescriptionField = QStringLiteral("HV_CODE_DESC");
const QString kActiveField = QStringLiteral("HV_CODE_ACTIVE_FLAG");

} // namespace

TfrmHVCode::TfrmHVCode(QWidget* owner, TdmHalvorn* dm) : Form(owner), dm_(dm)
{
    setObjectName(QStringLiteral("frmHVCode"));
    setWindowTitle(QStringLiteral("Codes"));
    setFixedClientSize(417, 289);
    setPosition(Position::OwnerFormCenter);

    ilMain = &ImageList::listEdit();
    alMain = new ActionList(this);
    alMain->setImages(ilMain);
    const ListEditPanel::Actions actions = ListEditPanel::addActions(*alMain);

    dsHVCode = named(new DataSource(this), "dsHVCode");

    lblCodeType = label(this, "lblCodeType", "Code Type:", 8, 8, kLabelWidth);
    cbxCodeType = named(new ComboList(this), "cbxCodeType");
    cbxCodeType->setGeometry(84, 8, 200, 22);
    connect(cbxCodeType, &ComboList::userChanged, this,
            [this] { runGuarded([this] { cbxCodeTypeChange(); }); });

    PageControl1 = named(new QTabWidget(this), "PageControl1");
    PageControl1->setGeometry(4, 36, 409, 214);
    tsUsers = ListEditPanel::addOnlyPage(PageControl1, "tsUsers");

    dbgHVCode = named(new DBGrid(tsUsers), "dbgHVCode");
    dbgHVCode->setGeometry(4, 4, 364, 140);
    // At the designed 40 pixels a code of four capitals was cut; the description takes what is left.
    const int codeWidth = std::max(40, dbgHVCode->columnWidthFor(QStringLiteral("WWWW")));
    // If four wide capitals need 52 pixels, the code column is 52 wide; if they need 36, it stays
    // at 40. The 285 is only a starting width, as the description is the stretch column.
    dbgHVCode->setColumns({{kCodeField, QStringLiteral("Code"), codeWidth},
                           {kDescriptionField, QStringLiteral("Description"), 285}});
    dbgHVCode->setStretchColumn(kDescriptionField);
    dbgHVCode->setDataSource(dsHVCode);

    btnNew = speedButton(tsUsers, "btnNew", actions.actNew, 372, 4);
    btnEdit = speedButton(tsUsers, "btnEdit", actions.actEdit, 372, 31);
    btnDelete = speedButton(tsUsers, "btnDelete", actions.actDelete, 372, 58);

    lblCode = label(tsUsers, "lblCode", "Code:", 8, 150, kLabelWidth);
    txtCode = editBox(tsUsers, "txtCode", kCodeLength, 84, 150, 50);
    // Codes are typed in capitals, so "ab" becomes "AB" and the same text is used for the
    // duplicate check and for the stored row.
    txtCode->setCharCaseUpper(true);
    chkActive = named(new QCheckBox(QStringLiteral("Active?"), tsUsers), "chkActive");
    chkActive->setGeometry(144, 151, 90, 20);
    btnSave = speedButton(tsUsers, "btnSave", actions.actSave, 292, 149);
    btnCancel = speedButton(tsUsers, "btnCancel", actions.actCancel, 319, 149);

    lblDescription = label(tsUsers, "lblDescription", "Description:", 8, 178, kLabelWidth);
    txtDescription = editBox(tsUsers, "txtDescription", kDescriptionLength, 84, 178, 284);

    btnClose = named(new QPushButton(this), "btnClose");
    btnClose->setGeometry(334, 258, 75, 25);
    bindButton(btnClose, actions.actClose);

    setTabOrder(dbgHVCode, txtCode);
    setTabOrder(txtCode, txtDescription);
    setTabOrder(txtDescription, chkActive);
    setTabOrder(chkActive, btnClose);
    setTabOrder(btnClose, cbxCodeType);

    ListEditPanel::Hooks hooks;
    hooks.validateRecord = [this] {
        return ValidateRecord();
    };
    hooks.writeFields = [this](Dataset& list) {
        WriteRecord(list);
    };
    // Runs after the panel has unticked every check box, so a new code starts as active unless the
    // user changes it.
    hooks.newRecord = [this] {
        chkActive->setChecked(true);
    };
    // The code of an existing row never changes: only its description and flag may.
    hooks.editRecord = [this] {
        // SetEditMode has just opened all boxes, so the code box is closed again here. The panel
        // then gives the focus to the description, the next registered box.
        setEditingLook(txtCode, false);
    };
    // Changing the type during an edit would refilter the list under the pending row and store
    // that row under another type.
    hooks.editModeSet = [this](bool editing) {
        cbxCodeType->setEnabled(!editing);
    };
    // Without a code type there is nothing a new code could belong to.
    hooks.canNew = [this](Dataset&) {
        return !SelectedCodeType().isEmpty();
    };
    panel_ = new ListEditPanel(this, dsHVCode, dbgHVCode, actions, std::move(hooks));
    // While a row is pending, notices leave the typed text alone; the panel refills the boxes
    // itself after Save or Cancel.
    panel_->setRefreshWhileBusy(false);
    panel_->addBox(txtCode, kCodeField);
    panel_->addBox(txtDescription, kDescriptionField);
    panel_->addCheckBox(chkActive, kActiveField);
}

TfrmHVCode::~TfrmHVCode()
{
    // The panel cancels a pending row while the boxes it fills still exist.
    delete panel_;
}

void TfrmHVCode::ShowCodesWindow(QWidget* owner, TdmHalvorn* dm)
{
    auto window = std::make_unique<TfrmHVCode>(owner, dm);
    window->showModal();
}

// The type's value hangs on the combo item as an object, apart from the text shown. An item
// without one gives an empty string, which canNew treats as no type.
QString TfrmHVCode::SelectedCodeType() const
{
    const TString* type = cbxCodeType->itemObject(cbxCodeType->itemIndex());
    return type ? type->Value : QString();
}

void TfrmHVCode::formShow()
{
    if (!dm_)
        return;
    runGuarded([this] {
        // The list is bound first because cbxCodeTypeChange does nothing without a dataset. That
        // handler is called directly at the end, so the filter for the first type is in force when
        // the window opens.
        dsHVCode->setDataSet(dm_->OpenCodes());
        dm_->LoadCodeTypes(*cbxCodeType);
        cbxCodeType->setItemIndex(0);
        cbxCodeTypeChange();
    });
}

bool TfrmHVCode::closeQuery()
{
    return panel_->closeQuery();
}

void TfrmHVCode::cbxCodeTypeChange()
{
    Dataset* list = dsHVCode->dataSet();
    if (!list)
        return;
    // Held until the function returns, when the new filter is already on, so the grid does not
    // have to follow the unfiltered list in between.
    const ControlsDisabled held(list);
    list->setFiltered(false);
    list->setFilter(kTypeField, SelectedCodeType());
    list->setFiltered(true);
}

bool TfrmHVCode::codeTaken(const Dataset& list) const
{
    // Only a new row can add a second code: an existing one keeps its type and code. The database
    // is asked, not the list, which holds only the codes read when it was opened.
    if (list.state() != Dataset::Insert || !dm_)
        return false;
    // A dataset of its own runs the query, so the list and its pending row are not disturbed. Type
    // and code are passed as parameters, so quotes in them cannot break the statement.
    Dataset query(dm_->ADOCE());
    query.setSql(QStringLiteral("select count(*) from HV_CODE where HV_CODE_TYPE = :HV_CODE_TYPE "
                                "and HV_CODE = :HV_CODE"));
    query.setParameter(kTypeField, SelectedCodeType());
    query.setParameter(kCodeField, txtCode->text());
    query.open();
    // The count comes back as one row: 0 means the code is free, 1 or more that it is taken.
    return !query.isEmpty() && query.field(0)->asInteger() > 0;
}

// A blank code is reported without querying the database. The description is checked in either
// case, and the last failure takes the focus: with both boxes blank, two messages appear and the
// focus goes to the description.
bool TfrmHVCode::ValidateRecord()
{
    QStringList messages;
    QWidget* focusTarget = nullptr;
    if (IsBlank(txtCode->text())) {
        messages << QString::fromLatin1(kCodeRequired);
        focusTarget = txtCode;
    } else if (const Dataset* list = panel_->dataSet(); list && codeTaken(*list)) {
        messages << QString::fromLatin1(kCodeTaken).arg(txtCode->text());
        focusTarget = txtCode;
    }
    if (IsBlank(txtDescription->text())) {
        messages << QString::fromLatin1(kDescriptionRequired);
        focusTarget = txtDescription;
    }
    if (messages.isEmpty())
        return true;
    focusTarget->setFocus();
    TfrmErrorDialog::ShowEditErrors(messages);
    return false;
}

// Only fills the fields; the panel posts afterwards. On an edit, type and code are written back
// unchanged, because the combo is disabled and the code box is read-only.
void TfrmHVCode::WriteRecord(Dataset& list)
{
    list.fieldByName(kTypeField).setAsString(SelectedCodeType());
    list.fieldByName(kCodeField).setAsString(txtCode->text());
    list.fieldByName(kDescriptionField).setAsString(txtDescription->text());
    // "Y" must stay the value for a ticked box, since the panel ticks it only on exactly that
    // text.
    list.fieldByName(kActiveField).setAsString(ChooseText(chkActive->isChecked(), "Y", "N"));
}
