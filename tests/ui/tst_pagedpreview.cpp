// The print preview of a paged document draws only the pages it shows; Print and Save as PDF draw each
// page once, with a progress dialog whose Cancel leaves nothing.
#include "TestRegistry.h"
#include "TestSupport.h"
#include "UiSeams.h"

#include "ui/Action.h"
#include "ui/PagedDocument.h"
#include "ui/PagedPreview.h"
#include "ui/PrintPreview.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <vector>

namespace {

// Says which pages were drawn, and draws each page's number.
class CountingDocument final : public PagedDocument
{
public:
    explicit CountingDocument(int pages) : pages_(pages) {}
    // Lays nothing out and answers with the fixed count, so a test can set the length of a
    // document without giving it content.
    int layOut(QPrinter&) override { return pages_; }
    void drawPage(QPainter& painter, int page) const override
    {
        drawn.push_back(page);
        // Page indexes start at 0 and printed numbers at 1: page 0 reads "Sheet 1", which is what
        // the PDF text is searched for.
        painter.drawText(QPoint(200, 200), QStringLiteral("Sheet %1").arg(page + 1));
    }
    // Mutable because drawPage is const. Pages are listed in the order they were drawn, repeats
    // included.
    mutable std::vector<int> drawn;

private:
    int pages_;
};

// Needs pdftotext on the path; the "-" sends the text to standard output. The tool ends each page
// with a form feed, so callers count those to count pages. If it cannot be started, the result is
// empty.
QString pdfText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The record a complete run must leave: for 3 it is 0, 1, 2. Comparing whole vectors catches a
// page that is missing, repeated or out of order.
std::vector<int> allPages(int count)
{
    std::vector<int> pages;
    for (int i = 0; i < count; ++i)
        pages.push_back(i);
    return pages;
}

// The caller owns the printer.
QPrinter* newPrinter()
{
    auto* printer = new QPrinter(QPrinter::HighResolution);
    printer->setPageOrientation(QPageLayout::Landscape);
    return printer;
}

} // namespace

class PagedPreviewTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { UiSeams::install(); }
    void cleanup()
    {
        // Only savesEveryPageOnce installs this seam, but removing it here also covers a run in
        // which a failed check left that test early.
        PrintPreviewSeam::uninstall();
        UiSeams::uninstall();
        QCOMPARE(UiSeams::leftoverWindows(), QStringList());
    }

    void drawsOnlyThePagesShown();
    void savesEveryPageOnce();
    void cancelledSaveLeavesNoFile();
};

void PagedPreviewTest::drawsOnlyThePagesShown()
{
    std::unique_ptr<QPrinter> printer(newPrinter());
    CountingDocument document(5000);
    // The printer and the document are declared first, so they outlive the preview that is given
    // them.
    PagedPreview preview(nullptr, *printer, document);
    preview.show();
    // Grabbing paints the widget, so the visible pages are drawn now and not at some later event.
    preview.grab();
    QCOMPARE(preview.pageCount(), 5000);
    QVERIFY2(!document.drawn.empty() && document.drawn.size() <= 3,
             qPrintable(QString::number(document.drawn.size())));
    QCOMPARE(document.drawn.front(), 0);
    auto* label = preview.findChild<QLabel*>("lblPage");
    QCOMPARE(label->text().trimmed(), QStringLiteral("Page 1 of 5000"));
    ActionList& actions = *preview.actions();
    QVERIFY(!actions.action("actFirstPage")->isEnabled());
    QVERIFY(!actions.action("actPreviousPage")->isEnabled());
    QVERIFY(actions.action("actNextPage")->isEnabled());

    // Going to the last page draws it (and what else is in view), not the pages between.
    actions.action("actLastPage")->execute();
    preview.grab();
    QCOMPARE(preview.currentPage(), 4999);
    QCOMPARE(label->text().trimmed(), QStringLiteral("Page 5000 of 5000"));
    QVERIFY(!actions.action("actNextPage")->isEnabled());
    QVERIFY(actions.action("actPreviousPage")->isEnabled());
    // Up to three pages for the first view and three more for the last, out of 5000.
    QVERIFY(document.drawn.size() <= 6);
    QCOMPARE(document.drawn.back(), 4999);
    // A page seen before is not drawn again.
    const size_t drawn = document.drawn.size();
    // The view has not moved since the last grab, so painting it again must add nothing.
    preview.grab();
    QCOMPARE(document.drawn.size(), drawn);
    QCOMPARE(preview.pagesDrawn(), int(drawn));

    actions.action("actPreviousPage")->execute();
    QCOMPARE(preview.currentPage(), 4998);
    actions.action("actZoomIn")->execute();
    QCOMPARE(preview.currentPage(), 4998);
}

