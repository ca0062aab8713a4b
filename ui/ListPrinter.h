#pragma once

#include "ui/PagedDocument.h"

#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class Dataset;
class Field;
class QPrinter;

// Prints the rows of a dataset as a table: on every page a heading (a title, a line of criteria and the
// date), the column titles and the page's number of all; columns share the page's width in the
// proportions given, texts cut to fit. Each row takes one line, so laying the pages out is a matter of
// the page's size: any page is drawn alone, without drawing those before it.
class ListPrinter final : public PagedDocument
{
public:
    struct Column
    {
        const Field* field;
        QString title;
        int width; // in pixels of the screen font
    };

    // The widths are those of a grid in `screenFont`: the page shows what the grid shows, scaled to the
    // page's width (the text no larger than 9 points). Characters that the font lacks (emoji among them)
    // are drawn from fonts with outlines that a PDF file can hold, so every character shown is printed.
    // `date` is the date the heading shows, in the form the list shows dates in.
    ListPrinter(const Dataset& dataSet, QList<Column> columns, QString title, QString subtitle, QString date,
                const QFont& screenFont);

    int layOut(QPrinter& printer) override;
    void drawPage(QPainter& painter, int page) const override;

    // Draws every page on the printer; the number of pages.
    int print(QPrinter& printer);

    // The fonts tried, in order, for a character that the page's font lacks.
    static const QStringList& fallbackFamilies();

private:
    struct Layout
    {
        QSize page;
        int dpi = 0;
        QFont body;
        QFont heading;
        std::optional<QFontMetrics> bodyMetrics;
        std::optional<QFontMetrics> headingMetrics;
        int line = 0;
        int headingLine = 0;
        int rowsPerPage = 1;
        int pages = 1;
        int pad = 1;
        QList<QRect> cells;
    };

    const Dataset& dataSet_;
    QList<Column> columns_;
    QString title_;
    QString subtitle_;
    QString date_;
    QFont screenFont_;
    Layout layout_;
};
