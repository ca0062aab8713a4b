// Printing the main window's list: the preview's opening, Save as PDF from it, one drawing pass of every
// page, and Qt's own preview of the same pages (which draws them all before it shows one).
//
//   print-bench [--defects N] [--runs R]
#include "BenchArguments.h"
#include "app/DefectListPage.h"
#include "app/frm_HalvornMain.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/files/AppPaths.h"
#include "data/files/FileReplacement.h"
#include "data/project/FixedLoginPrompter.h"
#include "data/project/ProjectAdmin.h"
#include "data/project/dm_Halvorn.h"
#include "ui/DBGrid.h"
#include "ui/FileChoosers.h"
#include "ui/ListPrinter.h"
#include "ui/PagedPreview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// Opens a generated project in the main window without showing it, and builds one ListPrinter from
// the columns, criteria text and font of its list. That printer then feeds each measurement: the
// paged preview, the PDF saved from it, a plain drawing pass into a PDF, and Qt's own preview
// widget. Each run starts with a new QPrinter and adds one time to each of four lists. Only the
// median of the save is judged, against the median of the plain pass; the other figures are for
// information. Settings and files live in a temporary directory.
struct Options
{
    int defects = 10000;
    int runs = 3;
};

Options parse(int argc, char** argv)
{
    Options o;
    BenchArguments("usage: print-bench [--defects N] [--runs R]")
        .number("--defects", o.defects)
        .number("--runs", o.runs)
        .parse(argc, argv);
    return o;
}

// Codes, users and builds that every defect refers to, and summaries of 40 to 90 characters.
void fill(const QString& file, int defects)
{
    Connection c;
    c.open(file);
    WriteTransaction tx(c);
    for (const char* code : {"('STAT', 'NEW', 'New')", "('STAT', 'OPEN', 'Open')", "('SEVR', 'HIGH', 'High')",
                             "('PRIO', 'P1', 'Urgent')", "('MODL', 'CORE', 'Core')"})
        c.execute(
            QStringLiteral("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values %1").arg(code));
    // A recursive query makes all the rows in one statement; its first row is unconditional, so
    // even a count of 0 gives one defect. Row 35 takes 55 characters of the phrase from position
    // 6, and row 149 asks for 69 from position 30 but gets the 53 that are left. The row number at
    // the end makes each summary distinct.
    c.execute(
        QStringLiteral(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
            "insert into HV_DEFECT (CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT, DEFECT_DETAILS_TXT, "
            "DEFECT_STATUS_CODE, DEFECT_SEVERITY_CODE, DEFECT_PRIORITY_CODE, BUILD_ID, MODULE_CODE, "
            "ASSIGNED_USER_ID, UPDATE_USER_ID, UPDATE_DATETIME) "
            "select 1, '2026-03-04 10:00:00', 'The report viewer ' || substr('crashes hangs shows the "
            "wrong total loses the last entry when printing a long list', 1 + i % 30, 20 + i % 50) || ' #' "
            "|| i, 'details', case i % 2 when 0 then 'NEW' else 'OPEN' end, 'HIGH', 'P1', 1, 'CORE', 1, 1, "
            "'2026-03-05 11:00:00' from n")
            .arg(defects));
    tx.commit();
}

