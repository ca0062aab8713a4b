#pragma once

#include "defects/PendingRow.h"
#include "ui/Form.h"

class ActionList;
class Dataset;
class EditBox;
class FileNameEdit;
class Memo;
class QCheckBox;
class QLabel;
class QPushButton;

// "Attachment": attaches a file to a defect, or opens an attached file again. A stored attachment is
// opened from a working copy beside the program, a linked one from where the file lay when attached.
class TfrmHVAttachment : public Form
{
    Q_OBJECT
public:
    TfrmHVAttachment(QWidget* owner, Dataset* attachments);

    static void ExecuteAdd(QWidget* owner, Dataset* attachments, int userId, int defectId);
    static void ExecuteView(QWidget* owner, Dataset* attachments);

    void PrepareAdd(int userId, int defectId);
    void PrepareView();

    // The working copy of a stored attachment: only the last part of the stored name, which comes
    // from a shared database and so may carry any folder part, made safe to use inside the folder.
    static QString WorkingCopyName(const QString& storedFileName, qint64 attachmentId);
    static QString WorkingCopyPath(const QString& storedFileName, qint64 attachmentId);

    // Files from this size on move with a progress dialog.
    static qint64 progressThreshold();
    static void setProgressThreshold(qint64 bytes);

    QLabel* lblDescription;
    EditBox* txtDescription;
    QPushButton* btnAction;
    QPushButton* btnCancel;
    QLabel* lblFileName;
    FileNameEdit* txtFileName;
    QCheckBox* chkStoreFile;
    QLabel* lblDetails;
    Memo* memDetails;
    ActionList* alMain;

    // The handlers behind actAction and btnCancel.
    void actActionUpdate();
    void actActionExecute();
    void btnCancelClick();

protected:
    void formClose() override;

private:
    Dataset* attachments() const { return row_.rows(); }
    void saveAttachment();
    void openAttachment();

    PendingRow row_;
};
