/*
 * Collects a name, a folder and an admin password, then writes the project's database file and
 * enters it in the registry. CheckEntries is the update handler of actSave: it enables Save and
 * puts the reason for a refusal into lblErrorCondition. Save runs actSaveExecute, which calls
 * CreateProject and ends the dialog with mrOk only when that succeeds. Checking, file naming and
 * registering all take the name from typedName, so the name that was checked is the name that is
 * used. AskNewProject wraps the whole run for callers.
 */
#include "app/frm_HVProjectNew.h"

#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"
#include "data/files/ProjectRegistry.h"
#include "data/project/PasswordHash.h"
#include "data/project/dm_Halvorn.h"
#include "data/unt_CommonFunctions.h"
#include "ui/Action.h"
#include "ui/DirectoryEdit.h"
#include "ui/EditBox.h"
#include "ui/MessageDlg.h"
#include "ui/ModalResult.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <memory>

namespace {
const char* const kDirectoryMissing = "The selected directory does not exist.";
const char* const kFileExists = "A projectfile with the selected filename already exists.";
const char* const kNameTaken = "A project with the selected name already exists.";
const char* const kNameUnsafe =
    "A project name cannot contain a slash, a backslash, \"..\", a control character, \"[\", \"]\" or \"=\".";
// Connect opens the program's own file for this name, so a project of that name could never be opened.
const char* const kDefaultName = "The name %1 belongs to the default project.  Please choose another name.";
const char* const kCreateFailed =
    "There was an error creating your project.  Please check your entries and try again.";
} // namespace

