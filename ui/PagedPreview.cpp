/*
 * Previews a paged document in a scrolling dialog, and starts printing or saving it as PDF from
 * there. The view asks the document for its layout, derives page positions from one size shared by
 * all pages, and on painting draws the missing visible pages into images it keeps. Scrolling and
 * jumps report back through a callback, from which the dialog renews its page label and actions.
 * Printer and document are held by reference, so both must outlive the dialog, and printing shares
 * the document's layout with the view.
 */
#include "ui/PagedPreview.h"

#include "ui/Action.h"
#include "ui/PagedDocument.h"
#include "ui/PrintPreview.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Screen pixels between the pages and around them.
constexpr int kGap = 12;
// Pages kept drawn; the others are drawn again when they come back into view.
constexpr int kKeptPages = 12;

} // namespace

// The pages one under the other, each drawn when it first comes into view.
class PageView final : public QAbstractScrollArea
{
public:
    PageView(QPrinter& printer, PagedDocument& document, QWidget* parent)
        : QAbstractScrollArea(parent), printer_(printer), document_(document)
    {
        setObjectName(QStringLiteral("pvPages"));
        setFocusPolicy(Qt::StrongFocus);
        viewport()->setBackgroundRole(QPalette::Dark);
        viewport()->setAutoFillBackground(true);
        relayout();
    }

    std::function<void()> onMoved;

    // After the printer's page changed: the pages laid out again, none of the drawn ones kept.
    void relayout()
    {
        // At least 1, so that the clamps to pages_ - 1 keep a valid range.
        pages_ = std::max(1, document_.layOut(printer_));
        const int dpi = printer_.resolution();
        full_ = printer_.pageLayout().fullRectPixels(dpi).size();
        // The margin in printer pixels, because drawPage() expects its origin at the paintable
        // area while the image covers the whole sheet.
        paintOffset_ = printer_.pageLayout().paintRectPixels(dpi).topLeft();
        forget();
        updateBars();
    }

    int pageCount() const { return pages_; }
    int pagesDrawn() const { return drawn_; }

    int currentPage() const
    {
        const int pitch = pageSize().height() + kGap;
        // Half a pitch is added to round to the nearest page: with a pitch of 1000, a scroll value
        // of 400 gives page 0 and 600 gives page 1.
        return std::clamp((verticalScrollBar()->value() + pitch / 2) / pitch, 0, pages_ - 1);
    }

    void showPage(int page)
    {
        page = std::clamp(page, 0, pages_ - 1);
        verticalScrollBar()->setValue(page * (pageSize().height() + kGap));
        // Called here too, since setValue() with an unchanged value causes no scrolling and so no
        // report.
        moved();
    }

    void zoomBy(double factor)
    {
        const int page = currentPage();
        // zoom() must be read while fit_ is still set, so the first step starts from the fitted
        // scale: 0.2 zoomed in by 1.25 becomes 0.25.
        zoom_ = std::clamp(zoom() * factor, 0.02, 2.0);
        fit_ = false;
        forget();
        // The range must be renewed before showPage(), because the bar limits the value to it.
        updateBars();
        showPage(page);
    }

    void fitWidth()
    {
        const int page = currentPage();
        fit_ = true;
        forget();
        updateBars();
        showPage(page);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(viewport());
        const QSize size = pageSize();
        const int pitch = size.height() + kGap;
        const int top = verticalScrollBar()->value();
        // Centered when the page and both gaps fit, else moved by the bar: a page 800 wide in a
        // viewport of 1000 starts at 100.
        const int left = size.width() + 2 * kGap <= viewport()->width()
                             ? (viewport()->width() - size.width()) / 2
                             : kGap - horizontalScrollBar()->value();
        // Starts at the first page that can reach into the viewport: with a pitch of 1000 and top
        // at 2500, (2500 - 12) / 1000 is page 2, drawn at y = -488.
        for (int page = std::max(0, (top - kGap) / pitch); page < pages_; ++page) {
            const int y = kGap + page * pitch - top;
            if (y >= viewport()->height())
                break;
            painter.drawImage(QPoint(left, y), pageImage(page));
        }
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        // A fitted scale follows the viewport width, so the kept images no longer match; at a
        // fixed zoom they stay usable and only the ranges change.
        if (fit_) {
            const int page = currentPage();
            forget();
            updateBars();
            showPage(page);
        } else {
            updateBars();
        }
    }

