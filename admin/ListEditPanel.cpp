/*
 * Drives the life of one pending row in a list: read-only boxes follow the current row, New or
 * Edit opens them, and Save or Cancel closes them again. The dataset's own editing state decides
 * what is enabled and whether the grid is locked, so the handlers set the look of the boxes and
 * the dataset separately and must keep the two in step. Notices from the source refill the boxes
 * through ShowCurrentRecord. Save goes through validateRecord, writeFields and the post, and a
 * failure at any of these leaves the row pending with the boxes still open.
 */
#include "admin/ListEditPanel.h"

#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/dataset/Field.h"
#include "ui/Action.h"
#include "ui/DBGrid.h"
#include "ui/EditBox.h"
#include "ui/EditingLook.h"
#include "ui/Form.h"
#include "ui/Guarded.h"
#include "ui/Memo.h"
#include "ui/MessageDlg.h"
#include "ui/ModalResult.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <exception>

namespace {

const char* const kConfirmDelete = "Are you sure you wish to delete this record?";

// The more specific classes are tried first: an EditBox is also a QLineEdit, so testing the base
// class earlier would bypass EditBox's own setText. A widget that matches none of the four is left
// unchanged.
void setBoxText(QWidget* box, const QString& text)
{
    if (auto* memo = qobject_cast<Memo*>(box))
        memo->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(box))
        plain->setPlainText(text);
    else if (auto* edit = qobject_cast<EditBox*>(box))
        edit->setText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(box))
        line->setText(text);
}

} // namespace

ListEditPanel::Actions ListEditPanel::addActions(ActionList& list)
{
    Actions a;
    a.actNew = list.add(QStringLiteral("actNew"), QString(), 0);
    a.actEdit = list.add(QStringLiteral("actEdit"), QString(), 1);
    a.actDelete = list.add(QStringLiteral("actDelete"), QString(), 2);
    a.actSave = list.add(QStringLiteral("actSave"), QString(), 3);
    a.actCancel = list.add(QStringLiteral("actCancel"), QString(), 4);
    a.actClose = list.add(QStringLiteral("actClose"), QStringLiteral("Close"));
    // The picture-only buttons say what they do when pointed at.
    a.actNew->setToolTip(QStringLiteral("New"));
    a.actEdit->setToolTip(QStringLiteral("Edit"));
    a.actDelete->setToolTip(QStringLiteral("Delete"));
    a.actSave->setToolTip(QStringLiteral("Save"));
    a.actCancel->setToolTip(QStringLiteral("Cancel"));
    return a;
}

QWidget* ListEditPanel::addOnlyPage(QTabWidget* pageControl, const char* pageName)
{
    // Auto-hide drops the tab bar only while there are fewer than two pages, so adding a second
    // page would bring it back.
    pageControl->setTabBarAutoHide(true);
    pageControl->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(pageName));
    pageControl->addTab(page, QString());
    return page;
}

ListEditPanel::ListEditPanel(Form* form, DataSource* source, DBGrid* grid, const Actions& actions,
                             Hooks hooks)
    : QObject(form), form_(form), source_(source), grid_(grid), actions_(actions), hooks_(std::move(hooks))
{
    // Without a source the panel connects to nothing. dataSet() then gives nullptr, which keeps
    // every action except Close disabled.
    if (source) {
        lastDataSet_ = source->dataSet();
        connect(source, &DataSource::dataChange, this,
                [this](DataChange reason, Field* field) { runGuarded([&] { dataChange(reason, field); }); });
        connect(source, &DataSource::stateChange, this, &ListEditPanel::lockGrid);
    }
    installActions();
    lockGrid();
}

ListEditPanel::~ListEditPanel()
{
    // Only the list itself is touched here: the window's widgets may already be gone.
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    // The source is disconnected first, so notices raised by the cancel cannot reach
    // ShowCurrentRecord and the window's hooks. If the source has already been destroyed, the
    // dataset remembered from the last notice is used, so a pending row is still found.
    Dataset* ds = source_ ? source_->dataSet() : lastDataSet_.data();
    if (ds && ds->editing()) {
        try {
            ds->cancel();
        } catch (const std::exception&) {
            // Nothing is left to tell; the list stays as the failed cancel left it.
        }
    }
}

