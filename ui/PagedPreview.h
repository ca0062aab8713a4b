#pragma once

#include <QDialog>

class ActionList;
class PagedDocument;
class PageView;
class QLabel;
class QPrinter;

// The print preview of a paged document (`dlgPrintPreview`): the pages are drawn as they come into view
// and a few are kept, never all of them, so a list of any length opens at once and in little memory.
// Print and Save as PDF draw every page once, with a progress dialog for long documents.
class PagedPreview : public QDialog
{
    Q_OBJECT
public:
    PagedPreview(QWidget* parent, QPrinter& printer, PagedDocument& document);
    ~PagedPreview() override;

    ActionList* actions() const { return actions_; }
    int pageCount() const;
    // The page at the top of the view, from 0.
    int currentPage() const;
    void showPage(int page);
    // Pages drawn for the view so far (each once while the zoom stays).
    int pagesDrawn() const;

private:
    void refresh();

    QPrinter& printer_;
    PagedDocument& document_;
    ActionList* actions_;
    PageView* view_;
    QLabel* lblPage_;
};

// Shows the preview of the document; tests answer it through PrintPreviewSeam, whose painting then
// prints every page of the document once.
void showPagedPreview(QWidget* parent, QPrinter& printer, PagedDocument& document);

// Save as PDF of a paged document: every page drawn once into a PDF file that the user chooses, which
// takes the place of an existing one only when complete; Cancel in the progress leaves no file.
void savePagesAsPdf(QWidget* parent, const QPrinter& printer, PagedDocument& document);
