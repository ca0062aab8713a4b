/*
 * Runs the modal dialog in which the user picks a registered project, creates one or lists an
 * existing file, and hands back the name of the pick. SelectProject creates the dialog, runs it
 * and reads the result, while the constructor fills the list and restores the last choice. A
 * selection, whether made by the user or by code, goes through cbxProjectNameChange, which sets
 * the name, the file name and the location box together; the Open action is enabled from that
 * state. New and Add both end in choose, which reloads the list first, because LoadProjects drops
 * the selection.
 */
#include "app/frm_HalvornProject.h"

#include "app/frm_HVProjectNew.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/SqlEngine.h"
#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"
#include "data/files/ProjectRegistry.h"
#include "data/files/UserSettings.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/EditBox.h"
#include "ui/EditingLook.h"
#include "ui/FileChoosers.h"
#include "ui/MessageDlg.h"
#include "ui/ModalResult.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <memory>

TfrmHalvornProject::TfrmHalvornProject(QWidget* owner) : Form(owner)
{
    setObjectName(QStringLiteral("frmHalvornProject"));
    setWindowTitle(QStringLiteral("Select Project"));

    lblProjectName = new QLabel(QStringLiteral("Project:"), this);
    lblProjectName->setObjectName(QStringLiteral("lblProjectName"));
    cbxProjectName = new ComboList(this);
    cbxProjectName->setObjectName(QStringLiteral("cbxProjectName"));
    cbxProjectName->setFixedWidth(249);
    lblProjectLocation = new QLabel(QStringLiteral("Location:"), this);
    lblProjectLocation->setObjectName(QStringLiteral("lblProjectLocation"));
    txtProjectLocation = new EditBox(this);
    txtProjectLocation->setObjectName(QStringLiteral("txtProjectLocation"));
    // The location is shown rather than asked for: this class fills the box from projectFileName_
    // and does not read it back.
    setEditingLook(txtProjectLocation, false);
    btnNew = new QPushButton(this);
    btnNew->setObjectName(QStringLiteral("btnNew"));
    btnAdd = new QPushButton(this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnOpen = new QPushButton(this);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    alMain = new ActionList(this);
    alMain->setObjectName(QStringLiteral("alMain"));
    Action* actNew = alMain->add(QStringLiteral("actNew"), QStringLiteral("New"));
    actNew->setOnExecute([this] { actNewExecute(); });
    Action* actAdd = alMain->add(QStringLiteral("actAdd"), QStringLiteral("Add\u2026"));
    actAdd->setToolTip(QStringLiteral("Lists an existing project file, a colleague's for example"));
    actAdd->setOnExecute([this] { actAddExecute(); });
    Action* actOpen = alMain->add(QStringLiteral("actOpen"), QStringLiteral("Open"));
    // Open does no work of its own. It ends the modal loop with mrOk, and SelectProject then takes
    // the name from projectName_.
    actOpen->setOnExecute([this] { setModalResult(mrOk); });
    // A project whose file has been moved or deleted stays in the list, but Open is disabled for
    // it. A folder at that path does not count as a file either.
    actOpen->setOnUpdate([this](Action& a) {
        // A project on a server counts as present; whether it can be reached shows when it opens.
        a.setEnabled(cbxProjectName->itemIndex() >= 0 && !projectFileName_.isEmpty() &&
                     (QFileInfo(projectFileName_).isFile() || SqlEngine::isServerLocation(projectFileName_)));
    });
    Action* actCancel = alMain->add(QStringLiteral("actCancel"), QStringLiteral("Cancel"));
    actCancel->setOnExecute([this] { setModalResult(mrCancel); });
    bindButton(btnNew, actNew);
    bindButton(btnAdd, actAdd);
    bindButton(btnOpen, actOpen);
    bindButton(btnCancel, actCancel);
    setCancelButton(btnCancel);

    auto* grid = new QGridLayout;
    grid->addWidget(lblProjectName, 0, 0);
    grid->addWidget(cbxProjectName, 0, 1);
    grid->addWidget(lblProjectLocation, 1, 0);
    grid->addWidget(txtProjectLocation, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnNew);
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnOpen);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setTabOrder(cbxProjectName, btnNew);
    setTabOrder(btnNew, btnAdd);
    setTabOrder(btnAdd, btnOpen);
    setTabOrder(btnOpen, btnCancel);
    // The width grows with the layout and is at least 321: a size hint of 360 gives 360, one of
    // 280 gives 321.
    setFixedClientSize(std::max(321, layout->sizeHint().width()), 97);
    setPosition(Position::ScreenCenter);

    // Code that sets the index calls cbxProjectNameChange itself, as the constructor and choose
    // do.
    connect(cbxProjectName, &ComboList::userChanged, this, [this] { cbxProjectNameChange(); });

    LoadProjects();
    // The project chosen last time is chosen again, while it is still listed.
    const int last =
        cbxProjectName->findText(UserSettings::lastProject(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // When the last project is no longer listed, findText gives -1 and the dialog starts with
    // nothing selected and Open disabled.
    if (last >= 0) {
        cbxProjectName->setItemIndex(last);
        cbxProjectNameChange();
    }
}

// The last project is remembered only after mrOk, so a cancelled dialog leaves the setting alone.
// ProjectName() refers to a member of the dialog, and returning a QString by value copies it
// before the unique_ptr destroys the dialog.
QString TfrmHalvornProject::SelectProject(QWidget* owner)
{
    auto dialog = std::make_unique<TfrmHalvornProject>(owner);
    if (dialog->showModal() != mrOk)
        return QString();
    UserSettings::setLastProject(dialog->ProjectName());
    return dialog->ProjectName();
}

// Leaves nothing chosen: the fields, the box and the list are emptied together, so no name or file
// outlasts its row. A caller that wants a selection sets the index afterwards and calls
// cbxProjectNameChange.
void TfrmHalvornProject::LoadProjects()
{
    projectName_.clear();
    projectFileName_.clear();
    txtProjectLocation->clear();
    cbxProjectName->Clear();
    for (const QString& name : ProjectRegistry::listedProjects())
        cbxProjectName->AddObject(name, nullptr);
    cbxProjectName->setItemIndex(-1);
}

void TfrmHalvornProject::cbxProjectNameChange()
{
    const int index = cbxProjectName->itemIndex();
    if (index < 0) {
        projectName_.clear();
        projectFileName_.clear();
    } else {
        projectName_ = cbxProjectName->Strings(index);
        // The default project goes by the application's title and takes its file from AppPaths.
        // Any other project has a registry section under its own name.
        if (projectName_ == AppPaths::applicationTitle())
            projectFileName_ = AppPaths::defaultProjectFileName();
        else
            projectFileName_ = IniFile(AppPaths::registryFileName())
                                   .readString(projectName_, QStringLiteral("PROJECTFILENAME"));
    }
    txtProjectLocation->setText(projectFileName_);
}

void TfrmHalvornProject::actNewExecute()
{
    QString name;
    // When AskNewProject returns false, the list and the selection stay as they were.
    if (!TfrmHVProjectNew::AskNewProject(this, name))
        return;
    choose(name);
}

// Registers the file as the command line does (its name upper-cased, a number added on a clash, only when
// it opens as a project) and chooses it.
void TfrmHalvornProject::actAddExecute()
{
    const QString file = chooseOpenFile(this, QStringLiteral("Add Project"), AppPaths::projectsFolder());
    if (file.isEmpty())
        return;
    QString name;
    // Both handlers return before choose, so a file that cannot be registered leaves the current
    // selection in place.
    try {
        name = ProjectRegistry::nameForFile(file);
    } catch (const DatabaseError& e) {
        MessageDlg(QStringLiteral("%1 cannot be opened as a project: %2").arg(file, e.text()), mtError, mbOK);
        return;
    } catch (const std::exception& e) {
        MessageDlg(QString::fromUtf8(e.what()), mtError, mbOK);
        return;
    }
    choose(name);
}

// If the name is not in the reloaded list, the index becomes -1 and cbxProjectNameChange clears
// the fields, so nothing is chosen.
void TfrmHalvornProject::choose(const QString& name)
{
    LoadProjects();
    // A fixed-string match ignores case, as the registry's section names do.
    cbxProjectName->setItemIndex(cbxProjectName->findText(name, Qt::MatchFixedString));
    cbxProjectNameChange();
}
