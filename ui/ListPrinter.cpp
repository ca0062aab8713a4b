/*
 * Lays a dataset out as a table scaled to a printer's page and draws any single page of it. Layout
 * comes first: it measures fonts against the printer and stores the cell rectangles, row height
 * and page count that drawing then only reads. Printing runs both steps over all pages, while a
 * caller that wants one page can lay out once and draw just that page. The dataset is held by
 * reference and the columns point at its fields, so both must outlive the printer object.
 */
#include "ui/ListPrinter.h"

#include "data/dataset/Dataset.h"
#include "data/dataset/Field.h"

#include <QPainter>
#include <QPrinter>
#include <algorithm>

ListPrinter::ListPrinter(const Dataset& dataSet, QList<Column> columns, QString title, QString subtitle,
                         QString date, const QFont& screenFont)
    : dataSet_(dataSet), columns_(std::move(columns)), title_(std::move(title)),
      subtitle_(std::move(subtitle)), date_(std::move(date)), screenFont_(screenFont)
{
}

const QStringList& ListPrinter::fallbackFamilies()
{
    // Monochrome outline fonts: a colour emoji font is bitmaps, which a PDF file cannot embed, so its
    // characters would be left blank (neither drawn nor in the file's text).
    static const QStringList families{QStringLiteral("Symbola"), QStringLiteral("Noto Emoji"),
                                      QStringLiteral("Noto Sans Symbols 2"),
                                      QStringLiteral("Noto Sans Symbols")};
    return families;
}

int ListPrinter::layOut(QPrinter& printer)
{
    const int dpi = printer.resolution();
    const QSize page = printer.pageLayout().paintRectPixels(dpi).size();
    const int rows = dataSet_.recordCount();
    // For an unchanged resolution and page size the measurements are reused and only the page
    // count is taken again, as the number of rows may differ. Columns and font need no check
    // because only the constructor sets them.
    if (layout_.dpi == dpi && layout_.page == page && layout_.bodyMetrics) {
        layout_.pages = std::max(1, (rows + layout_.rowsPerPage - 1) / layout_.rowsPerPage);
        return layout_.pages;
    }
    Layout l;
    l.page = page;
    l.dpi = dpi;
    // The columns' share of the page's width, and the font that keeps what each one shows on screen.
    qint64 total = 0;
    for (const Column& c : columns_)
        total += std::max(1, c.width);
    // Printer pixels for each screen pixel: columns adding up to 800 on a page 4800 wide give 6.
    // The lower bounds of 1 avoid a division by zero when there are no columns or widths.
    const double scale = double(page.width()) / double(std::max<qint64>(1, total));
    l.body = screenFont_;
    // The family the screen font resolves to: a generic name ("Sans Serif") would give way to the first
    // fallback for every character.
    QStringList families{QFontInfo(screenFont_).family()};
    for (const QString& f : fallbackFamilies())
        if (!families.contains(f))
            families << f;
    l.body.setFamilies(families);
    // Nine points in printer pixels, which is 75 at 600 dpi. With a scale of 6, a 13-pixel screen
    // font would come to 78 and is held at 75.
    const int largest = dpi * 9 / 72;
    l.body.setPixelSize(
        std::clamp(int(screenFont_.pixelSize() > 0 ? screenFont_.pixelSize() * scale
                                                   : QFontInfo(screenFont_).pixelSize() * scale),
                   1, largest));
    l.heading = l.body;
    l.heading.setBold(true);
    l.heading.setPixelSize(l.body.pixelSize() * 4 / 3);
    // Metrics are taken for the printer, since those of the screen would give wrong text widths
    // and cut texts in the wrong place.
    l.bodyMetrics.emplace(l.body, &printer);
    l.headingMetrics.emplace(l.heading, &printer);

    l.line = l.bodyMetrics->height() * 5 / 4;
    l.headingLine = l.headingMetrics->height();
    // Must equal the distance drawPage moves down before the first row; change both together or
    // the rows run into the footer.
    const int headerHeight = l.headingLine + 2 * l.line + l.line / 2; // title, criteria and date, titles
    const int footerHeight = l.line * 3 / 2;
    // One further line is kept free above the footer. With a height of 6000, a line of 100 and a
    // heading of 120, the header takes 370 and the footer 150, so 5380 / 100 gives 53 rows.
    l.rowsPerPage = std::max(1, (page.height() - headerHeight - l.line - footerHeight) / std::max(1, l.line));
    // Rounds up: 120 rows at 53 a page make 3 pages. An empty dataset still gets one page with its
    // headings.
    l.pages = std::max(1, (rows + l.rowsPerPage - 1) / l.rowsPerPage);
    int x = 0;
    for (int i = 0; i < columns_.size(); ++i) {
        // The last column takes what is left, so rounding never leaves a gap at the right edge.
        // Widths of 100, 50 and 50 on 1000 pixels give 500, 250 and 249.
        const int w =
            i + 1 == columns_.size()
                ? page.width() - 1 - x
                : int(qint64(page.width()) * std::max(1, columns_[i].width) / std::max<qint64>(1, total));
        l.cells << QRect(x, 0, w, l.line);
        x += w;
    }
    l.pad = std::max(1, dpi / 48);
    layout_ = std::move(l);
    return layout_.pages;
}

