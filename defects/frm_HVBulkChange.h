#pragma once

#include "data/project/BulkChange.h"
#include "ui/Form.h"

class ActionList;
class ComboList;
class Memo;
class QLabel;
class QPushButton;
class TdmHalvorn;

// "Change Selected Defects": new values for some fields of several defects at once and a comment for
// each; each drop-down starts at "(keep)". OK applies the change to all of them, or to none.
class TfrmHVBulkChange : public Form
{
    Q_OBJECT
public:
    TfrmHVBulkChange(QWidget* owner, TdmHalvorn* dm, QList<BulkChange::Defect> defects);

    // The ids of the defects changed; empty when nothing was changed.
    static QList<int> Execute(QWidget* owner, TdmHalvorn* dm, const QList<BulkChange::Defect>& defects);

    // The columns chosen to change, with their new values.
    QVariantMap chosenValues() const;

    QLabel* lblCount;
    ComboList* cbxStatus;
    ComboList* cbxSeverity;
    ComboList* cbxPriority;
    ComboList* cbxResolution;
    ComboList* cbxModuleCode;
    ComboList* cbxAssignedUser;
    ComboList* cbxFoundInBuild;
    ComboList* cbxFixedInBuild;
    QLabel* lblComment;
    Memo* memComment;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    ActionList* alMain;

private:
    void actOKExecute();

    TdmHalvorn* dm_;
    QList<BulkChange::Defect> defects_;
    QList<int> changed_;
    BulkChange bulk_;
};
