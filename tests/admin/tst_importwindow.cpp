// The Import window as a user drives it: the file, the detected format, Preview with its mapping table,
// the table's edits deciding what values become, Import in one transaction, refused rows and Cancel.
#include "TestRegistry.h"
#include "TestSupport.h"

#include "admin/frm_HVImport.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/FileChoosers.h"
#include "ui/FileNameEdit.h"
#include "ui/MessageDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using TestSupport::actionEnabled;
using TestSupport::runAction;

// The tests work on a window that is never shown: they set its controls, run its actions and read
// the report. The path is always file, Preview, then Import, as Import depends on the mapping
// table that Preview fills.
class TestImportWindow : public QObject
{
    Q_OBJECT
private slots:
    void previewMapsAndImportWrites();
    void refusedRowsAndBadMappings_data();
    void refusedRowsAndBadMappings();
    void cancelKeepsNothing();
};

namespace {

// The table's row of the value of that kind.
int mappingRow(const TfrmHVImport& w, const QString& kind, const QString& source)
{
    // Kind and source are both compared, as the same text may turn up under another kind. The
    // match is exact and case sensitive, the first one wins, and -1 means none. item() gives null
    // for an empty cell, so both columns must be filled in each row.
    for (int row = 0; row < w.tblMapping->rowCount(); ++row)
        if (w.tblMapping->item(row, TfrmHVImport::colKind)->text() == kind &&
            w.tblMapping->item(row, TfrmHVImport::colSource)->text() == source)
            return row;
    return -1;
}

} // namespace

void TestImportWindow::previewMapsAndImportWrites()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // Supplies the OPEN code, to which the file's "Open" and later the edited "Reopened" both
    // lead.
    fx.addStandardCodes();
    // The separator is a semicolon, so the comma and the quotes inside the first title are
    // ordinary text and must arrive unchanged. The second row has markup in its title and no
    // owner.
    const QString file = TestSupport::writeFile(fx.dir() + "/bugs.csv", "ID;Title;State;Owner\n"
                                                                        "7;Crash, \"big\";Reopened;zoë\n"
                                                                        "8;<b>Second</b>;Open;\n");
    TfrmHVImport w(nullptr, fx.dm());
    QCOMPARE(w.objectName(), QString("frmHVImport"));
    QVERIFY(!actionEnabled(w.alMain, "actPreview"));
    // The file as the chooser gives it.
    FileChooserSeam::queueAnswer(file);
    QTest::mouseClick(w.txtFile->findChild<QToolButton*>(), Qt::LeftButton);
    QCOMPARE(w.txtFile->text(), file);
    QCOMPARE(w.lblDetected->text(), QString("Detected: CSV"));
    // As plain text, the label shows tags literally instead of rendering them.
    QCOMPARE(w.lblDetected->textFormat(), Qt::PlainText);
    QVERIFY(actionEnabled(w.alMain, "actPreview"));
    QVERIFY(!actionEnabled(w.alMain, "actImport"));

    runAction(w.alMain, "actPreview");
    // The message argument prints the whole report on failure, since a failed contains() would not
    // tell what the report said.
    QVERIFY2(w.memReport->toPlainText().contains("Would add 2 defects, 0 comments") &&
                 w.memReport->toPlainText().endsWith("Preview: nothing was written."),
             qPrintable(w.memReport->toPlainText()));
    // Preview announces two defects, but the table must still be empty: it only reports.
    QCOMPARE(fx.scalar("select count(*) from HV_DEFECT").toInt(), 0);
    const int status = mappingRow(w, "status", "Reopened");
    QVERIFY(status >= 0);
    // The project has no code for "Reopened", so the table offers a new one, REOP, the first four
    // letters in capitals.
    QCOMPARE(w.tblMapping->item(status, TfrmHVImport::colTarget)->text(), QString("REOP"));
    QCOMPARE(mappingRow(w, "status", "Open") >= 0, true);
    QVERIFY(actionEnabled(w.alMain, "actImport"));

    // The table decides: Reopened becomes the project's OPEN, so no code is made for it.
    w.tblMapping->item(status, TfrmHVImport::colTarget)->setText("OPEN");
    runAction(w.alMain, "actImport");
    QVERIFY(w.imported());
    QVERIFY2(w.memReport->toPlainText().contains("Added 2 defects"), qPrintable(w.memReport->toPlainText()));
    // One of the two comes from "Open" and the other from the edited mapping. That REOP is absent
    // shows the offered code was not created ahead of the edit.
    QCOMPARE(fx.scalar("select count(*) from HV_DEFECT where DEFECT_STATUS_CODE = 'OPEN'").toInt(), 2);
    QCOMPARE(fx.scalar("select count(*) from HV_CODE where HV_CODE = 'REOP'").toInt(), 0);
    // The defects get ids of their own in file order: the file's 7 and 8 are 1 and 2 here.
    QCOMPARE(fx.scalar("select DEFECT_SUMMARY_TXT from HV_DEFECT where HV_DEFECT_ID = 1").toString(),
             QString("Crash, \"big\""));
    // The creator is stored as 0 instead of being filled with the current user, who appears as the
    // one who made the last update.
    QCOMPARE(fx.scalar("select CREATE_USER_ID from HV_DEFECT where HV_DEFECT_ID = 2").toInt(), 0);
    QCOMPARE(fx.scalar("select UPDATE_USER_ID from HV_DEFECT where HV_DEFECT_ID = 2").toInt(),
             fx.dm()->UserId());
    // What was imported is previewed again before another import.
    QVERIFY(!actionEnabled(w.alMain, "actImport"));
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// An empty "mapped" leaves the table's own choice alone, and an empty "message" means that no
// message box may appear. The expected number of defects also serves as the expected number of
// codes.
void TestImportWindow::refusedRowsAndBadMappings_data()
{
    QTest::addColumn<bool>("skipBad");
    QTest::addColumn<QString>("mapped"); // what the table makes of the status "Open"
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("defects");
    QTest::newRow("a refused row") << false << ""
                                   << "A row was refused, so nothing was imported." << 0;
    QTest::newRow("skipped") << true << ""
                             << "" << 1;
    // OPENED has six letters where a code has at most four. Skipping bad rows does not help,
    // because the mapping is at fault and not a row, so even the good row stays out.
    QTest::newRow("a code longer than a code") << true << "OPENED"
                                               << "OPENED" << 0;
}

