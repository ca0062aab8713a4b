/*
 * Runs dialogs that end with a modal result. A button, accept(), reject() or a close from outside
 * leads to tryFinish(), which asks closeQuery(); finish() then runs formClose() and ends the
 * dialog, and showModal() returns the result. The flags inCloseQuery_ and finishing_ keep these
 * steps from starting again inside themselves. A queued hook can drive a modal window in place of
 * the user, and named windows save their geometry when hidden and restore it when shown.
 */
#include "ui/Form.h"

#include "data/files/UserSettings.h"
#include "ui/Guarded.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <deque>
#include <stdexcept>

namespace {

const QString kPlaceKey = QStringLiteral("Geometry");

struct HookQueue
{
    std::deque<ModalHooks::Hook> hooks;
    bool strict = false;
};

HookQueue& hookQueue()
{
    static HookQueue queue;
    return queue;
}

} // namespace

void ModalHooks::push(Hook hook)
{
    hookQueue().hooks.push_back(std::move(hook));
}

int ModalHooks::pending()
{
    return int(hookQueue().hooks.size());
}

void ModalHooks::clear()
{
    hookQueue().hooks.clear();
}

void ModalHooks::setStrict(bool strict)
{
    hookQueue().strict = strict;
}

bool ModalHooks::strict()
{
    return hookQueue().strict;
}

// Hooks are used first in, first out, one for each showModal(); an empty hook tells it that none
// is queued.
ModalHooks::Hook ModalHooks::take()
{
    auto& hooks = hookQueue().hooks;
    if (hooks.empty())
        return {};
    Hook hook = std::move(hooks.front());
    hooks.pop_front();
    return hook;
}

Form::Form(QWidget* owner) : QDialog(owner)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

Form::~Form() = default;

int Form::showModal()
{
    // A form can be shown again, and the result of the last time must not count for this one.
    modalResult_ = mrNone;
    if (ModalHooks::Hook hook = ModalHooks::take()) {
        show();
        try {
            hook(*this);
            // Events the hook has posted are handled before the result is read.
            QCoreApplication::processEvents();
        } catch (...) {
            // finish() skips closeQuery(), so the window goes down without a question before the
            // error travels on to the caller.
            if (isVisible())
                finish();
            throw;
        }
        // A hook that leaves the window up does not block the caller: the form is finished without
        // closeQuery(), with whatever result is set by then.
        if (isVisible())
            finish();
        return modalResult_;
    }
    // In strict mode a window without a hook fails at once with its name, instead of waiting in
    // exec() for a user.
    if (ModalHooks::strict())
        throw std::logic_error("unexpected modal window " + objectName().toStdString());
    // Modal to its owners only, so the parentless Errors window stays usable over a modal window.
    setWindowModality(Qt::WindowModal);
    exec();
    return modalResult_;
}

void Form::setModalResult(int result)
{
    // The result is stored even when no closing starts here: a call made within closeQuery() or
    // formClose() still changes the result the form ends with.
    modalResult_ = result;
    if (result == mrNone || inCloseQuery_ || finishing_ || !isVisible())
        return;
    tryFinish();
}

// When closeQuery() refuses or throws, the result goes back to mrNone and the form stays up, ready
// for another attempt.
bool Form::tryFinish()
{
    inCloseQuery_ = true;
    bool allowed = false;
    try {
        allowed = closeQuery();
    } catch (...) {
        inCloseQuery_ = false;
        modalResult_ = mrNone;
        throw;
    }
    inCloseQuery_ = false;
    if (!allowed) {
        modalResult_ = mrNone;
        return false;
    }
    finish();
    return true;
}

void Form::finish()
{
    // While this is set, a close event is accepted and done() goes straight to QDialog, so
    // closeQuery() is not asked a second time.
    finishing_ = true;
    formClose();
    QDialog::done(modalResult_);
    finishing_ = false;
}

void Form::done(int result)
{
    if (finishing_) {
        QDialog::done(result);
        return;
    }
    // QDialog's Rejected becomes mrCancel; other codes are taken as modal results unchanged.
    setModalResult(result == QDialog::Rejected ? mrCancel : result);
}

void Form::accept()
{
    setModalResult(mrOk);
}

void Form::reject()
{
    setModalResult(mrCancel);
}

