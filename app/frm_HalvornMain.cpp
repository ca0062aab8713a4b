#include "app/frm_HalvornMain.h"

#include "data/dm_Halvorn.h"

TfrmHalvornMain::TfrmHalvornMain(QWidget* owner, std::unique_ptr<TdmHalvorn> dataModule)
    : Form(owner), dm_(std::move(dataModule))
{
    setObjectName(QStringLiteral("frmHalvornMain"));
}

TfrmHalvornMain::~TfrmHalvornMain() = default;

void TfrmHalvornMain::ShowMainWindow(std::unique_ptr<TdmHalvorn> dataModule)
{
    auto window = std::make_unique<TfrmHalvornMain>(nullptr, std::move(dataModule));
    window->showModal();
}
