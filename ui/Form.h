#pragma once

#include "ui/ModalResult.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <functional>

// The base of every window: a dialog with the classic modal-result protocol. Giving a shown form a
// non-zero modal result closes it through closeQuery(); a refused close leaves the result at mrNone.
class Form : public QDialog
{
    Q_OBJECT
public:
    enum class Position { Designed, ScreenCenter, OwnerFormCenter };

    explicit Form(QWidget* owner = nullptr);
    ~Form() override;

    // Runs the form modal and returns its modal result. With a queued ModalHooks hook the form is
    // shown without a modal loop, the hook drives it, and a form still open afterwards is closed.
    int showModal();

    void setModalResult(int result);
    int modalResult() const { return modalResult_; }

    // Esc clicks the cancel button; Enter clicks the default button when it is enabled.
    // Without them these keys do nothing.
    void setCancelButton(QAbstractButton* button);
    QAbstractButton* cancelButton() const { return cancelButton_; }
    void setDefaultButton(QPushButton* button);
    QPushButton* defaultButton() const { return defaultButton_; }
    // A click on the button gives the form that modal result (mrNone removes it).
    void setButtonModalResult(QAbstractButton* button, int result);
    int buttonModalResult(const QAbstractButton* button) const;

    void setPosition(Position position) { position_ = position; }
    Position position() const { return position_; }
    // A fixed dialog border of this client size.
    void setFixedClientSize(int width, int height);
    // A sizeable border starting at this client size.
    void setClientSize(int width, int height);

    // QDialog's own ways to finish map onto modal results.
    void done(int result) override;
    void accept() override;
    void reject() override;
    void setVisible(bool visible) override;

protected:
    // May refuse a close; modalResult() tells what is closing the form (mrCancel for the title bar).
    virtual bool closeQuery() { return true; }
    // Runs each time the form is shown.
    virtual void formShow() {}
    // Runs when the form closes.
    virtual void formClose() {}

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool tryFinish();
    void finish();
    void applyPosition();
    bool restorePlace();
    void rememberPlace();
    void disableAutoDefaults();

    int modalResult_ = mrNone;
    bool inCloseQuery_ = false;
    bool finishing_ = false;
    Position position_ = Position::Designed;
    QPointer<QAbstractButton> cancelButton_;
    QPointer<QPushButton> defaultButton_;
};

// Test seam for modal windows: each showModal takes the next queued hook instead of running a modal
// loop. Strict mode (tests) turns a modal window without a hook into an error instead of a hang.
class ModalHooks
{
public:
    using Hook = std::function<void(Form&)>;
    static void push(Hook hook);
    static int pending();
    static void clear();
    static void setStrict(bool strict);
    static bool strict();
    // The next hook, or an empty function when none is queued.
    static Hook take();
};
