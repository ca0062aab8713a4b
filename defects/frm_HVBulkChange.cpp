/*
 * Sets the same field values on several defects at once and can add one comment to each. The
 * constructor makes a combo for each entry of kRows and fills it through the data module;
 * chosenValues turns the choices into a map from column to value. actOKExecute hands that map and
 * the comment to bulk_, and repeats the attempt as long as the user agrees to read conflicting
 * defects again. Execute returns the ids of the changed defects, an empty list when nothing was
 * applied. A further field needs a member, an entry in kRows and a call of fill.
 */
#include "defects/frm_HVBulkChange.h"

#include "data/project/dm_Halvorn.h"
#include "data/project/unt_CommonTypes.h"
#include "data/query/DefectListQuery.h"
#include "data/unt_CommonFunctions.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/Controls.h"
#include "ui/Memo.h"
#include "ui/MessageDlg.h"
#include "ui/frm_ErrorDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

const QString kKeep = QStringLiteral("(keep)");
// The defects saved meanwhile that the box names one by one.
constexpr qsizetype kConflictsNamed = 20;

// Ties a combo of the form to its object name and its column. The pointer to member lets the
// constructor assign the combos, and chosenValues read them, in a loop over one table.
struct Row
{
    ComboList* TfrmHVBulkChange::*combo;
    const char* name;
    const char* column;
};

// Two a row, as in the defect editor.
constexpr Row kRows[] = {
    {&TfrmHVBulkChange::cbxStatus, "cbxStatus", "DEFECT_STATUS_CODE"},
    {&TfrmHVBulkChange::cbxResolution, "cbxResolution", "DEFECT_RESOLUTION_CODE"},
    {&TfrmHVBulkChange::cbxSeverity, "cbxSeverity", "DEFECT_SEVERITY_CODE"},
    {&TfrmHVBulkChange::cbxPriority, "cbxPriority", "DEFECT_PRIORITY_CODE"},
    {&TfrmHVBulkChange::cbxFoundInBuild, "cbxFoundInBuild", "BUILD_ID"},
    {&TfrmHVBulkChange::cbxFixedInBuild, "cbxFixedInBuild", "FIXED_BUILD_ID"},
    {&TfrmHVBulkChange::cbxModuleCode, "cbxModuleCode", "MODULE_CODE"},
    {&TfrmHVBulkChange::cbxAssignedUser, "cbxAssignedUser", "ASSIGNED_USER_ID"},
};

// The field as the defect editor names it, from the list's definition.
QString caption(const char* column)
{
    // A column that the list's definition does not have gets an empty caption.
    const DefectListQuery::DefectField* f = DefectListQuery::field(QLatin1String(column));
    return f ? QLatin1String(f->label) + QLatin1Char(':') : QString();
}

// Decides the type of the value sent: "BUILD_ID" goes as an integer, "MODULE_CODE" as text. A new
// column must keep to this naming.
bool isId(const char* column)
{
    return QByteArray(column).endsWith("_ID");
}

// The loader's items after "(keep)", which carries no value and is chosen at first.
void fill(ComboList* combo, const std::function<void(TStrings&)>& load)
{
    // The loader fills a list of its own, because clearing the combo afterwards must not lose the
    // items. That list owns its objects, so each value is copied into a new one. An item without
    // an object is not allowed here, as its value is read unchecked.
    TStringList items;
    load(items);
    combo->Clear();
    combo->AddObject(kKeep, nullptr);
    for (int i = 0; i < items.Count(); ++i)
        combo->AddObject(items.Strings(i), std::make_unique<TString>(items.Objects(i)->Value));
    combo->setItemIndex(0);
}

} // namespace

TfrmHVBulkChange::TfrmHVBulkChange(QWidget* owner, TdmHalvorn* dm, QList<BulkChange::Defect> defects)
    : Form(owner), dm_(dm), defects_(std::move(defects))
{
    setObjectName(QStringLiteral("frmHVBulkChange"));
    setWindowTitle(QStringLiteral("Change Selected Defects"));
    lblCount = named(
        new QLabel(
            QStringLiteral("%1 defects: what is not kept changes on each of them.").arg(defects_.size()),
            this),
        "lblCount");
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    int i = 0;
    for (const Row& row : kRows) {
        auto* label = new QLabel(caption(row.column), this);
        // Skips the three letters "cbx", so "cbxStatus" gives "lblStatus".
        label->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(row.name + 3));
        ComboList* combo = named(new ComboList(this), row.name);
        // The calls of fill further down use these members, so they must come after this loop.
        this->*row.combo = combo;
        label->setBuddy(combo);
        // Each field takes two grid columns: for i = 3 the label goes to row 1, column 2, and the
        // combo to column 3.
        grid->addWidget(label, i / 2, 2 * (i % 2));
        grid->addWidget(combo, i / 2, 2 * (i % 2) + 1);
        ++i;
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    // Inactive codes are not offered, as in the editor; builds and users all are.
    fill(cbxStatus, [dm](TStrings& l) { dm->LoadStatuses(l); });
    fill(cbxResolution, [dm](TStrings& l) { dm->LoadResolutions(l); });
    fill(cbxSeverity, [dm](TStrings& l) { dm->LoadSeverities(l); });
    fill(cbxPriority, [dm](TStrings& l) { dm->LoadPriorities(l); });
    fill(cbxFoundInBuild, [dm](TStrings& l) { dm->LoadBuilds(l); });
    fill(cbxFixedInBuild, [dm](TStrings& l) { dm->LoadBuilds(l); });
    fill(cbxModuleCode, [dm](TStrings& l) { dm->LoadModules(l); });
    fill(cbxAssignedUser, [dm](TStrings& l) { dm->LoadUsers(l); });

    lblComment = named(new QLabel(QStringLiteral("Comment added to each:"), this), "lblComment");
    memComment = named(new Memo(this), "memComment");
    lblComment->setBuddy(memComment);
    btnOK = named(new QPushButton(this), "btnOK");
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
    setButtonModalResult(btnCancel, mrCancel);
    setCancelButton(btnCancel);

    alMain = new ActionList(this);
    Action* actOK = alMain->add(QStringLiteral("actOK"), QStringLiteral("OK"));
    actOK->setOnUpdate(
        [this](Action& a) { a.setEnabled(!chosenValues().isEmpty() || !IsBlank(memComment->text())); });
    actOK->setOnExecute([this] { actOKExecute(); });
    bindButton(btnOK, actOK);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(lblCount);
    layout->addLayout(grid);
    layout->addWidget(lblComment);
    layout->addWidget(memComment, 1);
    layout->addLayout(buttons);
    setClientSize(560, 360);
    setPosition(Position::OwnerFormCenter);
}

