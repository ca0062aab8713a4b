#pragma once

#include "ui/Form.h"

class QLabel;
class QPushButton;

// "Please Wait": shown while the program waits on the database server for longer than half a second.
// Its Cancel asks the server to cancel the statement; the windows behind it keep painting, and none
// takes input until the wait is over.
class TfrmServerWait : public Form
{
    Q_OBJECT
public:
    explicit TfrmServerWait(QWidget* owner);
    ~TfrmServerWait() override;

    // Shows this window for every long wait on a server from now on; uninstall() stops that.
    static void install();
    static void uninstall();
    // The window while a wait shows it, else nullptr.
    static TfrmServerWait* instance();

    bool cancelRequested() const { return cancelRequested_; }

    QLabel* lblWaiting;
    QPushButton* btnCancel;

protected:
    // The title bar asks for the cancel too; the window goes once the wait is over.
    bool closeQuery() override;

private:
    void btnCancelClick();

    bool cancelRequested_ = false;
};
