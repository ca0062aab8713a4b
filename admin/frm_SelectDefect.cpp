#include "admin/frm_SelectDefect.h"

#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Controls.h"
#include "ui/DBGrid.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

TfrmSelectDefect::TfrmSelectDefect(QWidget* owner, TdmHalvorn* dm) : Form(owner), dm_(dm)
{
    setObjectName(QStringLiteral("frmSelectDefect"));
    setWindowTitle(QStringLiteral("Select Defect"));

    dsDefects = named(new DataSource(this), "dsDefects");
    dbgDefects = named(new DBGrid(this), "dbgDefects");
    dbgDefects->setDataSource(dsDefects);
    btnOK = named(new QPushButton(QStringLiteral("OK"), this), "btnOK");
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
    setButtonModalResult(btnOK, mrOk);
    setButtonModalResult(btnCancel, mrCancel);
    setDefaultButton(btnOK);
    setCancelButton(btnCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    layout->addWidget(dbgDefects, 1);
    layout->addLayout(buttons);

    setTabOrder(dbgDefects, btnOK);
    setTabOrder(btnOK, btnCancel);
    setFixedClientSize(379, 194);
    setPosition(Position::OwnerFormCenter);
}

int TfrmSelectDefect::PickFixedDefect(QWidget* owner, TdmHalvorn* dm, QString& summary)
{
    summary.clear();
    auto dialog = std::make_unique<TfrmSelectDefect>(owner, dm);
    if (dialog->showModal() != mrOk)
        return -1;
    return dialog->currentDefect(summary);
}

void TfrmSelectDefect::formShow()
{
    if (dm_)
        dsDefects->setDataSet(dm_->OpenFixedDefects());
}

int TfrmSelectDefect::currentDefect(QString& summary) const
{
    summary.clear();
    const Dataset* defects = dsDefects->dataSet();
    if (!defects || !defects->active() || defects->isEmpty())
        return -1;
    summary = defects->fieldByName(QStringLiteral("DEFECT_SUMMARY_TXT")).asString();
    return defects->fieldByName(QStringLiteral("HV_DEFECT_ID")).asInteger();
}
