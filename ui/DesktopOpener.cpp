/*
 * Hands documents and web addresses to the desktop or, while the seam is installed, only records
 * them and reports success. Both functions share one process-wide record, which install() and
 * uninstall() each replace with an empty one.
 */
#include "ui/DesktopOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

struct Seam
{
    bool installed = false;
    QStringList opened;
};

Seam& seam()
{
    static Seam s;
    return s;
}

} // namespace

bool openDocument(const QString& path, QWidget*)
{
    if (seam().installed) {
        seam().opened.append(path);
        return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool openAddress(const QString& url, QWidget*)
{
    if (seam().installed) {
        seam().opened.append(url);
        return true;
    }
    // Strict parsing makes a malformed address invalid instead of repairing it.
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

void DesktopOpenerSeam::install()
{
    seam() = Seam();
    seam().installed = true;
}

void DesktopOpenerSeam::uninstall()
{
    seam() = Seam();
}

bool DesktopOpenerSeam::installed()
{
    return seam().installed;
}

QStringList DesktopOpenerSeam::opened()
{
    return seam().opened;
}
