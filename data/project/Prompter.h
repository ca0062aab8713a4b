#pragma once

#include <QString>

// How the data module asks for a login and tells the user what went wrong without knowing what shows
// it: the windows pass one that shows the dialogs; the tools and the tests pass their own.
class Prompter
{
public:
    virtual ~Prompter() = default;
    // A line that the login shows about the connection (that it does not check the server), or none.
    virtual void setConnectionWarning(const QString&) {}
    // False when the user cancels. `userName` comes in as the name to offer and goes out as typed.
    virtual bool askLogin(const QString& databaseName, QString& userName, QString& password) = 0;
    // An error the user acknowledges before the work goes on.
    virtual void showError(const QString& text) = 0;
    // News the user acknowledges, such as what changed on opening an older project.
    virtual void showMessage(const QString& text) { showError(text); }
};