void PagedPreviewTest::savesEveryPageOnce()
{
    QTemporaryDir dir;
    const QString pdf = QDir(dir.path()).filePath("pages.pdf");
    std::unique_ptr<QPrinter> printer(newPrinter());
    CountingDocument document(kProgressPages + 5);
    PagedPreview preview(nullptr, *printer, document);
    preview.show();
    preview.grab();
    // Forgets what the preview drew for the screen, so the comparison below sees only the pages of
    // the save.
    document.drawn.clear();
    FileChooserSeam::queueAnswer(pdf);
    bool progressShown = false;
    // The save runs to its end inside execute, so the look for the dialog is scheduled first; it
    // happens when events are handled during the save.
    QTimer::singleShot(0, &preview,
                       [&] { progressShown = preview.findChild<QProgressDialog*>("dlgPrintProgress"); });
    preview.actions()->action("actSaveAsPdf")->execute();
    QVERIFY(MessageDlgSeam::shown().isEmpty());
    QVERIFY(progressShown);
    QVERIFY(!preview.findChild<QProgressDialog*>());
    QCOMPARE(document.drawn, allPages(kProgressPages + 5));
    const QString text = pdfText(pdf);
    QCOMPARE(text.count(QLatin1Char('\f')), kProgressPages + 5);
    // The line break after "Sheet 1" keeps "Sheet 10" from matching.
    QVERIFY(text.contains("Sheet 1\n") && text.contains(QStringLiteral("Sheet %1").arg(kProgressPages + 5)));

    // The seam's painting, which tests answer previews with, prints the same way.
    CountingDocument small(3);
    const QString other = QDir(dir.path()).filePath("other.pdf");
    PrintPreviewSeam::install();
    // The queued answer plays the user: it turns the printer it is given into a PDF writer and
    // runs the painting on it.
    PrintPreviewSeam::queueAnswer([&](QPrinter& p, const PaintPages& paint) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(other);
        paint(p);
    });
    showPagedPreview(nullptr, *printer, small);
    QCOMPARE(PrintPreviewSeam::shown(), 1);
    QCOMPARE(small.drawn, allPages(3));
    QCOMPARE(pdfText(other).count(QLatin1Char('\f')), 3);
}

void PagedPreviewTest::cancelledSaveLeavesNoFile()
{
    QTemporaryDir dir;
    const QString pdf = QDir(dir.path()).filePath("pages.pdf");
    // The older file shows that a cancelled save neither replaces nor removes what was there.
    TestSupport::writeFile(pdf, "an older list");
    std::unique_ptr<QPrinter> printer(newPrinter());
    CountingDocument document(200);
    PagedPreview preview(nullptr, *printer, document);
    FileChooserSeam::queueAnswer(pdf);
    bool cancelled = false;
    QTimer::singleShot(0, &preview, [&] {
        if (auto* progress = preview.findChild<QProgressDialog*>("dlgPrintProgress")) {
            progress->cancel();
            // Set only if the dialog was found, so the test cannot pass on a save that nobody
            // cancelled.
            cancelled = true;
        }
    });
    preview.actions()->action("actSaveAsPdf")->execute();
    QVERIFY(cancelled);
    QVERIFY(MessageDlgSeam::shown().isEmpty());
    // Fewer than 200 pages show that the cancel stopped the drawing itself, not just the last step
    // of the save.
    QVERIFY(document.drawn.size() < 200);
    QCOMPARE(TestSupport::readFile(pdf), QByteArray("an older list"));
    QCOMPARE(TestSupport::temporaries(dir.path()), QStringList());
    QVERIFY(!preview.findChild<QProgressDialog*>());
}

HV_TEST_CLASS(PagedPreviewTest);
#include "tst_pagedpreview.moc"