// Needs at least one value, so at least one run. With two runs it gives the larger time.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs f once and returns milliseconds with their fraction, since opening a preview may take few
// of them. Results leave f through its captures, and an exception passes to the caller.
double timed(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

// The caller owns the printer. Its landscape layout is also what the plain pass copies, so that
// both lay out the same pages.
QPrinter* newPrinter()
{
    auto* printer = new QPrinter(QPrinter::HighResolution);
    printer->setPageOrientation(QPageLayout::Landscape);
    return printer;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the QApplication is constructed, so this must come first. A value
    // set by the user is kept, which allows a run on a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        const Options o = parse(argc, argv);
        QTemporaryDir dir;
        // The program path and the configuration directory are redirected before the project name
        // is asked for and the window is made, which keeps the user's own settings out of the
        // measurement.
        AppPaths::setProgramPath(QDir(dir.path()).filePath(QStringLiteral("Halvorn")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(dir.path()).filePath(QStringLiteral("config"))));
        const QString file = AppPaths::defaultProjectFileName();
        ProjectAdmin::writeProjectFile(file, QStringLiteral("bench"));
        fill(file, o.defects);
        FixedLoginPrompter login(QStringLiteral("admin"), QStringLiteral("bench"));
        std::unique_ptr<TdmHalvorn> dm = TdmHalvorn::OpenProject(AppPaths::applicationTitle(), login);
        if (!dm)
            throw std::runtime_error("cannot log in to the bench project");
        // The window takes over the data module; dm is empty from here on.
        TfrmHalvornMain window(nullptr, std::move(dm));
        // Called directly because the window itself is not shown. The list is read only after it.
        window.FormShow();
        const DefectListPage& page = *window.tsMain;
        QList<ListPrinter::Column> columns;
        for (const DefectListPage::ShownColumn& c : page.shownColumns())
            columns.append({c.field, c.title, c.width});
        // Refers to the data set of the window's page, so the window has to outlive it, as the
        // order of declaration ensures.
        ListPrinter pages(*page.dsMain->dataSet(), columns, QStringLiteral("BENCH"), page.lblCriteria->text(),
                          QStringLiteral("12/31/2026"), page.dbgDefects->font());
        // Lets a queued file name answer the file chooser, so that the save runs with nobody at
        // the screen.
        FileChooserSeam::install();

        std::vector<double> open, save, pass, qtPreview;
        int pageCount = 0;
        qint64 pdfBytes = 0;
        // The same work without the preview: every page drawn once into a PDF file written as Save as PDF
        // writes it (a temporary file made durable, then renamed into place).
        const auto onePass = [&](const QPrinter& printer) {
            // The printer writes to the temporary path, and commit puts the file in place after
            // the drawing. Both are inside the timed call, as the save has the same work to do.
            FileReplacement out(QDir(dir.path()).filePath(QStringLiteral("pass.pdf")));
            QPrinter pdf(QPrinter::HighResolution);
            pdf.setOutputFormat(QPrinter::PdfFormat);
            pdf.setOutputFileName(out.temporaryPath());
            pdf.setPageLayout(printer.pageLayout());
            pages.print(pdf);
            out.commit();
        };
        for (int run = 0; run < o.runs; ++run) {
            // Declared outside the blocks below, so it outlives both previews that use it.
            std::unique_ptr<QPrinter> printer(newPrinter());
            // The pass and the save take turns at going first, so that warm caches favour neither.
            if (run % 2 == 1)
                pass.push_back(timed([&] { onePass(*printer); }));
            {
                std::unique_ptr<PagedPreview> preview;
                // show alone leaves the painting to the event loop, which does not run here. grab
                // draws the widget at once, so the time includes the first page.
                open.push_back(timed([&] {
                    preview = std::make_unique<PagedPreview>(nullptr, *printer, pages);
                    preview->show();
                    preview->grab();
                }));
                pageCount = preview->pageCount();
                const QString pdf = QDir(dir.path()).filePath(QStringLiteral("saved.pdf"));
                // One answer is queued for each save and must be there before the save starts,
                // outside the timed call.
                FileChooserSeam::queueAnswer(pdf);
                save.push_back(timed([&] { savePagesAsPdf(preview.get(), *printer, pages); }));
                pdfBytes = QFileInfo(pdf).size();
                // The size is 0 for a missing file as well as for an empty one.
                if (pdfBytes == 0)
                    throw std::runtime_error("Save as PDF wrote nothing");
            }
            if (run % 2 == 0)
                pass.push_back(timed([&] { onePass(*printer); }));
            {
                QPrintPreviewWidget qt(printer.get());
                // Qt's widget asks for its pages through this signal, so without the connection it
                // would have nothing to show.
                QObject::connect(&qt, &QPrintPreviewWidget::paintRequested, &qt,
                                 [&](QPrinter* p) { pages.print(*p); });
                qtPreview.push_back(timed([&] {
                    qt.show();
                    // Makes the widget request its pages again within the timed call.
                    qt.updatePreview();
                    qt.grab();
                }));
            }
            std::printf(
                "run %d: preview %.1f ms, Save as PDF %.0f ms, one pass %.0f ms, Qt's preview %.0f ms\n",
                run + 1, open.back(), save.back(), pass.back(), qtPreview.back());
            std::fflush(stdout);
        }
        FileChooserSeam::uninstall();
        const double ratio = median(save) / median(pass);
        // Runs of the same pass differ by a few percent on a quiet machine.
        const bool met = ratio <= 1.05;
        std::printf("%d rows on %d pages, the PDF %.1f MB; medians of %d runs\n", o.defects, pageCount,
                    double(pdfBytes) / 1048576.0, o.runs);
        std::printf("  %-44s %.1f ms\n", "preview: open and show the first page", median(open));
        std::printf("  %-44s %.0f ms, %.2fx one pass  [target <= 1x, runs vary by 5 %%: %s]\n",
                    "Save as PDF from the preview", median(save), ratio, met ? "met" : "MISSED");
        std::printf("  %-44s %.0f ms\n", "one drawing pass of every page into a PDF", median(pass));
        std::printf("  %-44s %.0f ms\n", "Qt's preview of the same pages (all drawn)", median(qtPreview));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "print-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
