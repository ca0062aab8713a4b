#pragma once

#include <QString>

// The program's own path and the files that live beside it. Tests point it at a temporary folder.
namespace AppPaths {

QString programPath();
void setProgramPath(const QString& path); // empty restores the real one

// The name without its folder, cut before its first ".", every character after the first in lower case.
QString applicationTitle();
// A path with its extension (in the file name part) replaced by `extension`, which starts with ".".
QString changeFileExt(const QString& path, const QString& extension);
QString registryFileName();       // the program's path with ".ini"
QString defaultProjectFileName(); // the program's path with ".mdb"
QString programDirectory();
QString workingFolder(); // "Working" beside the program

// Upper-cases only the letters a to z.
QString upperAscii(const QString& text);

} // namespace AppPaths