void ListPrinter::drawPage(QPainter& painter, int p) const
{
    const Layout& l = layout_;
    // Nothing is drawn before a layout exists or for a page number outside it; pages count from 0.
    if (!l.bodyMetrics || p < 0 || p >= l.pages)
        return;
    const QRect page(QPoint(0, 0), l.page);
    const QFontMetrics& body = *l.bodyMetrics;
    int y = page.top();
    painter.setFont(l.heading);
    painter.drawText(QRect(page.left(), y, page.width(), l.headingLine), Qt::AlignLeft | Qt::AlignVCenter,
                     title_);
    y += l.headingLine;
    painter.setFont(l.body);
    const QRect criteria(page.left(), y, page.width(), l.line);
    painter.drawText(criteria, Qt::AlignRight | Qt::AlignVCenter, date_);
    // The date and its spacing are taken off the criteria's width, so a long criteria text is
    // shortened before it reaches the date on the same line.
    const int dateWidth = body.horizontalAdvance(date_) + 4 * l.pad;
    painter.drawText(criteria.adjusted(0, 0, -dateWidth, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     body.elidedText(subtitle_, Qt::ElideRight, criteria.width() - dateWidth));
    y += l.line + l.line / 2;

    for (int i = 0; i < columns_.size(); ++i) {
        const QRect cell = l.cells[i].translated(0, y).adjusted(l.pad, 0, -l.pad, 0);
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                         body.elidedText(columns_[i].title, Qt::ElideRight, cell.width()));
    }
    y += l.line;
    painter.drawLine(page.left(), y, page.right(), y);
    const int rows = dataSet_.recordCount();
    // The row count is read again here, so a dataset that has shrunk since the layout is not read
    // past its end. With 120 rows at 53 a page, page 2 draws rows 106 to 119.
    const int last = std::min(rows, (p + 1) * l.rowsPerPage);
    for (int row = p * l.rowsPerPage; row < last; ++row) {
        for (int i = 0; i < columns_.size(); ++i) {
            const QRect cell = l.cells[i].translated(0, y).adjusted(l.pad, 0, -l.pad, 0);
            QString text = dataSet_.displayTextAt(row, *columns_[i].field);
            // A row has a single line, so line breaks inside a value become spaces.
            text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                             body.elidedText(text, Qt::ElideRight, cell.width()));
        }
        y += l.line;
    }
    painter.drawText(QRect(page.left(), page.bottom() - l.line, page.width(), l.line), Qt::AlignCenter,
                     QStringLiteral("Page %1 of %2").arg(p + 1).arg(l.pages));
}

// Returns 0 when the painter cannot start on the printer, which is distinct from an empty list, as
// that still prints one page.
int ListPrinter::print(QPrinter& printer)
{
    const int pages = layOut(printer);
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    for (int p = 0; p < pages; ++p) {
        // The printer starts on its first page by itself; a break before page 0 would put out a
        // blank sheet.
        if (p > 0)
            printer.newPage();
        drawPage(painter, p);
    }
    painter.end();
    return pages;
}
