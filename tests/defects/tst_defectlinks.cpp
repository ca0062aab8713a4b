// The defect editor's Links page, the Add Link dialog, and the question before a defect is fixed while
// defects it depends on are not.
#include "TestRegistry.h"
#include "TestSupport.h"

#include "admin/frm_SelectDefect.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/project/DefectLinks.h"
#include "data/project/dm_Halvorn.h"
#include "defects/frm_HVDefect.h"
#include "defects/frm_HVLink.h"
#include "ui/Action.h"
#include "ui/ComboEdit.h"
#include "ui/ComboList.h"
#include "ui/DBGrid.h"
#include "ui/EditBox.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"
#include "ui/ModalResult.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <memory>

using TestSupport::actionEnabled;
using TestSupport::ProjectFixture;
using TestSupport::runAction;
using TestSupport::userPickValue;

namespace {

// The editor on its Links page, reached through its tab as the user reaches it.
void showLinks(TfrmHVDefect& f)
{
    f.pcDefectSubdetails->setCurrentWidget(f.tsLinks);
}

// The caller owns the editor, which keeps working on the data module of the fixture. Declare the
// fixture first, so that the editor is destroyed before it.
std::unique_ptr<TfrmHVDefect> openEditor(const ProjectFixture& fx, int defectId)
{
    auto f = std::make_unique<TfrmHVDefect>(nullptr, fx.dm(), defectId);
    f->show();
    showLinks(*f);
    return f;
}

// Reads the display text through the grid's model, so the rows are compared as the user sees them.
// An empty last cell still leaves its separator: a row without a status ends in "C | ".
QStringList gridRows(const DBGrid* grid)
{
    QStringList rows;
    for (int r = 0; r < grid->model()->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            cells << grid->model()->index(r, c).data().toString();
        rows << cells.join(" | ");
    }
    return rows;
}

// Counts the links of the whole project, not just those of the defect being edited.
int links(const ProjectFixture& fx)
{
    return fx.scalar("select count(*) from HV_LINK").toInt();
}

// The texts come in the order the messages were shown, so a test can check their sequence as well
// as their wording.
QStringList shownTexts()
{
    QStringList texts;
    for (const auto& m : MessageDlgSeam::shown())
        texts << m.text;
    return texts;
}

} // namespace

// Every test creates its Seams before any fixture or editor, so they are still there while those
// are destroyed. The class is declared in a source file, which is why the moc output has to be
// included at the end.
class TestDefectLinksPage : public QObject
{
    Q_OBJECT
private slots:
    void addThroughTheDialog();
    void refusedLinkKeepsTheDialog();
    void removeAsksFirst();
    void addNeedsAStoredDefectAndTheTable();
    void fixingBeforeDependenciesAsks_data();
    void fixingBeforeDependenciesAsks();
};

