#include "ui/TextStart.h"

#include <QLineEdit>

TextStart::TextStart(QLineEdit* box) : QObject(box), box_(box)
{
    // A user's edit comes as textEdited followed by textChanged with the same text; whatever is set in
    // between is a window's answer to the typing.
    connect(box, &QLineEdit::textEdited, this, [this](const QString& text) { editing_ = text; });
    connect(box, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!editing_)
            showStart();
        else if (*editing_ == text)
            editing_.reset();
    });
    connect(box, &QLineEdit::cursorPositionChanged, this, [this] {
        if (!moving_)
            shownAtStart_ = false;
    });
}

void TextStart::showStart()
{
    moving_ = true;
    box_->setCursorPosition(0);
    moving_ = false;
    shownAtStart_ = !box_->text().isEmpty();
}

void TextStart::textSet()
{
    if (!editing_)
        showStart();
}

void TextStart::focusTaken()
{
    const int length = int(box_->text().size());
    if (length > 0 && box_->selectionStart() == 0 && box_->selectionLength() == length &&
        box_->cursorPosition() == length) {
        box_->setSelection(length, -length);
        shownAtStart_ = false;
    } else if (shownAtStart_) {
        box_->end(false);
    }
}
