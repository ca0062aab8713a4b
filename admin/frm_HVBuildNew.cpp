/*
 * Asks for one line of text in a modal dialog and hands it to the caller of AskBuildNumber,
 * storing nothing itself. Save is enabled only while the box is not blank, and it merely sets the
 * modal result; AskBuildNumber then reads the box before the dialog is destroyed.
 */
#include "admin/frm_HVBuildNew.h"

#include "data/unt_CommonFunctions.h"
#include "ui/Action.h"
#include "ui/Controls.h"
#include "ui/EditBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {
// Caps what can be typed, so an accepted text has at most 50 characters.
constexpr int kBuildNumberLength = 50; // BUILD_NUMBER_TXT
} // namespace

TfrmHVBuildNew::TfrmHVBuildNew(QWidget* owner) : Form(owner)
{
    setObjectName(QStringLiteral("frmHVBuildNew"));
    setWindowTitle(QStringLiteral("Create New Build"));

    Label2 = new QLabel(
        QStringLiteral("Enter the Build Number/Description below, and click save to create the build."),
        this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    Label1 = named(new QLabel(QStringLiteral("Build Number:"), this), "Label1");
    txtBuildNumber = named(new EditBox(this), "txtBuildNumber");
    txtBuildNumber->setMaxLength(kBuildNumberLength);
    Label1->setBuddy(txtBuildNumber);
    btnSave = named(new QPushButton(this), "btnSave");
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");

    alMain = new ActionList(this);
    Action* actSave = alMain->add(QStringLiteral("actSave"), QStringLiteral("Save"));
    actSave->setOnExecute([this] { actSaveExecute(); });
    actSave->setOnUpdate([this](Action&) { actSaveUpdate(); });
    bindButton(btnSave, actSave);
    // Typing changes what Save may do at once, not only when the updater next runs.
    connect(txtBuildNumber, &QLineEdit::textChanged, this, [this] { actSaveUpdate(); });
    // Cancel needs no action of its own: the button carries its modal result, and AskBuildNumber
    // then leaves the text empty.
    setButtonModalResult(btnCancel, mrCancel);
    setCancelButton(btnCancel);
    setDefaultButton(btnSave);

    auto* entry = new QHBoxLayout;
    entry->addWidget(Label1);
    entry->addWidget(txtBuildNumber, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    layout->addWidget(Label2);
    layout->addLayout(entry);
    layout->addStretch();
    layout->addLayout(buttons);

    setTabOrder(txtBuildNumber, btnSave);
    setTabOrder(btnSave, btnCancel);
    txtBuildNumber->setFocus();
    setFixedClientSize(377, 97);
    setPosition(Position::ScreenCenter);
    // The box starts empty, so this first call disables Save before the dialog is shown.
    actSaveUpdate();
}

int TfrmHVBuildNew::AskBuildNumber(QWidget* owner, QString& buildNumber)
{
    // Cleared first, so that text from an earlier call cannot be taken for an answer when the
    // dialog is cancelled.
    buildNumber.clear();
    auto dialog = std::make_unique<TfrmHVBuildNew>(owner);
    const int result = dialog->showModal();
    if (result == mrOk)
        buildNumber = dialog->txtBuildNumber->text();
    return result;
}

void TfrmHVBuildNew::actSaveUpdate()
{
    // The action is looked up by name, so this must match the name given to alMain->add in the
    // constructor.
    alMain->action(QStringLiteral("actSave"))->setEnabled(!IsBlank(txtBuildNumber->text()));
}

void TfrmHVBuildNew::actSaveExecute()
{
    setModalResult(mrOk);
}
