/*
 * Shared helpers for tests that drive the program's windows and look into its database.
 * ProjectFixture writes a project into a temporary folder, logs in through the queue of
 * LoginDialogSeam and gives its data module away by takeDm(), for instance to mainWindowOnTab().
 * Its row builders go through execAt() and scalarAt(), which open a connection for each call.
 * Seams, UserFolders and ProjectFixture change state of the whole process and undo it in their
 * destructors, so their lifetimes should nest. The remaining functions imitate a user's picks,
 * clicks and keys or read back what was shown.
 */
#include "TestSupport.h"

#include "app/frm_HalvornMain.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/files/AppPaths.h"
#include "data/files/FileReplacement.h"
#include "data/project/PasswordHash.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/DesktopOpener.h"
#include "ui/DialogPrompter.h"
#include "ui/FileChoosers.h"
#include "ui/Form.h"
#include "ui/Guarded.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"
#include "ui/PrintPreview.h"
#include "ui/frm_ErrorDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>
#include <QTest>
#include <QWidget>
#include <sys/inotify.h>
#include <unistd.h>

namespace TestSupport {

QStringList temporaries(const QString& folder)
{
    QStringList found;
    // entryList() leaves out hidden files unless asked, and a temporary whose name begins with a
    // dot would then be missed. A folder that does not exist gives an empty list.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (FileReplacement::isTemporaryName(name))
            found << name;
    return found;
}

OpenedFile::OpenedFile()
    : dir_(QDir(QDir::tempPath()).filePath(QStringLiteral("hvXXXXXX"))),
      path_(QDir(dir_.path()).filePath(QStringLiteral("p.png")))
{
    // Written before the watch is added, so that this opening is not counted.
    writeFile(path_, QByteArray("not a picture"));
    // Without IN_NONBLOCK, the read in opened() would wait for ever once the queue is empty.
    watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ < 0 || inotify_add_watch(watch_, QFile::encodeName(path_).constData(), IN_OPEN) < 0)
        QTest::qFail("cannot watch the planted file", __FILE__, __LINE__);
}

OpenedFile::~OpenedFile()
{
    if (watch_ >= 0)
        ::close(watch_);
}

QString OpenedFile::markup() const
{
    // The path stands without quotes in the markup, so it must not contain a blank.
    return QStringLiteral("<img src=%1>").arg(path_);
}

// Empties the queue, so the result covers only the time since the previous call. The kernel merges
// an unread event with an identical one right before it, so several openings in a row may count as
// one.
int OpenedFile::opened()
{
    int count = 0;
    // The buffer is read through inotify_event pointers below and needs their alignment.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(watch_, buffer, sizeof buffer);
        // An empty queue ends the loop here, with read() returning -1.
        if (n <= 0)
            return count;
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->mask & IN_OPEN)
                ++count;
            // Events vary in length, as a name may follow the fixed part. A watch on a single file
            // sends no name, so the step is then 16 bytes and one read can bring up to 256 events.
            p += sizeof(inotify_event) + event->len;
        }
    }
}

Prompter& dialogs()
{
    // Created on the first call and kept until the program exits, so the reference stays valid for
    // every data module opened with it.
    static DialogPrompter prompter;
    return prompter;
}

