#pragma once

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
        int width; // a proportion, e.g. the grid's pixel width
    };

    ListPrinter(const Dataset& dataSet, QList<Column> columns, QString title, QString subtitle);

    // Draws every page on the printer; the number of pages.
    int print(QPrinter& printer) const;

private:
    const Dataset& dataSet_;
    QList<Column> columns_;
    QString title_;
    QString subtitle_;
};
