#pragma once

#include <QString>

class Field;

// Moves a blob field's content from and to a file, holding an exclusive lock on the file meanwhile.
// Both report failure as false and leave the field (or the file system) as it was; nothing is shown.
bool LoadFieldFromFile(Field& field, const QString& fileName);
bool SaveFieldToFile(const Field& field, const QString& fileName);
