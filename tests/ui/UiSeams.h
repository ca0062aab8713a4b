#pragma once

#include "ui/DesktopOpener.h"
#include "ui/FileChoosers.h"
#include "ui/Form.h"
#include "ui/MessageDlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QWidget>

// Every box, chooser, opener and modal window of a toolkit test is answered instead of shown.
namespace UiSeams {

inline void install()
{
    MessageDlgSeam::install();
    FileChooserSeam::install();
    DesktopOpenerSeam::install();
    ModalHooks::clear();
    ModalHooks::setStrict(true);
}

inline void uninstall()
{
    MessageDlgSeam::uninstall();
    FileChooserSeam::uninstall();
    DesktopOpenerSeam::uninstall();
    ModalHooks::clear();
    ModalHooks::setStrict(false);
}

// Names of the top-level widgets still alive once pending deletions ran; empty when the test cleaned up.
inline QStringList leftoverWindows()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList names;
    for (const QWidget* w : QApplication::topLevelWidgets())
        names << QStringLiteral("%1(%2)").arg(QString::fromLatin1(w->metaObject()->className()),
                                              w->objectName());
    return names;
}

} // namespace UiSeams
