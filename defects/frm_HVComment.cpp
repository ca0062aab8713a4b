/*
 * Runs one small dialog in two roles: filling in a new comment row, or showing the current one
 * read-only. The static entry points create it on the caller's dataset. Adding appends a row and
 * stamps its keys before the window opens, while viewing copies two fields into locked controls.
 * What the user types stays in the controls until Save writes it to the row and posts. row_ knows
 * whether a row is pending, and Save, Cancel and closing the window all go through it.
 */
#include "defects/frm_HVComment.h"

#include "data/dataset/Dataset.h"
#include "data/unt_CommonFunctions.h"
#include "ui/Action.h"
#include "ui/Controls.h"
#include "ui/EditBox.h"
#include "ui/EditingLook.h"
#include "ui/Guarded.h"
#include "ui/Memo.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {
constexpr int kSummaryLength = 255; // COMMENT_SUMMARY_TXT
} // namespace

TfrmHVComment::TfrmHVComment(QWidget* owner, Dataset* comments) : Form(owner), row_(comments)
{
    setObjectName(QStringLiteral("frmHVComment"));
    setWindowTitle(QStringLiteral("Comment"));

    lblSummary = named(new QLabel(QStringLiteral("Summary:"), this), "lblSummary");
    txtSummary = named(new EditBox(this), "txtSummary");
    // Typing stops at the column's length, so a summary too long to store cannot be entered.
    txtSummary->setMaxLength(kSummaryLength);
    lblSummary->setBuddy(txtSummary);
    lblFullText = named(new QLabel(QStringLiteral("Full Text:"), this), "lblFullText");
    lblFullText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    memFullText = named(new Memo(this), "memFullText");
    lblFullText->setBuddy(memFullText);
    btnSave = named(new QPushButton(this), "btnSave");
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
    connect(btnCancel, &QPushButton::clicked, this, [this] { runGuarded([this] { btnCancelClick(); }); });
    setCancelButton(btnCancel);

    alMain = new ActionList(this);
    Action* actSave = alMain->add(QStringLiteral("actSave"), QStringLiteral("Save"));
    actSave->setOnExecute([this] { actSaveExecute(); });
    actSave->setOnUpdate([this](Action&) { actSaveUpdate(); });
    bindButton(btnSave, actSave);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(4);
    grid->addWidget(lblSummary, 0, 0);
    grid->addWidget(txtSummary, 0, 1);
    grid->addWidget(lblFullText, 1, 0);
    grid->addWidget(memFullText, 1, 1);
    grid->setRowStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addLayout(grid, 1);
    layout->addLayout(buttons);

    setTabOrder(txtSummary, memFullText);
    setTabOrder(memFullText, btnSave);
    setTabOrder(btnSave, btnCancel);
    setFixedClientSize(313, 121);
    setPosition(Position::OwnerFormCenter);
}

void TfrmHVComment::ExecuteAdd(QWidget* owner, Dataset* comments, int userId, int defectId, int buildId,
                               const QString& moduleCode)
{
    auto dialog = std::make_unique<TfrmHVComment>(owner, comments);
    // Appending, stamping and the modal loop all run inside dropAfter, so a field write that fails
    // in PrepareAdd is under its care too.
    dialog->row_.dropAfter([&] {
        dialog->PrepareAdd(userId, defectId, buildId, moduleCode);
        dialog->showModal();
    });
}

void TfrmHVComment::ExecuteView(QWidget* owner, Dataset* comments)
{
    auto dialog = std::make_unique<TfrmHVComment>(owner, comments);
    dialog->PrepareView();
    dialog->showModal();
}

void TfrmHVComment::PrepareAdd(int userId, int defectId, int buildId, const QString& moduleCode)
{
    // The append has to come first: the keys below must land in the new row, not in the comment
    // that was current.
    row_.append();
    Dataset& ds = *comments();
    ds.fieldByName(QStringLiteral("CREATE_USER_ID")).setAsInteger(userId);
    ds.fieldByName(QStringLiteral("HV_DEFECT_ID")).setAsInteger(defectId);
    ds.fieldByName(QStringLiteral("REFERRED_BUILD_ID")).setAsInteger(buildId);
    ds.fieldByName(QStringLiteral("REFERRED_MODULE_CODE")).setAsString(moduleCode);
    // Both texts are still blank here, so Save starts disabled.
    alMain->update();
}

void TfrmHVComment::PrepareView()
{
    setEditingLook(txtSummary, false);
    txtSummary->setText(comments()->fieldByName(QStringLiteral("COMMENT_SUMMARY_TXT")).asString());
    setEditingLook(memFullText, false);
    memFullText->setText(comments()->fieldByName(QStringLiteral("FULL_COMMENT_TXT")).asString());
    btnSave->hide();
    btnCancel->setText(QStringLiteral("Close"));
    // No row was appended for viewing, so this update hides the Save action as well as its button.
    alMain->update();
}

void TfrmHVComment::actSaveUpdate()
{
    Action* actSave = alMain->action(QStringLiteral("actSave"));
    actSave->setVisible(row_.adding());
    // Both texts are required: a summary with an empty full text leaves Save disabled.
    actSave->setEnabled(row_.adding() && !IsBlank(txtSummary->text()) && !IsBlank(memFullText->text()));
}

void TfrmHVComment::actSaveExecute()
{
    if (row_.adding()) {
        Dataset& ds = *comments();
        ds.fieldByName(QStringLiteral("COMMENT_SUMMARY_TXT")).setAsString(txtSummary->text());
        ds.fieldByName(QStringLiteral("FULL_COMMENT_TXT")).setAsString(memFullText->text());
        // The time is that of saving, not of opening the dialog.
        ds.fieldByName(QStringLiteral("CREATE_DATETIME")).setAsDateTime(QDateTime::currentDateTime());
        // If the post throws, the result below is not set, so the dialog does not close as if the
        // comment were stored.
        ds.post();
    }
    setModalResult(mrOk);
}

void TfrmHVComment::btnCancelClick()
{
    // The pending row goes before the window does. The result is mrOk here too, since neither
    // entry point looks at it.
    row_.drop();
    setModalResult(mrOk);
}

void TfrmHVComment::formClose()
{
    // The title bar closes like Cancel.
    row_.drop();
}
