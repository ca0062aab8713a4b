/*
 * Drives the attachment dialog as a user would and compares what it leaves in the database, in the
 * working folder and on the screen. A test pushes a hook, the modal call runs it with the dialog,
 * and the hook fills, saves, opens or cancels while the call is still in progress. File choosers,
 * message boxes and the desktop's opener are replaced by seams that take queued answers or record
 * what was asked of them. Every test sets up the seams first, then the project, then the defect,
 * so they are torn down in the reverse order.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/files/AppPaths.h"
#include "data/project/dm_Halvorn.h"
#include "defects/frm_HVAttachment.h"
#include "ui/Action.h"
#include "ui/DesktopOpener.h"
#include "ui/EditBox.h"
#include "ui/EditingLook.h"
#include "ui/FileChoosers.h"
#include "ui/FileNameEdit.h"
#include "ui/Memo.h"
#include "ui/MessageDlg.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <sys/file.h>
#include <sys/stat.h>

using TestSupport::ProjectFixture;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

const QString kFileNotFound =
    QStringLiteral("File Not Found.  Please check the location to verify that the file exists.");

// The same seed gives the same bytes on every run, so a failure can be repeated. The size must be
// at least 1, because the first byte is overwritten.
QByteArray someBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& b : bytes)
        b = char(generator.bounded(256));
    bytes[0] = '\0'; // binary, not text
    return bytes;
}

// Holds an exclusive lock on a file, as another program holding it open would.
struct FileLock
{
    // The lock is tied to this opening of the file, so it also holds against another opening in
    // the same process. It is advisory: it stops code that asks for a lock itself, not a plain
    // read. LOCK_NB makes a lock already taken end the run at once instead of hanging it.
    explicit FileLock(const QString& path) : file(path)
    {
        if (!file.open(QIODevice::ReadOnly) || ::flock(file.handle(), LOCK_EX | LOCK_NB) != 0)
            qFatal("cannot lock %s", qPrintable(path));
    }
    // Keeps the lock for as long as it is open. Destroying the struct closes the file and lets go.
    QFile file;
};

// A stored defect with its attachments open as the defect editor opens them, and a folder of files.
struct Defect
{
    // Keeps a reference to the fixture, which therefore has to outlive this struct.
    explicit Defect(const ProjectFixture& fx) : fx(fx)
    {
        id = fx.addDefect(QStringLiteral("Crash on start"), QStringLiteral("NEW"));
        refresh();
    }
    // Reads the defect and its attachments again and takes the dataset anew. Rows written by plain
    // SQL do not pass through the dataset, so insert() needs this before a test can locate them.
    void refresh()
    {
        fx.dm()->OpenDefect(id);
        attachments = fx.dm()->RefreshAttachments();
    }
    // Counts the whole table, not just this defect's rows, so a row saved under a wrong defect
    // would be noticed too.
    int stored() const { return fx.scalar(QStringLiteral("select count(*) from HV_ATTACHMENT")).toInt(); }
    // Reads the table itself and not the dataset, so a test sees what was really posted. The
    // column name goes into the statement's text because a parameter can stand only for a value.
    QVariant column(const char* name, int attachmentId) const
    {
        return fx.scalar(QStringLiteral("select %1 from HV_ATTACHMENT where HV_ATTACHMENT_ID = ?")
                             .arg(QLatin1String(name)),
                         {attachmentId});
    }
    // Takes the highest id for the newest row, which relies on ids being handed out in rising
    // order.
    int lastId() const
    {
        return fx.scalar(QStringLiteral("select max(HV_ATTACHMENT_ID) from HV_ATTACHMENT")).toInt();
    }
    // An attachment row as another copy of the program may have written it.
    int insert(const QString& fileName, const QString& flag, const QByteArray& content)
    {
        // The content is bound before the file name, in the order of the columns. The description
        // and the details are fixed, and viewIsReadOnly expects exactly these two texts.
        fx.exec(QStringLiteral(
                    "insert into HV_ATTACHMENT (HV_DEFECT_ID, CREATE_USER_ID, CREATE_DATETIME, "
                    "ATTACHMENT_SHORT_TXT, ATTACHMENT_LONG_TXT, ATTACHMENT, ATTACHMENT_FILE_NAME, "
                    "ATTACHMENT_STORED_FLAG) values (?, 1, '2026-03-05 09:00:00', 'Stored', ?, ?, ?, ?)"),
                {id, QStringLiteral("Line\r\n"), content, fileName, flag});
        refresh();
        return lastId();
    }
    QString source(const QString& name) const { return QDir(files.path()).filePath(name); }

    const ProjectFixture& fx;
    int id = 0;
    Dataset* attachments = nullptr;
    // Source files lie here, apart from the program's folder, and are deleted with the struct.
    QTemporaryDir files;
};

Action* actAction(const TfrmHVAttachment& d)
{
    return d.alMain->action(QStringLiteral("actAction"));
}

// Runs the update rules first. Without that, isEnabled() would tell the state at the last update
// and miss a field or file changed since then.
bool actionEnabled(const TfrmHVAttachment& d)
{
    ActionUpdater::updateAll();
    return actAction(d)->isEnabled();
}

// The answer must be queued before the button is triggered, because the chooser asks for it during
// the trigger.
void choose(TfrmHVAttachment& d, const QString& path)
{
    FileChooserSeam::queueAnswer(path);
    d.txtFileName->buttonAction()->trigger();
}

// Types into the two text boxes, so it adds to whatever they hold already and is meant for a
// dialog just opened. The path comes last, through the chooser, as the file box takes no typing.
void fill(TfrmHVAttachment& d, const QString& path)
{
    QTest::keyClicks(d.txtDescription, QStringLiteral("Log"));
    QTest::keyClicks(d.memDetails, QStringLiteral("Line one"));
    choose(d, path);
}

// The hook is pushed before the modal call, which does not return until the dialog is done. The
// count of pending hooks afterwards proves that the dialog came up at all; without it, a dialog
// that never opened would skip the hook's checks unnoticed. A failed check in here or in a hook
// leaves just that function, and the test goes on.
void addVia(Defect& defect, const ModalHooks::Hook& hook)
{
    ModalHooks::push(hook);
    TfrmHVAttachment::ExecuteAdd(nullptr, defect.attachments, 1, defect.id);
    QCOMPARE(ModalHooks::pending(), 0);
}

// Opens the attachment in view mode and presses Open once; the dialog must stay open after it.
void openVia(Defect& defect, int attachmentId)
{
    // The view shows the dataset's current row, so the dataset has to stand on the wanted
    // attachment before the dialog is opened.
    QVERIFY(defect.attachments->locate(QStringLiteral("HV_ATTACHMENT_ID"), attachmentId));
    ModalHooks::push([](Form& f) {
        auto& d = static_cast<TfrmHVAttachment&>(f);
        actAction(d)->execute();
        QVERIFY(d.isVisible());
    });
    TfrmHVAttachment::ExecuteView(nullptr, defect.attachments);
    QCOMPARE(ModalHooks::pending(), 0);
}

// Gives just the path and makes nothing. The folder is looked up at each call, so a test that
// moves the program has to do so before it asks.
QString workingCopy(const QString& name)
{
    return QDir(AppPaths::workingFolder()).filePath(name);
}

// The threshold is static and shared by all dialogs of the process. The destructor puts it back
// even when a failed check leaves the test early, so later tests run with the usual value.
struct ThresholdGuard
{
    // The old value is taken in the initializer list, before the body sets the new one.
    explicit ThresholdGuard(qint64 bytes) : saved(TfrmHVAttachment::progressThreshold())
    {
        TfrmHVAttachment::setProgressThreshold(bytes);
    }
    ~ThresholdGuard() { TfrmHVAttachment::setProgressThreshold(saved); }
    qint64 saved;
};

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot of the same name without the ending.
class TestAttachment : public QObject
{
    Q_OBJECT
private slots:
    void addStoresContentEitherWay_data();
    void addStoresContentEitherWay();
    void saveNeedsDescriptionDetailsAndFile_data();
    void saveNeedsDescriptionDetailsAndFile();
    void leavingWithoutSaveDropsTheRow_data();
    void leavingWithoutSaveDropsTheRow();
    void unreadableFileIsReportedAndNothingPosted_data();
    void unreadableFileIsReportedAndNothingPosted();
    void overlongPathIsRefused();
    void viewIsReadOnly_data();
    void viewIsReadOnly();
    void storedOpensFromWorkingCopyAfterSourceIsGone_data();
    void storedOpensFromWorkingCopyAfterSourceIsGone();
    void linkedOpensWhereItLies();
    void sameFileNameSharesOneWorkingCopy();
    void workingCopiesAreTheUsersAlone_data();
    void workingCopiesAreTheUsersAlone();
    void unwritableWorkingCopyIsReported();
    void unusableWorkingFolderIsNamed_data();
    void unusableWorkingFolderIsNamed();
    void storedNameStaysInsideWorkingFolder_data();
    void storedNameStaysInsideWorkingFolder();
    void largeTransfersShowProgressAndCanBeCancelled();
};

void TestAttachment::addStoresContentEitherWay_data()
{
    QTest::addColumn<bool>("store");
    QTest::addColumn<QString>("flag");
    QTest::newRow("stored") << true << "Y";
    QTest::newRow("linked") << false << "F";
}

void TestAttachment::addStoresContentEitherWay()
{
    QFETCH(bool, store);
    QFETCH(QString, flag);
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    const QByteArray content = someBytes(1 << 20, 7);
    const QString path = writeFile(defect.source(QStringLiteral("trace.bin")), content);
    // One second of slack on either side allows for a stored time without fractions. A row made at
    // 10:00:05.7 and kept as 10:00:05 would lie before an exact start, but not before 10:00:04.7.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    addVia(defect, [&](Form& f) {
        auto& d = static_cast<TfrmHVAttachment&>(f);
        QCOMPARE(d.windowTitle(), QStringLiteral("Attachment"));
        QCOMPARE(d.size(), QSize(313, 169));
        QCOMPARE(d.btnAction->text(), QStringLiteral("Save"));
        QCOMPARE(d.btnCancel->text(), QStringLiteral("Cancel"));
        QVERIFY(d.chkStoreFile->isChecked());
        QCOMPARE(d.chkStoreFile->text(), QStringLiteral("Store File in Database?"));
        QCOMPARE(d.chkStoreFile->layoutDirection(), Qt::RightToLeft);
        // No typing into the file box: the file comes from the chooser.
        QTest::keyClicks(d.txtFileName, QStringLiteral("/etc/passwd"));
        QVERIFY(d.txtFileName->text().isEmpty());
        QVERIFY(!actionEnabled(d));

        fill(d, path);
        QCOMPARE(d.txtFileName->text(), path);
        d.chkStoreFile->setChecked(store);
        QVERIFY(actionEnabled(d));
        QTest::mouseClick(d.btnAction, Qt::LeftButton);
        QVERIFY(!d.isVisible());
    });
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QCOMPARE(defect.stored(), 1);
    // Browse shows that the post has ended the insert; the next check shows that the dataset
    // stands on the new row and knows the id it got.
    QCOMPARE(defect.attachments->state(), Dataset::Browse);
    const int id = defect.lastId();
    QCOMPARE(defect.attachments->fieldByName(QStringLiteral("HV_ATTACHMENT_ID")).asInteger(), id);
    QCOMPARE(defect.column("CREATE_USER_ID", id).toInt(), 1);
    QCOMPARE(defect.column("HV_DEFECT_ID", id).toInt(), defect.id);
    QCOMPARE(defect.column("ATTACHMENT_SHORT_TXT", id).toString(), QStringLiteral("Log"));
    // The text was typed without a line break. The memo's text ends its last line with one, so it
    // is stored with it.
    QCOMPARE(defect.column("ATTACHMENT_LONG_TXT", id).toString(), QStringLiteral("Line one\r\n"));
    QCOMPARE(defect.column("ATTACHMENT_FILE_NAME", id).toString(), path);
    QCOMPARE(defect.column("ATTACHMENT_STORED_FLAG", id).toString(), flag);
    // The content is kept whether or not the box was ticked.
    QCOMPARE(defect.column("ATTACHMENT", id).toByteArray(), content);
    const QDateTime created = defect.attachments->fieldByName(QStringLiteral("CREATE_DATETIME")).asDateTime();
    QVERIFY(created >= before && created <= after);
}

void TestAttachment::saveNeedsDescriptionDetailsAndFile_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("file"); // "exists", "gone", "folder" or empty
    QTest::addColumn<bool>("enabled");
    QTest::newRow("all given") << "d"
                               << "x"
                               << "exists" << true;
    QTest::newRow("no description") << ""
                                    << "x"
                                    << "exists" << false;
    QTest::newRow("description of blanks") << "  \t"
                                           << "x"
                                           << "exists" << false;
    QTest::newRow("details of breaks") << "d"
                                       << "\r\n \r\n"
                                       << "exists" << false;
    QTest::newRow("no file") << "d"
                             << "x"
                             << "" << false;
    QTest::newRow("file gone since chosen") << "d"
                                            << "x"
                                            << "gone" << false;
    QTest::newRow("a folder") << "d"
                              << "x"
                              << "folder" << false;
}

// Sets the texts directly instead of typing them, so that tabs and line breaks arrive as they are
// and do not act as keys. Each row breaks one condition of Save and leaves the others met.
void TestAttachment::saveNeedsDescriptionDetailsAndFile()
{
    QFETCH(QString, description);
    QFETCH(QString, details);
    QFETCH(QString, file);
    QFETCH(bool, enabled);
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    const QString path = writeFile(defect.source(QStringLiteral("a.txt")), "a");
    addVia(defect, [&](Form& f) {
        auto& d = static_cast<TfrmHVAttachment&>(f);
        d.txtDescription->setText(description);
        d.memDetails->setText(details);
        if (file == QLatin1String("folder"))
            choose(d, defect.files.path());
        else if (!file.isEmpty())
            choose(d, path);
        // Removed after it was chosen, so the rule passes this row only if it looks at the disk at
        // update time and not just when the path arrives.
        if (file == QLatin1String("gone"))
            QFile::remove(path);
        QCOMPARE(actionEnabled(d), enabled);
        // Executing a disabled action must do nothing. The dialog is then still up and is
        // cancelled below, which leaves no row behind.
        actAction(d)->execute();
        QCOMPARE(d.isVisible(), !enabled);
        if (d.isVisible())
            d.btnCancelClick();
    });
    QCOMPARE(defect.stored(), enabled ? 1 : 0);
}

void TestAttachment::leavingWithoutSaveDropsTheRow_data()
{
    TestSupport::addLeavingRows();
}

void TestAttachment::leavingWithoutSaveDropsTheRow()
{
    QFETCH(QString, how);
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    // A row saved earlier shows that leaving drops the pending row and no other: one row before,
    // one after.
    defect.insert(QStringLiteral("/old/a.txt"), QStringLiteral("Y"), "a");
    const QString path = writeFile(defect.source(QStringLiteral("b.txt")), "b");
    addVia(defect, [&](Form& f) {
        auto& d = static_cast<TfrmHVAttachment&>(f);
        // The new row is already pending in the dataset while the dialog is up, so every way out
        // has to cancel it. A dataset left in Insert would carry the unfinished row into the next
        // step.
        QCOMPARE(defect.attachments->state(), Dataset::Insert);
        fill(d, path);
        TestSupport::leave(d, d.btnCancel, how);
        QVERIFY(!d.isVisible());
        QCOMPARE(defect.attachments->state(), Dataset::Browse);
    });
    // The first count is the dataset's own and would show a leftover pending row; the second is
    // the database's and would show one that was posted.
    QCOMPARE(defect.attachments->recordCount(), 1);
    QCOMPARE(defect.stored(), 1);
}

void TestAttachment::unreadableFileIsReportedAndNothingPosted_data()
{
    QTest::addColumn<bool>("tooLarge");
    QTest::addColumn<QString>("message");
    QTest::newRow("held by another program") << false
                                             << "The file could not be read.  Please check that it still "
                                                "exists and that no other program holds it "
                                                "open, then try again.";
    QTest::newRow("beyond what the database stores")
        << true
        << "The file is too large to be stored in the database.  Files of up to 256 MB can be attached.";
}

void TestAttachment::unreadableFileIsReportedAndNothingPosted()
{
    QFETCH(bool, tooLarge);
    QFETCH(QString, message);
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    // This small file is used as it is for the locked case. For the other case it is stretched in
    // place.
    const QString path = writeFile(defect.source(QStringLiteral("held.bin")), someBytes(4096, 3));
    std::unique_ptr<FileLock> lock;
    if (tooLarge) {
        // Sparse: takes no room on disk, but is larger than the largest file the project stores.
        QFile f(path);
        // 1,100,000,000 bytes against the 256 MB, or 268,435,456 bytes, that the message names.
        QVERIFY(f.open(QIODevice::ReadWrite) && f.resize(1'100'000'000));
    } else {
        lock = std::make_unique<FileLock>(path);
    }
    addVia(defect, [&](Form& f) {
        auto& d = static_cast<TfrmHVAttachment&>(f);
        fill(d, path);
        // Save is enabled although the file cannot be read or is too large. The rule does not find
        // that out; it comes to light when the content is loaded, which is why the failure needs a
        // message.
        QVERIFY(actionEnabled(d));
        actAction(d)->execute();
        QCOMPARE(MessageDlgSeam::shown().size(), 1);
        QCOMPARE(MessageDlgSeam::shown().front().text, message);
        QCOMPARE(MessageDlgSeam::shown().front().type, mtError);
        QCOMPARE(MessageDlgSeam::shown().front().buttons, int(mbOK));
        // After the failure the dialog stays up and the row stays pending, so what the user typed
        // is not lost and Save can be tried again.
        QVERIFY(d.isVisible());
        QCOMPARE(defect.attachments->state(), Dataset::Insert);
        QCOMPARE(defect.stored(), 0);
        // No second try can help a file of this size, so this case ends with Cancel and stores
        // nothing.
        if (tooLarge) {
            d.btnCancelClick();
            return;
        }
        // Once the other program lets go, the same Save goes through.
        lock.reset();
        actAction(d)->execute();
        QVERIFY(!d.isVisible());
    });
    QCOMPARE(defect.attachments->state(), Dataset::Browse);
    QCOMPARE(defect.stored(), tooLarge ? 0 : 1);
    if (!tooLarge)
        QCOMPARE(defect.column("ATTACHMENT", defect.lastId()).toByteArray(), readFile(path));
}

void TestAttachment::overlongPathIsRefused()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    QString deep = defect.files.path();
    // Adds 41 characters a round until the folder has at least 260. From 20 characters it takes
    // six rounds to reach 266, and the file name makes it 272, past the limit of 255. The single
    // names stay at 40 characters, which the file system accepts.
    while (deep.size() < 260)
        deep += QLatin1Char('/') + QString(40, QLatin1Char('d'));
    const QString path = writeFile(deep + QStringLiteral("/x.txt"), "x");
    addVia(defect, [&](Form& f) {
        auto& d = static_cast<TfrmHVAttachment&>(f);
        fill(d, path);
        // The box shows the path whole. It is Save that refuses it, so a path cut short is never
        // stored.
        QCOMPARE(d.txtFileName->text(), path);
        actAction(d)->execute();
        QCOMPARE(MessageDlgSeam::shown().size(), 1);
        QCOMPARE(
            MessageDlgSeam::shown().front().text,
            QStringLiteral("The path of the file is longer than 255 characters and cannot be stored.  Please "
                           "move the file to a shorter path and try again."));
        QVERIFY(d.isVisible());
        QCOMPARE(defect.attachments->state(), Dataset::Insert);
        d.btnCancelClick();
    });
    QCOMPARE(defect.stored(), 0);
}

void TestAttachment::viewIsReadOnly_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<bool>("ticked");
    QTest::newRow("Y") << "Y" << true;
    QTest::newRow("F") << "F" << false;
    // The flag is compared with its case: a small y does not count as stored, and the attachment
    // is treated as a link.
    QTest::newRow("lower-case y") << "y" << false;
}

void TestAttachment::viewIsReadOnly()
{
    QFETCH(QString, flag);
    QFETCH(bool, ticked);
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    // The path leads nowhere, so Open can be enabled only by the copy in the database. That is why
    // the check of the action further down expects the same value as the tick.
    const int id = defect.insert(QStringLiteral("/nowhere/report.txt"), flag, "r");
    QVERIFY(defect.attachments->locate(QStringLiteral("HV_ATTACHMENT_ID"), id));
    ModalHooks::push([&](Form& f) {
        auto& d = static_cast<TfrmHVAttachment&>(f);
        QCOMPARE(d.txtDescription->text(), QStringLiteral("Stored"));
        QCOMPARE(d.txtFileName->text(), QStringLiteral("/nowhere/report.txt"));
        QCOMPARE(d.memDetails->text(), QStringLiteral("Line\r\n"));
        for (QWidget* box : {static_cast<QWidget*>(d.txtDescription), static_cast<QWidget*>(d.txtFileName),
                             static_cast<QWidget*>(d.memDetails)})
            QVERIFY2(!hasEditingLook(box), qPrintable(box->objectName()));
        QVERIFY(d.txtDescription->isReadOnly() && d.txtFileName->isReadOnly() && d.memDetails->isReadOnly());
        QVERIFY(!d.txtFileName->showButton());
        QVERIFY(!d.chkStoreFile->isEnabled());
        QCOMPARE(d.chkStoreFile->isChecked(), ticked);
        // A box that cannot be changed is also left out of the tab order.
        QVERIFY(!(d.chkStoreFile->focusPolicy() & Qt::TabFocus));
        QCOMPARE(d.btnAction->text(), QStringLiteral("Open"));
        QCOMPARE(d.btnCancel->text(), QStringLiteral("Close"));
        // A stored copy can always be opened; a linked file only while it is there.
        QCOMPARE(actionEnabled(d), ticked);
        QTest::mouseClick(d.btnCancel, Qt::LeftButton);
        QVERIFY(!d.isVisible());
    });
    TfrmHVAttachment::ExecuteView(nullptr, defect.attachments);
    QCOMPARE(ModalHooks::pending(), 0);
    // Viewing must not put the dataset into an edit, or closing the dialog would leave a change
    // pending.
    QCOMPARE(defect.attachments->state(), Dataset::Browse);
    QCOMPARE(defect.stored(), 1);
}

void TestAttachment::storedOpensFromWorkingCopyAfterSourceIsGone_data()
{
    QTest::addColumn<bool>("readOnlyProgram");
    QTest::newRow("beside a writable program") << false;
    QTest::newRow("read-only program: in the user's cache folder") << true;
}

void TestAttachment::storedOpensFromWorkingCopyAfterSourceIsGone()
{
    QFETCH(bool, readOnlyProgram);
    TestSupport::Seams seams;
    ProjectFixture fx;
    QTemporaryDir installed;
    if (readOnlyProgram) {
        // Moves the program into a folder of its own that is then made read-only. The working
        // folder cannot lie beside it and has to fall back to the user's cache.
        AppPaths::setProgramPath(QDir(installed.path()).filePath(QStringLiteral("Halvorn")));
        QFile::setPermissions(installed.path(), QFile::ReadOwner | QFile::ExeOwner);
        QCOMPARE(AppPaths::workingFolder(), seams.userFolders().cache() + QStringLiteral("/halvorn/Working"));
    }
    Defect defect(fx);
    const QByteArray content = someBytes(300000, 11);
    const QString path = writeFile(defect.source(QStringLiteral("screen.png")), content);
    addVia(defect, [&](Form& f) {
        auto& d = static_cast<TfrmHVAttachment&>(f);
        fill(d, path);
        actAction(d)->execute();
    });
    QVERIFY(QFile::remove(path));
    // Saving an attachment makes no working folder; the first opening does. With the source
    // deleted too, the content opened below can come only from the database.
    QVERIFY(!QFileInfo::exists(AppPaths::workingFolder()));

    openVia(defect, defect.lastId());
    QCOMPARE(DesktopOpenerSeam::opened(), QStringList{workingCopy(QStringLiteral("screen.png"))});
    QCOMPARE(readFile(workingCopy(QStringLiteral("screen.png"))), content);
    // Nothing was written beside the read-only program. In the other case this folder is not used
    // and is empty anyway.
    QCOMPARE(QDir(installed.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QFile::setPermissions(installed.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestAttachment::linkedOpensWhereItLies()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    const QString path = writeFile(defect.source(QStringLiteral("notes.txt")), "where it lies");
    // The path is a real file and the stored content differs from it, so the file and the copy in
    // the database cannot be taken for each other.
    const int id = defect.insert(path, QStringLiteral("F"), "copy in the database");

    openVia(defect, id);
    QCOMPARE(DesktopOpenerSeam::opened(), QStringList{path});
    QVERIFY(!QFileInfo::exists(workingCopy(QStringLiteral("notes.txt"))));

    QVERIFY(defect.attachments->locate(QStringLiteral("HV_ATTACHMENT_ID"), id));
    ModalHooks::push([&](Form& f) {
        auto& d = static_cast<TfrmHVAttachment&>(f);
        QVERIFY(actionEnabled(d));
        // The file goes between the update rule's check and the click.
        QVERIFY(QFile::remove(path));
        // Calls the handler directly, past the action's enabled state, to reach the moment when
        // the file vanishes after the last update.
        d.actActionExecute();
        QCOMPARE(MessageDlgSeam::shown().size(), 1);
        QCOMPARE(MessageDlgSeam::shown().front().text, kFileNotFound);
        QCOMPARE(MessageDlgSeam::shown().front().type, mtError);
        QCOMPARE(MessageDlgSeam::shown().front().buttons, int(mbOK));
        QVERIFY(d.isVisible());
        QVERIFY(!actionEnabled(d));
    });
    TfrmHVAttachment::ExecuteView(nullptr, defect.attachments);
    // Still the one opening from the first view; the failed attempt added none.
    QCOMPARE(DesktopOpenerSeam::opened().size(), 1);
}

void TestAttachment::sameFileNameSharesOneWorkingCopy()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    // The two paths differ in folder and in kind of separator, yet both come down to report.txt
    // and so to the same working copy.
    const int first = defect.insert(QStringLiteral("/home/a/report.txt"), QStringLiteral("Y"), "first");
    const int second = defect.insert(QStringLiteral("C:\\b\\report.txt"), QStringLiteral("Y"), "second");
    const QString copy = workingCopy(QStringLiteral("report.txt"));

    openVia(defect, first);
    // Has to be read before the second opening, which writes the other content over it.
    QCOMPARE(readFile(copy), QByteArray("first"));
    openVia(defect, second);
    QCOMPARE(readFile(copy), QByteArray("second"));
    QCOMPARE(DesktopOpenerSeam::opened(), QStringList({copy, copy}));
}

void TestAttachment::workingCopiesAreTheUsersAlone_data()
{
    QTest::addColumn<bool>("leftByEarlierVersion");
    QTest::newRow("first copy") << false;
    QTest::newRow("folder and copy as an earlier version left them") << true;
}

// Under the usual umask the working folder and its copies would be readable by every account, also by
// those that cannot read the project; they are the user's alone.
void TestAttachment::workingCopiesAreTheUsersAlone()
{
    QFETCH(bool, leftByEarlierVersion);
    // Sets the mask itself so that the result does not hang on the account that runs the tests.
    // Under 022 a plain new folder would get 0755 and a plain new file 0644. The mask belongs to
    // the whole process, so it is put back before the comparisons, any of which may leave the
    // test.
    const mode_t umaskBefore = ::umask(022);
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    const int id = defect.insert(QStringLiteral("/home/a/secret.txt"), QStringLiteral("Y"), "private");
    const QString copy = workingCopy(QStringLiteral("secret.txt"));
    if (leftByEarlierVersion) {
        // Creates the folder along with the copy. Both then get modes that let everyone read, 0755
        // and 0644, to show that existing ones are tightened and not just new ones made private.
        writeFile(copy, "old");
        QFile::setPermissions(AppPaths::workingFolder(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QFile::setPermissions(copy,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    openVia(defect, id);
    ::umask(umaskBefore);
    QCOMPARE(readFile(copy), QByteArray("private"));
    struct stat folder;
    struct stat file;
    QCOMPARE(::stat(QFile::encodeName(AppPaths::workingFolder()).constData(), &folder), 0);
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &file), 0);
    // The mask 07777 drops the bits for the kind of file and keeps the permissions with the set-id
    // and sticky bits, so none of those may be set either.
    QCOMPARE(folder.st_mode & 07777, mode_t(0700));
    QCOMPARE(file.st_mode & 07777, mode_t(0600));
}

void TestAttachment::unwritableWorkingCopyIsReported()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    const int first = defect.insert(QStringLiteral("/a/notes.txt"), QStringLiteral("Y"), "first");
    const int second = defect.insert(QStringLiteral("/b/notes.txt"), QStringLiteral("Y"), "second");
    const QString copy = workingCopy(QStringLiteral("notes.txt"));
    // Writes the copy that the second attachment will need to replace. The lock can be taken only
    // after this, once the file is there.
    openVia(defect, first);
    // The earlier copy is held open elsewhere: opening it would show the other attachment's content.
    FileLock held(copy);
    openVia(defect, second);
    // One entry, from the first opening. The second attachment was not opened, and the old copy
    // was not shown in its place.
    QCOMPARE(DesktopOpenerSeam::opened(), QStringList{copy});
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(
        MessageDlgSeam::shown().front().text,
        QStringLiteral("The working copy of the attachment could not be written.  Please close any program "
                       "that has an earlier copy of the file open and try again."));
    QCOMPARE(readFile(copy), QByteArray("first"));
}

void TestAttachment::unusableWorkingFolderIsNamed_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");
    QTest::newRow("a file") << "file"
                            << "The working folder %1 is a file, not a folder.  Please rename or remove that "
                               "file and try again.";
    QTest::newRow("a folder that takes no files")
        << "unwritable"
        << "The working folder %1 cannot be created or written to.  Please check its permissions and try "
           "again.";
}

void TestAttachment::unusableWorkingFolderIsNamed()
{
    QFETCH(QString, what);
    QFETCH(QString, message);
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    const int id = defect.insert(QStringLiteral("/a/notes.txt"), QStringLiteral("Y"), "content");
    // Asked for before anything is opened, so nothing stands at this path yet and the test can put
    // its own obstacle there.
    const QString folder = AppPaths::workingFolder();
    if (what == "file")
        writeFile(folder, "not a folder");
    else // not even root makes a file in /proc
        QVERIFY(QFile::link(QStringLiteral("/proc"), folder));

    openVia(defect, id);
    QVERIFY(DesktopOpenerSeam::opened().isEmpty());
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(MessageDlgSeam::shown().front().text, message.arg(folder));
    // The file in the way may be the user's own, so it must be left as it was and not replaced by
    // a folder.
    if (what == "file")
        QCOMPARE(readFile(folder), QByteArray("not a folder"));
}

void TestAttachment::storedNameStaysInsideWorkingFolder_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected"); // empty: the fallback name
    QTest::addColumn<QString>(
        "outside"); // where a naive join would have written, relative to the program folder

    // Makes the name under /tmp new on every run. A file left there by some other run would
    // otherwise look like one written outside the folder.
    const QString unique = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Joined as it stands, the name would climb out of Working into the program's folder. Just the
    // last segment, escape.txt, may be used.
    QTest::newRow("parent segment") << "../escape.txt"
                                    << "escape.txt"
                                    << "escape.txt";
    // Back-slashes count as separators although they are ordinary characters in a file name here.
    // For the same reason a plain join would not leave the folder, so no outside path is given.
    QTest::newRow("back-slashed parents") << "..\\..\\escape.txt"
                                          << "escape.txt" << QString();
    QTest::newRow("mixed separators") << "sub\\../..\\escape.txt"
                                      << "escape.txt"
                                      << "escape.txt";
    QTest::newRow("absolute") << "/tmp/hv-" + unique + ".txt"
                              << "hv-" + unique + ".txt"
                              << "/tmp/hv-" + unique + ".txt";
    QTest::newRow("drive path") << "C:\\Windows\\system.ini"
                                << "system.ini" << QString();
    // A name with nothing usable after its last separator gets the fallback, attachment- and the
    // row's id. That covers empty names, the dot names and a trailing separator.
    QTest::newRow("empty") << ""
                           << "" << QString();
    QTest::newRow("dot") << "."
                         << "" << QString();
    QTest::newRow("dot dot") << ".."
                             << ""
                             << "";
    QTest::newRow("ends in dot dot") << "dir/.."
                                     << "" << QString();
    QTest::newRow("ends in back-slashed dot dot") << "dir\\.."
                                                  << "" << QString();
    QTest::newRow("ends in a separator") << "folder\\"
                                         << "" << QString();
    QTest::newRow("control character") << "a\tb.txt"
                                       << "a_b.txt" << QString();
    // The override character makes what follows it display backwards, so an .exe could look like a
    // .txt. An underscore in its place leaves the real ending in view.
    QTest::newRow("right-to-left override")
        << QString::fromUtf16(u"invoice\u202Etxt.exe") << "invoice_txt.exe" << QString();
    // Each of the eleven invisible characters becomes one underscore, so the two in a row between
    // a and b give two.
    QTest::newRow("bidirectional marks, embeddings and isolates")
        << QString::fromUtf16(
               u"\u200Ea\u200F\u061Cb\u202Ac\u202Bd\u202Ce\u202Df\u2066g\u2067h\u2068i\u2069.txt")
        << "_a__b_c_d_e_f_g_h_i_.txt" << QString();
    // Long names are cut to 200 bytes before the extension, below the file system's 255.
    QTest::newRow("255 characters") << QString(251, QLatin1Char('a')) + ".txt"
                                    << QString(196, QLatin1Char('a')) + ".txt" << QString();
    // Without an extension all 200 bytes go to the name. In the row before, the four bytes of .txt
    // are part of the 200, which leaves 196.
    QTest::newRow("255 characters without extension")
        << QString(255, QLatin1Char('b')) << QString(200, QLatin1Char('b')) << QString();
    // The limit counts bytes, not characters: this letter takes two in UTF-8, so 100 of them fill
    // the 200. The 254 given would take 508, more than the file system allows.
    QTest::newRow("two-byte characters")
        << "/" + QString(254, QChar(0xE9)) << QString(100, QChar(0xE9)) << QString();
}

void TestAttachment::storedNameStaysInsideWorkingFolder()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QFETCH(QString, outside);
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    // Taken before the attachment is opened, to be compared with the same listing afterwards.
    const QStringList programFolderBefore = QDir(fx.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const int id = defect.insert(stored, QStringLiteral("Y"), "payload");
    // The fallback name holds the row's id, which is known only after the insert, so the rows
    // leave it empty and it is built here.
    if (expected.isEmpty())
        expected = QStringLiteral("attachment-%1").arg(id);

    openVia(defect, id);
    const QString copy = workingCopy(expected);
    QCOMPARE(DesktopOpenerSeam::opened(), QStringList{copy});
    QCOMPARE(readFile(copy), QByteArray("payload"));
    // The copy must be the only entry: no subfolder made from the stored path and no temporary
    // file left over.
    QCOMPARE(QDir(AppPaths::workingFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{expected});
    QStringList programFolderAfter = QDir(fx.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // The working folder is the one addition allowed in the program's folder.
    programFolderAfter.removeOne(QStringLiteral("Working"));
    QCOMPARE(programFolderAfter, programFolderBefore);
    // An absolute path passes through filePath() unchanged, so the row with the path under /tmp is
    // checked there and the others beside the program.
    if (!outside.isEmpty())
        QVERIFY(!QFileInfo::exists(QDir(fx.dir()).filePath(outside)));
}

void TestAttachment::largeTransfersShowProgressAndCanBeCancelled()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    // Content of 3 MiB is well over this threshold of 1 MiB, so both the saving and the writing of
    // the copy have to show progress without a huge file.
    const ThresholdGuard threshold(1 << 20);
    const QByteArray content = someBytes(3 << 20, 5);
    const QString path = writeFile(defect.source(QStringLiteral("big.bin")), content);

    // Presses Cancel on the progress dialog as soon as it is up, if asked to, and tells whether it was.
    auto watchProgress = [](QWidget* owner, bool cancel, bool* seen) {
        *seen = false;
        // Fires when events are next handled. The action runs the whole transfer before it
        // returns, so that has to happen inside the transfer, while the progress dialog is up.
        // With owner as its context, the timer is dropped if the dialog goes first.
        QTimer::singleShot(0, owner, [owner, cancel, seen] {
            auto* progress = owner->findChild<QProgressDialog*>(QStringLiteral("dlgTransferProgress"));
            *seen = progress && progress->isVisible();
            if (progress && cancel)
                progress->cancel();
        });
    };

    bool seen = false;
    addVia(defect, [&](Form& f) {
        auto& d = static_cast<TfrmHVAttachment&>(f);
        fill(d, path);
        // Must be armed before the action is executed; afterwards the transfer would be over.
        watchProgress(&d, true, &seen);
        actAction(d)->execute();
        QVERIFY(seen);
        // Cancelled: nothing stored, nothing to tell, the row still pending for another try.
        QVERIFY(MessageDlgSeam::shown().isEmpty());
        QVERIFY(d.isVisible());
        QCOMPARE(defect.attachments->state(), Dataset::Insert);
        QCOMPARE(defect.stored(), 0);

        // Arms the watch again and resets seen, so the result of the first try cannot pass for the
        // second.
        watchProgress(&d, false, &seen);
        actAction(d)->execute();
        QVERIFY(seen);
        QVERIFY(!d.isVisible());
    });
    // The progress hook is static and would outlive the dialog that it reports to, so it has to be
    // empty again once the transfer has ended.
    QVERIFY(!Dataset::blobProgress());
    QCOMPARE(defect.column("ATTACHMENT", defect.lastId()).toByteArray(), content);

    QVERIFY(defect.attachments->locate(QStringLiteral("HV_ATTACHMENT_ID"), defect.lastId()));
    ModalHooks::push([&](Form& f) {
        auto& d = static_cast<TfrmHVAttachment&>(f);
        // The same two tries in the other direction, from the database into the working copy:
        // cancelled first, then carried through.
        watchProgress(&d, true, &seen);
        actAction(d)->execute();
        QVERIFY(seen);
        // A cancelled working copy is not opened, and the user who cancelled is not told off.
        QVERIFY(DesktopOpenerSeam::opened().isEmpty());
        QVERIFY(MessageDlgSeam::shown().isEmpty());

        watchProgress(&d, false, &seen);
        actAction(d)->execute();
        QVERIFY(seen);
        QCOMPARE(DesktopOpenerSeam::opened(), QStringList{workingCopy(QStringLiteral("big.bin"))});
    });
    TfrmHVAttachment::ExecuteView(nullptr, defect.attachments);
    QVERIFY(!Dataset::blobProgress());
    // The copy is complete although an earlier try was broken off, so nothing of that try is left
    // in it.
    QCOMPARE(readFile(workingCopy(QStringLiteral("big.bin"))), content);
}

HV_TEST_CLASS(TestAttachment);

#include "tst_attachment.moc"
