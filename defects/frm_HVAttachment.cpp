/*
 * Runs one dialog in two modes: adding a file to a pending row of the dataset, or showing a row
 * and opening its file. ExecuteAdd and ExecuteView create the form, prepare it and show it; from
 * then on the insert state of the dataset, not a flag of the form, decides whether the action
 * button saves or opens. Saving loads the file into the row and posts it. Opening writes stored
 * content to a working copy first, or goes to the recorded path of a linked file. Both transfers
 * run under a TransferProgress, which replaces the blob progress handler of Dataset while it
 * lives.
 */
#include "defects/frm_HVAttachment.h"

#include "data/dataset/Dataset.h"
#include "data/dataset/FieldFiles.h"
#include "data/engine/Connection.h"
#include "data/engine/SqlEngine.h"
#include "data/files/AppPaths.h"
#include "data/unt_CommonFunctions.h"
#include "ui/Action.h"
#include "ui/Controls.h"
#include "ui/DesktopOpener.h"
#include "ui/EditBox.h"
#include "ui/EditingLook.h"
#include "ui/FileNameEdit.h"
#include "ui/Guarded.h"
#include "ui/Memo.h"
#include "ui/MessageDlg.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTextLength = 255; // ATTACHMENT_SHORT_TXT, ATTACHMENT_FILE_NAME
// Below the 255 bytes most file systems take for a name, leaving room for the suffix of the
// temporary file that a save writes first.
constexpr int kFileNameBytes = 200;
constexpr int kProgressSteps = 1000; // QProgressDialog counts in int, files in qint64

const QString kFileNotFound =
    QStringLiteral("File Not Found.  Please check the location to verify that the file exists.");
const QString kPathTooLong =
    QStringLiteral("The path of the file is longer than 255 characters and cannot be "
                   "stored.  Please move the file to a shorter path and try again.");
const QString kFileUnreadable =
    QStringLiteral("The file could not be read.  Please check that it still exists "
                   "and that no other program holds it open, then try again.");
const QString kFileTooLarge = QStringLiteral(
    "The file is too large to be stored in the database.  Files of up to 256 MB can be attached.");
const QString kCopyNotWritten =
    QStringLiteral("The working copy of the attachment could not be written.  Please close any program that "
                   "has an earlier copy of the file open and try again.");
const QString kWorkingIsFile = QStringLiteral(
    "The working folder %1 is a file, not a folder.  Please rename or remove that file and try again.");
const QString kWorkingNotWritable = QStringLiteral(
    "The working folder %1 cannot be created or written to.  Please check its permissions and try again.");

// Whether a new file can be made in the folder; asked only once a write there failed.
bool takesNewFiles(const QString& folder)
{
    // The probe file is deleted again when this object goes out of scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".halvorn-probe.XXXXXX")));
    return probe.open();
}

// One value shared by all dialogs, 8 * 1048576 = 8388608 bytes until setProgressThreshold writes
// through the reference.
qint64& threshold()
{
    static qint64 bytes = 8LL << 20;
    return bytes;
}

// Makes the file empty with the mode 0600, or gives an existing one that mode; the copy written over it
// keeps the mode. True when it made the file.
bool makePrivateFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the call fail when the name already exists, so true means that this call made
    // the file and the caller may remove it. Giving the mode here, not afterwards, leaves no
    // moment in which the new file is open to other users.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    ::chmod(name.constData(), 0600);
    return false;
}

