/*
 * Runs the defect comment dialog through its add and view entry points and checks both the
 * dialog's own state and what reaches HV_COMMENT. Each test creates the seams and the project
 * fixture first, then a Defect, which supplies one stored comment and the dataset the dialog works
 * on. The steps inside the dialog are queued as a hook before the call that shows it. The hook
 * receives the form, fills it and closes it, and the checks after the call compare dataset state
 * and row counts with the single row at the start.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/project/dm_Halvorn.h"
#include "defects/frm_HVComment.h"
#include "ui/Action.h"
#include "ui/EditBox.h"
#include "ui/EditingLook.h"
#include "ui/Memo.h"
#include "ui/MessageDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using TestSupport::ProjectFixture;

namespace {

// A stored defect with one comment, its comments open as the defect editor opens them.
struct Defect
{
    explicit Defect(const ProjectFixture& fx) : fx(fx)
    {
        id = fx.addDefect(QStringLiteral("Crash on start"), QStringLiteral("NEW"));
        // Plain SQL puts the first row in place without the dialog, so the tests start from a
        // count of one. The CR LF in the full text is what viewIsReadOnly expects back unchanged.
        fx.exec(
            QStringLiteral("insert into HV_COMMENT (HV_DEFECT_ID, CREATE_USER_ID, CREATE_DATETIME, "
                           "COMMENT_SUMMARY_TXT, FULL_COMMENT_TXT, REFERRED_BUILD_ID, REFERRED_MODULE_CODE) "
                           "values (?, 1, '2026-03-05 09:00:00', 'Seen', ?, 1, 'CORE')"),
            {id, QStringLiteral("First line\r\nSecond line")});
        // RefreshComments takes no id, so the defect is opened first. Both calls follow the insert
        // so that the loaded set includes the row.
        fx.dm()->OpenDefect(id);
        comments = fx.dm()->RefreshComments();
    }
    // Counts the whole table, not just this defect's rows: 1 after setup, 2 after a successful
    // save.
    int stored() const { return fx.scalar(QStringLiteral("select count(*) from HV_COMMENT")).toInt(); }

    // Held by reference, so the fixture must outlive this object; the tests declare it first.
    const ProjectFixture& fx;
    int id = 0;
    Dataset* comments = nullptr;
};

Action* actSave(const TfrmHVComment& d)
{
    return d.alMain->action(QStringLiteral("actSave"));
}

// Starts after w and skips widgets that Tab does not reach, such as labels. Qt's focus chain is
// circular, so the loop ends only if some widget in it accepts Tab. Enabled state is not looked
// at, which lets the tab order be checked while Save is still disabled.
QWidget* nextTabStop(QWidget* w)
{
    do
        w = w->nextInFocusChain();
    while (!(w->focusPolicy() & Qt::TabFocus));
    return w;
}

// Refreshes the actions first, so the answer reflects the text just entered and not an earlier
// update.
bool saveEnabled(const TfrmHVComment& d)
{
    ActionUpdater::updateAll();
    return actSave(d)->isEnabled();
}

// The hook must be queued before ExecuteAdd and has to close the dialog itself. A pending count of
// 0 afterwards proves that the hook ran; otherwise its checks could be skipped unnoticed.
void addVia(Defect& defect, const ModalHooks::Hook& hook, int buildId = 42, const QString& module = "UI")
{
    ModalHooks::push(hook);
    TfrmHVComment::ExecuteAdd(nullptr, defect.comments, 1, defect.id, buildId, module);
    QCOMPARE(ModalHooks::pending(), 0);
}

} // namespace

// Qt Test runs the private slots as tests and uses a slot ending in _data to supply the rows for
// its namesake. Each test builds its own fixture, so none depends on another's rows.
class TestComment : public QObject
{
    Q_OBJECT
private slots:
    void addStoresTheRowAsTyped();
    void summaryTakesAtMost255Characters();
    void saveNeedsBothTexts_data();
    void saveNeedsBothTexts();
    void leavingWithoutSaveDropsTheRow_data();
    void leavingWithoutSaveDropsTheRow();
    void refusedPostKeepsDialogAndRow();
    void viewIsReadOnly();
};

void TestComment::addStoresTheRowAsTyped()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    // The window is a second wider at both ends, to allow for a stored time without fractions. A
    // start at 09:00:00.700 gives a lower bound of 08:59:59.700, so a stored 09:00:00 still
    // passes.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    addVia(defect, [](Form& f) {
        auto& d = static_cast<TfrmHVComment&>(f);
        QCOMPARE(d.windowTitle(), QStringLiteral("Comment"));
        QCOMPARE(d.size(), QSize(313, 121));
        QVERIFY(d.txtSummary->text().isEmpty());
        QVERIFY(d.memFullText->text().isEmpty());
        QCOMPARE(d.btnSave->text(), QStringLiteral("Save"));
        QCOMPARE(d.btnCancel->text(), QStringLiteral("Cancel"));
        QVERIFY(hasEditingLook(d.txtSummary) && hasEditingLook(d.memFullText));
        QCOMPARE(nextTabStop(d.txtSummary), d.memFullText);
        QCOMPARE(nextTabStop(d.memFullText), d.btnSave);
        QCOMPARE(nextTabStop(d.btnSave), d.btnCancel);
        QVERIFY(actSave(d)->isVisible());
        QVERIFY(!saveEnabled(d));

        QTest::keyClicks(d.txtSummary, QStringLiteral("  Fails again  "));
        QTest::keyClicks(d.memFullText, QStringLiteral("Line one"));
        QTest::keyClick(d.memFullText, Qt::Key_Return);
        QTest::keyClicks(d.memFullText, QStringLiteral("Line two"));
        QVERIFY(saveEnabled(d));
        QTest::mouseClick(d.btnSave, Qt::LeftButton);
        QVERIFY(!d.isVisible());
    });
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    QCOMPARE(defect.stored(), 2);
    QCOMPARE(defect.comments->state(), Dataset::Browse);
    QCOMPARE(defect.comments->recordCount(), 2);
    // The new comment is the current row, as the grid shows it.
    const int newId = fx.scalar(QStringLiteral("select max(HV_COMMENT_ID) from HV_COMMENT")).toInt();
    QCOMPARE(defect.comments->fieldByName(QStringLiteral("HV_COMMENT_ID")).asInteger(), newId);
    const QString where = QStringLiteral(" from HV_COMMENT where HV_COMMENT_ID = ?");
    // Reads the new row back from the table, so the checks don't rest on values held in the
    // dataset. The column name is joined into the text because SQL parameters can stand only for
    // values.
    auto column = [&](const char* name) {
        return fx.scalar(QStringLiteral("select ") + name + where, {newId});
    };
    QCOMPARE(column("CREATE_USER_ID").toInt(), 1);
    QCOMPARE(column("HV_DEFECT_ID").toInt(), defect.id);
    QCOMPARE(column("REFERRED_BUILD_ID").toInt(), 42);
    QCOMPARE(column("REFERRED_MODULE_CODE").toString(), QStringLiteral("UI"));
    // Outer blanks are kept: they count when deciding whether Save is enabled, but are not trimmed
    // from what is stored.
    QCOMPARE(column("COMMENT_SUMMARY_TXT").toString(), QStringLiteral("  Fails again  "));
    QCOMPARE(column("FULL_COMMENT_TXT").toString(), QStringLiteral("Line one\r\nLine two"));
    const QDateTime created = defect.comments->fieldByName(QStringLiteral("CREATE_DATETIME")).asDateTime();
    QVERIFY(created >= before && created <= after);
    QVERIFY(!column("CREATE_DATETIME").isNull());
}

void TestComment::summaryTakesAtMost255Characters()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    addVia(defect, [](Form& f) {
        auto& d = static_cast<TfrmHVComment&>(f);
        // A paste takes what fits.
        QApplication::clipboard()->setText(QString(300, QLatin1Char('s')));
        d.txtSummary->paste();
        QCOMPARE(d.txtSummary->text().size(), 255);
        // The full text goes far beyond 255 characters to show that the limit belongs to the
        // summary alone.
        d.memFullText->setText(QString(5000, QLatin1Char('f')));
        QVERIFY(saveEnabled(d));
        actSave(d)->execute();
    });
    QCOMPARE(
        fx.scalar(QStringLiteral("select length(COMMENT_SUMMARY_TXT) from HV_COMMENT where HV_COMMENT_ID = "
                                 "(select max(HV_COMMENT_ID) from HV_COMMENT)"))
            .toInt(),
        255);
    // The maximum over all rows is enough here, as the first comment's full text has only 23
    // characters.
    QCOMPARE(fx.scalar(QStringLiteral("select max(length(FULL_COMMENT_TXT)) from HV_COMMENT")).toInt(), 5000);
}

// Save needs at least one non-blank character in both texts. Spaces, tabs and line breaks alone
// don't count, yet " s " with a leading line break in the full text does enable it.
void TestComment::saveNeedsBothTexts_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("fullText");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("nothing") << QString() << QString() << false;
    QTest::newRow("no summary") << QString() << "text" << false;
    QTest::newRow("summary of spaces") << "   "
                                       << "text" << false;
    QTest::newRow("no full text") << "summary" << QString() << false;
    QTest::newRow("full text of blanks and breaks") << "summary"
                                                    << " \t\r\n  \r\n"
                                                    << false;
    QTest::newRow("both") << "s"
                          << "t" << true;
    QTest::newRow("both amid blanks") << " s "
                                      << "\r\n t" << true;
}

void TestComment::saveNeedsBothTexts()
{
    QFETCH(QString, summary);
    QFETCH(QString, fullText);
    QFETCH(bool, enabled);
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    addVia(defect, [&](Form& f) {
        auto& d = static_cast<TfrmHVComment&>(f);
        d.txtSummary->setText(summary);
        d.memFullText->setText(fullText);
        QCOMPARE(saveEnabled(d), enabled);
        // A disabled Save does nothing, also when triggered.
        actSave(d)->execute();
        // A successful save closes the dialog, so it stays visible exactly when Save was disabled.
        // Those rows must then be cancelled to let ExecuteAdd return.
        QCOMPARE(d.isVisible(), !enabled);
        if (d.isVisible())
            d.btnCancelClick();
    });
    QCOMPARE(defect.stored(), enabled ? 2 : 1);
}

void TestComment::leavingWithoutSaveDropsTheRow_data()
{
    TestSupport::addLeavingRows();
}

void TestComment::leavingWithoutSaveDropsTheRow()
{
    QFETCH(QString, how);
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    const int currentBefore = defect.comments->recNo();
    addVia(defect, [&](Form& f) {
        auto& d = static_cast<TfrmHVComment&>(f);
        // The new row is already being inserted while the user types, so leaving has to cancel it
        // and not merely close the form.
        QCOMPARE(defect.comments->state(), Dataset::Insert);
        QTest::keyClicks(d.txtSummary, QStringLiteral("Summary"));
        QTest::keyClicks(d.memFullText, QStringLiteral("Text"));
        TestSupport::leave(d, d.btnCancel, how);
        QVERIFY(!d.isVisible());
        QCOMPARE(defect.comments->state(), Dataset::Browse);
    });
    QCOMPARE(defect.comments->state(), Dataset::Browse);
    QCOMPARE(defect.comments->recordCount(), 1);
    // Cancelling also returns to the record that was current before the insert.
    QCOMPARE(defect.comments->recNo(), currentBefore);
    QCOMPARE(defect.stored(), 1);
}

void TestComment::refusedPostKeepsDialogAndRow()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    // REFERRED_MODULE_CODE holds at most 50 characters: the database refuses the row.
    addVia(
        defect,
        [&](Form& f) {
            auto& d = static_cast<TfrmHVComment&>(f);
            QTest::keyClicks(d.txtSummary, QStringLiteral("Summary"));
            QTest::keyClicks(d.memFullText, QStringLiteral("Text"));
            actSave(d)->execute();
            QCOMPARE(MessageDlgSeam::shown().size(), 1);
            QCOMPARE(MessageDlgSeam::shown().front().type, mtError);
            QVERIFY(d.isVisible());
            // After the refusal the dataset is still inserting and the typed text remains, so the
            // entry isn't lost. The dialog is still open too, hence the click on Cancel below.
            QCOMPARE(defect.comments->state(), Dataset::Insert);
            QCOMPARE(d.txtSummary->text(), QStringLiteral("Summary"));
            QTest::mouseClick(d.btnCancel, Qt::LeftButton);
        },
        42, QString(51, QLatin1Char('M')));
    QCOMPARE(defect.comments->state(), Dataset::Browse);
    QCOMPARE(defect.stored(), 1);
}

void TestComment::viewIsReadOnly()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    Defect defect(fx);
    ModalHooks::push([&](Form& f) {
        auto& d = static_cast<TfrmHVComment&>(f);
        QCOMPARE(d.txtSummary->text(), QStringLiteral("Seen"));
        QCOMPARE(d.memFullText->text(), QStringLiteral("First line\r\nSecond line"));
        QVERIFY(d.txtSummary->isReadOnly() && d.memFullText->isReadOnly());
        QVERIFY(!hasEditingLook(d.txtSummary) && !hasEditingLook(d.memFullText));
        QVERIFY(!(d.txtSummary->focusPolicy() & Qt::TabFocus));
        QVERIFY(!(d.memFullText->focusPolicy() & Qt::TabFocus));
        QVERIFY(!d.btnSave->isVisible());
        // Visibility is checked again after this update, since refreshing the actions must not
        // bring the Save button back.
        ActionUpdater::updateAll();
        QVERIFY(!actSave(d)->isVisible() && !actSave(d)->isEnabled());
        QVERIFY(!d.btnSave->isVisible());
        QCOMPARE(d.btnCancel->text(), QStringLiteral("Close"));
        QCOMPARE(defect.comments->state(), Dataset::Browse);
        QTest::mouseClick(d.btnCancel, Qt::LeftButton);
        QVERIFY(!d.isVisible());
    });
    TfrmHVComment::ExecuteView(nullptr, defect.comments);
    QCOMPARE(ModalHooks::pending(), 0);
    QCOMPARE(defect.comments->state(), Dataset::Browse);
    QCOMPARE(defect.comments->recordCount(), 1);
    QCOMPARE(defect.stored(), 1);
}

HV_TEST_CLASS(TestComment);

#include "tst_comment.moc"
