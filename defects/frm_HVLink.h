#pragma once

#include "ui/Form.h"

class ActionList;
class ComboEdit;
class QComboBox;
class QLabel;
class QPushButton;
class TdmHalvorn;

// "Add Link": links the defect shown in the editor to another one. OK stores the link at once, as a
// save of its own; a link that the rules refuse is explained and the entries stay for another try.
class TfrmHVLink : public Form
{
    Q_OBJECT
public:
    TfrmHVLink(QWidget* owner, TdmHalvorn* dm, int defectId);

    // True when a link was added.
    static bool ExecuteAdd(QWidget* owner, TdmHalvorn* dm, int defectId);

    QLabel* lblLinkKind;
    QComboBox* cbxLinkKind;
    QLabel* lblLinkDefect;
    ComboEdit* txtLinkDefect;
    QLabel* lblLinkSummary;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    ActionList* alMain;

private:
    // The other defect's id as typed; 0 when the box holds no id.
    int otherDefect() const;
    void actOKExecute();

    TdmHalvorn* dm_;
    int defectId_;
};