// Shows a blob transfer of at least the threshold's size and keeps the program answering meanwhile;
// the user may cancel it. The handler is in place for this object's lifetime only.
class TransferProgress
{
public:
    // The present handler is remembered even for a small transfer, but the destructor puts it back
    // only when it was replaced. Below the threshold there is no dialog, the present handler stays
    // in force and cancelled() is false throughout.
    TransferProgress(QWidget* parent, qint64 size, const QString& label) : previous_(Dataset::blobProgress())
    {
        if (size < threshold())
            return;
        dialog_ =
            std::make_unique<QProgressDialog>(label, QStringLiteral("Cancel"), 0, kProgressSteps, parent);
        dialog_->setObjectName(QStringLiteral("dlgTransferProgress"));
        dialog_->setWindowTitle(parent->windowTitle());
        dialog_->setWindowModality(Qt::ApplicationModal);
        // The dialog would otherwise wait some seconds before it shows itself.
        dialog_->setMinimumDuration(0);
        // Without this and the next line the dialog would reset and hide itself on reaching the
        // last step, even if the transfer had not returned yet.
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setValue(0);
        dialog_->show();
        // Lets the dialog be painted before the transfer takes over this thread.
        QCoreApplication::processEvents();
        QProgressDialog* dialog = dialog_.get();
        // The handler holds a plain pointer to the dialog. That works because the destructor takes
        // the handler away in its body, before the member dialog_ is destroyed. Returning false
        // reports the user's cancel to the transfer.
        Dataset::setBlobProgress([dialog](qint64 done, qint64 total) {
            // The product is computed in 64 bits and only the quotient becomes an int: 64 MB of
            // 256 MB gives step 250. A total of zero shows a full bar instead of dividing by it.
            dialog->setValue(total > 0 ? int(done * kProgressSteps / total) : kProgressSteps);
            QCoreApplication::processEvents();
            return !dialog->wasCanceled();
        });
        installed_ = true;
    }
    ~TransferProgress()
    {
        if (installed_)
            Dataset::setBlobProgress(previous_);
    }
    // A copy would put the previous handler back a second time, at a moment of its own.
    TransferProgress(const TransferProgress&) = delete;
    TransferProgress& operator=(const TransferProgress&) = delete;

    bool cancelled() const { return dialog_ && dialog_->wasCanceled(); }

private:
    SqlEngine::Progress previous_;
    std::unique_ptr<QProgressDialog> dialog_;
    bool installed_ = false;
};

// The marks, embeddings, overrides and isolates that reorder text: in a file name they make a file
// manager show "exe.txt" for "txt.exe".
bool isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

// Drops characters before the extension until the name fits kFileNameBytes.
QString fitFileName(QString name)
{
    if (QFile::encodeName(name).size() <= kFileNameBytes)
        return name;
    // A dot in first place starts a hidden file's name, not an extension. The limit of 16 includes
    // the dot: "report.pdf" has it at 6, and 10 - 6 = 4 passes. Anything longer is treated as part
    // of the name and may be cut.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const bool keepExtension = dot > 0 && name.size() - dot <= 16;
    QString base = keepExtension ? name.left(dot) : name;
    const QString extension = keepExtension ? name.mid(dot) : QString();
    // The limit is in encoded bytes, not characters: in UTF-8, 150 letters of two bytes each take
    // 300 and must lose 50 letters.
    while (!base.isEmpty() && QFile::encodeName(base + extension).size() > kFileNameBytes) {
        base.chop(1);
        // When the character cut off was the second half of a surrogate pair, the first half has
        // to go as well.
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return base + extension;
}

} // namespace