// A refused row refuses the import, with the report in the window; skipped, the rest comes in. A value the
// table maps to no possible code is refused before anything is written.
void TestImportWindow::refusedRowsAndBadMappings()
{
    QFETCH(bool, skipBad);
    QFETCH(QString, mapped);
    QFETCH(QString, message);
    QFETCH(int, defects);
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    const QString file =
        TestSupport::writeFile(fx.dir() + "/bugs.csv", "ID,Title,State\n1,Fine,Open\n2,,Open\n");
    TfrmHVImport w(nullptr, fx.dm());
    w.txtFile->setText(file);
    w.chkSkipBad->setChecked(skipBad);
    runAction(w.alMain, "actPreview");
    // Preview names the bad row whether or not it is to be skipped; the check box makes its
    // difference at Import.
    QVERIFY2(w.memReport->toPlainText().contains("line 3: it has no summary"),
             qPrintable(w.memReport->toPlainText()));
    if (!mapped.isEmpty())
        w.tblMapping->item(mappingRow(w, "status", "Open"), TfrmHVImport::colTarget)->setText(mapped);
    runAction(w.alMain, "actImport");
    const auto shown = MessageDlgSeam::shown();
    if (message.isEmpty()) {
        QVERIFY(shown.isEmpty());
    } else {
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().text.contains(message), qPrintable(shown.first().text));
        QCOMPARE(shown.first().type, mtError);
    }
    // The window must report an import exactly when something was written.
    QCOMPARE(w.imported(), defects > 0);
    QCOMPARE(fx.scalar("select count(*) from HV_DEFECT").toInt(), defects);
    // No standard codes are added here, so the one good row brings one new code for "Open". After
    // a refusal there must be neither defect nor code, which shows that codes are not left behind.
    QCOMPARE(fx.scalar("select count(*) from HV_CODE").toInt(), defects);
}

void TestImportWindow::cancelKeepsNothing()
{
    TestSupport::Seams seams;
    TestSupport::ProjectFixture fx;
    // 200 issues, each with a comment, give the import enough work to show its progress and handle
    // events before it is done.
    QByteArray csv = "Title,Comment\n";
    for (int i = 0; i < 200; ++i)
        csv += "Issue " + QByteArray::number(i) + ",A comment\n";
    TfrmHVImport w(nullptr, fx.dm());
    w.txtFile->setText(TestSupport::writeFile(fx.dir() + "/many.csv", csv));
    runAction(w.alMain, "actPreview");
    bool cancelled = false;
    // Has to be set before the import, because runAction does not return until the import ends.
    // The timer fires when the import lets events through, finds the progress dialog by its object
    // name and cancels it. If the dialog is not there at that moment, the flag stays false and the
    // test fails.
    QTimer::singleShot(0, &w, [&] {
        if (auto* progress = w.findChild<QProgressDialog*>("dlgImportProgress")) {
            progress->cancel();
            cancelled = true;
        }
    });
    runAction(w.alMain, "actImport");
    QVERIFY(cancelled);
    // The comparison is for the whole text, so the preview's report must have been replaced and
    // not added to.
    QCOMPARE(w.memReport->toPlainText(), QString("Cancelled; nothing was changed."));
    QVERIFY(!w.imported());
    QCOMPARE(fx.scalar("select count(*) from HV_DEFECT").toInt(), 0);
    // The dialog must be destroyed by now; a merely hidden one would still be found among the
    // children.
    QVERIFY(!w.findChild<QProgressDialog*>());
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

HV_TEST_CLASS(TestImportWindow);

#include "tst_importwindow.moc"
