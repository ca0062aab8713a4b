/*
 * Tests text for blankness and measures or cuts it in code points. CharacterLength and
 * LeftCharacters both step by characterAt, so they agree on every text, and a surrogate without
 * its partner counts as one character.
 */
#include "data/unt_CommonFunctions.h"

namespace {

// The length in UTF-16 units of the character at i.
qsizetype characterAt(const QString& text, qsizetype i)
{
    return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
}

} // namespace

bool IsBlank(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

QString ChooseText(bool condition, const QString& whenTrue, const QString& whenFalse)
{
    return condition ? whenTrue : whenFalse;
}

qsizetype CharacterLength(const QString& text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); i += characterAt(text, i))
        ++n;
    return n;
}

QString LeftCharacters(const QString& text, qsizetype count)
{
    qsizetype i = 0;
    // A count of zero or less gives an empty text.
    for (qsizetype n = 0; i < text.size() && n < count; ++n)
        i += characterAt(text, i);
    return text.left(i);
}
