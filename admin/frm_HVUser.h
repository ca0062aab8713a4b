#pragma once

#include "ui/Form.h"

class ActionList;
class DBGrid;
class DataSource;
class Dataset;
class EditBox;
class ImageList;
class ListEditPanel;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;
class QWidget;
class TdmHalvorn;

// "Users": the project's accounts, with their names, passwords, roles and the Active and Locked flags.
// The account whose login name is ADMIN can be neither deleted nor renamed and is always an
// Administrator. Login names that the login cannot tell apart, which older projects may hold, are
// named under the boxes for renaming.
class TfrmHVUser : public Form
{
    Q_OBJECT
public:
    TfrmHVUser(QWidget* owner, TdmHalvorn* dm);
    ~TfrmHVUser() override;

    static void ShowUsersWindow(QWidget* owner, TdmHalvorn* dm);

    // The login name in upper case (letters a to z only, nothing trimmed) is "ADMIN".
    static bool IsAdminLogin(const QString& loginName);

    QTabWidget* PageControl1;
    QWidget* tsUsers;
    DBGrid* dbgHVUser;
    QToolButton* btnNew;
    QToolButton* btnEdit;
    QToolButton* btnDelete;
    QToolButton* btnSave;
    QToolButton* btnCancel;
    QLabel* lblFullName;
    QLabel* lblLoginName;
    QLabel* lblPassword;
    EditBox* txtFullName;
    EditBox* txtLoginName;
    EditBox* txtPassword;
    QCheckBox* chkActive;
    QCheckBox* chkLocked;
    QLabel* lblRole;
    QComboBox* cbxRole;
    QLabel* lblDuplicates;
    QPushButton* btnClose;
    const ImageList* ilMain;
    ActionList* alMain;
    DataSource* dsHVUser;

protected:
    void formShow() override;
    bool closeQuery() override;

private:
    bool currentIsAdmin() const;
    void editRecord();
    void showPassword(Dataset* list);
    void showRole(Dataset* list);
    void showDuplicates();
    void passwordEdited();
    bool ValidateRecord();
    void WriteRecord(Dataset& list);

    TdmHalvorn* dm_;
    ListEditPanel* panel_;
    // See showPassword.
    bool passwordEdited_ = false;
    bool showsStoredPassword_ = false;
};
