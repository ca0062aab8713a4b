#pragma once

#include <QString>

// The program's own path and where the files it writes live. This is the one place that decides:
// beside the program while its folder is writable by the user (a build tree, an install in the home
// folder), otherwise (a system-wide install, a package) in the user's own folders by the desktop's
// conventions. Tests point it at a temporary folder.
namespace AppPaths {

QString programPath();
void setProgramPath(const QString& path); // empty restores the real one

// The name without its folder, cut before its first ".", every character after the first in lower case.
QString applicationTitle();
// A path with its extension (in the file name part) replaced by `extension`, which starts with ".".
QString changeFileExt(const QString& path, const QString& extension);
QString programDirectory();

enum class Placement {
    BesideProgram, // the program's folder is writable by the user
    UserFolders,   // it is not, or it is a system install's (under /usr or /opt) and the user root:
                   // the user's configuration, data and cache folders
};
Placement placement();
// Whether the user may write the folder. Root passes the system's own check whatever the folder's
// permissions say, so for root a folder without any write permission counts as read-only too.
bool isWritableFolder(const QString& path);

// Beside the program: the program's path with ".ini", and with ".mdb"; "Working" beside it.
// In the user's folders: "halvorn/<title>.ini" in the configuration folder, "halvorn/<title>.mdb" in
// the data folder, "halvorn/Working" in the cache folder.
QString registryFileName();
QString defaultProjectFileName();
QString workingFolder();
// Where New Project first looks for a folder: the program's folder, or the user's documents.
QString projectsFolder();
// The user's remembered windows and choices, always in the user's configuration folder.
QString settingsFileName();

// Upper-cases only the letters a to z.
QString upperAscii(const QString& text);

} // namespace AppPaths
