#pragma once

#include "data/dataset/CsvExport.h"
#include "ui/ListPrinter.h"

#include <QString>

class DefectListPage;
class QPrinter;
class QStatusBar;
class QWidget;

// The defect list printed and exported as the list page shows it: its rows in their order, its visible
// columns in theirs, with their titles.
class ListOutput
{
public:
    // `window` owns the dialogs; the printed list is titled with the project's name; the status bar says
    // what an export did.
    ListOutput(QWidget& window, const DefectListPage& page, QStatusBar& status, const QString& projectName);

    // Draws the list as printed (the project's name, the criteria, today's date in the list's own date
    // form, the titles on each page).
    int PrintList(QPrinter& printer) const;
    // The print preview of the list, from which it is printed or saved as PDF: it opens at once however
    // long the list, drawing the pages as they are shown; printing and saving show their progress.
    void PreviewList() const;
    // Writes the list to a CSV file; false when cancelled.
    bool ExportList(const QString& fileName, CsvExport::Cells cells = CsvExport::Cells::Safe) const;
    // Asks for the file (offering the project's name) and the kind of cells, safe for spreadsheets or
    // exactly as shown (the one chosen last is offered), and exports to it.
    void ExportChosen(const QString& projectName) const;

    // The chooser's filters for the two kinds of cells.
    static const QString kSafeFilter;
    static const QString kAsShownFilter;

private:
    ListPrinter listPages() const;

    QWidget& window_;
    const DefectListPage& page_;
    QStatusBar& status_;
    QString projectName_;
};
