#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

// What the program's command line asks for: Halvorn [--project NAME | FILE], --help, --version.
struct StartRequest
{
    bool finished = false; // the command line was answered already (help, version, a usage error)
    int exitCode = 0;      // the program's exit status when finished
    QString projectFile;   // a project file to open, registered first when it is not
    QString projectName;   // a listed project to open
};

// Reads the arguments (the program's path first). Help and the version go to `out`; a usage error
// and the usage to `err`, with exit status 2. Qt's own window options (-platform, -style, ...) are
// accepted and left to the toolkit.
StartRequest parseCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err);
