#pragma once

#include "data/query/QueryChoices.h"
#include "data/query/cls_DefectQuery.h"
#include "ui/Form.h"

#include <QList>

class QCheckBox;
class QComboBox;
class EditBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;
class TdmHalvorn;

// The Query dialog: which defects the main list shows and in which order, and the project's named
// queries, which it saves, renames and deletes at once.
class TfrmHVQuery : public Form
{
    Q_OBJECT
public:
    enum class Outcome { Cancelled, Applied, Cleared };

    TfrmHVQuery(QWidget* owner, TdmHalvorn* dataModule);

    // Shows the dialog on the query (and the name of the named query it is); on Applied both hold what
    // the user chose, the name empty unless it is a named query unchanged; on Cancelled the name is the
    // applied query's as it is now (renamed, or empty when deleted in the dialog).
    static Outcome ExecuteQuery(QWidget* owner, TdmHalvorn* dataModule, TclsDefectQuery& query,
                                QString& name);

    // The controls' query, and filling them from one.
    TclsDefectQuery Query() const;
    void SetQuery(const TclsDefectQuery& query);
    // The named query's name when the controls show it unchanged.
    QString QueryName() const;

    // Named queries: the one chosen in the list goes into the controls; Save As keeps the controls' query
    // under the name in txtQueryName; Rename gives the chosen one that name; Delete removes the chosen one.
    void LoadChosenQuery();
    void SaveQueryAs();
    void RenameQuery();
    void DeleteQuery();
    void ReloadQueryNames();

    QListWidget* clbStatus;
    QListWidget* clbSeverity;
    QListWidget* clbPriority;
    QListWidget* clbResolution;
    QListWidget* clbModule;
    QListWidget* clbAssignedTo;
    QListWidget* clbFoundBy;
    QListWidget* clbFoundInBuild;
    QListWidget* clbFixedInBuild;
    EditBox* txtText;
    QCheckBox* chkCreatedFrom;
    QDateEdit* dtpCreatedFrom;
    QCheckBox* chkCreatedTo;
    QDateEdit* dtpCreatedTo;
    QCheckBox* chkUpdatedFrom;
    QDateEdit* dtpUpdatedFrom;
    QCheckBox* chkUpdatedTo;
    QDateEdit* dtpUpdatedTo;
    QCheckBox* chkBlockedByOpen;
    QCheckBox* chkBlocks;
    QCheckBox* chkDuplicate;
    QCheckBox* chkHasLinks;
    QList<QComboBox*> cbxSort;          // cbxSort1..3: the columns
    QList<QComboBox*> cbxSortDirection; // cbxSortDirection1..3
    QListWidget* lstQueries;
    EditBox* txtQueryName;
    QPushButton* btnSaveAs;
    QPushButton* btnRename;
    QPushButton* btnDelete;
    QPushButton* btnClear;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QLabel* lblProblem; // why OK is unavailable

private:
    QListWidget* checkList(const char* name);
    void fillChecks(QListWidget* list, const QList<QueryChoices::Choice>& choices, bool codes);
    // Why OK cannot apply the controls' query; empty when it can.
    QString problem() const;
    QString chosenName() const;
    void updateButtons();

    TdmHalvorn* dm_;
    QString loadedName_;
    QString appliedName_; // the name of the query the list shows, as renames in the dialog leave it
    TclsDefectQuery loadedQuery_;
};
