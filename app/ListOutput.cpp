/*
 * Sends the defect list, with the columns the user sees and in their order, to a CSV file, a
 * printer or a preview. Export, print and preview each wait first until the reader has the whole
 * list, and stop if that wait is broken off. ExportChosen asks for the file and the kind of cells
 * and passes both to ExportList, while PrintList and PreviewList share the layout made by
 * listPages. Outcomes of an export are told in the window's status bar.
 */
#include "app/ListOutput.h"

#include "app/DefectListPage.h"
#include "app/ListReader.h"
#include "data/dataset/CsvExport.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/dataset/Field.h"
#include "data/files/UserSettings.h"
#include "ui/DBGrid.h"
#include "ui/FileChoosers.h"
#include "ui/PagedPreview.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPrinter>
#include <QProgressDialog>
#include <QStatusBar>
#include <memory>

namespace {

// Lists longer than this show a progress dialog while they are exported.
constexpr int kExportProgressRows = 20000;

// Remembered for the user: "shown" when they last chose cells exactly as shown.
const QString kCellsKey = QStringLiteral("Export/Cells");

} // namespace

// The two filter texts are also what ExportChosen compares to learn the user's choice. They must
// stay different from each other, and neither may contain ";;", which separates the filters in the
// dialog.
const QString ListOutput::kSafeFilter = QStringLiteral("CSV files, safe for spreadsheets (*.csv)");
const QString ListOutput::kAsShownFilter = QStringLiteral("CSV files, cells exactly as shown (*.csv)");

ListOutput::ListOutput(QWidget& window, const DefectListPage& page, QStatusBar& status,
                       const QString& projectName)
    : window_(window), page_(page), status_(status), projectName_(projectName)
{
}

bool ListOutput::ExportList(const QString& fileName, CsvExport::Cells cells) const
{
    if (!page_.reader->waitForWholeList()) {
        status_.showMessage(QStringLiteral("Export cancelled"));
        return false;
    }
    QList<CsvExport::Column> columns;
    for (const DefectListPage::ShownColumn& c : page_.shownColumns())
        columns.append({c.field, c.title});
    const Dataset& list = *page_.dsMain->dataSet();
    std::unique_ptr<QProgressDialog> progress;
    // A list of exactly 20000 rows already gets the dialog, one of 19999 does not.
    if (list.recordCount() >= kExportProgressRows) {
        progress =
            std::make_unique<QProgressDialog>(QStringLiteral("Exporting the list..."),
                                              QStringLiteral("Cancel"), 0, list.recordCount(), &window_);
        progress->setObjectName(QStringLiteral("dlgExportProgress"));
        progress->setWindowTitle(window_.windowTitle());
        progress->setWindowModality(Qt::WindowModal);
        // Shows the dialog at once; by default QProgressDialog waits some seconds to judge whether
        // the work is long enough.
        progress->setMinimumDuration(0);
        // By default the dialog resets and hides itself when the value reaches the maximum. With
        // both switched off it stays up until progress is destroyed at the end of this method.
        progress->setAutoClose(false);
        progress->setAutoReset(false);
    }
    // Null for a short list, in which case the callback below just answers true and the export
    // goes on.
    QProgressDialog* dialog = progress.get();
    const bool written = CsvExport::write(
        list, columns, fileName,
        [dialog](int done, int) {
            if (!dialog)
                return true;
            dialog->setValue(done);
            // Lets repaints and a click on Cancel through while the export occupies this thread,
            // so that the answer on the next line is up to date.
            QCoreApplication::processEvents();
            return !dialog->wasCanceled();
        },
        cells);
    if (written)
        status_.showMessage(
            QStringLiteral("%1 defects exported to %2").arg(list.recordCount()).arg(fileName));
    else
        status_.showMessage(QStringLiteral("Export cancelled"));
    return written;
}

void ListOutput::ExportChosen(const QString& projectName) const
{
    // A missing or unknown setting selects the safe form; it takes the exact word "shown" to start
    // with the other one.
    QString filter =
        UserSettings::value(kCellsKey).toString() == QLatin1String("shown") ? kAsShownFilter : kSafeFilter;
    // filter works both ways: it preselects the remembered kind and comes back holding the one the
    // user picked.
    const QString file = chooseSaveFile(&window_, QStringLiteral("Export"),
                                        QDir::home().filePath(projectName + QStringLiteral(".csv")),
                                        kSafeFilter + QStringLiteral(";;") + kAsShownFilter, &filter);
    if (file.isEmpty())
        return;
    const bool asShown = filter == kAsShownFilter;
    // Stored before the export runs, so the choice is remembered even if the export is then
    // cancelled. Leaving the file dialog without a file changes nothing.
    UserSettings::setValue(kCellsKey, asShown ? QStringLiteral("shown") : QStringLiteral("safe"));
    ExportList(file, asShown ? CsvExport::Cells::AsShown : CsvExport::Cells::Safe);
}

// Expects the whole list to have been read, which both callers see to, because the pages are laid
// out from the rows present at this point.
ListPrinter ListOutput::listPages() const
{
    QList<ListPrinter::Column> columns;
    for (const DefectListPage::ShownColumn& c : page_.shownColumns())
        columns.append({c.field, c.title, c.width});
    // Today in the form of the list's first date column, as the rows below show their dates.
    QString dateForm = QStringLiteral("mm/dd/yyyy");
    // Takes the first visible date column that has a display format. Moving or hiding columns can
    // therefore change how the date is written, and the form above remains when there is no such
    // column.
    for (const DefectListPage::ShownColumn& c : page_.shownColumns())
        if (c.field->kind() == FieldKind::DateTime && !c.field->displayFormat().isEmpty()) {
            dateForm = c.field->displayFormat();
            break;
        }
    const QString today = Field::formatWith(QDateTime::currentDateTime(), FieldKind::DateTime, dateForm);
    return ListPrinter(*page_.dsMain->dataSet(), columns, projectName_, page_.lblCriteria->text(), today,
                       page_.dbgDefects->font());
}

int ListOutput::PrintList(QPrinter& printer) const
{
    // 0 stands for nothing printed because the wait was broken off.
    if (!page_.reader->waitForWholeList())
        return 0;
    ListPrinter pages = listPages();
    return pages.print(printer);
}

void ListOutput::PreviewList() const
{
    if (!page_.reader->waitForWholeList())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(projectName_);
    // Laid out once; the preview draws the pages it shows, printing and Save as PDF each page once.
    ListPrinter pages = listPages();
    // printer and pages are locals of this method, so the preview must have finished with both by
    // the time this call returns.
    showPagedPreview(&window_, printer, pages);
}