void Form::setVisible(bool visible)
{
    // Only a real change of visibility places the window or saves its place; showing a visible
    // form again does not move it.
    if (visible && !isVisible()) {
        disableAutoDefaults();
        if (!restorePlace())
            applyPosition();
    } else if (!visible && isVisible()) {
        rememberPlace();
    }
    QDialog::setVisible(visible);
}

// A named window comes back where its user left it, at its size unless that is fixed. Qt moves a
// place that no screen shows any longer onto one that is there.
bool Form::restorePlace()
{
    if (objectName().isEmpty())
        return false;
    const QByteArray place =
        UserSettings::value(UserSettings::windowKey(objectName(), kPlaceKey)).toByteArray();
    // Geometry that Qt cannot restore gives false too, so the form then gets its ordinary
    // position.
    return !place.isEmpty() && restoreGeometry(place);
}

void Form::rememberPlace()
{
    if (!objectName().isEmpty())
        UserSettings::setValue(UserSettings::windowKey(objectName(), kPlaceKey), saveGeometry());
}

// Event handlers are a boundary: what fails in them is shown in the error box, never thrown through
// the toolkit's event delivery.
void Form::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimized window is restored,
    // and must not run formShow() again.
    if (!event->spontaneous())
        runGuarded([this] { formShow(); });
}

void Form::closeEvent(QCloseEvent* event)
{
    // A close from outside (title bar, Alt+F4, close()) of a form that is still up.
    if (finishing_ || !isVisible()) {
        event->accept();
        return;
    }
    // Closing without a chosen result counts as cancelling.
    if (modalResult_ == mrNone)
        modalResult_ = mrCancel;
    // Stays false when tryFinish() throws, so the event is ignored and the window remains open.
    bool finished = false;
    runGuarded([&] { finished = tryFinish(); });
    if (finished)
        event->accept();
    else
        event->ignore();
}

void Form::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter carries the keypad modifier, so that one is masked out; Ctrl+Enter is not
    // plain and goes on to QDialog.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        if (cancelButton_ && cancelButton_->isEnabled() && cancelButton_->isVisible())
            cancelButton_->click();
        // Accepted even without a usable cancel button, because QDialog would otherwise reject the
        // form on Escape.
        event->accept();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (defaultButton_ && defaultButton_->isEnabled() && defaultButton_->isVisible())
            defaultButton_->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Form::setCancelButton(QAbstractButton* button)
{
    cancelButton_ = button;
}

void Form::setDefaultButton(QPushButton* button)
{
    if (defaultButton_)
        defaultButton_->setDefault(false);
    defaultButton_ = button;
    // The new button is stored before this call, which clears the default mark of the others.
    disableAutoDefaults();
    if (button)
        button->setDefault(true);
}

namespace {
const char* const kModalResultProperty = "modalResult";
}

void Form::setButtonModalResult(QAbstractButton* button, int result)
{
    if (!button)
        return;
    // A valid property shows that the button is already connected. A second call only replaces the
    // result, which the click handler reads at the time of the click, so one click never sets it
    // twice.
    const bool connected = button->property(kModalResultProperty).isValid();
    button->setProperty(kModalResultProperty, result);
    if (!connected)
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            if (const int r = button->property(kModalResultProperty).toInt(); r != mrNone)
                setModalResult(r);
        });
}

int Form::buttonModalResult(const QAbstractButton* button) const
{
    return button ? button->property(kModalResultProperty).toInt() : mrNone;
}

void Form::setFixedClientSize(int width, int height)
{
    setFixedSize(width, height);
    setSizeGripEnabled(false);
    // Changing a window flag can hide a window that is already shown, so this belongs before
    // showing.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
}

void Form::setClientSize(int width, int height)
{
    resize(width, height);
}

void Form::applyPosition()
{
    // Stays invalid for the designed position, which then is not touched. A form to be centred on
    // its owner that has no parent is centred on the screen instead.
    QRect area;
    if (position_ == Position::OwnerFormCenter && parentWidget())
        area = parentWidget()->window()->frameGeometry();
    else if (position_ != Position::Designed) {
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        if (s)
            area = s->availableGeometry();
    }
    // In an area 1000 pixels wide from x = 0 the centre is 499, so a form 400 wide starts at 299.
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

// Runs at each showing as well, which catches buttons added since the default button was set.
void Form::disableAutoDefaults()
{
    // Enter belongs to the default button alone, never to whichever button has the focus.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        if (b != defaultButton_)
            b->setDefault(false);
    }
}
