/*
 * Puts a trailing action into a line edit and, while direct input is off, keeps the user from
 * changing the text. Clicks and Alt+Down both trigger the action, whose handler calls the
 * subclass's buttonClick(). With direct input off, keys, input methods, drops, the middle button
 * and the context menu are each blocked on their own path, while setText() still works for the
 * program.
 */
#include "ui/ButtonEdit.h"

#include "ui/TextStart.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

ButtonEdit::ButtonEdit(const QIcon& icon, QWidget* parent) : QLineEdit(parent)
{
    button_ = addAction(icon, QLineEdit::TrailingPosition);
    button_->setObjectName(QStringLiteral("actButton"));
    start_ = new TextStart(this);
    connect(button_, &QAction::triggered, this, [this] {
        if (!isReadOnly())
            buttonClick();
    });
}

void ButtonEdit::setShowButton(bool show)
{
    button_->setVisible(show);
}

bool ButtonEdit::showButton() const
{
    return button_->isVisible();
}

void ButtonEdit::setDirectInput(bool direct)
{
    directInput_ = direct;
    setAcceptDrops(direct);
    setAttribute(Qt::WA_InputMethodEnabled, direct);
}

void ButtonEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    start_->focusTaken();
}

void ButtonEdit::setText(const QString& text)
{
    QLineEdit::setText(text);
    // Has to follow the base call, which puts the new text in place. QLineEdit::setText is not
    // virtual, so a call through a QLineEdit pointer skips this step.
    start_->textSet();
}

void ButtonEdit::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ReadOnlyChange)
        button_->setEnabled(!isReadOnly());
    QLineEdit::changeEvent(event);
}

void ButtonEdit::keyPressEvent(QKeyEvent* event)
{
    // Alt+Down presses the button, as it opens a drop-down list, so the keyboard reaches it too.
    if (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier) && button_->isVisible()) {
        event->accept();
        button_->trigger();
        return;
    }
    // A read-only box needs no filter, since QLineEdit itself refuses edits then.
    if (!directInput_ && !isReadOnly()) {
        static const QKeySequence::StandardKey editing[] = {
            QKeySequence::Paste,
            QKeySequence::Cut,
            QKeySequence::Undo,
            QKeySequence::Redo,
            QKeySequence::Delete,
            QKeySequence::Backspace,
            QKeySequence::DeleteEndOfWord,
            QKeySequence::DeleteStartOfWord,
            QKeySequence::DeleteEndOfLine,
            QKeySequence::DeleteCompleteLine,
        };
        // Tested by key code because matches() also compares modifiers, so Shift+Backspace is
        // caught too.
        bool edits = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
        for (const auto key : editing)
            edits = edits || event->matches(key);
        const QString typed = event->text();
        const bool control = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
        // A plain "a" is swallowed here, while Ctrl+C, the arrows and Tab go on to QLineEdit, so
        // copying and moving still work.
        if (!control && !typed.isEmpty() && typed.at(0).isPrint())
            edits = true;
        if (edits) {
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void ButtonEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (!directInput_) {
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void ButtonEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // The middle button pastes the selection on X11.
    if (!directInput_ && event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void ButtonEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // The standard menu offers Cut, Paste and Delete, so it is replaced only where the filter
    // applies.
    if (directInput_ || isReadOnly()) {
        QLineEdit::contextMenuEvent(event);
        return;
    }
    QMenu menu;
    QAction* copyAction = menu.addAction(QLineEdit::tr("&Copy"), this, &QLineEdit::copy);
    copyAction->setEnabled(hasSelectedText() && echoMode() == QLineEdit::Normal);
    menu.addSeparator();
    menu.addAction(QLineEdit::tr("Select All"), this, &QLineEdit::selectAll)->setEnabled(!text().isEmpty());
    menu.exec(event->globalPos());
}
