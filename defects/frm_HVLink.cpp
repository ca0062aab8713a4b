/*
 * Links one given defect to another: a modal dialog takes the kind of link and the other defect's
 * id, typed or picked from a list. The OK action stores the link itself, so the caller gets only a
 * yes or no. The text of the id edit is the one source for the other defect: the action's
 * enabling, the storing and the notification all read it through the same parser. A refusal by the
 * database keeps the dialog open.
 */
#include "defects/frm_HVLink.h"

#include "admin/frm_SelectDefect.h"
#include "data/engine/DatabaseError.h"
#include "data/project/DefectLinks.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/ComboEdit.h"
#include "ui/Controls.h"
#include "ui/Guarded.h"
#include "ui/MessageDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

TfrmHVLink::TfrmHVLink(QWidget* owner, TdmHalvorn* dm, int defectId)
    : Form(owner), dm_(dm), defectId_(defectId)
{
    setObjectName(QStringLiteral("frmHVLink"));
    setWindowTitle(QStringLiteral("Add Link"));

    lblLinkKind = named(new QLabel(QStringLiteral("Defect %1").arg(defectId), this), "lblLinkKind");
    cbxLinkKind = named(new QComboBox(this), "cbxLinkKind");
    // Each item carries its kind as data, so actOKExecute reads the kind back without relying on
    // the item's text or row.
    for (const DefectLinks::Kind kind : DefectLinks::kinds())
        cbxLinkKind->addItem(DefectLinks::name(kind), int(kind));
    lblLinkKind->setBuddy(cbxLinkKind);
    lblLinkDefect = named(new QLabel(QStringLiteral("Defect ID:"), this), "lblLinkDefect");
    txtLinkDefect = named(new ComboEdit(this), "txtLinkDefect");
    // At most nine digits: the largest entry, 999999999, still fits a 32-bit int, so the
    // conversion in otherDefect cannot overflow. An empty edit passes too and is caught by the
    // action's update rule.
    txtLinkDefect->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), txtLinkDefect));
    txtLinkDefect->setToolTip(QStringLiteral("The other defect's id; … picks it from the list (Alt+Down)"));
    lblLinkDefect->setBuddy(txtLinkDefect);
    // The summary of the defect picked from the list; typing another id makes it stale, so it goes.
    lblLinkSummary = named(new QLabel(this), "lblLinkSummary");
    lblLinkSummary->setTextFormat(Qt::PlainText);
    // Ignored keeps a long summary from counting towards the width the layout asks for.
    lblLinkSummary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    btnOK = named(new QPushButton(this), "btnOK");
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
    setButtonModalResult(btnCancel, mrCancel);
    setDefaultButton(btnOK);
    setCancelButton(btnCancel);

    alMain = new ActionList(this);
    Action* actOK = alMain->add(QStringLiteral("actOK"), QStringLiteral("OK"));
    // Empty text and "0" both give 0 and leave OK disabled; "17" enables it.
    actOK->setOnUpdate([this](Action& a) { a.setEnabled(otherDefect() > 0); });
    actOK->setOnExecute([this] { actOKExecute(); });
    bindButton(btnOK, actOK);

    connect(txtLinkDefect, &ComboEdit::buttonClicked, this, [this] {
        runGuarded([this] {
            QString summary;
            const int picked = TfrmSelectDefect::PickDefect(this, dm_, summary);
            // A negative result means no pick: the id and summary already there stay.
            if (picked < 0)
                return;
            txtLinkDefect->setText(QString::number(picked));
            lblLinkSummary->setText(summary);
        });
    });
    // textEdited comes from the user's typing and not from setText, so filling in a picked id does
    // not trigger it.
    connect(txtLinkDefect, &QLineEdit::textEdited, lblLinkSummary, &QLabel::clear);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    grid->addWidget(lblLinkKind, 0, 0);
    grid->addWidget(cbxLinkKind, 0, 1);
    grid->addWidget(lblLinkDefect, 1, 0);
    grid->addWidget(txtLinkDefect, 1, 1);
    grid->addWidget(lblLinkSummary, 2, 1);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);

    setTabOrder(cbxLinkKind, txtLinkDefect);
    setTabOrder(txtLinkDefect, btnOK);
    setTabOrder(btnOK, btnCancel);
    // Measured once the layouts are in place, as the hint comes from them: a hint 280 wide gives
    // 340, one 410 wide gives 410.
    setFixedClientSize(std::max(340, minimumSizeHint().width()), std::max(130, minimumSizeHint().height()));
    setPosition(Position::OwnerFormCenter);
}

// True only when the link was stored, since mrOk is set at the end of actOKExecute alone.
bool TfrmHVLink::ExecuteAdd(QWidget* owner, TdmHalvorn* dm, int defectId)
{
    auto dialog = std::make_unique<TfrmHVLink>(owner, dm, defectId);
    return dialog->showModal() == mrOk;
}

// Gives 0 when the text is no number, so callers need only test for a positive id.
int TfrmHVLink::otherDefect() const
{
    bool ok = false;
    const int id = txtLinkDefect->text().toInt(&ok);
    return ok ? id : 0;
}

void TfrmHVLink::actOKExecute()
{
    const auto kind = DefectLinks::Kind(cbxLinkKind->currentData().toInt());
    try {
        dm_->Links().add(*dm_->ADOCE(), defectId_, kind, otherDefect(), dm_->UserId());
    } catch (const DatabaseError& refused) {
        // Nothing was stored; the entries stay for another try.
        MessageDlg(refused.text(), mtError, mbOK);
        txtLinkDefect->setFocus();
        return;
    }
    // Lists that show either defect show its links anew.
    dm_->NotifyDefectChanged(defectId_, DefectChange::Updated);
    // Both ends are announced, and only after the add succeeded, so that a list reading again
    // finds the new link.
    dm_->NotifyDefectChanged(otherDefect(), DefectChange::Updated);
    setModalResult(mrOk);
}
