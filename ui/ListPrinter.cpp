#include "ui/ListPrinter.h"

#include "data/dataset/Dataset.h"
#include "data/dataset/Field.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPrinter>

ListPrinter::ListPrinter(const Dataset& dataSet, QList<Column> columns, QString title, QString subtitle,
                         QString date, const QFont& screenFont)
    : dataSet_(dataSet), columns_(std::move(columns)), title_(std::move(title)),
      subtitle_(std::move(subtitle)), date_(std::move(date)), screenFont_(screenFont)
{
}

int ListPrinter::print(QPrinter& printer) const
{
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    const QRect page = printer.pageLayout()
                           .paintRectPixels(printer.resolution())
                           .translated(-printer.pageLayout().paintRectPixels(printer.resolution()).topLeft());
    // The columns' share of the page's width, and the font that keeps what each one shows on screen.
    qint64 total = 0;
    for (const Column& c : columns_)
        total += std::max(1, c.width);
    const double scale = double(page.width()) / double(std::max<qint64>(1, total));
    QFont body = screenFont_;
    const int largest = printer.resolution() * 9 / 72;
    body.setPixelSize(
        std::clamp(int(screenFont_.pixelSize() > 0 ? screenFont_.pixelSize() * scale
                                                   : QFontInfo(screenFont_).pixelSize() * scale),
                   1, largest));
    QFont heading = body;
    heading.setBold(true);
    heading.setPixelSize(body.pixelSize() * 4 / 3);

    painter.setFont(body);
    const int line = painter.fontMetrics().height() * 5 / 4;
    painter.setFont(heading);
    const int headingLine = painter.fontMetrics().height();
    const int headerHeight = headingLine + 2 * line + line / 2; // title, criteria and date, column titles
    const int footerHeight = line * 3 / 2;
    const int rowsPerPage = std::max(1, (page.height() - headerHeight - line - footerHeight) / line);
    const int rows = dataSet_.recordCount();
    const int pages = std::max(1, (rows + rowsPerPage - 1) / rowsPerPage);

    QList<QRect> cells;
    int x = page.left();
    for (int i = 0; i < columns_.size(); ++i) {
        const int w =
            i + 1 == columns_.size()
                ? page.right() - x
                : int(qint64(page.width()) * std::max(1, columns_[i].width) / std::max<qint64>(1, total));
        cells << QRect(x, 0, w, line);
        x += w;
    }
    const int pad = std::max(1, printer.resolution() / 48);
    const QString& printed = date_;

    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            printer.newPage();
        int y = page.top();
        painter.setFont(heading);
        painter.drawText(QRect(page.left(), y, page.width(), headingLine), Qt::AlignLeft | Qt::AlignVCenter,
                         title_);
        y += headingLine;
        painter.setFont(body);
        const QRect criteria(page.left(), y, page.width(), line);
        painter.drawText(criteria, Qt::AlignRight | Qt::AlignVCenter, printed);
        const int dateWidth = painter.fontMetrics().horizontalAdvance(printed) + 4 * pad;
        painter.drawText(
            criteria.adjusted(0, 0, -dateWidth, 0), Qt::AlignLeft | Qt::AlignVCenter,
            painter.fontMetrics().elidedText(subtitle_, Qt::ElideRight, criteria.width() - dateWidth));
        y += line + line / 2;

        for (int i = 0; i < columns_.size(); ++i) {
            const QRect cell = cells[i].translated(0, y).adjusted(pad, 0, -pad, 0);
            painter.drawText(
                cell, Qt::AlignLeft | Qt::AlignVCenter,
                painter.fontMetrics().elidedText(columns_[i].title, Qt::ElideRight, cell.width()));
        }
        y += line;
        painter.drawLine(page.left(), y, page.right(), y);
        const int last = std::min(rows, (p + 1) * rowsPerPage);
        for (int row = p * rowsPerPage; row < last; ++row) {
            for (int i = 0; i < columns_.size(); ++i) {
                const QRect cell = cells[i].translated(0, y).adjusted(pad, 0, -pad, 0);
                QString text = dataSet_.displayTextAt(row, *columns_[i].field);
                text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
                painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter,
                                 painter.fontMetrics().elidedText(text, Qt::ElideRight, cell.width()));
            }
            y += line;
        }
        painter.drawText(QRect(page.left(), page.bottom() - line, page.width(), line), Qt::AlignCenter,
                         QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages));
    }
    painter.end();
    return pages;
}
