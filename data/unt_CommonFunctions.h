#pragma once

#include <QString>

// True when nothing is left of the text once characters of code 32 or lower are trimmed from both ends.
bool IsBlank(const QString& text);

QString ChooseText(bool condition, const QString& whenTrue, const QString& whenFalse);

// Lengths and cuts in characters as the database counts them: code points, a surrogate pair being one,
// so that a cut never leaves half of a pair.
qsizetype CharacterLength(const QString& text);
QString LeftCharacters(const QString& text, qsizetype count);
