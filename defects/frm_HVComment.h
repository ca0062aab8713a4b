#pragma once

#include "defects/PendingRow.h"
#include "ui/Form.h"

class ActionList;
class Dataset;
class EditBox;
class Memo;
class QLabel;
class QPushButton;

// "Comment": adds a comment to a defect or shows a stored one read-only. Comments are never changed.
class TfrmHVComment : public Form
{
    Q_OBJECT
public:
    TfrmHVComment(QWidget* owner, Dataset* comments);

    static void ExecuteAdd(QWidget* owner, Dataset* comments, int userId, int defectId, int buildId,
                           const QString& moduleCode);
    static void ExecuteView(QWidget* owner, Dataset* comments);

    void PrepareAdd(int userId, int defectId, int buildId, const QString& moduleCode);
    void PrepareView();

    QLabel* lblSummary;
    EditBox* txtSummary;
    QLabel* lblFullText;
    Memo* memFullText;
    QPushButton* btnSave;
    QPushButton* btnCancel;
    ActionList* alMain;

    // The handlers behind actSave and btnCancel.
    void actSaveUpdate();
    void actSaveExecute();
    void btnCancelClick();

protected:
    void formClose() override;

private:
    Dataset* comments() const { return row_.rows(); }

    PendingRow row_;
};