    void scrollContentsBy(int, int) override
    {
        viewport()->update();
        moved();
    }

private:
    // Screen pixels per printer pixel.
    double zoom() const
    {
        if (!fit_ && zoom_ > 0)
            return zoom_;
        return double(std::max(50, viewport()->width() - 2 * kGap)) / double(std::max(1, full_.width()));
    }

    QSize pageSize() const
    {
        const double z = zoom();
        return {std::max(1, int(std::lround(full_.width() * z))),
                std::max(1, int(std::lround(full_.height() * z)))};
    }

    void updateBars()
    {
        const QSize size = pageSize();
        // 64-bit, since many pages can pass the int range of the bar. Three pages 988 high give 3
        // * 1000 + 12 = 3012, and a viewport 712 high then a range up to 2300.
        const qint64 height = qint64(pages_) * (size.height() + kGap) + kGap;
        verticalScrollBar()->setRange(0, int(std::clamp<qint64>(height - viewport()->height(), 0, INT_MAX)));
        verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
        verticalScrollBar()->setSingleStep(std::max(1, size.height() / 20));
        horizontalScrollBar()->setRange(0, std::max(0, size.width() + 2 * kGap - viewport()->width()));
        horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
        viewport()->update();
    }

    void forget()
    {
        // Cleared together, because order_ lists the keys of images_ in the order drawn.
        images_.clear();
        order_.clear();
    }

    void moved()
    {
        if (onMoved)
            onMoved();
    }

    // Gives the kept image of the page or draws it now. The reference points into images_, so use
    // it before the next call, which may remove or move entries.
    const QImage& pageImage(int page)
    {
        if (auto it = images_.constFind(page); it != images_.constEnd())
            return *it;
        const qreal ratio = devicePixelRatioF();
        const QSize size = pageSize();
        // In device pixels: 800 by 1000 at a ratio of 2 makes an image of 1600 by 2000, still
        // painted in 800 by 1000 units.
        QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        {
            // The block ends the painter before the image is moved into the hash.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            // Each axis has its own factor, as pageSize() rounds width and height separately; the
            // offset that follows is in printer pixels and is scaled with the page.
            painter.scale(double(size.width()) / double(std::max(1, full_.width())),
                          double(size.height()) / double(std::max(1, full_.height())));
            painter.translate(paintOffset_);
            // Printing on another printer may have laid the pages out for its page meanwhile.
            document_.layOut(printer_);
            document_.drawPage(painter, page);
        }
        ++drawn_;
        // Drops the page drawn longest ago; a hit above does not renew its place.
        if (order_.size() >= kKeptPages)
            images_.remove(order_.takeFirst());
        order_.append(page);
        return *images_.insert(page, std::move(image));
    }

    QPrinter& printer_;
    PagedDocument& document_;
    int pages_ = 1;
    QSize full_;
    QPoint paintOffset_;
    double zoom_ = 0;
    bool fit_ = true;
    QHash<int, QImage> images_;
    QList<int> order_;
    int drawn_ = 0;
};

