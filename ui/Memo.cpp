#include "ui/Memo.h"

#include "data/unt_CommonFunctions.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace {

const QString kBreak = QStringLiteral("\r\n");

// Plain text with '\n' breaks, keeping characters that toPlainText() would change (no-break spaces).
QString withNewLines(QString raw)
{
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return raw;
}

QString rawText(const QTextDocument* document)
{
    return withNewLines(document->toRawText());
}

QString withoutCarriageReturns(QString text)
{
    text.replace(kBreak, QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Length in characters as the database counts them once text() has made every break two characters.
int storedLength(const QString& plain)
{
    return int(CharacterLength(plain) + plain.count(QLatin1Char('\n')));
}

} // namespace

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    // Lines break between words only. Breaking a word longer than the line as well takes time growing
    // with the square of its length: one line of a million letters took minutes to show.
    setWordWrapMode(QTextOption::WordWrap);
}

QString Memo::text() const
{
    QString text = rawText(document());
    text.replace(QLatin1Char('\n'), kBreak);
    return text;
}

QString Memo::linesText() const
{
    const QString t = text();
    if (t.isEmpty() || t.endsWith(kBreak))
        return t;
    return t + kBreak;
}

void Memo::setText(const QString& text)
{
    setPlainText(withoutCarriageReturns(text));
}

void Memo::setMaxLength(int length)
{
    maxLength_ = std::max(0, length);
}

int Memo::room() const
{
    if (maxLength_ == 0)
        return std::numeric_limits<int>::max();
    const QString selected = withNewLines(textCursor().selection().toRawText());
    return maxLength_ - storedLength(rawText(document())) + storedLength(selected);
}

void Memo::keyPressEvent(QKeyEvent* event)
{
    if (maxLength_ > 0 && !isReadOnly()) {
        const bool newLine = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        const QString typed = event->text();
        const bool printable = !typed.isEmpty() && typed.at(0).isPrint();
        const int needed = newLine ? 2 : printable ? int(CharacterLength(typed)) : 0;
        if (needed > 0 && needed > room()) {
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void Memo::insertFromMimeData(const QMimeData* source)
{
    if (maxLength_ == 0 || !source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QString plain = withoutCarriageReturns(source->text());
    // The longest start that fits, in whole characters: a break costs two, a surrogate pair one.
    int left = room();
    qsizetype cut = 0;
    while (cut < plain.size()) {
        const int cost = plain.at(cut) == QLatin1Char('\n') ? 2 : 1;
        if (cost > left)
            break;
        left -= cost;
        cut += LeftCharacters(plain.mid(cut, 2), 1).size();
    }
    plain.truncate(cut);
    if (!plain.isEmpty())
        textCursor().insertText(plain);
}

void Memo::inputMethodEvent(QInputMethodEvent* event)
{
    if (maxLength_ > 0 && !event->commitString().isEmpty() &&
        int(CharacterLength(event->commitString())) > room()) {
        event->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(event);
}