// Builds the controls and wires the action without reading the dataset. PrepareAdd or PrepareView
// must run before the form is shown, as they set the caption of the action button and, when
// adding, append the row.
TfrmHVAttachment::TfrmHVAttachment(QWidget* owner, Dataset* attachments) : Form(owner), row_(attachments)
{
    setObjectName(QStringLiteral("frmHVAttachment"));
    setWindowTitle(QStringLiteral("Attachment"));

    lblDescription = named(new QLabel(QStringLiteral("Description:"), this), "lblDescription");
    txtDescription = named(new EditBox(this), "txtDescription");
    txtDescription->setMaxLength(kTextLength);
    lblDescription->setBuddy(txtDescription);
    btnAction = named(new QPushButton(this), "btnAction");
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
    connect(btnCancel, &QPushButton::clicked, this, [this] { runGuarded([this] { btnCancelClick(); }); });
    setCancelButton(btnCancel);
    lblFileName = named(new QLabel(QStringLiteral("File:"), this), "lblFileName");
    txtFileName = named(new FileNameEdit(this), "txtFileName");
    txtFileName->setDirectInput(false);
    // No limit here, so that a long path arrives whole and saveAttachment can refuse it with a
    // message instead of storing a cut one.
    txtFileName->setMaxLength(EditBox::NoLimit);
    lblFileName->setBuddy(txtFileName);
    chkStoreFile = named(new QCheckBox(QStringLiteral("Store File in Database?"), this), "chkStoreFile");
    chkStoreFile->setLayoutDirection(Qt::RightToLeft); // the text left of the box
    chkStoreFile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    lblDetails = named(new QLabel(QStringLiteral("Details:"), this), "lblDetails");
    lblDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    memDetails = named(new Memo(this), "memDetails");
    lblDetails->setBuddy(memDetails);

    alMain = new ActionList(this);
    Action* actAction = alMain->add(QStringLiteral("actAction"), QStringLiteral("Action"));
    actAction->setOnExecute([this] { actActionExecute(); });
    actAction->setOnUpdate([this](Action&) { actActionUpdate(); });
    bindButton(btnAction, actAction);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(4);
    grid->addWidget(lblDescription, 0, 0);
    grid->addWidget(txtDescription, 0, 1);
    grid->addWidget(lblFileName, 1, 0);
    grid->addWidget(txtFileName, 1, 1);
    grid->addWidget(chkStoreFile, 2, 0, 1, 2, Qt::AlignAbsolute | Qt::AlignLeft);
    grid->addWidget(lblDetails, 3, 0);
    grid->addWidget(memDetails, 3, 1);
    grid->setRowStretch(3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAction);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addLayout(grid, 1);
    layout->addLayout(buttons);

    // Each call places its second control after its first, so the calls must stay in the order of
    // the chain.
    setTabOrder(txtDescription, btnAction);
    setTabOrder(btnAction, btnCancel);
    setTabOrder(btnCancel, txtFileName);
    setTabOrder(txtFileName, chkStoreFile);
    setTabOrder(chkStoreFile, memDetails);
    setFixedClientSize(313, 169);
    setPosition(Position::OwnerFormCenter);
}

void TfrmHVAttachment::ExecuteAdd(QWidget* owner, Dataset* attachments, int userId, int defectId)
{
    auto dialog = std::make_unique<TfrmHVAttachment>(owner, attachments);
    // Preparing belongs inside the callback: the row is appended there, and an exception while its
    // fields are filled must drop it too.
    dialog->row_.dropAfter([&] {
        dialog->PrepareAdd(userId, defectId);
        dialog->showModal();
    });
}

void TfrmHVAttachment::ExecuteView(QWidget* owner, Dataset* attachments)
{
    auto dialog = std::make_unique<TfrmHVAttachment>(owner, attachments);
    // Viewing appends no row, so there is nothing to drop afterwards; the drop in the close
    // handlers does nothing here.
    dialog->PrepareView();
    dialog->showModal();
}

void TfrmHVAttachment::PrepareAdd(int userId, int defectId)
{
    // The append has to come first, as the two ids below are written to the dataset's current row.
    row_.append();
    attachments()->fieldByName(QStringLiteral("CREATE_USER_ID")).setAsInteger(userId);
    attachments()->fieldByName(QStringLiteral("HV_DEFECT_ID")).setAsInteger(defectId);
    chkStoreFile->setChecked(true);
    alMain->action(QStringLiteral("actAction"))->setText(QStringLiteral("Save"));
    btnCancel->setText(QStringLiteral("Cancel"));
    alMain->update();
}

// Copies the current row into the controls and makes them read-only. The check box is more than
// display: actActionUpdate and openAttachment read it to choose between the stored content and the
// linked path, so it must follow the flag. Anything but "Y" counts as linked.
void TfrmHVAttachment::PrepareView()
{
    const Dataset& ds = *attachments();
    setEditingLook(txtDescription, false);
    txtDescription->setText(ds.fieldByName(QStringLiteral("ATTACHMENT_SHORT_TXT")).asString());
    setEditingLook(txtFileName, false);
    txtFileName->setShowButton(false);
    txtFileName->setText(ds.fieldByName(QStringLiteral("ATTACHMENT_FILE_NAME")).asString());
    setEditingLook(memDetails, false);
    memDetails->setText(ds.fieldByName(QStringLiteral("ATTACHMENT_LONG_TXT")).asString());
    chkStoreFile->setEnabled(false);
    chkStoreFile->setChecked(ds.fieldByName(QStringLiteral("ATTACHMENT_STORED_FLAG")).asString() ==
                             QLatin1String("Y"));
    chkStoreFile->setFocusPolicy(Qt::NoFocus);
    alMain->action(QStringLiteral("actAction"))->setText(QStringLiteral("Open"));
    btnCancel->setText(QStringLiteral("Close"));
    alMain->update();
}

