#include "ui/PrintPreview.h"

#include "data/engine/DatabaseError.h"
#include "data/files/FileReplacement.h"
#include "ui/FileChoosers.h"
#include "ui/Guarded.h"
#include "ui/PagedDocument.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>
#include <deque>

namespace {

struct Seam
{
    bool installed = false;
    std::deque<PrintPreviewSeam::Answer> answers;
    int shown = 0;
};

Seam& seam()
{
    static Seam s;
    return s;
}

// Beside the preview's own Print.
void addSaveAsPdf(QPrintPreviewDialog& dialog, QPrinter& printer, const PaintPages& paint)
{
    auto* bar = dialog.findChild<QToolBar*>();
    if (!bar)
        return;
    QAction* save = bar->addAction(QStringLiteral("Save as PDF"));
    save->setObjectName(QStringLiteral("actSaveAsPdf"));
    save->setToolTip(QStringLiteral("Save as PDF"));
    // `paint` is copied, while the dialog and printer are held by reference and so must outlive
    // the action. The call goes through runGuarded because savePrintAsPdf can throw, and Qt does
    // not support exceptions leaving a slot.
    QObject::connect(save, &QAction::triggered, &dialog, [&dialog, &printer, paint] {
        runGuarded([&] { savePrintAsPdf(&dialog, printer, paint); });
    });
}

} // namespace

void savePrintAsPdf(QWidget* parent, const QPrinter& printer, const PaintPages& paint)
{
    const QString file = chooseSaveFile(parent, QStringLiteral("Save as PDF"),
                                        QDir::home().filePath(QStringLiteral("defects.pdf")),
                                        QStringLiteral("PDF files (*.pdf)"));
    if (file.isEmpty())
        return;
    // The printer writes the temporary file through its own handle.
    FileReplacement out(file);
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setOutputFileName(out.temporaryPath());
    // The layout is copied so that pages break on the same paper and margins as in the preview.
    // Resolution may differ, so `paint` must measure from the printer it receives.
    pdf.setPageLayout(printer.pageLayout());
    pdf.setDocName(printer.docName());
    try {
        paint(pdf);
    } catch (const PrintCancelled&) {
        return; // the unfinished file goes with `out`
    }
    // QFileInfo gives size 0 for a missing file as well as an empty one, so both are caught here,
    // before commit() can replace the user's existing file.
    if (QFileInfo(out.temporaryPath()).size() == 0)
        throw DatabaseError(QStringLiteral("The PDF file %1 could not be written.").arg(file));
    out.commit();
}

void showPrintPreview(QWidget* parent, QPrinter& printer, const PaintPages& paint)
{
    if (PrintPreviewSeam::answer(printer, paint))
        return;
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("dlgPrintPreview"));
    dialog.setWindowTitle(parent ? parent->windowTitle() : QString());
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&paint](QPrinter* p) { runGuarded([&] { paint(*p); }); });
    addSaveAsPdf(dialog, printer, paint);
    dialog.resize(1000, 720);
    dialog.exec();
}

void PrintPreviewSeam::install()
{
    // Assigning a fresh Seam also drops answers and the count left by an earlier test.
    seam() = Seam();
    seam().installed = true;
}

void PrintPreviewSeam::uninstall()
{
    seam() = Seam();
}

bool PrintPreviewSeam::installed()
{
    return seam().installed;
}

void PrintPreviewSeam::queueAnswer(Answer answer)
{
    seam().answers.push_back(std::move(answer));
}

int PrintPreviewSeam::shown()
{
    return seam().shown;
}

bool PrintPreviewSeam::answer(QPrinter& printer, const PaintPages& paint)
{
    if (!seam().installed)
        return false;
    ++seam().shown;
    if (seam().answers.empty())
        return true;
    // Taken off the queue before it runs, so an answer that opens another preview gets the next
    // answer, not itself again. With one answer queued, two previews leave shown() at 2 and the
    // second does nothing.
    const Answer answer = std::move(seam().answers.front());
    seam().answers.pop_front();
    answer(printer, paint);
    return true;
}
