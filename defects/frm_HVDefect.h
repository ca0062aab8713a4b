#pragma once

#include "ui/Form.h"

#include <QPointer>
#include <QStringList>

class Action;
class ActionList;
class ComboList;
class DataSource;
class DBGrid;
class EditBox;
class Memo;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;
class TdmHalvorn;
enum class DataChange;

// "Defect Details": views, creates and changes one defect at a time, with Previous and Next through all
// defects of the project, and the comments, attachments and change history of the defect shown.
class TfrmHVDefect : public Form
{
    Q_OBJECT
public:
    // defectId -1 opens on a new defect.
    TfrmHVDefect(QWidget* owner, TdmHalvorn* dataModule, int defectId);
    ~TfrmHVDefect() override;

    static void ExecuteNew(QWidget* owner, TdmHalvorn* dm);
    static void ExecuteOpen(QWidget* owner, TdmHalvorn* dm, int defectId);

    void BindData();
    void ShowCurrentRecord();
    static void SelectComboValue(const QString& text, ComboList* combo);
    void NewRecord();
    // Fills the Errors window and focuses the control of the last failed rule when a rule fails.
    bool ValidateRecord();
    // False when a field or the database refused the record; it then stays pending with the entries.
    bool WriteRecord();
    void CancelRecord();

    int DefectId() const { return defectId_; }
    bool Loading() const { return loading_; }

    QTabWidget* pcDefect;
    QWidget* tsDefectDetails;
    QLabel* lblDefectIDCaption;
    QLabel* lblDefectID;
    QLabel* lblReportedByCaption;
    QLabel* lblReportedBy;
    QLabel* lblReportedDateCaption;
    QLabel* lblReportedDate;
    QLabel* lblLastUpdatedByCaption;
    QLabel* lblLastUpdatedBy;
    QLabel* lblLastUpdatedDateCaption;
    QLabel* lblLastUpdatedDate;
    QLabel* lblStatus;
    ComboList* cbxStatus;
    QLabel* lblResolution;
    ComboList* cbxResolution;
    QLabel* lblSeverity;
    ComboList* cbxSeverity;
    QLabel* lblPriority;
    ComboList* cbxPriority;
    QLabel* lblFoundInBuild;
    ComboList* cbxFoundInBuild;
    QLabel* lblFixedInBuild;
    ComboList* cbxFixedInBuild;
    QLabel* lblModuleCode;
    ComboList* cbxModuleCode;
    QLabel* lblAssignedUser;
    ComboList* cbxAssignedUser;
    QFrame* bvlSeparator;
    QLabel* lblSummary;
    EditBox* txtSummary;
    QLabel* lblDetails;
    Memo* memDetails;
    QTabWidget* pcDefectSubdetails;
    QWidget* tsComments;
    DBGrid* dbgComments;
    QWidget* pnlCommentButtons;
    QToolButton* btnCommentAdd;
    QToolButton* btnCommentView;
    QWidget* tsAttachments;
    DBGrid* dbgAttachments;
    QWidget* pnlAttachmentButtons;
    QToolButton* btnAttachmentAdd;
    QToolButton* btnAttachmentView;
    QWidget* tsLinks;
    DBGrid* dbgLinks;
    QWidget* pnlLinkButtons;
    QToolButton* btnLinkAdd;
    QToolButton* btnLinkRemove;
    QToolButton* btnLinkOpen;
    QWidget* tsHistory;
    DBGrid* dbgHistory;
    QPushButton* btnPrevious;
    QPushButton* btnNext;
    QPushButton* btnNew;
    QPushButton* btnSave;
    QPushButton* btnCancel;
    QPushButton* btnClose;
    ActionList* alMain;
    DataSource* dsMain;
    DataSource* dsComments;
    DataSource* dsAttachments;
    DataSource* dsHistory;
    DataSource* dsLinks;

protected:
    bool closeQuery() override;
    void formShow() override;
    void formClose() override;

private:
    void createControls();
    void createActions();
    void layoutControls();
    void connectInputs();

    void StartEdit();
    void dsMainDataChange(DataChange reason);
    void actSaveExecute();
    // Asks first when the defect is being fixed while defects it depends on are not; true to save.
    bool confirmFixedBeforeDependencies();
    void actLinkRemoveExecute();

    // Attached and active, as the update rules read "open".
    static bool isOpen(const DataSource* source);
    static bool isEditing(const DataSource* source);

    TdmHalvorn* dm_;
    int defectId_;
    bool loading_ = false;
    QPointer<QWidget> pendingFocus_;
};
