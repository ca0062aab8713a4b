#pragma once

#include <QString>
#include <functional>

class QPrinter;
class QWidget;

using PaintPages = std::function<void(QPrinter& printer)>;

// Shows Qt's print preview of what `paint` draws, from which the user prints or saves a PDF file.
void showPrintPreview(QWidget* parent, QPrinter& printer, const PaintPages& paint);

// The preview's Save as PDF: prints the same pages into a PDF file that the user chooses, which takes the
// place of an existing one only when complete. Throws DatabaseError when it cannot be written; painting
// that throws PrintCancelled leaves no file and no message.
void savePrintAsPdf(QWidget* parent, const QPrinter& printer, const PaintPages& paint);

// Tests answer the preview without showing it: each preview runs the queued answer with the printer
// and the painting, or does nothing when none is queued.
class PrintPreviewSeam
{
public:
    using Answer = std::function<void(QPrinter& printer, const PaintPages& paint)>;
    static void install();
    static void uninstall();
    static bool installed();
    static void queueAnswer(Answer answer);
    static int shown();
    // For a preview about to be shown: true when the seam is installed, having counted it and run the
    // queued answer (if any) with the printer and the painting.
    static bool answer(QPrinter& printer, const PaintPages& paint);
};
