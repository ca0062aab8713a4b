/*
 * Prints a paged document from first page to last in a single print job, and lets the user stop
 * long ones between pages.
 */
#include "ui/PagedDocument.h"

#include "data/engine/DatabaseError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <memory>

bool printPages(QWidget* parent, QPrinter& printer, PagedDocument& document)
{
    const int pages = document.layOut(printer);
    QPainter painter;
    if (!painter.begin(&printer))
        throw DatabaseError(QStringLiteral("The printer could not be started."));
    std::unique_ptr<QProgressDialog> progress;
    if (pages >= kProgressPages) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Printing %1 pages...").arg(pages),
                                                     QStringLiteral("Cancel"), 0, pages, parent);
        progress->setObjectName(QStringLiteral("dlgPrintProgress"));
        if (parent)
            progress->setWindowTitle(parent->window()->windowTitle());
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(0);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
    }
    // The dialog answers a few times a second; drawing it after every page would cost more than the pages.
    QElapsedTimer sinceProgress;
    for (int page = 0; page < pages; ++page) {
        // The timer is invalid before its first start, so the dialog gets a value before page 0;
        // after that a cancel is looked for between pages, at most every 250 ms.
        if (progress && (!sinceProgress.isValid() || sinceProgress.elapsed() >= 250)) {
            sinceProgress.start();
            progress->setValue(page);
            QCoreApplication::processEvents();
            if (progress->wasCanceled()) {
                // Aborted before end(), which would otherwise finish the job with the pages drawn
                // so far.
                printer.abort();
                painter.end();
                return false;
            }
        }
        // The printer starts with its first page open, so a break before page 0 would leave a
        // blank sheet.
        if (page > 0)
            printer.newPage();
        document.drawPage(painter, page);
    }
    painter.end();
    return true;
}
