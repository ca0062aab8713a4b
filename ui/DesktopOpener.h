#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Opens the file with the program the desktop registers for its type; false when that fails.
bool openDocument(const QString& path, QWidget* parent);
// Opens the web address in the desktop's browser; false when that fails.
bool openAddress(const QString& url, QWidget* parent);

// Tests record the paths and addresses instead of launching programs.
class DesktopOpenerSeam
{
public:
    static void install();
    static void uninstall();
    static bool installed();
    static QStringList opened();
};
