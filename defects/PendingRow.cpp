/*
 * Appends a row to a dataset and cancels it after the callback, on return and on exception alike,
 * if the dataset is still inserting.
 */
#include "defects/PendingRow.h"

#include "data/dataset/Dataset.h"

PendingRow::PendingRow(Dataset* rows) : rows_(rows) {}

bool PendingRow::adding() const
{
    return rows_ && rows_->state() == Dataset::Insert;
}

void PendingRow::append()
{
    rows_->append();
    appended_ = true;
}

void PendingRow::drop()
{
    if (appended_ && adding())
        rows_->cancel();
}

void PendingRow::dropAfter(const std::function<void()>& f)
{
    try {
        f();
    } catch (...) {
        drop();
        throw;
    }
    drop();
}