// Add Link offers the five kinds; the … button picks the other defect from every defect of the
// project; OK stores the link at once, and the page and the History page show it.
void TestDefectLinksPage::addThroughTheDialog()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    fx.addStandardCodes();
    const int crash = fx.addDefect("Crash on start", "OPEN");
    const int cause = fx.addDefect("Bad pointer", "NEW");
    auto f = openEditor(fx, crash);
    QCOMPARE(f->pcDefectSubdetails->tabText(f->pcDefectSubdetails->indexOf(f->tsLinks)), QString("Links"));
    QCOMPARE(f->dbgLinks->columnTitles(), (QStringList{"Link", "Defect ID", "Summary", "Status"}));

    // Hooks must be pushed before the action runs, because the action returns only when the dialog
    // has closed. They are used in the order pushed: this one serves the link dialog, the next one
    // the picker that opens from inside it. A failed check in a hook leaves only the lambda, not
    // the test.
    ModalHooks::push([&](Form& form) {
        auto& d = static_cast<TfrmHVLink&>(form);
        QCOMPARE(d.objectName(), QString("frmHVLink"));
        QStringList kinds;
        for (int i = 0; i < d.cbxLinkKind->count(); ++i)
            kinds << d.cbxLinkKind->itemText(i);
        QCOMPARE(kinds, (QStringList{"duplicate of", "has duplicate", "blocks", "depends on", "related to"}));
        // Nothing has been entered for the other defect yet, so there is no link to store.
        QVERIFY(!TestSupport::actionEnabled(d.alMain, "actOK"));
        // Index 3 is "depends on", counted from zero in the list just checked.
        d.cbxLinkKind->setCurrentIndex(3);
        // The trigger returns after the second hook has closed the picker, so the number and the
        // summary can be checked straight away.
        d.txtLinkDefect->buttonAction()->trigger();
        QCOMPARE(d.txtLinkDefect->text(), QString::number(cause));
        QCOMPARE(d.lblLinkSummary->text(), QString("Bad pointer"));
        runAction(d.alMain, "actOK");
    });
    ModalHooks::push([](Form& form) {
        auto& picker = static_cast<TfrmSelectDefect&>(form);
        // Every defect, not only the fixed ones.
        QCOMPARE(picker.dbgDefects->model()->rowCount(), 2);
        QTest::keyClicks(picker.txtFind, "pointer");
        picker.btnOK->click();
    });
    runAction(f->alMain, "actLinkAdd");
    // A hook left over would mean that its dialog never opened and its checks never ran.
    QCOMPARE(ModalHooks::pending(), 0);

    // "depends on" is stored as the opposite link. With crash 1 and cause 2, the choice "1 depends
    // on 2" becomes the row from 2 to 1 with BLOCKS, and the page turns it round again when it is
    // read from defect 1.
    QCOMPARE(fx.scalar("select count(*) from HV_LINK where FROM_DEFECT_ID = ? and TO_DEFECT_ID = ? and "
                       "LINK_KIND_TXT = 'BLOCKS'",
                       {cause, crash})
                 .toInt(),
             1);
    QCOMPARE(gridRows(f->dbgLinks), QStringList{QString("depends on | %1 | Bad pointer | New").arg(cause)});
    f->pcDefectSubdetails->setCurrentWidget(f->tsHistory);
    // The history describes the link from this defect's side, not by the stored kind and
    // direction.
    QCOMPARE(f->dsHistory->dataSet()->fieldByName("FIELD_LABEL").asString(), QString("Link added"));
    QCOMPARE(f->dsHistory->dataSet()->fieldByName("NEW_DESC").asString(),
             QString("depends on %1").arg(cause));
}

// A link the rules refuse is explained; the dialog stays with its entries, and Cancel stores nothing.
void TestDefectLinksPage::refusedLinkKeepsTheDialog()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const int crash = fx.addDefect("Crash on start", "OPEN");
    auto f = openEditor(fx, crash);
    ModalHooks::push([&](Form& form) {
        auto& d = static_cast<TfrmHVLink&>(form);
        // The defect's own number, the first of the two refusals.
        QTest::keyClicks(d.txtLinkDefect, QString::number(crash));
        runAction(d.alMain, "actOK");
        QVERIFY(d.isVisible());
        QCOMPARE(d.txtLinkDefect->text(), QString::number(crash));
        d.txtLinkDefect->clear();
        // The box drops the letter while typing, which leaves 123. The project holds a single
        // defect, so that number is unknown and OK is refused again.
        QTest::keyClicks(d.txtLinkDefect, "12a3");
        QCOMPARE(d.txtLinkDefect->text(), QString("123"));
        runAction(d.alMain, "actOK");
        QVERIFY(d.isVisible());
        d.btnCancel->click();
    });
    runAction(f->alMain, "actLinkAdd");
    QCOMPARE(shownTexts(), (QStringList{"A defect cannot be linked to itself.", "There is no defect 123."}));
    QCOMPARE(links(fx), 0);
    QCOMPARE(f->dbgLinks->model()->rowCount(), 0);
}