// The ids are copied out before the dialog is destroyed. They are set only by an attempt that
// succeeded, so a cancelled dialog gives an empty list.
QList<int> TfrmHVBulkChange::Execute(QWidget* owner, TdmHalvorn* dm, const QList<BulkChange::Defect>& defects)
{
    auto dialog = std::make_unique<TfrmHVBulkChange>(owner, dm, defects);
    dialog->showModal();
    return dialog->changed_;
}

QVariantMap TfrmHVBulkChange::chosenValues() const
{
    QVariantMap values;
    for (const Row& row : kRows) {
        const ComboList* combo = this->*row.combo;
        const TString* item = combo->itemObject(combo->itemIndex());
        // The "(keep)" item has no object, so its column stays out of the map.
        if (!item)
            continue;
        values.insert(QString::fromLatin1(row.column),
                      isId(row.column) ? QVariant(item->AsInteger()) : QVariant(item->Value));
    }
    return values;
}

// Tries the change until it succeeds, breaks a rule or the user declines. The values and the
// comment are read once, before the loop, so each attempt applies the same change.
void TfrmHVBulkChange::actOKExecute()
{
    const QVariantMap values = chosenValues();
    const QString comment = memComment->linesText();
    for (;;) {
        const BulkChange::Result r = bulk_.apply(*dm_->ADOCE(), defects_, values, comment, dm_->UserId());
        // Rule problems are handled before conflicts and are not retried. The dialog stays open
        // with its choices, which the user can then correct.
        if (!r.problems.isEmpty()) {
            TfrmErrorDialog::ShowErrors(r.problems, QStringLiteral("Edit Error"),
                                        QStringLiteral("Nothing was changed: these defects would break the "
                                                       "rules of the defect editor."));
            return;
        }
        if (r.done()) {
            changed_ = r.changed;
            // Each list that shows them reads those rows again.
            for (const int id : changed_)
                dm_->NotifyDefectChanged(id, DefectChange::Updated);
            setModalResult(mrOk);
            return;
        }
        QStringList lines;
        // Holds the id of each conflict, also of those not named in the box: 23 conflicts give 20
        // lines and "… and 3 more", but all 23 are read again.
        QList<int> ids;
        for (const BulkChange::Conflict& c : r.conflicts) {
            // A box the height of the screen at most: the first defects by name, then how many more.
            if (lines.size() < kConflictsNamed)
                lines << QStringLiteral("%1  %2  (%3)")
                             .arg(c.id)
                             .arg(c.summary, c.changedFields.join(QStringLiteral(", ")));
            ids << c.id;
        }
        if (ids.size() > kConflictsNamed)
            lines << QStringLiteral("… and %1 more").arg(ids.size() - kConflictsNamed);
        const QString text =
            QStringLiteral(
                "Nothing was changed: another copy of the program saved these defects since the list "
                "read them:\n\n%1\n\nRead them again and apply the change to their current values?")
                .arg(lines.join(QLatin1Char('\n')));
        // Declining leaves the dialog open and defects_ as it was.
        if (MessageDlg(text, mtConfirmation, mbYes | mbNo) != mrYes)
            return;
        // The others keep the values read with the list: a save of theirs meanwhile is still refused.
        const QList<BulkChange::Defect> fresh = BulkChange::read(*dm_->ADOCE(), ids);
        // Rebuilt in the order of defects_, with the fresh state in place of the conflicting one.
        // A defect that the new reading did not return drops out of the next attempt.
        QList<BulkChange::Defect> next;
        for (const BulkChange::Defect& d : defects_) {
            if (!ids.contains(d.id)) {
                next << d;
                continue;
            }
            for (const BulkChange::Defect& f : fresh)
                if (f.id == d.id)
                    next << f;
        }
        defects_ = next;
    }
}
