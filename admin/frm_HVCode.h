#pragma once

#include "ui/Form.h"

class ActionList;
class ComboList;
class DBGrid;
class DataSource;
class Dataset;
class EditBox;
class ImageList;
class ListEditPanel;
class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;
class TdmHalvorn;

// "Codes": the codes of one code type at a time, chosen at the top. An existing code keeps its code;
// its description and Active flag may change.
class TfrmHVCode : public Form
{
    Q_OBJECT
public:
    TfrmHVCode(QWidget* owner, TdmHalvorn* dm);
    ~TfrmHVCode() override;

    static void ShowCodesWindow(QWidget* owner, TdmHalvorn* dm);

    // The code type attached to the selected item; empty when none is selected.
    QString SelectedCodeType() const;
    void cbxCodeTypeChange();

    QLabel* lblCodeType;
    ComboList* cbxCodeType;
    QTabWidget* PageControl1;
    QWidget* tsUsers;
    DBGrid* dbgHVCode;
    QToolButton* btnNew;
    QToolButton* btnEdit;
    QToolButton* btnDelete;
    QToolButton* btnSave;
    QToolButton* btnCancel;
    QLabel* lblCode;
    EditBox* txtCode;
    QCheckBox* chkActive;
    QLabel* lblDescription;
    EditBox* txtDescription;
    QPushButton* btnClose;
    const ImageList* ilMain;
    ActionList* alMain;
    DataSource* dsHVCode;

protected:
    void formShow() override;
    bool closeQuery() override;

private:
    bool ValidateRecord();
    bool codeTaken(const Dataset& list) const;
    void WriteRecord(Dataset& list);

    TdmHalvorn* dm_;
    ListEditPanel* panel_;
};
