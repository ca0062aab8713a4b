/*
 * Keeps one reusable window that lists error messages. ShowErrors finds it through current(), or
 * creates and registers it, then replaces its texts and rows and brings it forward. Closing the
 * window unregisters it at once, although the object is deleted later, so the next call builds a
 * new one.
 */
#include "ui/frm_ErrorDialog.h"

#include "data/unt_CommonFunctions.h"
#include "ui/Controls.h"
#include "ui/PlainText.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Emptied by the window itself when it closes, before its deferred deletion.
QPointer<TfrmErrorDialog>& current()
{
    static QPointer<TfrmErrorDialog> window;
    return window;
}

} // namespace

TfrmErrorDialog::TfrmErrorDialog() : Form(nullptr)
{
    setObjectName(QStringLiteral("frmErrorDialog"));
    setWindowTitle(QStringLiteral("Errors"));
    // CustomizeWindowHint turns off the default title bar controls, leaving just the title and the
    // close button named here.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // The window has no parent to delete it, so closing is what frees it; an instance must
    // therefore come from `new`.
    setAttribute(Qt::WA_DeleteOnClose);

    lblMessage = named(plainLabel(this), "lblMessage");
    lblMessage->setAlignment(Qt::AlignCenter);
    lblMessage->setFixedHeight(17);

    lvErrors = named(new QTableWidget(0, 1, this), "lvErrors");
    lvErrors->setFixedHeight(184);
    lvErrors->setHorizontalHeaderLabels({QStringLiteral("Error")});
    lvErrors->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lvErrors->horizontalHeader()->setHighlightSections(false);
    lvErrors->setColumnWidth(0, 375);
    lvErrors->verticalHeader()->hide();
    lvErrors->verticalHeader()->setDefaultSectionSize(lvErrors->fontMetrics().height() + 4);
    lvErrors->setShowGrid(true);
    lvErrors->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvErrors->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the list for the Close button, as in a list view, instead of walking the cells.
    lvErrors->setTabKeyNavigation(false);
    lvErrors->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvErrors->setWordWrap(false);

    Label1 = new QLabel(
        QStringLiteral(
            "When finished viewing these errors, you may keep this window open while you work, or close it."),
        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    btnOK = named(new QPushButton(QStringLiteral("Close"), this), "btnOK");
    btnOK->setFixedSize(75, 25);
    connect(btnOK, &QPushButton::clicked, this, &TfrmErrorDialog::btnOKClick);
    setDefaultButton(btnOK);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(6, 2, 6, 4);
    bottom->addWidget(Label1, 1);
    bottom->addWidget(btnOK, 0, Qt::AlignRight | Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(lblMessage);
    layout->addWidget(lvErrors);
    layout->addLayout(bottom, 1);

    // The height leaves 238 - 17 - 184 = 37 pixels for the bottom row; its margins take 6, so 31
    // remain for the 25-pixel button and the wrapped note.
    setFixedClientSize(394, 238);
}

TfrmErrorDialog::~TfrmErrorDialog()
{
    // A closed window may be destroyed after ShowErrors has registered its successor. The
    // comparison keeps the old one from clearing the new one's entry.
    if (current() == this)
        current() = nullptr;
}

TfrmErrorDialog* TfrmErrorDialog::instance()
{
    return current();
}

void TfrmErrorDialog::ShowErrors(const QStringList& messages, const QString& caption, const QString& message)
{
    TfrmErrorDialog* window = current();
    if (!window) {
        // Subtracting the window's own centre turns the screen's centre into a top-left position:
        // on a 1920 by 1080 area at the origin, 959,539 less 196,118 gives 763,421.
        window = new TfrmErrorDialog;
        current() = window;
        // Centred once, when created; later calls leave it where the user put it.
        if (const QScreen* s = QGuiApplication::primaryScreen())
            window->move(s->availableGeometry().center() - window->rect().center());
    }
    // Title and message are set on every call, blank or not, since a reused window would otherwise
    // keep those of the previous errors.
    window->setWindowTitle(IsBlank(caption) ? QStringLiteral("Errors") : caption);
    if (IsBlank(message))
        window->lblMessage->clear();
    else
        window->lblMessage->setText(message);
    window->setErrors(messages);
    window->show();
    window->raise();
    window->activateWindow();
}

void TfrmErrorDialog::ShowEditErrors(const QStringList& messages)
{
    ShowErrors(messages, QStringLiteral("Edit Error"),
               QStringLiteral("There were errors editing the record."));
}

void TfrmErrorDialog::setErrors(const QStringList& messages)
{
    // Old items are deleted here and the row count then follows the new list, so a shorter list
    // leaves no stale rows and an empty one leaves none at all.
    lvErrors->clearContents();
    lvErrors->setRowCount(int(messages.size()));
    for (int row = 0; row < messages.size(); ++row) {
        auto* item = new QTableWidgetItem(messages[row]);
        // Rows do not wrap and the column is 375 pixels wide, so the tool tip carries a message
        // too long to read in its cell.
        item->setToolTip(plainToolTip(messages[row]));
        lvErrors->setItem(row, 0, item);
    }
}

void TfrmErrorDialog::btnOKClick()
{
    close();
}

void TfrmErrorDialog::formClose()
{
    // Waiting for the QPointer to clear itself would be too late: until the deferred deletion
    // runs, ShowErrors would refill a window about to vanish.
    if (current() == this)
        current() = nullptr;
}
