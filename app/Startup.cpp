#include "app/Startup.h"

#include "app/frm_HalvornMain.h"
#include "app/frm_HalvornProject.h"
#include "data/AppPaths.h"
#include "data/dm_Halvorn.h"
#include "data/unt_CommonFunctions.h"
#include "ui/DialogPrompter.h"
#include "ui/Guarded.h"
#include "ui/ImageList.h"

#include <QCoreApplication>
#include <QGuiApplication>

int runHalvorn()
{
    QCoreApplication::setApplicationName(AppPaths::applicationTitle());
    // Lets the desktop match the windows to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("halvorn"));
    QGuiApplication::setWindowIcon(applicationIcon());
    DialogPrompter prompter;
    const QString projectName = TfrmHalvornProject::SelectProject(nullptr);
    if (!IsBlank(projectName)) {
        if (auto dm = TdmHalvorn::OpenProject(projectName, prompter)) {
            dm->setErrorReporter(&errorBoxReporter());
            TfrmHalvornMain::ShowMainWindow(std::move(dm));
        }
    }
    return 0;
}
