/*
 * Checks that message boxes can be answered by a seam instead of a user, and that errors thrown in
 * guarded code end up in such a box. init installs the seams before each test function and data
 * row; the tests queue answers, call MessageDlg or runGuarded, and then read what the seam
 * recorded. One test takes the message seam out for a moment to look at the real QMessageBox and
 * puts it back before comparing what it saw. cleanup removes the seams and requires that no window
 * is left.
 */
#include "TestRegistry.h"
#include "TestSupport.h"
#include "UiSeams.h"

#include "data/engine/DatabaseError.h"
#include "ui/Guarded.h"
#include "ui/MessageDlg.h"
#include "ui/ModalResult.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <stdexcept>

class MessageDlgTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { UiSeams::install(); }
    void cleanup()
    {
        // The seams go before the comparison, because a failing QCOMPARE returns at once and would
        // leave them installed for the next test.
        UiSeams::uninstall();
        QCOMPARE(UiSeams::leftoverWindows(), QStringList());
    }

    void answersWithoutShowingABox_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("queued"); // mrNone: nothing queued
        QTest::addColumn<int>("expected");
        QTest::newRow("OK only") << int(mbOK) << mrNone << mrOk;
        // With nothing queued the declining button is expected: No here, Cancel for OK/Cancel, and
        // OK where there is nothing else.
        QTest::newRow("Yes/No unanswered") << (mbYes | mbNo) << mrNone << mrNo;
        QTest::newRow("Yes/No answered Yes") << (mbYes | mbNo) << mrYes << mrYes;
        QTest::newRow("OK/Cancel unanswered") << (mbOK | mbCancel) << mrNone << mrCancel;
        // Zero buttons count as an OK box: the answer is mrOk and the recorded buttons are mbOK,
        // which the last comparison of the test allows for.
        QTest::newRow("no buttons given") << 0 << mrNone << mrOk;
    }

    void answersWithoutShowingABox()
    {
        QFETCH(int, buttons);
        QFETCH(int, queued);
        QFETCH(int, expected);
        if (queued != mrNone)
            MessageDlgSeam::queueAnswer(queued);
        QCOMPARE(MessageDlg(QStringLiteral("Are you sure you wish to delete this record?"), mtConfirmation,
                            buttons),
                 expected);
        const auto shown = MessageDlgSeam::shown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("Are you sure you wish to delete this record?"));
        QCOMPARE(shown[0].type, mtConfirmation);
        QCOMPARE(shown[0].buttons, buttons == 0 ? int(mbOK) : buttons);
    }

    void queuedAnswersAreTakenInOrder()
    {
        MessageDlgSeam::queueAnswer(mrYes);
        MessageDlgSeam::queueAnswer(mrNo);
        QCOMPARE(MessageDlg(QStringLiteral("one"), mtConfirmation, mbYes | mbNo), mrYes);
        QCOMPARE(MessageDlg(QStringLiteral("two"), mtConfirmation, mbYes | mbNo), mrNo);
        // The queue is empty by now, so this call gets the unanswered Yes/No result, as in the
        // data rows above.
        QCOMPARE(MessageDlg(QStringLiteral("three"), mtConfirmation, mbYes | mbNo), mrNo);
        QCOMPARE(MessageDlgSeam::shown().size(), 3);
        MessageDlgSeam::clearShown();
        QVERIFY(MessageDlgSeam::shown().isEmpty());
    }

    // A message names what the project holds; markup in it is shown as written and reads no file, in
    // the box a user sees and in the one a test's seam lays out.
    void showsItsTextAsWritten()
    {
        TestSupport::OpenedFile planted;
        const QString text = QStringLiteral("There is no query named \"%1\" any more.").arg(planted.markup());

        MessageDlg(text, mtError, mbOK);
        QCOMPARE(planted.opened(), 0);

        MessageDlgSeam::uninstall();
        QString shownText;
        // Starts as AutoText, so a lambda that never ran cannot pass for plain text.
        Qt::TextFormat format = Qt::AutoText;
        // MessageDlg blocks in the box's own event loop, so the look at the box is scheduled
        // first: the timer fires once that loop runs, and pressing OK lets the call below return.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            // Grabbing renders the box, so a file that its text would load is opened before the
            // count is checked.
            box->grab();
            shownText = box->text();
            format = box->textFormat();
            box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(MessageDlg(text, mtError, mbOK), mrOk);
        MessageDlgSeam::install();
        QCOMPARE(shownText, text);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(planted.opened(), 0);
    }

    void runGuardedShowsErrorsInTheErrorBox()
    {
        // runGuarded has to swallow both throws, or the exception would leave the test function.
        // Each throw adds one record and the run without an error adds none, hence the size of 2
        // below.
        runGuarded(
            [] { throw DatabaseError(QStringLiteral("UNIQUE constraint failed: HV_USER.USER_LOGIN_NAME")); });
        runGuarded([] { throw std::runtime_error("disk full"); });
        bool ran = false;
        runGuarded([&] { ran = true; });
        QVERIFY(ran);
        const auto shown = MessageDlgSeam::shown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].text, QStringLiteral("UNIQUE constraint failed: HV_USER.USER_LOGIN_NAME"));
        QCOMPARE(shown[0].type, mtError);
        QCOMPARE(shown[0].buttons, int(mbOK));
        QCOMPARE(shown[1].text, QStringLiteral("disk full"));
    }
};

HV_TEST_CLASS(MessageDlgTest);
#include "tst_messagedlg.moc"