TfrmHVProjectNew::TfrmHVProjectNew(QWidget* owner) : Form(owner)
{
    setObjectName(QStringLiteral("frmHVProjectNew"));
    setWindowTitle(QStringLiteral("New Project"));

    lblProject = new QLabel(QStringLiteral("Project:"), this);
    lblProject->setObjectName(QStringLiteral("lblProject"));
    txtProjectName = new EditBox(this);
    txtProjectName->setObjectName(QStringLiteral("txtProjectName"));
    txtProjectName->setFixedWidth(249);
    lblLocation = new QLabel(QStringLiteral("Location:"), this);
    lblLocation->setObjectName(QStringLiteral("lblLocation"));
    txtProjectLocation = new DirectoryEdit(this);
    txtProjectLocation->setObjectName(QStringLiteral("txtProjectLocation"));
    txtProjectLocation->setFixedWidth(249);
    txtProjectLocation->setDirectInput(false);
    txtProjectLocation->setInitialDir(AppPaths::projectsFolder());
    lblInitialPassword = new QLabel(QStringLiteral("Admin Password:"), this);
    lblInitialPassword->setObjectName(QStringLiteral("lblInitialPassword"));
    txtInitialPassword = new EditBox(this);
    txtInitialPassword->setObjectName(QStringLiteral("txtInitialPassword"));
    // The box stops at the longest password PasswordHash accepts, so what the user typed is not
    // cut later without notice.
    txtInitialPassword->setMaxLength(PasswordHash::kMaxLength);
    txtInitialPassword->setEchoMode(QLineEdit::Password);
    txtInitialPassword->setFixedWidth(249);
    lblErrorCondition = new QLabel(this);
    lblErrorCondition->setObjectName(QStringLiteral("lblErrorCondition"));
    lblErrorCondition->setWordWrap(true);
    lblErrorCondition->setFixedSize(137, 33);
    btnSave = new QPushButton(this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    alMain = new ActionList(this);
    alMain->setObjectName(QStringLiteral("alMain"));
    Action* actSave = alMain->add(QStringLiteral("actSave"), QStringLiteral("Save"));
    actSave->setOnExecute([this] { actSaveExecute(); });
    // The handler asks the disk about the folder and the file each time the action is updated, so
    // CheckEntries has to stay quick and must not change any entry.
    actSave->setOnUpdate([this](Action& a) { a.setEnabled(CheckEntries()); });
    Action* actCancel = alMain->add(QStringLiteral("actCancel"), QStringLiteral("Cancel"));
    actCancel->setOnExecute([this] { setModalResult(mrCancel); });
    bindButton(btnSave, actSave);
    bindButton(btnCancel, actCancel);
    setCancelButton(btnCancel);

    auto* grid = new QGridLayout;
    grid->addWidget(lblProject, 0, 0);
    grid->addWidget(txtProjectName, 0, 1);
    grid->addWidget(lblLocation, 1, 0);
    grid->addWidget(txtProjectLocation, 1, 1);
    grid->addWidget(lblInitialPassword, 2, 0);
    grid->addWidget(txtInitialPassword, 2, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblErrorCondition);
    bottom->addStretch();
    bottom->addWidget(btnSave, 0, Qt::AlignBottom);
    bottom->addWidget(btnCancel, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(bottom);
    // The tab chain is a ring: from the password box it goes back to Save, although Save stands
    // below the boxes.
    setTabOrder(btnSave, btnCancel);
    setTabOrder(btnCancel, txtProjectName);
    setTabOrder(txtProjectName, txtProjectLocation);
    setTabOrder(txtProjectLocation, txtInitialPassword);
    // 321 pixels hold the boxes only with a small font; wider, the browse button stays inside the window.
    const QSize fits = layout->sizeHint();
    // Each side takes the larger of the fixed minimum and the layout's hint: a hint of 360 by 120
    // gives 360 by 128.
    setFixedClientSize(std::max(321, fits.width()), std::max(128, fits.height()));
    setPosition(Position::ScreenCenter);

    // Read once for the life of the dialog; CheckEntries compares with this list instead of
    // reading the registry file at every update.
    ExistingProjects = IniFile(AppPaths::registryFileName()).sections();
}

// On anything but mrOk, projectName keeps the value the caller passed in. The name is copied out
// before the dialog is destroyed at the end of the function.
bool TfrmHVProjectNew::AskNewProject(QWidget* owner, QString& projectName)
{
    auto dialog = std::make_unique<TfrmHVProjectNew>(owner);
    if (dialog->showModal() != mrOk)
        return false;
    projectName = dialog->ProjectName();
    return true;
}

QString TfrmHVProjectNew::typedName() const
{
    // The registry reads its section names trimmed; a name kept with its blanks would be another name
    // there than here.
    return txtProjectName->text().trimmed();
}

// The folder "C:/Data" and the name "Demo" give "C:/Data/Demo.mdb". QDir::filePath returns an
// absolute name unchanged, ignoring the folder, so the result may be used only for a name that
// nameIsSafe has accepted.
QString TfrmHVProjectNew::NewDatabaseFileName() const
{
    return QDir(txtProjectLocation->text()).filePath(typedName() + QStringLiteral(".mdb"));
}

bool TfrmHVProjectNew::nameIsSafe() const
{
    // The name becomes a file name and a registry section: nothing in it may leave the chosen folder
    // or break the registry's lines.
    const QString name = typedName();
    // The first test looks for two dots in a row, which a test of single characters cannot see. An
    // empty name passes both tests; CheckEntries refuses it separately through nameBlank.
    return !name.contains(QLatin1String("..")) &&
           std::none_of(name.cbegin(), name.cend(), ProjectRegistry::isUnsafeNameCharacter);
}

bool TfrmHVProjectNew::CheckEntries()
{
    const QString name = typedName();
    const QString location = txtProjectLocation->text();
    const bool nameBlank = IsBlank(name);
    const bool locationBlank = IsBlank(location);
    const bool directoryExists = !locationBlank && QFileInfo(location).isDir();
    const bool safe = nameIsSafe();
    // The order of the tests matters: the disk is asked only once the name is present and safe and
    // the folder exists, so no path is built from a name that could point elsewhere.
    const bool fileExists = !nameBlank && safe && directoryExists && QFileInfo::exists(NewDatabaseFileName());
    // Sections are stored upper-cased; a caseless match finds the name in any spelling.
    const bool taken = ExistingProjects.contains(name, Qt::CaseInsensitive);
    const bool defaultName = ProjectRegistry::isDefaultName(name);

    const bool valid = !nameBlank && !IsBlank(txtInitialPassword->text()) && !locationBlank && safe &&
                       !defaultName && !taken && directoryExists && !fileExists;

    if (!locationBlank && !directoryExists)
        lblErrorCondition->setText(QString::fromLatin1(kDirectoryMissing));
    else if (!nameBlank) {
        // An unsafe name is reported first because fileExists is never worked out for it. When the
        // file exists and the name is also registered, the message about the file wins.
        if (!safe)
            lblErrorCondition->setText(QString::fromLatin1(kNameUnsafe));
        else if (defaultName)
            lblErrorCondition->setText(QString::fromLatin1(kDefaultName).arg(AppPaths::applicationTitle()));
        else if (fileExists)
            lblErrorCondition->setText(QString::fromLatin1(kFileExists));
        else if (taken)
            lblErrorCondition->setText(QString::fromLatin1(kNameTaken));
    }
    return valid;
}

// Does not check the entries itself; it relies on CheckEntries having accepted them. It returns
// false when the database cannot be written, while a failure to register comes out as an exception
// after the new file has been removed.
bool TfrmHVProjectNew::CreateProject()
{
    const QString path = NewDatabaseFileName();
    // The file takes its place with the admin's password already in it: no project is ever seen whose
    // admin logs in without one.
    if (!TdmHalvorn::WriteProjectDatabase(path, txtInitialPassword->text()))
        return false;
    try {
        // The registry gets the name in upper case, the file keeps the typed spelling: "Demo" is
        // registered as "DEMO" with a path ending in "Demo.mdb".
        ProjectRegistry::registerProject(AppPaths::upperAscii(typedName()), path);
    } catch (...) {
        // An unregistered file would only stand in the way of trying again.
        QFile::remove(path);
        // Passing the exception on skips setModalResult in actSaveExecute, so a failed
        // registration does not count as a created project.
        throw;
    }
    return true;
}

void TfrmHVProjectNew::actSaveExecute()
{
    if (CreateProject()) {
        // Set before the modal result, because AskNewProject reads ProjectName() as soon as
        // showModal returns mrOk. After a false result the dialog stays open with its entries, so
        // the user can correct them and save again.
        projectName_ = typedName();
        setModalResult(mrOk);
    } else {
        MessageDlg(QString::fromLatin1(kCreateFailed), mtError, mbOK);
    }
}
