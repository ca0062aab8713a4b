/*
 * Runs a modal dialog over a list of defects and hands back the id and summary of the row that is
 * current when OK is pressed. The two static pickers build the dialog with a scope, show it and
 * read the row before the dialog is destroyed. Showing it opens the dataset for that scope, binds
 * it to the grid and tells the search which fields to look in. From then on the find box and the
 * two find actions go through findFrom, which moves the dataset's current row, so the choice is
 * held in the dataset and not in the form.
 */
#include "admin/frm_SelectDefect.h"

#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/Controls.h"
#include "ui/DBGrid.h"
#include "ui/EditBox.h"
#include "ui/Guarded.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

TfrmSelectDefect::TfrmSelectDefect(QWidget* owner, TdmHalvorn* dm, Scope scope)
    : Form(owner), dm_(dm), scope_(scope)
{
    setObjectName(QStringLiteral("frmSelectDefect"));
    setWindowTitle(QStringLiteral("Select Defect"));

    lblFind = named(new QLabel(QStringLiteral("Find:"), this), "lblFind");
    txtFind = named(new EditBox(this), "txtFind");
    lblFind->setBuddy(txtFind);
    txtFind->setToolTip(QStringLiteral("A defect id, or text of its summary (F3 finds the next one)"));
    dsDefects = named(new DataSource(this), "dsDefects");
    dbgDefects = named(new DBGrid(this), "dbgDefects");
    dbgDefects->setDataSource(dsDefects);
    btnOK = named(new QPushButton(QStringLiteral("OK"), this), "btnOK");
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
    setButtonModalResult(btnOK, mrOk);
    setButtonModalResult(btnCancel, mrCancel);
    setDefaultButton(btnOK);
    setCancelButton(btnCancel);

    auto* alMain = new ActionList(this);
    Action* actFindNext = alMain->add(QStringLiteral("actFindNext"), QStringLiteral("Find Next"));
    actFindNext->setOnUpdate([this](Action& a) { a.setEnabled(!txtFind->text().trimmed().isEmpty()); });
    actFindNext->setOnExecute([this] { findFrom(1, TextSearch::Direction::Forward); });
    Action* actFindPrevious = alMain->add(QStringLiteral("actFindPrevious"), QStringLiteral("Find Previous"));
    actFindPrevious->setOnUpdate([this](Action& a) { a.setEnabled(!txtFind->text().trimmed().isEmpty()); });
    actFindPrevious->setOnExecute([this] { findFrom(-1, TextSearch::Direction::Backward); });
    // No menu or button of this form carries the two actions, so the form itself has to hold them
    // for F3 and Shift+F3 to work in it.
    addAction(actFindNext);
    addAction(actFindPrevious);
    actFindNext->setShortcutKeys({QKeySequence(Qt::Key_F3)});
    actFindPrevious->setShortcutKeys({QKeySequence(Qt::SHIFT | Qt::Key_F3)});
    // textEdited comes from the user's typing and not from setText, so filling the box from code
    // starts no search.
    connect(txtFind, &QLineEdit::textEdited, this,
            [this] { runGuarded([this] { findFrom(0, TextSearch::Direction::Forward); }); });

    auto* find = new QHBoxLayout;
    find->setSpacing(6);
    find->addWidget(lblFind);
    find->addWidget(txtFind, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    layout->addLayout(find);
    layout->addWidget(dbgDefects, 1);
    layout->addLayout(buttons);

    setTabOrder(txtFind, dbgDefects);
    setTabOrder(dbgDefects, btnOK);
    setTabOrder(btnOK, btnCancel);
    // Taller than the design's 194 by the find box.
    setFixedClientSize(379, 224);
    setPosition(Position::OwnerFormCenter);
}

int TfrmSelectDefect::PickFixedDefect(QWidget* owner, TdmHalvorn* dm, QString& summary)
{
    // Cleared before the dialog opens, so that a cancelled pick leaves no summary of an earlier
    // one with the caller.
    summary.clear();
    auto dialog = std::make_unique<TfrmSelectDefect>(owner, dm, Scope::Fixed);
    if (dialog->showModal() != mrOk)
        return -1;
    // The row is read while the dialog still exists, because its data source goes with it at the
    // end of this function.
    return dialog->currentDefect(summary);
}

int TfrmSelectDefect::PickDefect(QWidget* owner, TdmHalvorn* dm, QString& summary)
{
    summary.clear();
    auto dialog = std::make_unique<TfrmSelectDefect>(owner, dm, Scope::All);
    if (dialog->showModal() != mrOk)
        return -1;
    return dialog->currentDefect(summary);
}

void TfrmSelectDefect::formShow()
{
    // dm_ becomes null by itself when the data module is destroyed. No list is opened then, and
    // findFrom and currentDefect allow for a source without a dataset.
    if (!dm_)
        return;
    Dataset* defects = scope_ == Scope::Fixed ? dm_->OpenFixedDefects() : dm_->OpenAllDefects();
    dsDefects->setDataSet(defects);
    // Needs the opened dataset, as the search is given that dataset's own field objects. The id is
    // both a searched field and the key.
    search_.setFields({&defects->fieldByName(QStringLiteral("HV_DEFECT_ID")),
                       &defects->fieldByName(QStringLiteral("DEFECT_SUMMARY_TXT"))},
                      &defects->fieldByName(QStringLiteral("HV_DEFECT_ID")));
}

void TfrmSelectDefect::findFrom(int offset, TextSearch::Direction direction)
{
    Dataset* defects = dsDefects->dataSet();
    if (!defects || !defects->active() || defects->isEmpty())
        return;
    // Typing searches from the top; the next and previous match from the row beside the current one,
    // round the end.
    const int rows = defects->recordCount();
    // Works on rows counted from 0. With 10 rows, next from the last one gives (9 + 1 + 10) % 10 =
    // 0, and previous from the first gives (0 - 1 + 10) % 10 = 9. Adding rows keeps the left side
    // of % from going negative, and the isEmpty test above keeps rows from being 0.
    const int from = offset == 0 ? 0 : (std::max(defects->recNo() - 1, 0) + offset + rows) % rows;
    const int row = search_.find(*defects, txtFind->text(), from, direction);
    // recNo counts from 1, hence the + 1. When nothing matches, the current row stays where it
    // was.
    if (row >= 0)
        defects->setRecNo(row + 1);
}

int TfrmSelectDefect::currentDefect(QString& summary) const
{
    summary.clear();
    const Dataset* defects = dsDefects->dataSet();
    // OK can be pressed over an empty list, so -1 has to cover that as well as Cancel.
    if (!defects || !defects->active() || defects->isEmpty())
        return -1;
    summary = defects->fieldByName(QStringLiteral("DEFECT_SUMMARY_TXT")).asString();
    return defects->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger();
}