PagedPreview::PagedPreview(QWidget* parent, QPrinter& printer, PagedDocument& document)
    : QDialog(parent), printer_(printer), document_(document),
      actions_(new ActionList(this, QStringLiteral("alPreview")))
{
    setObjectName(QStringLiteral("dlgPrintPreview"));
    setWindowTitle(parent ? parent->window()->windowTitle() : QString());
    view_ = new PageView(printer, document, this);
    lblPage_ = new QLabel(this);
    lblPage_->setObjectName(QStringLiteral("lblPage"));
    lblPage_->setTextFormat(Qt::PlainText);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tbrPreview"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto add = [&](const char* name, const char* caption, QList<QKeySequence> keys, std::function<void()> run,
                   std::function<bool()> enabled = {}) {
        Action* a = actions_->add(QString::fromLatin1(name), QString::fromLatin1(caption));
        a->setOnExecute(std::move(run));
        if (enabled)
            a->setOnUpdate([enabled](Action& self) { self.setEnabled(enabled()); });
        addAction(a);
        if (!keys.isEmpty())
            a->setShortcutKeys(keys);
        bar->addAction(a);
        return a;
    };
    add("actPrintPages", "Print", {}, [this] {
        QPrintDialog dialog(&printer_, this);
        if (dialog.exec() == QDialog::Accepted)
            printPages(this, printer_, document_);
        view_->relayout(); // the dialog may have changed the page
        refresh();
    });
    add("actSaveAsPdf", "Save as PDF", {}, [this] { savePagesAsPdf(this, printer_, document_); });
    bar->addSeparator();
    const auto notFirst = [this] {
        return currentPage() > 0;
    };
    const auto notLast = [this] {
        return currentPage() + 1 < pageCount();
    };
    add(
        "actFirstPage", "First Page", {QKeySequence(Qt::CTRL | Qt::Key_Home)}, [this] { showPage(0); },
        notFirst);
    add(
        "actPreviousPage", "Previous Page", {QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
        [this] { showPage(currentPage() - 1); }, notFirst);
    bar->addWidget(lblPage_);
    add(
        "actNextPage", "Next Page", {QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
        [this] { showPage(currentPage() + 1); }, notLast);
    add(
        "actLastPage", "Last Page", {QKeySequence(Qt::CTRL | Qt::Key_End)},
        [this] { showPage(pageCount() - 1); }, notLast);
    bar->addSeparator();
    add("actZoomIn", "Zoom In", {QKeySequence::ZoomIn}, [this] { view_->zoomBy(1.25); });
    add("actZoomOut", "Zoom Out", {QKeySequence::ZoomOut}, [this] { view_->zoomBy(0.8); });
    add("actFitWidth", "Fit Width", {}, [this] { view_->fitWidth(); });
    bar->addSeparator();
    add("actClosePreview", "Close", {}, [this] { reject(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(view_, 1);
    // Set only now, when lblPage_ exists, because refresh() writes to it.
    view_->onMoved = [this] {
        refresh();
    };
    resize(1000, 720);
    refresh();
    view_->setFocus();
}

PagedPreview::~PagedPreview() = default;

int PagedPreview::pageCount() const
{
    return view_->pageCount();
}

int PagedPreview::currentPage() const
{
    return view_->currentPage();
}

void PagedPreview::showPage(int page)
{
    view_->showPage(page);
}

int PagedPreview::pagesDrawn() const
{
    return view_->pagesDrawn();
}

void PagedPreview::refresh()
{
    lblPage_->setText(QStringLiteral("  Page %1 of %2  ").arg(currentPage() + 1).arg(pageCount()));
    actions_->update();
}

void showPagedPreview(QWidget* parent, QPrinter& printer, PagedDocument& document)
{
    const PaintPages paint = [parent, &document](QPrinter& p) {
        // The callback returns nothing, so a cancel has to leave it as an exception.
        if (!printPages(parent, p, document))
            throw PrintCancelled();
    };
    if (PrintPreviewSeam::answer(printer, paint))
        return;
    PagedPreview preview(parent, printer, document);
    preview.exec();
}

void savePagesAsPdf(QWidget* parent, const QPrinter& printer, PagedDocument& document)
{
    savePrintAsPdf(parent, printer, [parent, &document](QPrinter& p) {
        // p is the printer handed in by savePrintAsPdf(); printPages() lays the document out again
        // for it, replacing the layout the preview used.
        if (!printPages(parent, p, document))
            throw PrintCancelled();
    });
}