QString TfrmHVAttachment::WorkingCopyName(const QString& storedFileName, qint64 attachmentId)
{
    // Either separator counts: the name may have been chosen on another system.
    const qsizetype cut =
        std::max(storedFileName.lastIndexOf(QLatin1Char('/')), storedFileName.lastIndexOf(QLatin1Char('\\')));
    // In "C:\docs\a.txt" the last separator is at 7, which leaves "a.txt". Without a separator the
    // cut is -1 and the whole name stays.
    QString name = storedFileName.mid(cut + 1);
    // Replacing comes before fitting, since in UTF-8 the underscore takes fewer bytes than the
    // marks it stands in for.
    for (QChar& c : name)
        if (c.unicode() < 32 || isBidiControl(c))
            c = QLatin1Char('_');
    name = fitFileName(name);
    // A stored name ending in a separator leaves nothing, and the two dot names mean folders. The
    // id gives a usable name instead.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("attachment-%1").arg(attachmentId);
    return name;
}

QString TfrmHVAttachment::WorkingCopyPath(const QString& storedFileName, qint64 attachmentId)
{
    // Both sides of the comparison below are made absolute and cleaned, so that a difference in
    // spelling, such as a trailing slash, does not count as another folder.
    const QString folder = QDir::cleanPath(QDir(AppPaths::workingFolder()).absolutePath());
    const QString path = QDir(folder).filePath(WorkingCopyName(storedFileName, attachmentId));
    // A second check, on the composed path: if it does not lie directly in the working folder, the
    // name is built from the id alone.
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) != folder)
        return QDir(folder).filePath(QStringLiteral("attachment-%1").arg(attachmentId));
    return path;
}

qint64 TfrmHVAttachment::progressThreshold()
{
    return threshold();
}

void TfrmHVAttachment::setProgressThreshold(qint64 bytes)
{
    threshold() = bytes;
}

void TfrmHVAttachment::actActionUpdate()
{
    Action* actAction = alMain->action(QStringLiteral("actAction"));
    // This runs whenever the program is idle: the disk is asked only when nothing else decides.
    const auto fileExists = [this] {
        const QString fileName = txtFileName->text();
        return !IsBlank(fileName) && QFileInfo(fileName).isFile();
    };
    // The order of the tests keeps the disk out of it: while adding, both texts must be filled
    // before the file is looked for, and a stored attachment is enabled without looking for one.
    // The first test covers a dataset destroyed while the dialog is open.
    if (!attachments())
        actAction->setEnabled(false);
    else if (row_.adding())
        actAction->setEnabled(!IsBlank(txtDescription->text()) && !IsBlank(memDetails->text()) &&
                              fileExists());
    else
        actAction->setEnabled(chkStoreFile->isChecked() || fileExists());
}

void TfrmHVAttachment::actActionExecute()
{
    if (row_.adding())
        saveAttachment();
    else
        openAttachment();
}

