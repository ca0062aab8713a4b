/*
 * Drives the dialog that asks for a new build's number, partly through its modal call and partly
 * as an object that is never shown. In the modal tests a hook pushed beforehand receives the open
 * form and has to end it, or the call would not return. What counts afterwards is what the caller
 * gets: the modal result and the string passed by reference.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "admin/frm_HVBuildNew.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/EditBox.h"
#include "ui/ModalResult.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

class TestBuildNew : public QObject
{
    Q_OBJECT
private slots:
    void opensEmptyWithSaveDisabled();
    void saveFollowsTheNumber_data();
    void saveFollowsTheNumber();
    void numberIsReturnedAsTyped();
    void enterDoesNothingWhileBlank();
    void leavingGivesNothing_data();
    void leavingGivesNothing();
    void numberTakesAtMostFiftyCharacters();
};

void TestBuildNew::opensEmptyWithSaveDisabled()
{
    TestSupport::Seams seams;
    ModalHooks::push([](Form& form) {
        auto& f = static_cast<TfrmHVBuildNew&>(form);
        QCOMPARE(f.windowTitle(), QString("Create New Build"));
        QCOMPARE(f.size(), QSize(377, 97));
        QCOMPARE(f.Label2->text(),
                 QString("Enter the Build Number/Description below, and click save to create the build."));
        QCOMPARE(f.Label1->text(), QString("Build Number:"));
        QCOMPARE(f.btnSave->text(), QString("Save"));
        QCOMPARE(f.btnCancel->text(), QString("Cancel"));
        QCOMPARE(f.defaultButton(), f.btnSave);
        QCOMPARE(f.cancelButton(), f.btnCancel);
        QCOMPARE(f.focusWidget(), f.txtBuildNumber);
        QVERIFY(f.txtBuildNumber->text().isEmpty());
        // Forces an update so that the states read next belong to the current text, not to an
        // earlier pass.
        ActionUpdater::updateAll();
        QVERIFY(!f.alMain->action("actSave")->isEnabled());
        QVERIFY(!f.btnSave->isEnabled());
        f.close();
    });
    // Starts non-empty so that the check below proves a cancelled call clears the string; an empty
    // start would pass even if the argument were left untouched.
    QString number = "stale";
    QCOMPARE(TfrmHVBuildNew::AskBuildNumber(nullptr, number), int(mrCancel));
    QVERIFY(number.isEmpty());
}

void TestBuildNew::saveFollowsTheNumber_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks") << "   " << false;
    QTest::newRow("tab") << "\t" << false;
    QTest::newRow("number") << "1.0.3" << true;
    QTest::newRow("number in blanks") << "  2.0 " << true;
}

// Blanks and tabs alone count as no number, while blanks around one do no harm: "\t" keeps Save
// disabled, "  2.0 " enables it.
void TestBuildNew::saveFollowsTheNumber()
{
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    TestSupport::Seams seams;
    TfrmHVBuildNew f(nullptr);
    f.txtBuildNumber->setText(typed);
    ActionUpdater::updateAll();
    QCOMPARE(f.alMain->action("actSave")->isEnabled(), enabled);
    QCOMPARE(f.btnSave->isEnabled(), enabled);
}

void TestBuildNew::numberIsReturnedAsTyped()
{
    TestSupport::Seams seams;
    ModalHooks::push([](Form& form) {
        auto& f = static_cast<TfrmHVBuildNew&>(form);
        QTest::keyClicks(f.txtBuildNumber, "  Build 7 ");
        // Return in the box acts as Save, and the form is already hidden when the key call
        // returns.
        QTest::keyClick(f.txtBuildNumber, Qt::Key_Return);
        QVERIFY(!f.isVisible());
    });
    QString number;
    QCOMPARE(TfrmHVBuildNew::AskBuildNumber(nullptr, number), int(mrOk));
    QCOMPARE(number, QString("  Build 7 "));
}

// Tries Return, the button and the action itself in turn, because each could reach the save on its
// own way. Cancel then ends the modal call.
void TestBuildNew::enterDoesNothingWhileBlank()
{
    TestSupport::Seams seams;
    ModalHooks::push([](Form& form) {
        auto& f = static_cast<TfrmHVBuildNew&>(form);
        QTest::keyClicks(f.txtBuildNumber, "   ");
        QTest::keyClick(f.txtBuildNumber, Qt::Key_Return);
        QVERIFY(f.isVisible());
        QCOMPARE(f.modalResult(), int(mrNone));
        f.btnSave->click();
        QVERIFY(f.isVisible());
        f.alMain->action("actSave")->execute();
        QVERIFY(f.isVisible());
        f.btnCancel->click();
    });
    QString number;
    QCOMPARE(TfrmHVBuildNew::AskBuildNumber(nullptr, number), int(mrCancel));
    QVERIFY(number.isEmpty());
}

void TestBuildNew::leavingGivesNothing_data()
{
    TestSupport::addLeavingRows();
}

void TestBuildNew::leavingGivesNothing()
{
    QFETCH(QString, how);
    TestSupport::Seams seams;
    ModalHooks::push([how](Form& form) {
        auto& f = static_cast<TfrmHVBuildNew&>(form);
        QTest::keyClicks(f.txtBuildNumber, "3.1");
        // Esc goes to the edit box holding the typed text, so it must get from there to the
        // dialog.
        TestSupport::leave(f, f.btnCancel, how, f.txtBuildNumber);
        QVERIFY(!f.isVisible());
    });
    QString number = "stale";
    QCOMPARE(TfrmHVBuildNew::AskBuildNumber(nullptr, number), int(mrCancel));
    QVERIFY(number.isEmpty());
}

void TestBuildNew::numberTakesAtMostFiftyCharacters()
{
    TestSupport::Seams seams;
    TfrmHVBuildNew f(nullptr);
    // Typed key by key, since the limit is on input: of 60 nines the first 50 stay.
    QTest::keyClicks(f.txtBuildNumber, QString(60, QChar('9')));
    QCOMPARE(f.txtBuildNumber->text(), QString(50, QChar('9')));
}

HV_TEST_CLASS(TestBuildNew);
#include "tst_buildnew.moc"
