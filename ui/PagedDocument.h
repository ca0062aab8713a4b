#pragma once

#include <exception>

class QPainter;
class QPrinter;
class QWidget;

// A document drawn a page at a time: laid out for the printer's page (cheap, once per page size), then
// each page drawn when it is wanted, so that a preview draws only what it shows and printing draws every
// page once.
class PagedDocument
{
public:
    virtual ~PagedDocument() = default;
    // Lays the pages out for the printer's paintable area, measured on the printer; the number of pages.
    virtual int layOut(QPrinter& printer) = 0;
    // Draws one page (from 0) of the last layout, the painter's origin at the paintable area's top left.
    virtual void drawPage(QPainter& painter, int page) const = 0;
};

// What printing that the user cancelled throws where the painting cannot say so otherwise: nothing
// was completed, and nothing is to be kept.
class PrintCancelled : public std::exception
{
public:
    const char* what() const noexcept override { return "Printing was cancelled."; }
};

// Draws every page on the printer once, in order; from kProgressPages pages on with a progress dialog
// (`dlgPrintProgress`) whose Cancel aborts the printer's job. False when cancelled.
bool printPages(QWidget* parent, QPrinter& printer, PagedDocument& document);

constexpr int kProgressPages = 20;
