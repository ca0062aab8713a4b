#pragma once

#include "ui/Form.h"

class TdmHalvorn;

// Placeholder until the window itself lands: the main window is already wired to its routine.
class TfrmHVBuild : public Form
{
    Q_OBJECT
public:
    using Form::Form;

    static void ShowBuildsWindow(QWidget* owner, TdmHalvorn* dm);
};
