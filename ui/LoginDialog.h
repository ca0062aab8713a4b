#pragma once

#include "ui/EditBox.h"
#include "ui/Form.h"

#include <QList>
#include <QString>

class QLabel;
class QPushButton;

// The standard "Database Login" dialog.
class TfrmDatabaseLogin : public Form
{
    Q_OBJECT
public:
    // `warning`, when given, is a line about the connection shown under the boxes.
    TfrmDatabaseLogin(const QString& databaseName, const QString& userName, const QString& warning = {});

    QLabel* lblDatabase;
    QLabel* lblWarning;
    EditBox* txtUserName;
    EditBox* txtPassword;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void formShow() override;
};

// The "Database Login" dialog: asks for a user name and password for the named database.
// Returns false when the user cancels; `userName` comes in as the name to show and goes out as typed.
bool LoginDialog(const QString& databaseName, QString& userName, QString& password,
                 const QString& warning = {});

// Tests answer the login dialog without showing it.
class LoginDialogSeam
{
public:
    struct Answer
    {
        bool ok = false;
        QString userName;
        QString password;
    };
    struct Asked
    {
        QString databaseName;
        QString userName;
        QString warning;
    };
    static void install();
    static void uninstall();
    static bool installed();
    static void queueLogin(const QString& userName, const QString& password);
    static void queueCancel();
    static QList<Asked> asked();
    static Answer next(const QString& databaseName, const QString& userName, const QString& warning = {});
};
