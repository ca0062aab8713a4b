/*
 * Fetches the rows of a list that are still unread after it opens. A change in the data source
 * starts or stops a timer whose ticks read short slices until the data set is complete. A caller
 * that cannot wait for that goes through readRest, which stops the timer, reads in a loop behind a
 * progress dialog and restarts the timer if rows are left. Both ways share the row count cached in
 * total_.
 */
#include "app/ListReader.h"

#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "ui/Guarded.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>

namespace {

// Rows asked for in one batch. The clock is checked only between batches, so a slice can overrun
// its limit by the time one batch takes.
constexpr int kRows = 2000;
// Reading stops for the window after this long, so it answers between two slices.
constexpr qint64 kSliceMs = 15;

} // namespace

ListReader::ListReader(QWidget& window, DataSource& list) : QObject(&window), window_(window), list_(list)
{
    // A zero interval fires when the event loop has nothing else waiting, so input is handled
    // between slices.
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { runGuarded([this] { readSlice(); }); });
    connect(&list_, &DataSource::dataChange, this, [this](DataChange reason) {
        if (reason == DataChange::Opened || reason == DataChange::DataSetChanged) {
            total_ = -1; // a new read, or other rows: counted again
            // The data set keeps this function, so it holds a guarded pointer and does nothing
            // once the reader is gone.
            if (Dataset* ds = dataSet())
                ds->setRestReader([reader = QPointer<ListReader>(this)] {
                    if (reader)
                        reader->readWholeList();
                });
            listChanged();
        }
    });
    connect(&list_, &DataSource::stateChange, this, [this] { listChanged(); });
}

Dataset* ListReader::dataSet() const
{
    return list_.dataSet();
}

bool ListReader::reading() const
{
    const Dataset* ds = dataSet();
    return ds && ds->active() && !ds->complete();
}

QString ListReader::progressText(qint64 read, qint64 total)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("Reading defects\u2026 %1 of %2")
        .arg(english.toString(read), english.toString(total));
}

void ListReader::listChanged()
{
    if (!reading()) {
        if (timer_.isActive()) {
            timer_.stop();
            emit message(QString());
        }
        total_ = -1;
        return;
    }
    // The count is asked once the first screen is shown.
    timer_.start();
}

qint64 ListReader::total(Dataset& list)
{
    // Negative means not counted yet; the count is then kept for the later slices and the dialog.
    if (total_ < 0)
        total_ = list.countRows();
    return total_;
}

void ListReader::readSlice()
{
    Dataset* ds = dataSet();
    if (!reading()) {
        timer_.stop();
        emit message(QString());
        return;
    }
    const qint64 all = total(*ds);
    QElapsedTimer clock;
    clock.start();
    while (ds->active() && !ds->complete() && clock.elapsed() < kSliceMs)
        ds->readMore(kRows);
    if (reading()) {
        // The total shown never falls below the rows read: with 5,000 counted and 5,200 read, it
        // says 5,200 of 5,200.
        emit message(progressText(ds->recordCount(), std::max<qint64>(all, ds->recordCount())));
    } else {
        timer_.stop();
        emit message(QString());
    }
}

bool ListReader::waitForWholeList()
{
    return readRest(true);
}

void ListReader::readWholeList()
{
    readRest(false);
}

bool ListReader::readRest(bool cancellable)
{
    if (!reading())
        return true;
    Dataset* ds = dataSet();
    timer_.stop();
    // At least 1, because the progress value is divided by it.
    const qint64 all = std::max<qint64>(total(*ds), 1);
    QProgressDialog progress(&window_);
    progress.setObjectName(QStringLiteral("dlgReadingList"));
    progress.setWindowTitle(window_.window()->windowTitle());
    progress.setLabelText(progressText(ds->recordCount(), all));
    if (cancellable) {
        progress.setCancelButtonText(QStringLiteral("Cancel"));
        progress.setWindowModality(Qt::WindowModal);
    } else {
        // The change is made: nothing else may happen until the list holds it.
        progress.setCancelButton(nullptr);
        progress.setWindowModality(Qt::ApplicationModal);
    }
    // With these on, reaching 1000 would reset and hide the dialog while rows may still be
    // arriving.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.setRange(0, 1000);
    progress.show();
    while (reading() && !(cancellable && progress.wasCanceled())) {
        ds->readMore(kRows);
        progress.setLabelText(progressText(ds->recordCount(), std::max<qint64>(all, ds->recordCount())));
        // Progress in thousandths: 340,000 of 1,000,000 rows gives 340.
        progress.setValue(int(std::min<qint64>(1000, ds->recordCount() * 1000 / all)));
        QCoreApplication::processEvents();
    }
    // A list closed while events were processed is no longer reading, but it does not count as
    // whole.
    const bool whole = !reading() && ds->active();
    if (reading())
        timer_.start();
    else
        emit message(QString());
    return whole;
}
