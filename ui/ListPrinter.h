#pragma once

#include <QFont>
#include <QList>
#include <QString>

class Dataset;
class Field;
class QPrinter;

// Prints the rows of a dataset as a table: on every page a heading (a title, a line of criteria and the
// date), the column titles and the page's number of all; columns share the page's width in the
// proportions given, texts cut to fit.
class ListPrinter
{
public:
    struct Column
    {
        const Field* field;
        QString title;
        int width; // in pixels of the screen font
    };

    // The widths are those of a grid in `screenFont`: the page shows what the grid shows, scaled to the
    // page's width (the text no larger than 9 points).
    // `date` is the date the heading shows, in the form the list shows dates in.
    ListPrinter(const Dataset& dataSet, QList<Column> columns, QString title, QString subtitle, QString date,
                const QFont& screenFont);

    // Draws every page on the printer; the number of pages.
    int print(QPrinter& printer) const;

private:
    const Dataset& dataSet_;
    QList<Column> columns_;
    QString title_;
    QString subtitle_;
    QString date_;
    QFont screenFont_;
};
