/*
 * Checks the error window that TfrmErrorDialog::ShowErrors opens: its look and texts, its reuse by
 * later calls, the fallback for a blank caption, its end on closing, and the plain display of
 * messages that hold markup. Each test builds a Seams object and then an ErrorsWindowCloser, so
 * the closer is destroyed first when the test ends, even after a failed check. The tests then
 * drive the window through ShowErrors and reach it through instance(), whose pointer tells a
 * reused window from none at all. shownErrors() gives the rows to compare.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "data/project/dm_Halvorn.h"
#include "ui/frm_ErrorDialog.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>

using TestSupport::ErrorsWindowCloser;
using TestSupport::shownErrors;

namespace {

// Within the few pixels of the window frame.
bool centred(const QWidget* w)
{
    // The frame rectangle takes in the title bar, and the available geometry leaves out task bars,
    // so whole window and usable desktop are compared.
    const QPoint offset =
        w->frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
    // Each axis has its own limit: an offset of (4, -4) passes, while (5, 0) fails.
    return qAbs(offset.x()) <= 4 && qAbs(offset.y()) <= 4;
}

} // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data only supplies the
// rows for the test it is named after.
class TestErrorDialog : public QObject
{
    Q_OBJECT
private slots:
    void showsMessagesInAStayOnTopToolWindow();
    void laterCallsReplaceRowsAndKeepPlace();
    void blankCaptionAndMessage_data();
    void blankCaptionAndMessage();
    void closingFreesAndNextCallCreatesAFreshWindow_data();
    void closingFreesAndNextCallCreatesAFreshWindow();
    void messagesShowAsWritten();
};

void TestErrorDialog::showsMessagesInAStayOnTopToolWindow()
{
    TestSupport::Seams seams;
    ErrorsWindowCloser closer;
    // Held by pointer so that the test can destroy it half way through, while the error window is
    // up.
    auto editor = std::make_unique<Form>();
    editor->show();
    TfrmErrorDialog::ShowErrors(
        {QStringLiteral("Summary is required."), QStringLiteral("Status is required.")},
        QStringLiteral("Edit Error"), QStringLiteral("There were errors editing the record."));
    TfrmErrorDialog* w = TfrmErrorDialog::instance();
    // A failed QVERIFY returns from the test, so the lines below never dereference a null pointer.
    QVERIFY(w);
    QCOMPARE(w->objectName(), QStringLiteral("frmErrorDialog"));
    QCOMPARE(shownErrors(), QStringList({"Summary is required.", "Status is required."}));
    QCOMPARE(w->windowTitle(), QStringLiteral("Edit Error"));
    QCOMPARE(w->lblMessage->text(), QStringLiteral("There were errors editing the record."));
    QVERIFY(w->isVisible());
    QVERIFY(!w->isModal());
    QVERIFY(!w->parentWidget());
    // The mask strips the hint bits and leaves the window type. Testing the Qt::Tool bit pattern
    // with a bare & would also give nonzero for a plain dialog, because the two types share bits.
    QCOMPARE(w->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(w->size(), QSize(394, 238));
    QVERIFY(centred(w));

    QCOMPARE(w->lvErrors->columnCount(), 1);
    QCOMPARE(w->lvErrors->horizontalHeaderItem(0)->text(), QStringLiteral("Error"));
    QCOMPARE(w->lvErrors->columnWidth(0), 375);
    QVERIFY(w->lvErrors->showGrid());
    QCOMPARE(w->lvErrors->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(w->lvErrors->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(w->Label1->text(),
             QStringLiteral("When finished viewing these errors, you may keep this window open "
                            "while you work, or close it."));
    QCOMPARE(w->btnOK->text(), QStringLiteral("Close"));
    QVERIFY(w->btnOK->isDefault());

    // It belongs to no window: closing the one that reported the errors leaves it up.
    editor.reset();
    QCOMPARE(TfrmErrorDialog::instance(), w);
    QVERIFY(w->isVisible());
}

void TestErrorDialog::laterCallsReplaceRowsAndKeepPlace()
{
    TestSupport::Seams seams;
    ErrorsWindowCloser closer;
    TfrmErrorDialog::ShowErrors({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")},
                                QStringLiteral("First"), QStringLiteral("First message"));
    TfrmErrorDialog* w = TfrmErrorDialog::instance();
    // Moves the window off the centre, so that a second call that centred it again would be
    // noticed.
    w->move(17, 23);
    // Read back instead of assumed to be (17, 23), so the later comparison holds even if the
    // platform adjusts the place.
    const QPoint moved = w->pos();

    TfrmErrorDialog::ShowErrors({QStringLiteral("four")}, QStringLiteral("Second"),
                                QStringLiteral("Second message"));
    QCOMPARE(TfrmErrorDialog::instance(), w);
    // Going from three rows to one shows that old rows are removed, not just overwritten from the
    // top.
    QCOMPARE(shownErrors(), QStringList({"four"}));
    QCOMPARE(w->windowTitle(), QStringLiteral("Second"));
    QCOMPARE(w->lblMessage->text(), QStringLiteral("Second message"));
    QCOMPARE(w->pos(), moved);

    // An empty list is valid input and clears the row "four" left by the call before.
    TfrmErrorDialog::ShowErrors({}, QStringLiteral("Third"), QStringLiteral("x"));
    QCOMPARE(shownErrors(), QStringList());
}

// The first two columns are the input and the last two the expected texts. A blank caption falls
// back to "Errors", while a blank message has no fallback and shows as empty.
void TestErrorDialog::blankCaptionAndMessage_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shownCaption");
    QTest::addColumn<QString>("shownMessage");
    QTest::newRow("empty") << QString() << QString() << "Errors" << QString();
    QTest::newRow("blanks and controls") << " \t "
                                         << "\r\n "
                                         << "Errors" << QString();
    // Surrounding blanks count only when nothing else is there: " Edit Error " keeps both its
    // spaces instead of being trimmed.
    QTest::newRow("kept as given") << " Edit Error "
                                   << " Line "
                                   << " Edit Error "
                                   << " Line ";
}

void TestErrorDialog::blankCaptionAndMessage()
{
    QFETCH(QString, caption);
    QFETCH(QString, message);
    QFETCH(QString, shownCaption);
    QFETCH(QString, shownMessage);
    TestSupport::Seams seams;
    ErrorsWindowCloser closer;
    // A previous report's texts must not survive a blank caption or message.
    TfrmErrorDialog::ShowErrors({QStringLiteral("a")}, QStringLiteral("Before"),
                                QStringLiteral("Before message"));
    TfrmErrorDialog::ShowErrors({QStringLiteral("b")}, caption, message);
    QCOMPARE(TfrmErrorDialog::instance()->windowTitle(), shownCaption);
    QCOMPARE(TfrmErrorDialog::instance()->lblMessage->text(), shownMessage);
}

void TestErrorDialog::closingFreesAndNextCallCreatesAFreshWindow_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Close button") << true;
    QTest::newRow("title bar") << false;
}

// Runs once for each way of closing and expects the same from both: instance() is null at once,
// the object dies later, and the next report builds a new window.
void TestErrorDialog::closingFreesAndNextCallCreatesAFreshWindow()
{
    QFETCH(bool, byButton);
    TestSupport::Seams seams;
    ErrorsWindowCloser closer;
    TfrmErrorDialog::ShowErrors({QStringLiteral("old")}, QStringLiteral("Edit Error"), QStringLiteral("m"));
    // QPointer turns null when its object is destroyed, which lets the test tell a window that is
    // merely hidden from one that is gone.
    QPointer<TfrmErrorDialog> first = TfrmErrorDialog::instance();
    first->move(40, 60);
    if (byButton)
        QTest::mouseClick(first->btnOK, Qt::LeftButton);
    else
        first->close();
    // Emptied at once, so a report arriving before the deferred delete gets a new window.
    QVERIFY(!TfrmErrorDialog::instance());
    // The object must still exist here, since deletion waits for its event; the call through the
    // pointer depends on that.
    QVERIFY(!first->isVisible());
    // Delivers the pending deletions now; the test does not return to the event loop, where they
    // would otherwise be handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);

    TfrmErrorDialog::ShowErrors({QStringLiteral("new")}, QStringLiteral("Edit Error"), QStringLiteral("m"));
    TfrmErrorDialog* second = TfrmErrorDialog::instance();
    QVERIFY(second);
    QCOMPARE(shownErrors(), QStringList({"new"}));
    QVERIFY(second->isVisible());
    // The fresh window comes back where its user moved the last one.
    QCOMPARE(second->pos(), QPoint(40, 60));
}

// A message may name what the user typed; in the list and in its tool tip it reads as written, and
// markup in it reads no file.
void TestErrorDialog::messagesShowAsWritten()
{
    TestSupport::Seams seams;
    ErrorsWindowCloser closer;
    TestSupport::OpenedFile planted;
    // Besides the markup, the text has a line break, two leading spaces and an ampersand, which
    // HTML would collapse or read as the start of an entity if they were not converted.
    const QString message =
        QStringLiteral("The code %1 is in use.\n  Pick another & try again.").arg(planted.markup());
    TfrmErrorDialog::ShowErrors({message}, QStringLiteral("Edit Error"), planted.markup());
    TfrmErrorDialog* w = TfrmErrorDialog::instance();
    QVERIFY(w);
    // Rendering into a pixmap forces the label and the list to lay out and paint their texts,
    // which is when markup would take effect.
    w->grab();
    QCOMPARE(w->lblMessage->text(), planted.markup());
    const QTableWidgetItem* item = w->lvErrors->item(0, 0);
    QCOMPARE(item->text(), message);
    // The tool tip is rich text, so it is turned back into plain text before comparing; a lost
    // line break or space, or markup taken as such, would make the two differ.
    QCOMPARE(QTextDocumentFragment::fromHtml(item->toolTip()).toPlainText(), message);
    // Storing the tip does not lay it out, so it is really shown before the count of opened files
    // is checked at the end.
    QToolTip::showText(w->mapToGlobal(QPoint(10, 30)), item->toolTip(), w->lvErrors);
    QTRY_VERIFY(QToolTip::isVisible());
    QToolTip::hideText();
    QCOMPARE(planted.opened(), 0);
}

HV_TEST_CLASS(TestErrorDialog);

#include "tst_errordialog.moc"