QString createDatabase(const QTemporaryDir& dir, const QString& name, const QString& script)
{
    const QString path = QDir(dir.path()).filePath(name);
    Connection c;
    c.open(path, Connection::OpenMode::CreateNew);
    // The cut is made at each semicolon, even one inside a string literal or a trigger body, so
    // scripts must not contain those. The piece after the last semicolon is often just a line
    // break and is skipped.
    for (const QString& statement : script.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!statement.trimmed().isEmpty())
            c.execute(statement);
    c.close();
    return path;
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // The flush pushes buffered bytes out, so that a full disk shows up here and not unnoticed in
    // the destructor of QFile.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        QTest::qFail(qPrintable(QStringLiteral("cannot write %1").arg(path)), __FILE__, __LINE__);
    return path;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // The marker keeps an unreadable file apart from an empty one when a test compares contents.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

int execAt(const QString& location, const QString& sql, const QVariantList& values)
{
    Connection c;
    c.open(location);
    WriteTransaction tx(c);
    const int n = c.execute(sql, values);
    // Not reached when execute() throws; the error then goes on to the caller.
    tx.commit();
    return n;
}

QVariant scalarAt(const QString& location, const QString& sql, const QVariantList& values)
{
    Connection c;
    c.open(location);
    Dataset q(&c);
    // "?" marks become named parameters, which datasets bind.
    QString bound = sql;
    // Each pass replaces the leftmost mark that is left: "a = ? and b = ?" becomes "a = :p0 and b
    // = :p1". A question mark inside a literal would be taken as well, and values beyond the last
    // mark are ignored.
    for (int i = 0; i < values.size(); ++i) {
        const qsizetype at = bound.indexOf(QLatin1Char('?'));
        if (at < 0)
            break;
        bound.replace(at, 1, QStringLiteral(":p%1").arg(i));
        q.setParameter(QStringLiteral("p%1").arg(i), values[i]);
    }
    q.setSql(bound);
    q.open();
    // The first column of the first row; a result without rows gives an invalid QVariant.
    return q.isEmpty() ? QVariant() : q.field(0)->value();
}

void userPick(QComboBox* combo, int index)
{
    combo->setCurrentIndex(index);
    // setCurrentIndex() does not send activated(), which Qt keeps for choices made by the user, so
    // it is sent by hand, even if the index stays the same.
    emit combo->activated(index);
}

void userPickValue(ComboList* combo, const QString& value)
{
    // Entries that carry no object are passed over; of several with the same value, the first is
    // picked.
    for (int i = 0; i < combo->Count(); ++i)
        if (combo->Objects(i) && combo->Objects(i)->Value == value) {
            userPick(combo, i);
            return;
        }
    // QFAIL returns from this helper only; the calling test goes on unless it checks for the
    // failure.
    QFAIL(qPrintable(QStringLiteral("%1 has no item %2").arg(combo->objectName(), value)));
}

bool actionEnabled(const ActionList* list, const char* name)
{
    // Brings the actions' states up to date first, so that the answer fits what the test has just
    // done.
    ActionUpdater::updateAll();
    return list->action(QString::fromLatin1(name))->isEnabled();
}

void runAction(const ActionList* list, const char* name)
{
    // For a disabled action this returns before execute(), with the action's name as the failure
    // message.
    QVERIFY2(actionEnabled(list, name), name);
    list->action(QString::fromLatin1(name))->execute();
}

// An empty result means that the work ended without a DatabaseError. Exceptions of other types
// pass through to the caller.
QString errorOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const DatabaseError& e) {
        return e.text();
    }
    return {};
}

std::unique_ptr<TfrmHalvornMain> mainWindowOnTab(std::unique_ptr<TdmHalvorn> dm, int tab)
{
    // A null module, as a refused login leaves it, stops the test here before a window is built on
    // it.
    if (!dm)
        throw DatabaseError(QStringLiteral("cannot log in"));
    auto w = std::make_unique<TfrmHalvornMain>(nullptr, std::move(dm));
    w->FormShow();
    if (tab != 0)
        w->tabsMainChange(tab);
    return w;
}

void addLeavingRows()
{
    QTest::addColumn<QString>("how");
    // leave() compares against these same three texts, so a new way of leaving has to be added in
    // both places.
    for (const char* how : {"Cancel", "Esc", "title bar"})
        QTest::newRow(how) << QString::fromLatin1(how);
}

// Esc goes to escTarget when one is given, so that a test can press the key inside a child widget,
// which may handle it before the dialog does.
void leave(QWidget& dialog, QAbstractButton* cancel, const QString& how, QWidget* escTarget)
{
    if (how == QLatin1String("Cancel"))
        QTest::mouseClick(cancel, Qt::LeftButton);
    else if (how == QLatin1String("Esc"))
        QTest::keyClick(escTarget ? escTarget : &dialog, Qt::Key_Escape);
    else if (how == QLatin1String("title bar"))
        dialog.close();
    else
        QFAIL(qPrintable(QStringLiteral("no way of leaving called \"%1\"").arg(how)));
}

QStringList shownErrors()
{
    QStringList rows;
    // instance() may be null, and the list is then empty, just as for a window without rows.
    if (const TfrmErrorDialog* errors = TfrmErrorDialog::instance())
        for (int i = 0; i < errors->lvErrors->rowCount(); ++i)
            rows << errors->lvErrors->item(i, 0)->text();
    return rows;
}

