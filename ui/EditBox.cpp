#include "ui/EditBox.h"

#include "data/unt_CommonFunctions.h"
#include "ui/TextStart.h"

#include <QToolTip>
#include <QValidator>

// Checks every change of the box's text, typed or set by the program.
class EditBoxValidator : public QValidator
{
public:
    explicit EditBoxValidator(EditBox* box) : QValidator(box), box_(box) {}

    State validate(QString& input, int& pos) const override
    {
        if (box_->upper_)
            upperCase(input);
        // Text that the program sets comes without undo history; typed or pasted text always has one.
        if (box_->maxLength_ >= EditBox::NoLimit || !box_->isUndoAvailable())
            return Acceptable;
        // Shortening a text that is already too long stays possible.
        const qsizetype room = std::max<qsizetype>(box_->maxLength_, box_->acceptedLength_);
        const qsizetype length = CharacterLength(input);
        if (length <= room)
            return Acceptable;
        if (box_->echoMode() != QLineEdit::Normal)
            return Invalid; // no copy of a password is kept to tell what was inserted
        const QString& before = box_->accepted_;

        // Of what was inserted, the characters that fit are taken, as with a paste into a full box.
        qsizetype head = 0;
        while (head < before.size() && head < input.size() && before[head] == input[head])
            ++head;
        if (head > 0 && input[head - 1].isHighSurrogate())
            --head;
        qsizetype tail = 0;
        while (tail < before.size() - head && tail < input.size() - head &&
               before[before.size() - 1 - tail] == input[input.size() - 1 - tail])
            ++tail;
        if (tail > 0 && input[input.size() - tail].isLowSurrogate())
            --tail;
        const QString inserted = input.mid(head, input.size() - head - tail);
        const QString taken = LeftCharacters(inserted, room - (length - CharacterLength(inserted)));
        const QString result = input.left(head) + taken + input.right(tail);
        if (taken.isEmpty() || result == before)
            return Invalid; // the box reports the refusal
        input = result;
        pos = int(head + taken.size());
        emit box_->inputRejected();
        return Acceptable;
    }

private:
    static void upperCase(QString& text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool pair =
                text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
            // The simple mapping gives one character for one; the full one would turn ß into SS.
            const char32_t upper = QChar::toUpper(c);
            if (QChar::requiresSurrogates(upper) == pair) {
                if (pair) {
                    text[i] = QChar(QChar::highSurrogate(upper));
                    text[i + 1] = QChar(QChar::lowSurrogate(upper));
                } else {
                    text[i] = QChar(upper);
                }
            }
            if (pair)
                ++i;
        }
    }

    EditBox* box_;
};

EditBox::EditBox(QWidget* parent) : QLineEdit(parent)
{
    QLineEdit::setMaxLength(NoLimit);
    setValidator(new EditBoxValidator(this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        acceptedLength_ = CharacterLength(text);
        // A password stays nowhere but in the box, which overwrites it once the login has decided.
        accepted_ = echoMode() == QLineEdit::Normal ? text : QString();
    });
    connect(this, &QLineEdit::inputRejected, this,
            [this] { QToolTip::showText(mapToGlobal(rect().bottomLeft()), refusalNotice(), this); });
    start_ = new TextStart(this);
}

void EditBox::setText(const QString& text)
{
    QLineEdit::setText(text);
    start_->textSet();
}

void EditBox::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    start_->focusTaken();
}

QString EditBox::refusalNotice() const
{
    return QStringLiteral("This box holds at most %1 characters; the rest was not taken.").arg(maxLength_);
}

void EditBox::setCharCaseUpper(bool upper)
{
    if (upper == upper_)
        return;
    upper_ = upper;
    if (upper) {
        const int cursor = cursorPosition();
        const QString current = text();
        setText(QString());
        setText(current);
        setCursorPosition(cursor);
    }
}
