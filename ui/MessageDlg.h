#pragma once

#include <QList>
#include <QString>
#include <exception>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
enum TMsgDlgBtn { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };

// A modal message box titled with the application title; `buttons` is a set of TMsgDlgBtn.
// Returns mrOk, mrYes, mrNo or mrCancel.
int MessageDlg(const QString& text, TMsgDlgType type, int buttons);

// The default error box: the error's text in an error box with OK.
void showException(const std::exception& error);

// Tests answer message boxes without showing them and read back every message.
class MessageDlgSeam
{
public:
    struct Shown
    {
        QString text;
        TMsgDlgType type;
        int buttons;
    };
    static void install();
    static void uninstall();
    static bool installed();
    // Without a queued answer a box gives mrNo when it has No, mrCancel when it has Cancel, else mrOk.
    static void queueAnswer(int modalResult);
    static QList<Shown> shown();
    static void clearShown();
};