// Fills the pending row, loads the file into it and posts. Each early return leaves the dialog
// open and the row pending, so the user can correct the input and press Save again; only a post
// that succeeds closes the dialog.
void TfrmHVAttachment::saveAttachment()
{
    const QString fileName = txtFileName->text();
    // A path of exactly 255 units still passes. A shortened one would no longer lead to the file.
    if (fileName.size() > kTextLength) {
        MessageDlg(kPathTooLong, mtError, mbOK);
        return;
    }
    Dataset& ds = *attachments();
    ds.fieldByName(QStringLiteral("ATTACHMENT_SHORT_TXT")).setAsString(txtDescription->text());
    ds.fieldByName(QStringLiteral("ATTACHMENT_LONG_TXT")).setAsString(memDetails->linesText());
    ds.fieldByName(QStringLiteral("ATTACHMENT_FILE_NAME")).setAsString(fileName);
    ds.fieldByName(QStringLiteral("ATTACHMENT_STORED_FLAG"))
        .setAsString(ChooseText(chkStoreFile->isChecked(), QStringLiteral("Y"), QStringLiteral("F")));
    Field& content = ds.fieldByName(QStringLiteral("ATTACHMENT"));
    // A file taken by an earlier Save whose post failed is still held, and locked, by the pending row.
    content.clear();
    // An attachment without its content would be a loss discovered only when it is opened.
    if (!LoadFieldFromFile(content, fileName)) {
        // The reason is looked for only after the load has failed. A file above the engine's limit
        // gets its own message; a missing file, a missing connection or any other cause is
        // reported as unreadable.
        const QFileInfo info(fileName);
        const bool tooLarge = info.isFile() && ds.connection() &&
                              info.size() > ds.connection()->engine().maxBlobSize(*ds.connection());
        MessageDlg(tooLarge ? kFileTooLarge : kFileUnreadable, mtError, mbOK);
        return;
    }
    // Set at each Save rather than when the row was appended, so the time is not that of opening
    // the dialog.
    ds.fieldByName(QStringLiteral("CREATE_DATETIME")).setAsDateTime(QDateTime::currentDateTime());
    {
        // The catch lies inside the life of progress because it has to ask whether the user
        // cancelled. Leaving the block, by return or exception too, restores the handler.
        TransferProgress progress(this, content.blobSize(),
                                  QStringLiteral("Storing the file in the database..."));
        try {
            ds.post();
        } catch (...) {
            // Cancelled by the user: nothing was written and the row waits for another Save.
            if (progress.cancelled())
                return;
            throw;
        }
    }
    setModalResult(mrOk);
}

void TfrmHVAttachment::openAttachment()
{
    if (chkStoreFile->isChecked()) {
        Field& content = attachments()->fieldByName(QStringLiteral("ATTACHMENT"));
        const QString folder = AppPaths::workingFolder();
        const QFileInfo folderInfo(folder);
        // Checked on its own because no folder can be made where a file has that name, and the
        // user needs to know which it is.
        if (folderInfo.exists() && !folderInfo.isDir()) {
            MessageDlg(kWorkingIsFile.arg(QDir::toNativeSeparators(folder)), mtError, mbOK);
            return;
        }
        // A failure is not reported at this point: the write below then fails, and takesNewFiles
        // chooses the message.
        if (!folderInfo.isDir())
            QDir().mkpath(folder);
        // Copies of what a project holds are for this user alone, whoever else may read the folder above.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString copy =
            WorkingCopyPath(attachments()->fieldByName(QStringLiteral("ATTACHMENT_FILE_NAME")).asString(),
                            attachments()->fieldByName(QStringLiteral("HV_ATTACHMENT_ID")).asLargeInt());
        // The file gets its mode before any content is written. The result is kept because only a
        // file made here is removed after a failed write; an earlier copy stays.
        const bool made = makePrivateFile(copy);
        bool written = false;
        bool cancelled = false;
        {
            // The block ends before any message box or the opening of the copy, so the progress
            // dialog is gone by then. The cancel has to be read while progress still exists.
            TransferProgress progress(this, content.blobSize(),
                                      QStringLiteral("Writing the working copy..."));
            written = SaveFieldToFile(content, copy);
            cancelled = progress.cancelled();
        }
        if (!written && made)
            QFile::remove(copy);
        // An earlier copy of that name may still lie there: opening it would show the wrong content.
        if (!written) {
            // The user knows about a cancel, so it ends without a message.
            if (cancelled)
                return;
            if (!takesNewFiles(folder))
                MessageDlg(kWorkingNotWritable.arg(QDir::toNativeSeparators(folder)), mtError, mbOK);
            else
                MessageDlg(kCopyNotWritten, mtError, mbOK);
            return;
        }
        openDocument(copy, this);
        return;
    }
    // The file is looked for again, as it may have gone since the action was last updated.
    const QString fileName = attachments()->fieldByName(QStringLiteral("ATTACHMENT_FILE_NAME")).asString();
    if (!IsBlank(fileName) && QFileInfo(fileName).isFile())
        openDocument(fileName, this);
    else
        MessageDlg(kFileNotFound, mtError, mbOK);
}

void TfrmHVAttachment::btnCancelClick()
{
    row_.drop();
    // Neither ExecuteAdd nor ExecuteView reads the result of showModal, so it need not tell a
    // cancel from a save.
    setModalResult(mrOk);
}

void TfrmHVAttachment::formClose()
{
    // The title bar closes like Cancel.
    row_.drop();
}
