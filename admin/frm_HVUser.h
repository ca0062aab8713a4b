#pragma once

#include "ui/Form.h"

class TdmHalvorn;

// Placeholder until the window itself lands: the main window is already wired to its routine.
class TfrmHVUser : public Form
{
    Q_OBJECT
public:
    using Form::Form;

    static void ShowUsersWindow(QWidget* owner, TdmHalvorn* dm);
};