// Each action may be missing and is then skipped. The enabling rules read the dataset afresh on
// every update, so nothing has to be reset when its state changes. The hooks canNew and canDelete
// run only after the basic test has passed, which is what makes dereferencing dataSet() valid.
void ListEditPanel::installActions()
{
    const Actions& a = actions_;
    if (a.actNew) {
        a.actNew->setOnExecute([this] { actNewExecute(); });
        a.actNew->setOnUpdate([this](Action& act) {
            bool enabled = bound() && open() && !busy();
            if (enabled && hooks_.canNew)
                enabled = hooks_.canNew(*dataSet());
            act.setEnabled(enabled);
        });
    }
    if (a.actEdit) {
        a.actEdit->setOnExecute([this] { actEditExecute(); });
        a.actEdit->setOnUpdate([this](Action& act) { act.setEnabled(hasRecord() && !busy()); });
    }
    if (a.actDelete) {
        a.actDelete->setOnExecute([this] { actDeleteExecute(); });
        a.actDelete->setOnUpdate([this](Action& act) {
            bool enabled = hasRecord() && !busy();
            if (enabled && hooks_.canDelete)
                enabled = hooks_.canDelete(*dataSet());
            act.setEnabled(enabled);
        });
    }
    if (a.actSave) {
        a.actSave->setOnExecute([this] { actSaveExecute(); });
        a.actSave->setOnUpdate([this](Action& act) { act.setEnabled(busy()); });
    }
    if (a.actCancel) {
        a.actCancel->setOnExecute([this] { actCancelExecute(); });
        a.actCancel->setOnUpdate([this](Action& act) { act.setEnabled(busy()); });
    }
    if (a.actClose) {
        a.actClose->setOnExecute([this] { actCloseExecute(); });
        a.actClose->setOnUpdate([this](Action& act) { act.setEnabled(canClose()); });
    }
}

// Registration order matters: focusFirstChangeable picks the first suitable box in this order. The
// box takes the read-only look at once, because no row is pending yet.
void ListEditPanel::addBox(QWidget* box, const QString& fieldName)
{
    boxes_.push_back({box, fieldName});
    setEditingLook(box, false);
}

void ListEditPanel::addCheckBox(QCheckBox* box, const QString& flagFieldName)
{
    checks_.push_back({box, flagFieldName});
    box->setEnabled(false);
}

Dataset* ListEditPanel::dataSet() const
{
    return source_ ? source_->dataSet() : nullptr;
}

bool ListEditPanel::open() const
{
    const Dataset* ds = dataSet();
    return ds && ds->active();
}

bool ListEditPanel::busy() const
{
    const Dataset* ds = dataSet();
    return ds && ds->editing();
}

bool ListEditPanel::hasRecord() const
{
    const Dataset* ds = dataSet();
    return ds && ds->active() && !ds->isEmpty();
}

// The grid lock is renewed on every notice, even on those that leave the boxes alone. Notices
// about a single field stop here, since refilling the boxes from the row would replace typed text
// with stored values.
void ListEditPanel::dataChange(DataChange reason, Field* field)
{
    lastDataSet_ = dataSet();
    lockGrid();
    if (reason == DataChange::FieldChanged || field || !bound())
        return;
    if (!refreshWhileBusy_ && busy())
        return;
    ShowCurrentRecord();
}

void ListEditPanel::lockGrid()
{
    if (grid_)
        grid_->setLocked(busy());
}

void ListEditPanel::ShowCurrentRecord()
{
    // Once hasRecord() is true, ds cannot be null, so it is used below without another test.
    Dataset* ds = dataSet();
    if (!hasRecord()) {
        clearBoxes();
        if (hooks_.recordShown)
            hooks_.recordShown(nullptr);
        return;
    }
    for (const Box& b : boxes_)
        if (b.widget && !b.fieldName.isEmpty())
            setBoxText(b.widget, ds->fieldByName(b.fieldName).asString());
    // Only an exact "Y" ticks the box; "N", "y" and an empty value all leave it unticked.
    for (const Check& c : checks_)
        if (c.widget)
            c.widget->setChecked(ds->fieldByName(c.fieldName).asString() == QLatin1String("Y"));
    if (hooks_.recordShown)
        hooks_.recordShown(ds);
}

