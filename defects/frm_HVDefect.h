#pragma once

#include "ui/Form.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <initializer_list>
#include <memory>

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

// The defects Previous and Next walk: the ids of the list the editor is opened from, in that list's
// order as it is at that moment, and the row of it that is current there (-1: none).
struct DefectWalk
{
    QList<int> ids;
    int position = -1;
};

// "Defect Details": views, creates and changes one defect at a time, read by its key, with Previous and
// Next through the list it was opened from, and the comments, attachments and change history of the
// defect shown.
class TfrmHVDefect : public Form
{
    Q_OBJECT
public:
    // defectId -1 opens on a new defect; Cancel then shows the walk's current defect (or its first).
    // Without a walk the editor walks the one defect it opens on.
    TfrmHVDefect(QWidget* owner, TdmHalvorn* dataModule, int defectId, DefectWalk walk = {});
    // A window that shows no defect yet; Open shows one in it, as the constructor above would have.
    TfrmHVDefect(QWidget* owner, TdmHalvorn* dataModule);
    ~TfrmHVDefect() override;

    // Readies a window built ahead of its opening, before Open: its lists read, its controls polished,
    // laid out and measured, so that Open only reads the defect and shows it.
    void Prepare();
    // Once per window, before it is shown (the constructor that takes the defect does it itself).
    void Open(int defectId, DefectWalk walk = {});

    static void ExecuteNew(QWidget* owner, TdmHalvorn* dm, DefectWalk walk = {});
    static void ExecuteOpen(QWidget* owner, TdmHalvorn* dm, int defectId, DefectWalk walk = {});
    // Opens the defect (-1: a new one) in a window built ahead and shows it modally.
    static void Execute(std::unique_ptr<TfrmHVDefect> form, int defectId, DefectWalk walk = {});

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
    // Where the defect shown is in the walk (-1 outside it), and the walk; saved new defects join its end.
    int WalkPosition() const { return position_; }
    const QList<int>& WalkIds() const { return walk_; }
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
    // Where an imported defect came from and the commits that named it; hidden when it has none.
    QLabel* lblSourceCaption;
    QLabel* lblSource;
    QToolButton* btnSourceOpen;
    QLabel* lblCommitsCaption;
    QLabel* lblCommits;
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
    // The Attachments, History and Links pages make their controls and read their rows when their tab
    // is first shown; until then those controls are null.
    QWidget* tsComments;
    DBGrid* dbgComments;
    QWidget* pnlCommentButtons;
    QToolButton* btnCommentAdd;
    QToolButton* btnCommentView;
    QWidget* tsAttachments;
    DBGrid* dbgAttachments = nullptr;
    QWidget* pnlAttachmentButtons = nullptr;
    QToolButton* btnAttachmentAdd = nullptr;
    QToolButton* btnAttachmentView = nullptr;
    QWidget* tsLinks;
    DBGrid* dbgLinks = nullptr;
    QWidget* pnlLinkButtons = nullptr;
    QToolButton* btnLinkAdd = nullptr;
    QToolButton* btnLinkRemove = nullptr;
    QToolButton* btnLinkOpen = nullptr;
    QWidget* tsHistory;
    DBGrid* dbgHistory = nullptr;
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
    void build();
    void loadLists();
    void createControls();
    void createActions();
    void layoutControls();
    void connectInputs();
    void layoutButtonPage(QWidget* page, DBGrid* grid, QWidget* panel,
                          std::initializer_list<QToolButton*> buttons);
    void applyTabOrder();
    // Makes the page's controls and reads its rows, the first time it is shown.
    void buildPage(QWidget* page);
    void refreshHistoryPage();

    void StartEdit();
    void dsMainDataChange(DataChange reason);
    void actSaveExecute();
    // Asks first when the defect is being fixed while defects it depends on are not; true to save.
    bool confirmFixedBeforeDependencies();
    void actLinkRemoveExecute();
    void walkTo(int position);
    void ShowOrigins(int defectId);

    // Attached and active, as the update rules read "open".
    static bool isOpen(const DataSource* source);
    static bool isEditing(const DataSource* source);

    TdmHalvorn* dm_;
    bool opened_ = false;
    int defectId_ = -1;
    QList<int> walk_;
    int position_ = -1;
    bool loading_ = false;
    QPointer<QWidget> pendingFocus_;
    QString sourceUrl_;
};
