/*
 * Puts up a modal window during a server wait and passes the user's wish to cancel back to the
 * waiting code. install() registers a Shower with ServerWait; its begin() opens the window,
 * cancelRequested() pumps events and reads the window's flag, and end() deletes it.
 */
#include "ui/frm_ServerWait.h"

#include "data/engine/ServerWait.h"
#include "ui/Controls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// Shows the window for the length of each wait that lasts.
class Shower : public ServerWait
{
public:
    void begin() override
    {
        // A wait that starts inside another one shows no window of its own.
        if (depth_++ > 0)
            return;
        window_ = new TfrmServerWait(QApplication::activeWindow());
        window_->show();
        // Gives the window a chance to paint before the wait continues.
        QCoreApplication::processEvents();
    }
    bool cancelRequested() override
    {
        // Events run first, so a click on Cancel already in the queue counts in this same call.
        QCoreApplication::processEvents();
        return window_ && window_->cancelRequested();
    }
    void end() noexcept override
    {
        // With one wait inside another the depth goes 1, 2, 1, 0, and the window goes only at 0.
        // If it was destroyed earlier, the QPointer is null and the delete does nothing.
        if (--depth_ == 0)
            delete window_.data();
    }

    QPointer<TfrmServerWait> window_;
    int depth_ = 0;
};

std::unique_ptr<Shower>& shower()
{
    static std::unique_ptr<Shower> s;
    return s;
}

} // namespace

TfrmServerWait::TfrmServerWait(QWidget* owner) : Form(owner)
{
    setObjectName(QStringLiteral("frmServerWait"));
    setWindowTitle(QStringLiteral("Please Wait"));
    // Nothing else takes input until the server has answered or the wait is cancelled.
    setWindowModality(Qt::ApplicationModal);
    setPosition(owner ? Position::OwnerFormCenter : Position::ScreenCenter);

    lblWaiting = named(new QLabel(QStringLiteral("Waiting for the database server..."), this), "lblWaiting");
    btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
    btnCancel->setFixedSize(75, 25);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmServerWait::btnCancelClick);
    setCancelButton(btnCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblWaiting, 1, Qt::AlignCenter);
    layout->addLayout(buttons);
    setFixedClientSize(300, 90);
}

TfrmServerWait::~TfrmServerWait() = default;

void TfrmServerWait::install()
{
    if (!shower())
        shower() = std::make_unique<Shower>();
    ServerWait::setCurrent(shower().get());
}

void TfrmServerWait::uninstall()
{
    // Unregistered before it is destroyed, so ServerWait never holds a pointer to a deleted
    // Shower.
    ServerWait::setCurrent(nullptr);
    shower().reset();
}

TfrmServerWait* TfrmServerWait::instance()
{
    return shower() ? shower()->window_.data() : nullptr;
}

bool TfrmServerWait::closeQuery()
{
    btnCancelClick();
    // Refusing the close keeps "Cancelling..." on view; end() removes the window by deleting it,
    // not by closing it.
    return false;
}

void TfrmServerWait::btnCancelClick()
{
    // Nothing resets the flag, as each outermost wait gets a new window.
    cancelRequested_ = true;
    btnCancel->setEnabled(false);
    lblWaiting->setText(QStringLiteral("Cancelling..."));
}
