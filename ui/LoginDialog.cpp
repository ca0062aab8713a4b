/*
 * Asks for a user name and password in a modal box and hands them back only when the box is
 * accepted. The entry function first looks at a process-wide test seam: when that is installed, a
 * queued answer replaces the window and the question is recorded. Otherwise it builds the form,
 * runs it and reads the edit boxes before the form is destroyed. The seam's state is shared and
 * has no locking, so it belongs to one thread.
 */
#include "ui/LoginDialog.h"

#include "data/project/PasswordHash.h"
#include "ui/EditBox.h"
#include "ui/ModalResult.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QQueue>
#include <memory>

namespace {

// The script and the record of a test: answers are taken from the front, while questions are added
// at the end of the other list.
struct SeamState
{
    bool installed = false;
    QQueue<LoginDialogSeam::Answer> answers;
    QList<LoginDialogSeam::Asked> asked;
};

// A local static is built on first use, so the seam works whatever the order in which other
// globals are set up.
SeamState& seam()
{
    static SeamState state;
    return state;
}

// The boxes take what the Users window stores: login names of the column's length, and the longest
// password.
constexpr int kUserNameLength = 50;

} // namespace

// The form needs no owner, as it can appear before there is another window. The two buttons carry
// modal results, so a click closes the form through the base class with no slots of its own.
TfrmDatabaseLogin::TfrmDatabaseLogin(const QString& databaseName, const QString& userName,
                                     const QString& warning)
    : Form(nullptr)
{
    setObjectName(QStringLiteral("frmDatabaseLogin"));
    setWindowTitle(QStringLiteral("Database Login"));

    auto* databaseCaption = new QLabel(QStringLiteral("Database:"), this);
    databaseCaption->setObjectName(QStringLiteral("lblDatabaseCaption"));
    lblDatabase = new QLabel(databaseName, this);
    lblDatabase->setObjectName(QStringLiteral("lblDatabase"));
    // Plain text keeps a name that contains markup characters from being rendered as rich text.
    lblDatabase->setTextFormat(Qt::PlainText);
    auto* userCaption = new QLabel(QStringLiteral("&User Name:"), this);
    userCaption->setObjectName(QStringLiteral("lblUserName"));
    txtUserName = new EditBox(this);
    txtUserName->setObjectName(QStringLiteral("txtUserName"));
    txtUserName->setMaxLength(kUserNameLength);
    txtUserName->setText(userName);
    userCaption->setBuddy(txtUserName);
    auto* passwordCaption = new QLabel(QStringLiteral("&Password:"), this);
    passwordCaption->setObjectName(QStringLiteral("lblPassword"));
    txtPassword = new EditBox(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setMaxLength(PasswordHash::kMaxLength);
    txtPassword->setEchoMode(QLineEdit::Password);
    passwordCaption->setBuddy(txtPassword);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    setButtonModalResult(btnOK, mrOk);
    setButtonModalResult(btnCancel, mrCancel);
    setDefaultButton(btnOK);
    setCancelButton(btnCancel);

    auto* grid = new QGridLayout;
    grid->addWidget(databaseCaption, 0, 0);
    grid->addWidget(lblDatabase, 0, 1);
    grid->addWidget(userCaption, 1, 0);
    grid->addWidget(txtUserName, 1, 1);
    grid->addWidget(passwordCaption, 2, 0);
    grid->addWidget(txtPassword, 2, 1);
    lblWarning = new QLabel(warning, this);
    lblWarning->setObjectName(QStringLiteral("lblWarning"));
    lblWarning->setTextFormat(Qt::PlainText);
    lblWarning->setWordWrap(true);
    // An empty warning is hidden so that it takes no room in the layout; the smaller height chosen
    // below goes with that.
    lblWarning->setVisible(!warning.isEmpty());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(lblWarning);
    layout->addLayout(buttons);
    // The tab order is a chain, each call linking one widget to the next, so a new field has to be
    // inserted between two links.
    setTabOrder(txtUserName, txtPassword);
    setTabOrder(txtPassword, btnOK);
    setTabOrder(btnOK, btnCancel);
    setFixedClientSize(300, warning.isEmpty() ? 130 : 190);
    setPosition(Position::ScreenCenter);
}

// Puts the cursor where typing is needed first: in the user name when it is empty, otherwise
// straight in the password.
void TfrmDatabaseLogin::formShow()
{
    if (txtUserName->text().isEmpty())
        txtUserName->setFocus();
    else
        txtPassword->setFocus();
}

// The user name is both the initial text and a result. On a cancel the function returns false and
// leaves the caller's user name and password as they were.
bool LoginDialog(const QString& databaseName, QString& userName, QString& password, const QString& warning)
{
    if (seam().installed) {
        const LoginDialogSeam::Answer answer = LoginDialogSeam::next(databaseName, userName, warning);
        if (!answer.ok)
            return false;
        userName = answer.userName;
        password = answer.password;
        return true;
    }
    // The form outlives its modal loop, which only hides it, so its edit boxes can still be read
    // afterwards.
    auto dialog = std::make_unique<TfrmDatabaseLogin>(databaseName, userName, warning);
    const bool accepted = dialog->showModal() == mrOk;
    // The caller's password is a copy of its own, so the box's storage can be overwritten now that
    // the login has decided, and its undo steps dropped.
    QString typed = dialog->txtPassword->text();
    if (accepted) {
        userName = dialog->txtUserName->text();
        password = QString(typed.constData(), typed.size());
    }
    // Runs after a cancel as well, since a password may have been typed before the box was closed.
    PasswordHash::forget(typed);
    dialog->txtPassword->setText(QString());
    return accepted;
}

// Starts from a fresh state, so answers must be queued after this call; those queued earlier are
// dropped together with the recorded questions.
void LoginDialogSeam::install()
{
    seam() = SeamState();
    seam().installed = true;
}

// Clears the installed flag along with the rest, so the next login shows the real window again.
void LoginDialogSeam::uninstall()
{
    seam() = SeamState();
}

bool LoginDialogSeam::installed()
{
    return seam().installed;
}

// Answers are used in the order queued, one for each login, so a test of a failed first try queues
// the wrong password and then the right one.
void LoginDialogSeam::queueLogin(const QString& userName, const QString& password)
{
    seam().answers.enqueue({true, userName, password});
}

void LoginDialogSeam::queueCancel()
{
    seam().answers.enqueue({false, {}, {}});
}

// Returns a copy of the list, which later logins do not change.
QList<LoginDialogSeam::Asked> LoginDialogSeam::asked()
{
    return seam().asked;
}

LoginDialogSeam::Answer LoginDialogSeam::next(const QString& databaseName, const QString& userName,
                                              const QString& warning)
{
    // The question is recorded before an answer is looked for, so a test also sees logins it
    // queued nothing for.
    seam().asked.append({databaseName, userName, warning});
    // An unanswered login is a cancel, so no test hangs on it.
    return seam().answers.isEmpty() ? Answer{} : seam().answers.dequeue();
}