// The question comes before each removal, and the row goes only after Yes. This also covers a row
// that is still on the page but no longer in the table.
void TestDefectLinksPage::removeAsksFirst()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const int a = fx.addDefect("A", "OPEN");
    const int b = fx.addDefect("B", "OPEN");
    const int c = fx.addDefect("C", "OPEN");
    fx.dm()->Links().add(*fx.dm()->ADOCE(), a, DefectLinks::Kind::RelatedTo, b, 1);
    fx.dm()->Links().add(*fx.dm()->ADOCE(), c, DefectLinks::Kind::DuplicateOf, a, 1);
    auto f = openEditor(fx, a);
    QCOMPARE(f->dbgLinks->model()->rowCount(), 2);
    // Record numbers start at 1. The "related to" link was added first but is listed second, so
    // the page does not follow the order of adding.
    f->dsLinks->dataSet()->setRecNo(2);
    QCOMPARE(f->dsLinks->dataSet()->fieldByName("LINK_KIND").asString(), QString("related to"));

    // No answer is queued here, and the question then counts as declined.
    runAction(f->alMain, "actLinkRemove"); // answered No
    QCOMPARE(shownTexts(), QStringList{"Are you sure you wish to delete this record?"});
    QCOMPARE(links(fx), 2);

    MessageDlgSeam::queueAnswer(mrYes);
    runAction(f->alMain, "actLinkRemove");
    // The link was stored as "C is a duplicate of A", so A's page shows "has duplicate". The
    // status is empty because this test adds no standard codes.
    QCOMPARE(gridRows(f->dbgLinks), QStringList{QString("has duplicate | %1 | C | ").arg(c)});
    QCOMPARE(fx.scalar("select count(*) from HV_LINK where LINK_KIND_TXT = 'RELATED'").toInt(), 0);
    f->pcDefectSubdetails->setCurrentWidget(f->tsHistory);
    QCOMPARE(f->dsHistory->dataSet()->fieldByName("FIELD_LABEL").asString(), QString("Link removed"));
    // A removal puts the description in the old value, where an added link fills the new one.
    QCOMPARE(f->dsHistory->dataSet()->fieldByName("OLD_DESC").asString(), QString("related to %1").arg(b));

    // Removed meanwhile by another copy: said, and the page shows what is stored.
    fx.exec("delete from HV_LINK");
    MessageDlgSeam::clearShown();
    // The page still lists the deleted row, so the question comes first and needs its Yes before
    // the missing link is noticed.
    MessageDlgSeam::queueAnswer(mrYes);
    runAction(f->alMain, "actLinkRemove");
    QCOMPARE(shownTexts().last(), QString("The link is gone: another copy of the program removed it."));
    QCOMPARE(f->dbgLinks->model()->rowCount(), 0);
    QVERIFY(!actionEnabled(f->alMain, "actLinkRemove"));
}

// A new defect has nothing to link yet; a project without the table (opened while another copy held
// it) shows no links and offers no Add.
void TestDefectLinksPage::addNeedsAStoredDefectAndTheTable()
{
    TestSupport::Seams seams;
    {
        ProjectFixture fx;
        const int a = fx.addDefect("A", "OPEN");
        // New from the list, whose current row Cancel shows again.
        auto f = std::make_unique<TfrmHVDefect>(nullptr, fx.dm(), -1, DefectWalk{{a}, 0});
        f->show();
        showLinks(*f);
        // The editor was opened with -1 instead of a defect number, so no stored defect exists
        // that a link could start from.
        QVERIFY(!actionEnabled(f->alMain, "actLinkAdd"));
        runAction(f->alMain, "actCancel");
        // Cancel has gone back to the stored defect at position 0 of the walk, which can be
        // linked.
        QVERIFY(actionEnabled(f->alMain, "actLinkAdd"));
    }
    ProjectFixture fx(false);
    fx.exec("drop table HV_LINK");
    const int a = fx.addDefect("A", "OPEN");
    Connection holder;
    holder.open(fx.databaseFile());
    // The write transaction has to be open before the project is opened and last until that
    // returns, so that the table cannot be created meanwhile.
    WriteTransaction lock(holder);
    LoginDialogSeam::queueLogin("admin", "secret");
    auto dm = TdmHalvorn::OpenProject(QStringLiteral("Halvorn"), TestSupport::dialogs());
    lock.commit();
    QVERIFY(dm);
    // The data module is declared before the editor and therefore outlives it.
    auto f = std::make_unique<TfrmHVDefect>(nullptr, dm.get(), a);
    f->show();
    showLinks(*f);
    QVERIFY(!f->dsLinks->dataSet()->active());
    QVERIFY(!actionEnabled(f->alMain, "actLinkAdd"));
    QVERIFY(!actionEnabled(f->alMain, "actLinkRemove"));
}