void closeErrorsWindow()
{
    if (TfrmErrorDialog* errors = TfrmErrorDialog::instance())
        errors->close();
    // Carries out deletions put off with deleteLater() now, as they would otherwise wait for an
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {
const char* const kUserFolderVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
}

UserFolders::UserFolders()
{
    for (const char* name : kUserFolderVariables) {
        // A null array stands for a variable that was not set, so that the destructor removes it
        // again and does not leave it behind empty.
        saved_.append({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
        // XDG_DATA_HOME becomes the folder "xdg_data_home"; config(), data() and cache() spell out
        // these names and have to change along with this line.
        const QString folder = QDir(dir_.path()).filePath(QString::fromLatin1(name).toLower());
        QDir().mkpath(folder);
        qputenv(name, QFile::encodeName(folder));
    }
}

UserFolders::~UserFolders()
{
    for (const auto& [name, value] : saved_) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

QString UserFolders::config() const
{
    return QDir(dir_.path()).filePath(QStringLiteral("xdg_config_home"));
}

QString UserFolders::data() const
{
    return QDir(dir_.path()).filePath(QStringLiteral("xdg_data_home"));
}

QString UserFolders::cache() const
{
    return QDir(dir_.path()).filePath(QStringLiteral("xdg_cache_home"));
}

Seams::Seams()
{
    MessageDlgSeam::install();
    FileChooserSeam::install();
    DesktopOpenerSeam::install();
    LoginDialogSeam::install();
    PrintPreviewSeam::install();
    // Drops hooks that an earlier test left, so that they cannot answer this one's dialogs.
    ModalHooks::clear();
    ModalHooks::setStrict(true);
}

Seams::~Seams()
{
    ModalHooks::clear();
    PrintPreviewSeam::uninstall();
    LoginDialogSeam::uninstall();
    DesktopOpenerSeam::uninstall();
    FileChooserSeam::uninstall();
    MessageDlgSeam::uninstall();
    // Pending deletions are finished before the widgets are counted; otherwise a dialog that is
    // already on its way out would be listed as left behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    const auto left = QApplication::topLevelWidgets();
    QStringList names;
    for (QWidget* w : left)
        names << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                            : w->objectName());
    // Only a warning: widgets left behind do not fail the test. A widget without an object name is
    // listed by its class.
    if (!names.isEmpty())
        qWarning("top-level widgets left behind: %s", qPrintable(names.join(", ")));
}

ProjectFixture::ProjectFixture(bool login)
{
    // Comes before OpenProject(), which gets only the project's name and no folder.
    AppPaths::setProgramPath(QDir(dir_.path()).filePath(QStringLiteral("Halvorn")));
    if (!TdmHalvorn::WriteProjectDatabase(databaseFile()))
        qFatal("cannot write the project database");
    // Done even without a login, so that a test which logs in by itself can use the same password.
    exec(QStringLiteral("update HV_USER set USER_PASSWORD = ? where HV_USER_ID = 1"),
         {PasswordHash::hash(QStringLiteral("secret"))});
    if (login) {
        // As in EngineProject::open(), a seam installed by the test is left in place, and only one
        // installed here is removed.
        const bool seamWasInstalled = LoginDialogSeam::installed();
        if (!seamWasInstalled)
            LoginDialogSeam::install();
        LoginDialogSeam::queueLogin(QStringLiteral("admin"), QStringLiteral("secret"));
        dm_ = TdmHalvorn::OpenProject(QStringLiteral("Halvorn"), TestSupport::dialogs());
        if (!seamWasInstalled)
            LoginDialogSeam::uninstall();
        // A constructor has no result to return, so this ends the run at once and spares later
        // tests a null module.
        if (!dm_)
            qFatal("cannot log in to the test project");
        dm_->setErrorReporter(&errorBoxReporter());
    }
}

ProjectFixture::~ProjectFixture()
{
    // The module goes before the program path is reset and before the members, with the project's
    // folder, are destroyed. Whoever called takeDm() has to keep the same order and destroy the
    // module before the fixture.
    dm_.reset();
    AppPaths::setProgramPath(QString());
}

std::unique_ptr<TdmHalvorn> ProjectFixture::takeDm()
{
    // The fixture holds null afterwards, so a second call returns null.
    return std::move(dm_);
}

QString ProjectFixture::databaseFile() const
{
    return QDir(dir_.path()).filePath(QStringLiteral("Halvorn.mdb"));
}

int ProjectFixture::exec(const QString& sql, const QVariantList& values) const
{
    return execAt(databaseFile(), sql, values);
}

QVariant ProjectFixture::scalar(const QString& sql, const QVariantList& values) const
{
    return scalarAt(databaseFile(), sql, values);
}

int ProjectFixture::addCode(const QString& type, const QString& code, const QString& description,
                            const QString& active) const
{
    exec(QStringLiteral("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG) "
                        "values (?, ?, ?, ?)"),
         {type, code, description, active});
    // The row was committed by exec(), so this second connection sees it; the highest id is the
    // new one as long as nothing else inserts codes in between.
    return scalar(QStringLiteral("select max(HV_CODE_ID) from HV_CODE")).toInt();
}

int ProjectFixture::addUser(const QString& login, const QString& fullName, const QString& password) const
{
    // An empty password is stored as NULL, not as the hash of an empty text.
    exec(QStringLiteral(
             "insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, USER_PASSWORD) values (?, ?, ?)"),
         {login, fullName, password.isEmpty() ? QVariant() : QVariant(PasswordHash::hash(password))});
    return scalar(QStringLiteral("select max(HV_USER_ID) from HV_USER")).toInt();
}

void ProjectFixture::setRole(int userId, const QString& role) const
{
    // The count of changed rows tells whether the user has a role yet: 0 leads to the insert,
    // while 1 means the old role has been replaced.
    if (exec(QStringLiteral("update HV_USER_ROLE set ROLE_TXT = ? where HV_USER_ID = ?"), {role, userId}) ==
        0)
        exec(QStringLiteral("insert into HV_USER_ROLE (HV_USER_ID, ROLE_TXT) values (?, ?)"), {userId, role});
}

int ProjectFixture::addBuild(const QString& number) const
{
    exec(QStringLiteral("insert into HV_BUILD (BUILD_NUMBER_TXT, BUILD_USER_ID, BUILD_DATETIME) "
                        "values (?, 1, '2026-01-02 03:04:05')"),
         {number});
    return scalar(QStringLiteral("select max(HV_BUILD_ID) from HV_BUILD")).toInt();
}

// An empty status is stored as NULL. Severity, priority and module are fixed to HIGH, P1 and CORE,
// which addStandardCodes() provides, and the defect refers to build 1 and user 1.
int ProjectFixture::addDefect(const QString& summary, const QString& status, int assignedUserId) const
{
    exec(QStringLiteral("insert into HV_DEFECT (CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT, "
                        "DEFECT_DETAILS_TXT, DEFECT_STATUS_CODE, DEFECT_SEVERITY_CODE, DEFECT_PRIORITY_CODE, "
                        "BUILD_ID, MODULE_CODE, ASSIGNED_USER_ID, UPDATE_USER_ID, UPDATE_DATETIME) "
                        "values (1, '2026-03-04 10:00:00', ?, 'Details', ?, 'HIGH', 'P1', 1, 'CORE', ?, 1, "
                        "'2026-03-04 10:00:00')"),
         {summary, status.isEmpty() ? QVariant() : QVariant(status), assignedUserId});
    return scalar(QStringLiteral("select max(HV_DEFECT_ID) from HV_DEFECT")).toInt();
}

// Codes are inserted without a check for existing ones, so call this once for each project.
void ProjectFixture::addStandardCodes() const
{
    addCode(QStringLiteral("STAT"), QStringLiteral("NEW"), QStringLiteral("New"));
    addCode(QStringLiteral("STAT"), QStringLiteral("OPEN"), QStringLiteral("Open"));
    addCode(QStringLiteral("STAT"), QStringLiteral("FIXD"), QStringLiteral("Fixed"));
    addCode(QStringLiteral("SEVR"), QStringLiteral("HIGH"), QStringLiteral("High"));
    addCode(QStringLiteral("PRIO"), QStringLiteral("P1"), QStringLiteral("Urgent"));
    addCode(QStringLiteral("MODL"), QStringLiteral("CORE"), QStringLiteral("Core"));
    addCode(QStringLiteral("RESL"), QStringLiteral("DONE"), QStringLiteral("Done"));
}

} // namespace TestSupport
