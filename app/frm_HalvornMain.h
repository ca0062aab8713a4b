#pragma once

#include "ui/Form.h"

#include <memory>

class TdmHalvorn;

// The main window: the project's defect list with the All and In Queue tabs.
class TfrmHalvornMain : public Form
{
    Q_OBJECT
public:
    TfrmHalvornMain(QWidget* owner, std::unique_ptr<TdmHalvorn> dataModule);
    ~TfrmHalvornMain() override;

    // Shows the main window modal on the data module, which it owns and destroys.
    static void ShowMainWindow(std::unique_ptr<TdmHalvorn> dataModule);

private:
    std::unique_ptr<TdmHalvorn> dm_;
};