// The third row queues No although no question is expected. If one did appear, the save would be
// held back and the row would fail.
void TestDefectLinksPage::fixingBeforeDependenciesAsks_data()
{
    QTest::addColumn<QString>("storedStatus");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("saved");
    QTest::newRow("answered No") << "OPEN" << int(mrNo) << true << false;
    QTest::newRow("answered Yes") << "OPEN" << int(mrYes) << true << true;
    QTest::newRow("already fixed") << "FIXD" << int(mrNo) << false << true;
}

// Fixing a defect while two of the three it depends on are not fixed asks first, naming them; No keeps
// the entries unsaved, Yes saves. A defect already fixed is saved without a question.
void TestDefectLinksPage::fixingBeforeDependenciesAsks()
{
    QFETCH(QString, storedStatus);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, saved);
    TestSupport::Seams seams;
    ProjectFixture fx;
    fx.addStandardCodes();
    const int build = fx.addBuild("1.1");
    const int defect = fx.addDefect("Crash on start", storedStatus);
    // Resolution and build are stored beforehand, so the status is all that has to change for the
    // fix.
    fx.exec("update HV_DEFECT set DEFECT_RESOLUTION_CODE = 'DONE', FIXED_BUILD_ID = ? where HV_DEFECT_ID = ?",
            {build, defect});
    const int first = fx.addDefect("First cause", "OPEN");
    const int fixed = fx.addDefect("Fixed cause", "FIXD");
    const int second = fx.addDefect("Second cause", "NEW");
    // Blocking the other way round does not count.
    const int blocked = fx.addDefect("Waits for the crash", "NEW");
    // The causes are linked in the order second, fixed, first, while the message is expected to
    // name the first before the second. The order of its numbers therefore does not come from the
    // order of linking.
    for (const int cause : {second, fixed, first})
        fx.exec("insert into HV_LINK (FROM_DEFECT_ID, TO_DEFECT_ID, LINK_KIND_TXT) values (?, ?, 'BLOCKS')",
                {cause, defect});
    fx.exec("insert into HV_LINK (FROM_DEFECT_ID, TO_DEFECT_ID, LINK_KIND_TXT) values (?, ?, 'BLOCKS')",
            {defect, blocked});

    auto f = openEditor(fx, defect);
    // A defect that is already fixed keeps its status, so a character typed into the summary gives
    // the save something to store.
    if (storedStatus == "FIXD")
        QTest::keyClicks(f->txtSummary, "!");
    else
        userPickValue(f->cbxStatus, "FIXD");
    MessageDlgSeam::queueAnswer(answer);
    runAction(f->alMain, "actSave");
    // If the numbers run from 1 in the order of creation, the text reads "Defect 1 depends on 2
    // defects that are not fixed: 2, 4." Number 3 is left out because it is fixed.
    const QStringList expected{
        QString("Defect %1 depends on 2 defects that are not fixed: %2, %3. Save anyway?")
            .arg(defect)
            .arg(first)
            .arg(second)};
    QCOMPARE(shownTexts(), asked ? expected : QStringList());
    // Without a question the list of messages is empty and has no front element to read.
    if (asked)
        QCOMPARE(MessageDlgSeam::shown().front().type, mtWarning);
    // After No the record stays in edit mode and the database keeps the old status; after Yes, or
    // without a question, editing has ended.
    QCOMPARE(f->dsMain->dataSet()->editing(), !saved);
    QCOMPARE(
        fx.scalar("select DEFECT_STATUS_CODE from HV_DEFECT where HV_DEFECT_ID = ?", {defect}).toString(),
        saved ? QString("FIXD") : storedStatus);
    // The user's choice is still in the box although the stored status is OPEN.
    if (!saved)
        QCOMPARE(f->cbxStatus->currentText(), QString("Fixed"));
}

HV_TEST_CLASS(TestDefectLinksPage);

#include "tst_defectlinks.moc"
