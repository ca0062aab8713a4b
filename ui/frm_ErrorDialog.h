#pragma once

#include "ui/Form.h"

#include <QStringList>

class QLabel;
class QPushButton;
class QTableWidget;

// "Errors": lists the messages of every rule a save broke. A single stay-on-top tool window, not
// modal and owned by no window, so the user can keep it open while correcting the entries.
class TfrmErrorDialog : public Form
{
    Q_OBJECT
public:
    TfrmErrorDialog();
    ~TfrmErrorDialog() override;

    // Fills the Errors window, creating it when none exists, and brings it to the front.
    static void ShowErrors(const QStringList& messages, const QString& caption, const QString& message);
    // ShowErrors with the caption and message every editing window reports a refused save with.
    static void ShowEditErrors(const QStringList& messages);
    // The window while it exists, else nullptr.
    static TfrmErrorDialog* instance();

    QLabel* lblMessage;
    QTableWidget* lvErrors;
    QLabel* Label1;
    QPushButton* btnOK;

protected:
    void formClose() override;

private:
    void btnOKClick();
    void setErrors(const QStringList& messages);
};
