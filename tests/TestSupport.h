#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <functional>
#include <memory>

class ActionList;
class ComboList;
class Connection;
class Prompter;
class QAbstractButton;
class QComboBox;
class QWidget;
class TdmHalvorn;
class TfrmHalvornMain;

namespace TestSupport {

// The login dialog and the message boxes as the program shows them, answered by the seams.
Prompter& dialogs();

// Creates a database file with the given statements (separated by ';') in the folder.
QString createDatabase(const QTemporaryDir& dir, const QString& name, const QString& script);

// Writes the bytes to the file, making its folder, and hands back its path; the test fails when it cannot.
QString writeFile(const QString& path, const QByteArray& bytes);
// The bytes of the file; "<unreadable>" when it cannot be read, so a missing file never passes for an empty
// one.
QByteArray readFile(const QString& path);

// The program's temporary files of interrupted writes in the folder.
QStringList temporaries(const QString& folder);

// One statement, or one value read, on a connection of its own to a project file or server database.
int execAt(const QString& location, const QString& sql, const QVariantList& values = {});
QVariant scalarAt(const QString& location, const QString& sql, const QVariantList& values = {});

// Chooses an item of a drop-down list the way a user's pick does (change, then activation).
void userPick(QComboBox* combo, int index);
// The same for the item that carries the value (the key behind a looked-up text); the test fails when
// no item carries it.
void userPickValue(ComboList* combo, const QString& value);

// A file whose every opening is seen: planted as <img src=...> in a text that a widget shows, it is
// opened only when the widget reads the text as rich text. Its path is short, to fit into short fields.
class OpenedFile
{
public:
    OpenedFile();
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    QString path() const { return path_; }
    // The markup that names the file.
    QString markup() const;
    // How often the file was opened since the last call (or since it was made).
    int opened();

private:
    QTemporaryDir dir_;
    QString path_;
    int watch_ = -1;
};

// Whether the named action is enabled as the user sees it now (after an update of every action).
bool actionEnabled(const ActionList* list, const char* name);
// Runs the named action as a user's click does; the test fails when the user could not click it.
void runAction(const ActionList* list, const char* name);

// The text of the DatabaseError that the work throws; empty when it throws none.
QString errorOf(const std::function<void()>& work);

// The main window over the data module, never shown, once its opening and the pick of the tab
// (0: All, 1: In Queue) have read its defect list. Throws DatabaseError without a data module (the
// login failed).
std::unique_ptr<TfrmHalvornMain> mainWindowOnTab(std::unique_ptr<TdmHalvorn> dm, int tab);

// Adds the column "how" with a row for each way a user leaves a dialog without taking what it offers:
// its Cancel button, Esc, and the title bar.
void addLeavingRows();
// Leaves the dialog the way the row says; Esc is pressed in escTarget (the dialog itself when null).
void leave(QWidget& dialog, QAbstractButton* cancel, const QString& how, QWidget* escTarget = nullptr);

// The messages the Errors window lists, top to bottom; empty while it is not open.
QStringList shownErrors();
// Closes and frees the Errors window when it is open.
void closeErrorsWindow();
// Closes the Errors window at the end of its scope, so that no test leaves it behind.
class ErrorsWindowCloser
{
public:
    ErrorsWindowCloser() = default;
    ~ErrorsWindowCloser() { closeErrorsWindow(); }
    ErrorsWindowCloser(const ErrorsWindowCloser&) = delete;
    ErrorsWindowCloser& operator=(const ErrorsWindowCloser&) = delete;
};

// The user's configuration, data and cache folders (XDG_CONFIG_HOME and the like) in a temporary
// folder of their own for the object's life, so that nothing a test remembers reaches another test
// or the real home folder.
class UserFolders
{
public:
    UserFolders();
    ~UserFolders();
    UserFolders(const UserFolders&) = delete;
    UserFolders& operator=(const UserFolders&) = delete;
    QString config() const; // XDG_CONFIG_HOME
    QString data() const;   // XDG_DATA_HOME
    QString cache() const;  // XDG_CACHE_HOME

private:
    QTemporaryDir dir_;
    QList<QPair<QByteArray, QByteArray>> saved_;
};

// Answers every message box, modal window and login dialog of the test instead of blocking on them,
// and checks at the end that no window was left behind. Put one in each test function (or in init()).
// Each gives the test fresh user folders.
class Seams
{
public:
    Seams();
    ~Seams();
    Seams(const Seams&) = delete;
    Seams& operator=(const Seams&) = delete;
    const UserFolders& userFolders() const { return folders_; }

private:
    UserFolders folders_;
};

// A program folder in a temporary directory with a new project database as the default project
// ("Halvorn.mdb" beside the program "Halvorn"), optionally logged in as admin (password "secret").
class ProjectFixture
{
public:
    explicit ProjectFixture(bool login = true);
    ~ProjectFixture();

    QString dir() const { return dir_.path(); }
    QString databaseFile() const;
    TdmHalvorn* dm() const { return dm_.get(); }
    std::unique_ptr<TdmHalvorn> takeDm();

    // Runs one statement on a second connection to the project file.
    int exec(const QString& sql, const QVariantList& values = {}) const;
    QVariant scalar(const QString& sql, const QVariantList& values = {}) const;
    // Convenience rows; each returns the new key.
    int addCode(const QString& type, const QString& code, const QString& description,
                const QString& active = "Y") const;
    int addUser(const QString& login, const QString& fullName, const QString& password = {}) const;
    // Stores the user's role ("Administrator", "Member", "Viewer") as the Users window would.
    void setRole(int userId, const QString& role) const;
    int addBuild(const QString& number) const;
    int addDefect(const QString& summary, const QString& status = {}, int assignedUserId = 1) const;
    // Active codes of every type that the defect editor requires (statuses NEW, OPEN, FIXD).
    void addStandardCodes() const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<TdmHalvorn> dm_;
};

} // namespace TestSupport
