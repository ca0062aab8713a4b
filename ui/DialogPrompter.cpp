/*
 * Turns the prompter's calls into dialogs; the warning stored last goes along with the login
 * question.
 */
#include "ui/DialogPrompter.h"

#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"

bool DialogPrompter::askLogin(const QString& databaseName, QString& userName, QString& password)
{
    return LoginDialog(databaseName, userName, password, warning_);
}

void DialogPrompter::showError(const QString& text)
{
    MessageDlg(text, mtError, mbOK);
}

void DialogPrompter::showMessage(const QString& text)
{
    MessageDlg(text, mtInformation, mbOK);
}
