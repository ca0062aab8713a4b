/*
 * Checks how Form shows, closes, yields a modal result and remembers its place. TestForm counts
 * the calls to its overridden handlers and can refuse a close or throw, so the tests see both the
 * outcome and the path to it. For modal cases a test first queues a callback with
 * ModalHooks::push; showModal() then runs it on the visible form in place of a user and returns
 * the result. Hooks must therefore be pushed before the showModal() call that uses them. The seams
 * and user folders are set up and taken down around each test.
 */
#include "TestRegistry.h"
#include "TestSupport.h"
#include "UiSeams.h"

#include "ui/Form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <memory>
#include <stdexcept>

namespace {

// A dialog with OK and Cancel buttons whose close query can be switched off.
class TestForm : public Form
{
public:
    explicit TestForm(QWidget* owner = nullptr) : Form(owner)
    {
        // The name matters to the tests: it appears in the strict mode error, and a form without
        // one does not get its place back.
        setObjectName(QStringLiteral("frmTest"));
        edit = new QLineEdit(this);
        ok = new QPushButton(QStringLiteral("OK"), this);
        cancel = new QPushButton(QStringLiteral("Cancel"), this);
        ok->move(0, 40);
        cancel->move(100, 40);
        // The fixed-size row of the place test expects these 240 by 80 pixels back, and its
        // sizeable row has to lift the limits first.
        setFixedClientSize(240, 80);
    }
    bool allowClose = true;
    bool failShow = false;
    bool failQuery = false;
    // With mrNone the query leaves the result as it found it; another value replaces it during the
    // close.
    int resultFromQuery = mrNone; // a close query may decide the result
    int queries = 0;
    int shows = 0;
    int closes = 0;
    int resultSeenByQuery = -1;
    QLineEdit* edit;
    QPushButton* ok;
    QPushButton* cancel;

protected:
    // Counts before it may throw, so a failed query is counted too. It records the result before
    // replacing it, so resultSeenByQuery keeps what the close began with: a title bar close
    // records mrCancel even if the query then sets mrOk.
    bool closeQuery() override
    {
        ++queries;
        if (failQuery)
            throw std::runtime_error("close query failed");
        resultSeenByQuery = modalResult();
        if (resultFromQuery != mrNone)
            setModalResult(resultFromQuery);
        return allowClose;
    }
    void formShow() override
    {
        ++shows;
        if (failShow)
            throw std::runtime_error("show failed");
    }
    // Runs only for a close that goes through; refused attempts raise queries but not this count.
    void formClose() override { ++closes; }
};

// Sends the key straight to the given widget, whichever has the focus, so a key sent to a child
// shows whether the form acts on it.
void pressKey(QWidget* target, Qt::Key key)
{
    QTest::keyClick(target, key);
}

} // namespace

class FormTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again for each data row, so every run gets
    // its own folders object.
    void init()
    {
        UiSeams::install();
        folders_ = std::make_unique<TestSupport::UserFolders>();
    }
    // Runs even when the test failed. It undoes init() in reverse order, and the check for
    // leftover windows comes last because a failed QCOMPARE returns at once and would skip what
    // follows.
    void cleanup()
    {
        folders_.reset();
        UiSeams::uninstall();
        QCOMPARE(UiSeams::leftoverWindows(), QStringList());
    }

    // An error in a show or close handler goes to the error box instead of through the event delivery;
    // a close that failed leaves the form open.
    void handlerErrorsGoToTheErrorBox()
    {
        TestForm form;
        form.failShow = true;
        form.failQuery = true;
        form.show();
        QVERIFY(form.isVisible());
        form.close();
        QVERIFY(form.isVisible());
        // The failed close also drops the result it had set, so a later close starts afresh.
        QCOMPARE(form.modalResult(), mrNone);
        QStringList shown;
        for (const auto& m : MessageDlgSeam::shown())
            shown << m.text;
        QCOMPARE(shown, (QStringList{"show failed", "close query failed"}));
        // With the error switched off, the same form closes normally, so the failure left nothing
        // behind that blocks it.
        form.failQuery = false;
        form.close();
        QVERIFY(!form.isVisible());
    }

    // Follows one click through the whole chain: the button's result is set, closeQuery sees mrOk,
    // formClose runs, and showModal returns mrOk. One query shows that the close is not asked for
    // twice.
    void buttonModalResultClosesTheForm()
    {
        TestForm form;
        form.setButtonModalResult(form.ok, mrOk);
        QCOMPARE(form.buttonModalResult(form.ok), mrOk);
        ModalHooks::push([](Form& f) {
            QVERIFY(f.isVisible());
            static_cast<TestForm&>(f).ok->click();
            // The form is already hidden when click() returns, so the close happens inside the
            // click and not in a later event.
            QVERIFY(!f.isVisible());
        });
        QCOMPARE(form.showModal(), mrOk);
        QCOMPARE(form.shows, 1);
        QCOMPARE(form.closes, 1);
        QCOMPARE(form.queries, 1);
        QCOMPARE(form.resultSeenByQuery, mrOk);
    }

    void refusedCloseKeepsTheFormOpenWithoutResult()
    {
        TestForm form;
        form.allowClose = false;
        ModalHooks::push([](Form& f) {
            auto& t = static_cast<TestForm&>(f);
            // Setting a result tries to close at once. As the query refuses, the result is back at
            // mrNone on return and the form stays up.
            t.setModalResult(mrOk);
            QVERIFY(t.isVisible());
            QCOMPARE(t.modalResult(), mrNone);
            t.close(); // the title bar
            QVERIFY(t.isVisible());
            QCOMPARE(t.modalResult(), mrNone);
            QCOMPARE(t.resultSeenByQuery, mrCancel);
            QCOMPARE(t.closes, 0);
            t.allowClose = true;
            t.setModalResult(mrYes);
        });
        QCOMPARE(form.showModal(), mrYes);
        // Three attempts were made: mrOk refused, the title bar close refused, mrYes accepted.
        // Only the last one reached formClose.
        QCOMPARE(form.queries, 3);
        QCOMPARE(form.closes, 1);
    }

    void titleBarCloseGivesCancel()
    {
        TestForm form;
        ModalHooks::push([](Form& f) {
            QCloseEvent event; // as the window system sends it
            // sendEvent delivers the event before returning, so its accepted flag can be read
            // straight after.
            QApplication::sendEvent(&f, &event);
            QVERIFY(event.isAccepted());
            QVERIFY(!f.isVisible());
        });
        QCOMPARE(form.showModal(), mrCancel);
        QCOMPARE(form.resultSeenByQuery, mrCancel);

        form.resultFromQuery = mrOk; // closes "exactly as Close does"
        ModalHooks::push([](Form& f) { f.close(); });
        // The query turned the mrCancel of the close into mrOk. The count of 2 spans both
        // showModal calls, since the same form is shown twice.
        QCOMPARE(form.showModal(), mrOk);
        QCOMPARE(form.queries, 2);
    }

    void escapeClicksOnlyTheCancelButton()
    {
        TestForm form;
        // A modal result of mrCancel does not by itself make this the button for Escape; that
        // takes setCancelButton, as the first key press shows.
        form.setButtonModalResult(form.cancel, mrCancel);
        int cancelClicks = 0;
        connect(form.cancel, &QPushButton::clicked, this, [&] { ++cancelClicks; });
        ModalHooks::push([](Form& f) {
            auto& t = static_cast<TestForm&>(f);
            pressKey(t.edit, Qt::Key_Escape); // no cancel button yet: nothing happens
            QVERIFY(t.isVisible());
            QCOMPARE(t.modalResult(), mrNone);
            t.setCancelButton(t.cancel);
            pressKey(t.edit, Qt::Key_Escape);
            QVERIFY(!t.isVisible());
        });
        QCOMPARE(form.showModal(), mrCancel);
        // Escape must work through a real click, so that handlers connected to the button run too;
        // closing the form directly would leave this at 0.
        QCOMPARE(cancelClicks, 1);
    }

    void enterClicksTheDefaultButtonOnlyWhenEnabled()
    {
        TestForm form;
        form.setButtonModalResult(form.ok, mrOk);
        ModalHooks::push([](Form& f) {
            auto& t = static_cast<TestForm&>(f);
            pressKey(t.edit, Qt::Key_Return); // no default button: nothing happens
            QVERIFY(t.isVisible());
            t.setDefaultButton(t.ok);
            // A disabled default button blocks Enter altogether: the form stays open.
            t.ok->setEnabled(false);
            pressKey(t.edit, Qt::Key_Return);
            QVERIFY(t.isVisible());
            // A focused button that is not the default does not take Enter either.
            t.cancel->setFocus();
            // A focused button with autoDefault on would take Enter for itself. With it off, the
            // key sent to Cancel ends in a click on OK; Cancel has no result set here, so the mrOk
            // below can only come from OK.
            QVERIFY(!t.cancel->autoDefault());
            t.ok->setEnabled(true);
            pressKey(t.cancel, Qt::Key_Enter);
            QVERIFY(!t.isVisible());
        });
        QCOMPARE(form.showModal(), mrOk);
    }

    void formShowRunsOnEachShow()
    {
        TestForm form;
        // Hooks are used up in the order they were pushed: the first call returns mrOk and the
        // second mrNo.
        ModalHooks::push([](Form& f) { f.setModalResult(mrOk); });
        ModalHooks::push([](Form& f) { f.setModalResult(mrNo); });
        QCOMPARE(form.showModal(), mrOk);
        QCOMPARE(form.showModal(), mrNo);
        QCOMPARE(form.shows, 2);
        QCOMPARE(form.closes, 2);
    }

    void ownerCenteredPosition()
    {
        TestForm owner;
        owner.setFixedClientSize(600, 400);
        owner.move(100, 100);
        owner.show();
        // Declared after its owner, so it is destroyed first; an owner going first would try to
        // delete this stack object as its child.
        TestForm form(&owner);
        form.setPosition(Form::Position::OwnerFormCenter);
        ModalHooks::push([&owner](Form& f) {
            // Integer division drops the last digit to allow for small frame differences: centres
            // at 402 and 408 both compare as 40.
            QCOMPARE(f.frameGeometry().center().x() / 10, owner.frameGeometry().center().x() / 10);
            QCOMPARE(f.frameGeometry().center().y() / 10, owner.frameGeometry().center().y() / 10);
        });
        // The hook sets no result, so the call ends with mrNone.
        QCOMPARE(form.showModal(), mrNone);
        owner.close();
    }

    // Both hooks are queued up front. The outer showModal takes the first, and the inner call made
    // within it takes the second, so a hook must leave the queue before it runs. Ending the inner
    // form with mrRetry leaves the outer one visible and its own result untouched.
    void nestedModalWindowsTakeTheirOwnHooks()
    {
        TestForm outer;
        QList<QString> order;
        int innerResult = -1;
        ModalHooks::push([&](Form& f) {
            order << QStringLiteral("outer");
            TestForm inner(&f);
            inner.setObjectName(QStringLiteral("frmInner"));
            innerResult = inner.showModal();
            QVERIFY(f.isVisible());
            f.setModalResult(mrOk);
        });
        ModalHooks::push([&](Form& f) {
            order << f.objectName();
            f.setModalResult(mrRetry);
        });
        QCOMPARE(outer.showModal(), mrOk);
        QCOMPARE(innerResult, mrRetry);
        QCOMPARE(order, (QList<QString>{QStringLiteral("outer"), QStringLiteral("frmInner")}));
        QCOMPARE(ModalHooks::pending(), 0);
    }

    void comesBackWhereTheUserLeftIt_data()
    {
        QTest::addColumn<bool>("sizeable");
        QTest::newRow("sizeable: place and size") << true;
        QTest::newRow("fixed: place only") << false;
    }

    void comesBackWhereTheUserLeftIt()
    {
        QFETCH(bool, sizeable);
        // Builds a separate object each time, so a matching place can only come from what was
        // remembered, not from the widget itself.
        auto make = [sizeable] {
            auto f = std::make_unique<TestForm>();
            f->setPosition(Form::Position::ScreenCenter);
            if (sizeable) {
                // Undoes the fixed size set in the constructor; otherwise the resize to 310 by 190
                // would be held at 240 by 80.
                f->setMinimumSize(100, 80);
                f->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            }
            return f;
        };
        QRect left;
        {
            auto first = make();
            first->show();
            first->move(37, 53);
            if (sizeable)
                first->resize(310, 190);
            // Taken after the move and resize but before the close, as the geometry that the next
            // form has to show.
            left = first->geometry();
            first->close();
        }
        auto again = make();
        again->show();
        QCOMPARE(again->geometry(), left);
        QCOMPARE(again->size(), sizeable ? QSize(310, 190) : QSize(240, 80));
        again->close();

        // Another window of the same kind but without a name remembers nothing.
        TestForm unnamed;
        unnamed.setObjectName(QString());
        unnamed.setPosition(Form::Position::ScreenCenter);
        unnamed.show();
        // This form asks for the screen centre like the others, so sharing their remembered place
        // would put it at the same geometry.
        QVERIFY(unnamed.geometry() != left);
        unnamed.close();
    }

    void placeOffEveryScreenComesBackOnOne()
    {
        {
            TestForm first;
            first.show();
            // Far beyond the screens in both directions, as when a monitor has since been
            // unplugged.
            first.move(20000, -15000);
            first.close();
        }
        TestForm again;
        again.show();
        bool visible = false;
        // One screen has to hold the entire client area; a form that is only partly on a screen
        // does not pass.
        for (const QScreen* screen : QGuiApplication::screens())
            visible = visible || screen->availableGeometry().contains(again.geometry());
        QVERIFY2(visible, qPrintable(QStringLiteral("at %1,%2").arg(again.x()).arg(again.y())));
        again.close();
    }

    void strictModeRefusesAnUnexpectedModalWindow()
    {
        TestForm form;
        // Caught by hand so that the text can be compared: with no hook queued, the error must
        // name the form that was opened. QFAIL returns from the test, so a missing exception
        // cannot slip through.
        try {
            form.showModal();
            QFAIL("showModal did not throw");
        } catch (const std::logic_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("unexpected modal window frmTest"));
        }
        QVERIFY(!form.isVisible());
    }

    // A modal form never outlives its hook. If the hook leaves it open, showModal closes it
    // through formClose and returns mrNone.
    void hookLeavingTheFormOpenStillEndsIt()
    {
        TestForm form;
        ModalHooks::push([](Form&) {});
        QCOMPARE(form.showModal(), mrNone);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.closes, 1);

        ModalHooks::push([](Form&) { throw std::runtime_error("hook failed"); });
        // Unlike errors in the show and close handlers, an error from a hook passes out of
        // showModal to the caller, but the form is hidden first.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, form.showModal());
        QVERIFY(!form.isVisible());
    }

private:
    // Held by pointer so that init() and cleanup() decide its lifetime for each test, while the
    // FormTest object lives on through all of them.
    std::unique_ptr<TestSupport::UserFolders> folders_;
};

HV_TEST_CLASS(FormTest);
#include "tst_form.moc"
