#pragma once

#include <QPointer>
#include <functional>

class Dataset;

// The row an Add dialog appends to the comments or attachments of the defect shown. It never
// outlives the dialog unposted, and only the dialog that appended it drops it: a row that another
// window left pending is not the dialog's to discard.
class PendingRow
{
public:
    explicit PendingRow(Dataset* rows);

    // Null once the dataset is gone.
    Dataset* rows() const { return rows_; }
    // A row is being added, by this dialog or not.
    bool adding() const;
    void append();
    // Cancels the row appended here while it is still pending.
    void drop();
    // Runs f (preparing and showing the dialog), then drops the row: also when f throws.
    void dropAfter(const std::function<void()>& f);

private:
    QPointer<Dataset> rows_;
    bool appended_ = false;
};
