#include "app/Startup.h"

#include "app/CommandLine.h"
#include "app/frm_HalvornMain.h"
#include "app/frm_HalvornProject.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/SqlEngine.h"
#include "data/files/AppPaths.h"
#include "data/files/ProjectRegistry.h"
#include "data/files/UserSettings.h"
#include "data/project/dm_Halvorn.h"
#include "data/unt_CommonFunctions.h"
#include "ui/DialogPrompter.h"
#include "ui/Guarded.h"
#include "ui/ImageList.h"
#include "ui/MessageDlg.h"
#include "ui/frm_ServerWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <exception>

namespace {

// The project the command line names; a reason, said on the terminal and in a box, when there is none.
QString commandLineProject(const StartRequest& request, QString& refusal)
{
    try {
        if (!request.projectFile.isEmpty())
            return ProjectRegistry::nameForFile(request.projectFile);
        const QString name = ProjectRegistry::listedName(request.projectName);
        if (name.isEmpty()) {
            refusal = QStringLiteral("No project named %1 is registered.").arg(request.projectName);
            return name;
        }
        // The login would end without a word for a file that is gone.
        const QString location = ProjectRegistry::locationOf(name);
        if (!SqlEngine::isServerLocation(location) && !QFileInfo(location).isFile()) {
            refusal = QStringLiteral("The project file %1 of project %2 does not exist.")
                          .arg(QDir::toNativeSeparators(location), name);
            return QString();
        }
        return name;
    } catch (const DatabaseError& e) {
        refusal = QStringLiteral("%1 cannot be opened as a project: %2").arg(request.projectFile, e.text());
    } catch (const std::exception& e) {
        refusal = QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

int runHalvorn(const StartRequest& request)
{
    QCoreApplication::setApplicationName(AppPaths::applicationTitle());
    // Lets the desktop match the windows to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("halvorn"));
    QGuiApplication::setWindowIcon(applicationIcon());
    DialogPrompter prompter;
    // A long wait on a server shows a window with Cancel for the whole run.
    struct ServerWaits
    {
        ServerWaits() { TfrmServerWait::install(); }
        ~ServerWaits() { TfrmServerWait::uninstall(); }
    } const serverWaits;
    QString projectName;
    if (request.projectFile.isEmpty() && request.projectName.isEmpty()) {
        projectName = TfrmHalvornProject::SelectProject(nullptr);
    } else {
        QString refusal;
        projectName = commandLineProject(request, refusal);
        if (projectName.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(AppPaths::applicationTitle()), qPrintable(refusal));
            MessageDlg(refusal, mtError, mbOK);
            return 1;
        }
        UserSettings::setLastProject(projectName);
    }
    if (!IsBlank(projectName)) {
        if (auto dm =
                TdmHalvorn::OpenProject(projectName, prompter, UserSettings::lastLoginName(projectName))) {
            dm->setErrorReporter(&errorBoxReporter());
            UserSettings::setLastLoginName(projectName, dm->LoginName());
            TfrmHalvornMain::ShowMainWindow(std::move(dm));
        }
    }
    return 0;
}
