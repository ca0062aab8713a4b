#pragma once

#include <QString>

class Field;

// True when nothing is left of the text once characters of code 32 or lower are trimmed from both ends.
bool IsBlank(const QString& text);

QString ChooseText(bool condition, const QString& whenTrue, const QString& whenFalse);

// Lengths and cuts in characters as the database counts them: code points, a surrogate pair being one,
// so that a cut never leaves half of a pair.
qsizetype CharacterLength(const QString& text);
QString LeftCharacters(const QString& text, qsizetype count);

// Moves a blob field's content from and to a file, holding an exclusive lock on the file meanwhile.
// Both report failure as false and leave the field (or the file system) as it was; nothing is shown.
bool LoadFieldFromFile(Field& field, const QString& fileName);
bool SaveFieldToFile(const Field& field, const QString& fileName);