// Boxes registered without a field are emptied as well, whereas ShowCurrentRecord leaves those to
// recordShown.
void ListEditPanel::clearBoxes()
{
    for (const Box& b : boxes_)
        if (b.widget)
            setBoxText(b.widget, QString());
    for (const Check& c : checks_)
        if (c.widget)
            c.widget->setChecked(false);
}

// Changes the look of the boxes only. The caller puts the dataset into or out of its editing
// state, and must undo this if that fails.
void ListEditPanel::SetEditMode(bool editing)
{
    for (const Box& b : boxes_)
        if (b.widget)
            setEditingLook(b.widget, editing);
    for (const Check& c : checks_)
        if (c.widget)
            c.widget->setEnabled(editing);
    if (hooks_.editModeSet)
        hooks_.editModeSet(editing);
}

// Goes by the look of each box at this moment, so a box that editRecord made read-only again is
// passed over. Check boxes are not considered, and with no suitable box the focus stays where it
// is.
void ListEditPanel::focusFirstChangeable()
{
    for (const Box& b : boxes_) {
        if (b.widget && hasEditingLook(b.widget)) {
            b.widget->setFocus();
            return;
        }
    }
}

void ListEditPanel::focusGrid()
{
    if (grid_)
        grid_->setFocus();
}

bool ListEditPanel::WriteRecord()
{
    Dataset* ds = dataSet();
    if (!ds || !hooks_.writeFields)
        return false;
    // Writing and posting share one try block, so a field that refuses its value is handled like a
    // failed post. Fields already written keep their new values in the pending row.
    try {
        hooks_.writeFields(*ds);
        ds->post();
    } catch (const std::exception& e) {
        // The row stays pending for another try; the user must learn why it was not stored.
        showException(e);
        return false;
    }
    return true;
}

void ListEditPanel::actNewExecute()
{
    Dataset* ds = dataSet();
    if (!ds)
        return;
    SetEditMode(true);
    // Away from the grid before the row exists, so leaving the grid never touches the new row.
    focusFirstChangeable();
    try {
        ds->append();
    } catch (...) {
        // The append failed, so no row is pending: the boxes go back to read-only and show the
        // current row before the error travels on.
        SetEditMode(false);
        ShowCurrentRecord();
        throw;
    }
    // Emptying comes after the append, so that values a notice put in meanwhile do not remain, and
    // before newRecord, so that the window's defaults survive.
    clearBoxes();
    if (hooks_.newRecord)
        hooks_.newRecord();
}

void ListEditPanel::actEditExecute()
{
    Dataset* ds = dataSet();
    if (!ds)
        return;
    // The order counts: SetEditMode opens every box, editRecord may close some again, and only
    // then can the focus find the first box that is really changeable.
    SetEditMode(true);
    if (hooks_.editRecord)
        hooks_.editRecord();
    focusFirstChangeable();
    try {
        ds->edit();
    } catch (...) {
        SetEditMode(false);
        ShowCurrentRecord();
        throw;
    }
}

void ListEditPanel::actDeleteExecute()
{
    Dataset* ds = dataSet();
    if (!ds)
        return;
    if (MessageDlg(QString::fromLatin1(kConfirmDelete), mtConfirmation, mbYes | mbNo) == mrYes)
        ds->deleteRecord();
}

void ListEditPanel::actSaveExecute()
{
    if (!busy())
        return;
    // A missing validateRecord hook refuses the save just as a failed validation does.
    if (!hooks_.validateRecord || !hooks_.validateRecord())
        return;
    if (!WriteRecord())
        return;
    SetEditMode(false);
    // The boxes are refilled explicitly, because with refreshWhileBusy_ off the notices that came
    // while the row was pending were ignored.
    ShowCurrentRecord();
    focusGrid();
}

void ListEditPanel::actCancelExecute()
{
    // If the cancel throws, the lines below do not run and the boxes keep their editing look,
    // matching a row that is still pending.
    if (Dataset* ds = dataSet())
        ds->cancel();
    SetEditMode(false);
    ShowCurrentRecord();
    focusGrid();
}

void ListEditPanel::actCloseExecute()
{
    if (form_)
        form_->setModalResult(mrOk);
}

bool ListEditPanel::closeQuery()
{
    if (!form_ || form_->modalResult() == mrOk)
        return true;
    if (!canClose())
        return false;
    // Closing by another way than the Close button thus ends with the same result, and a repeated
    // query passes the first test.
    form_->setModalResult(mrOk);
    return true;
}
