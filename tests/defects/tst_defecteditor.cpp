/*
 * Drives the defect editor form by key presses, list picks and named actions, then checks what the
 * form shows, the state of the data module's defect dataset, and what reached the database. A test
 * sets up its seams first, then a project fixture, then the editor, so the editor is gone before
 * the data module it works on. Editors are mostly shown without a modal loop and driven from the
 * test; forms that run modally are driven by a handler pushed onto ModalHooks beforehand. Form and
 * test share the one dataset of the fixture's data module, so its Browse, Edit or Insert state
 * tells whether an action took effect. Stored values are read back over a separate connection, so
 * unsaved entries cannot pass for saved ones.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/dataset/Field.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/project/dm_Halvorn.h"
#include "data/project/unt_CommonTypes.h"
#include "defects/frm_HVAttachment.h"
#include "defects/frm_HVComment.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/DBGrid.h"
#include "ui/EditBox.h"
#include "ui/FileChoosers.h"
#include "ui/FileNameEdit.h"
#include "ui/LoginDialog.h"
#include "ui/Memo.h"
#include "ui/MessageDlg.h"
#include "ui/frm_ErrorDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <memory>

using TestSupport::actionEnabled;
using TestSupport::ProjectFixture;
using TestSupport::runAction;
using TestSupport::userPickValue;

namespace {

// Gives the stored value behind the selected entry (a code such as OPEN, or a build or user id as
// text), not the description the user reads. With no selection there is no item object and the
// result is an empty string, which is how tests compare "nothing chosen".
QString chosenValue(const ComboList* combo)
{
    const TString* item = combo->itemObject(combo->itemIndex());
    return item ? item->Value : QString();
}

// One stored column of a defect, read on a connection of its own, as another copy would see it.
QVariant stored(const ProjectFixture& fx, int defectId, const QString& column)
{
    // The connection is declared before the dataset that uses it, so it outlives the dataset when
    // the function returns.
    Connection c;
    c.open(fx.databaseFile());
    Dataset q(&c);
    q.setWritableTable("HV_DEFECT");
    q.setSql(QStringLiteral("select * from HV_DEFECT where HV_DEFECT_ID = :ID"));
    q.setParameter(QStringLiteral("ID"), defectId);
    q.open();
    // A missing row gives an invalid QVariant, which reads as 0, as an empty string and as null.
    // An isNull check on a column therefore means something only after another column has shown
    // that the row exists.
    return q.isEmpty() ? QVariant() : q.fieldByName(column).value();
}

// Counts rows in the table itself, so a new defect still being entered is not included.
int defectCount(const ProjectFixture& fx)
{
    return fx.scalar(QStringLiteral("select count(*) from HV_DEFECT")).toInt();
}

// A project with the standard codes, two builds and a second user; defects as each test adds them.
struct Project
{
    // Keeps a reference to the fixture, which must be declared before the Project and outlive it.
    // The codes go in first, because the tests pick severities, priorities and modules from them.
    explicit Project(ProjectFixture& f) : fx(f)
    {
        fx.addStandardCodes();
        build1 = fx.addBuild(QStringLiteral("1.0"));
        build2 = fx.addBuild(QStringLiteral("1.1"));
        jane = fx.addUser(QStringLiteral("jane"), QStringLiteral("Jane Doe"));
        // User 1 is the one the fixture's data module works as: the tests expect id 1 in the user
        // stamps of what they save, and this name in the header labels.
        adminName =
            fx.scalar(QStringLiteral("select USER_FULL_NAME from HV_USER where HV_USER_ID = 1")).toString();
    }
    ProjectFixture& fx;
    int build1 = 0;
    int build2 = 0;
    int jane = 0;
    QString adminName;
};

// The editor as opened from the list of all defects in key order.
std::unique_ptr<TfrmHVDefect> openEditor(const ProjectFixture& fx, int defectId)
{
    // The walk is the list of ids that Previous and Next step through. It is read once, here, so
    // defects added after the editor opens are not in it. An id of -1 opens the editor on a new
    // row; an id that is not stored opens it blank.
    DefectWalk walk;
    Dataset ids(fx.dm()->ADOCE());
    ids.setSql(QStringLiteral("select HV_DEFECT_ID from HV_DEFECT order by HV_DEFECT_ID"));
    for (ids.open(); !ids.eof(); ids.next())
        walk.ids << ids.field(0)->asInteger();
    auto f = std::make_unique<TfrmHVDefect>(nullptr, fx.dm(), defectId, walk);
    // The form is shown, not executed, so control returns to the test at once and the test can act
    // on it directly.
    f->show();
    return f;
}

// A page as the user reaches it: through its tab, which makes the page's controls the first time.
void showPage(TfrmHVDefect& f, QWidget* page)
{
    // Controls of the pages behind the first tab are null pointers until their page has been shown
    // this way, so a test must call this before it touches them.
    f.pcDefectSubdetails->setCurrentWidget(page);
}

// Fills what a save requires when the status is not FIXD; resolution and fixed build stay
// unpicked, so a FIXD status would be refused. Text is typed into whatever the boxes already hold
// and does not replace it: with "F" already in the summary the result is "FCrash on start".
void fillAll(TfrmHVDefect& f, const Project& p, const QString& status)
{
    userPickValue(f.cbxStatus, status);
    userPickValue(f.cbxSeverity, QStringLiteral("HIGH"));
    userPickValue(f.cbxPriority, QStringLiteral("P1"));
    // Lists of builds and users are picked by id written as text, lists of codes by the code
    // itself.
    userPickValue(f.cbxFoundInBuild, QString::number(p.build1));
    userPickValue(f.cbxModuleCode, QStringLiteral("CORE"));
    userPickValue(f.cbxAssignedUser, QString::number(p.jane));
    QTest::keyClicks(f.txtSummary, QStringLiteral("Crash on start"));
    QTest::keyClicks(f.memDetails, QStringLiteral("Line one"));
    QTest::keyClick(f.memDetails, Qt::Key_Return);
    QTest::keyClicks(f.memDetails, QStringLiteral("Line two"));
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a slot whose name ends in _data
// first, to supply the rows of the test it is named after. Each test builds its own project, so
// none depends on what an earlier one stored. As the class is declared in a source file, its moc
// output is included at the end.
class TestDefectEditor : public QObject
{
    Q_OBJECT
private slots:
    void validation_data();
    void validation();
    void stampsOnNewAndExistingDefect();
    void newThenCancelShowsPreviousDefect();
    void firstChangeStartsEditing_data();
    void firstChangeStartsEditing();
    void typingInEmptyProjectStartsNewDefect();
    void previousNextAtTheEnds_data();
    void previousNextAtTheEnds();
    void storedValuesNotInListsShowNoSelection();
    void titleBarCloseDiscardsChanges();
    void executeNewOpensBlankDefect();
    void gridsFollowDefectAndShowCreator();
    void addActionsNeedStoredDefect();
    void pagesReadWhenFirstShown();
    void builtAheadShowsWhatOneBuiltAtOnceShows_data();
    void builtAheadShowsWhatOneBuiltAtOnceShows();
    void roleLimitsActions_data();
    void roleLimitsActions();
    void conflictingSaveKeepsEntries();
    void saveWhileAnotherCopyHoldsTheProject();
    void historyPageFollowsAndShowsDescriptions();
    void historyShowsLongValuesWhole();
    void oneLineOfAMillionCharacters();
};

void TestDefectEditor::validation_data()
{
    // Values in the rows below must follow this column order, and the types must match those given
    // to QFETCH in the test. An empty status or resolution means that list is left alone.
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<bool>("fixedBuild");
    QTest::addColumn<bool>("restChosen");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("focus");

    // The messages are compared as whole lists, so wording, number and order all count. The
    // expected focus is the control of the last message in the list, because a later failing check
    // takes the focus from an earlier one.
    const QString status = QStringLiteral("Defect status is required.");
    const QString severity = QStringLiteral("Defect severity is required.");
    const QString priority = QStringLiteral("Defect priority is required.");
    const QString found = QStringLiteral("Found in build is required.");
    const QString module = QStringLiteral("Module code is required.");
    const QString user = QStringLiteral("Assigned user is required.");
    const QString resolution =
        QStringLiteral("If the defect is marked as fixed, then the resolution is required.");
    const QString fixedIn =
        QStringLiteral("If the defect is marked as fixed, then fixed in build is required.");
    const QString summary = QStringLiteral("Defect summary is required.");
    const QString details = QStringLiteral("Defect details are required.");

    // Without the FIXD status neither the resolution nor the fixed build is asked for, so eight
    // messages come up and not ten.
    QTest::newRow("nothing chosen") << QString() << QString() << false << false << QString() << QString()
                                    << QStringList{status, severity, priority, found,
                                                   module, user,     summary,  details}
                                    << "memDetails";
    QTest::newRow("fixed without resolution and build")
        << "FIXD" << QString() << false << true << "S"
        << "D" << QStringList{resolution, fixedIn} << "cbxFixedInBuild";
    QTest::newRow("fixed without build") << "FIXD"
                                         << "DONE" << false << true << "S"
                                         << "D" << QStringList{fixedIn} << "cbxFixedInBuild";
    QTest::newRow("fixed without resolution") << "FIXD" << QString() << true << true << "S"
                                              << "D" << QStringList{resolution} << "cbxResolution";
    // Blanks and tabs alone count as empty text, so a summary of three spaces is refused just like
    // no summary.
    QTest::newRow("blank texts") << "OPEN" << QString() << false << true << "   "
                                 << " \t " << QStringList{summary, details} << "memDetails";
    QTest::newRow("blank summary") << "OPEN" << QString() << false << true << "  "
                                   << "D" << QStringList{summary} << "txtSummary";
    // The one row that passes validation: an empty message list sends the test into its branch for
    // a successful save.
    QTest::newRow("open needs no resolution") << "OPEN" << QString() << false << true << "S"
                                              << "D" << QStringList{} << QString();
}

void TestDefectEditor::validation()
{
    QFETCH(QString, status);
    QFETCH(QString, resolution);
    QFETCH(bool, fixedBuild);
    QFETCH(bool, restChosen);
    QFETCH(QString, summary);
    QFETCH(QString, details);
    QFETCH(QStringList, messages);
    QFETCH(QString, focus);

    TestSupport::Seams seams;
    ProjectFixture fx;
    TestSupport::ErrorsWindowCloser closer;
    const Project p(fx);
    // Opened with -1, the editor starts on a new row, so a refused save must leave the table empty
    // and an accepted one must leave exactly one defect.
    auto f = openEditor(fx, -1);

    if (!status.isEmpty())
        userPickValue(f->cbxStatus, status);
    if (!resolution.isEmpty())
        userPickValue(f->cbxResolution, resolution);
    if (fixedBuild)
        userPickValue(f->cbxFixedInBuild, QString::number(p.build2));
    if (restChosen) {
        userPickValue(f->cbxSeverity, QStringLiteral("HIGH"));
        userPickValue(f->cbxPriority, QStringLiteral("P1"));
        userPickValue(f->cbxFoundInBuild, QString::number(p.build1));
        userPickValue(f->cbxModuleCode, QStringLiteral("CORE"));
        userPickValue(f->cbxAssignedUser, QString::number(p.jane));
    }
    // An empty string sends no keys, so rows without texts leave both boxes untouched.
    QTest::keyClicks(f->txtSummary, summary);
    QTest::keyClicks(f->memDetails, details);
    runAction(f->alMain, "actSave");

    QCOMPARE(TestSupport::shownErrors(), messages);
    // With nothing to complain about there is no error window, the dataset is back in Browse and
    // the row is stored. The checks after this branch apply to refused saves only.
    if (messages.isEmpty()) {
        QVERIFY(!TfrmErrorDialog::instance());
        QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Browse);
        QCOMPARE(defectCount(fx), 1);
        return;
    }
    const TfrmErrorDialog* errors = TfrmErrorDialog::instance();
    QCOMPARE(errors->windowTitle(), QStringLiteral("Edit Error"));
    QCOMPARE(errors->lblMessage->text(), QStringLiteral("There were errors editing the record."));
    // focusWidget gives the child that would have the focus if the window were active, so this
    // works even when the test window is not the active one. The check for null guards the next
    // line, which dereferences it.
    QVERIFY(f->focusWidget());
    QCOMPARE(f->focusWidget()->objectName(), focus);
    // Nothing written; the entries and the new row stay for correcting.
    QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Insert);
    QCOMPARE(defectCount(fx), 0);
    QCOMPARE(f->txtSummary->text(), summary);
    // In the "nothing chosen" row both sides are empty: no selection reads as an empty string.
    QCOMPARE(chosenValue(f->cbxStatus), status);
}

void TestDefectEditor::stampsOnNewAndExistingDefect()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    const int existing = fx.addDefect(QStringLiteral("Old"), QStringLiteral("OPEN"));
    // Creator and updater are set to Jane because saves are made as user 1. Had both been user 1
    // already, a creator wrongly overwritten on save would go unnoticed.
    fx.exec(
        QStringLiteral("update HV_DEFECT set CREATE_USER_ID = ?, UPDATE_USER_ID = ? where HV_DEFECT_ID = ?"),
        {p.jane, p.jane, existing});
    auto f = openEditor(fx, -1);

    // A second of slack on either side of the save keeps the check true for a stored time that has
    // lost its fraction of a second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    fillAll(*f, p, QStringLiteral("NEW"));
    runAction(f->alMain, "actSave");
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Browse);
    QCOMPARE(defectCount(fx), 2);
    // The new defect has the highest id, since the only other one was added before it.
    const int created = fx.scalar(QStringLiteral("select max(HV_DEFECT_ID) from HV_DEFECT")).toInt();
    QCOMPARE(stored(fx, created, "CREATE_USER_ID").toInt(), 1);
    QCOMPARE(stored(fx, created, "UPDATE_USER_ID").toInt(), 1);
    // The column name doubles as the failure message, so a failure tells which of the two stamps
    // was out of range.
    for (const char* column : {"CREATE_DATETIME", "UPDATE_DATETIME"}) {
        const QDateTime at = stored(fx, created, column).toDateTime();
        QVERIFY2(at >= before && at <= after, column);
    }
    QCOMPARE(stored(fx, created, "ASSIGNED_USER_ID").toInt(), p.jane);
    QCOMPARE(stored(fx, created, "BUILD_ID").toInt(), p.build1);
    QCOMPARE(stored(fx, created, "DEFECT_STATUS_CODE").toString(), QStringLiteral("NEW"));
    // Details are stored with carriage return and line feed between lines and one more pair at the
    // end. Typing "Line one", Return, "Line two" gives two line breaks in the stored text,
    // although Return was pressed once.
    QCOMPARE(stored(fx, created, "DEFECT_DETAILS_TXT").toString(),
             QStringLiteral("Line one\r\nLine two\r\n"));
    // Lists left without a selection are stored as null, not as an empty code or a zero id. The
    // columns checked above have already shown that the row exists.
    QVERIFY(stored(fx, created, "DEFECT_RESOLUTION_CODE").isNull());
    QVERIFY(stored(fx, created, "FIXED_BUILD_ID").isNull());
    // The header shows the row as stored.
    QCOMPARE(f->lblDefectID->text(), QString::number(created));
    QCOMPARE(f->lblReportedBy->text(), p.adminName);
    QCOMPARE(f->lblLastUpdatedBy->text(), p.adminName);
    // The label is compared with the stored value put through the same formatting function, so the
    // test does not depend on the date format itself.
    QCOMPARE(f->lblReportedDate->text(),
             Field::dateTimeToString(stored(fx, created, "CREATE_DATETIME").toDateTime()));
    QCOMPARE(f->lblLastUpdatedDate->text(),
             Field::dateTimeToString(stored(fx, created, "UPDATE_DATETIME").toDateTime()));

    // An existing defect keeps its creator; only the update stamps change.
    fx.dm()->qryHVDefect()->locate(QStringLiteral("HV_DEFECT_ID"), existing);
    QCOMPARE(f->lblReportedBy->text(), QStringLiteral("Jane Doe"));
    // The fixture gives its defects this creation time. The update statement above changed the two
    // user columns and left the time alone.
    QCOMPARE(f->lblReportedDate->text(), Field::dateTimeToString(QDateTime(QDate(2026, 3, 4), QTime(10, 0))));
    // FIXD is accepted here because the resolution and the fixed build are picked along with it.
    userPickValue(f->cbxStatus, QStringLiteral("FIXD"));
    userPickValue(f->cbxResolution, QStringLiteral("DONE"));
    userPickValue(f->cbxFixedInBuild, QString::number(p.build2));
    const QDateTime beforeEdit = QDateTime::currentDateTime().addSecs(-1);
    runAction(f->alMain, "actSave");
    QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Browse);
    // After a save by user 1 the creator is still Jane and the creation time is still the
    // fixture's, while the update user has gone from Jane to 1.
    QCOMPARE(stored(fx, existing, "CREATE_USER_ID").toInt(), p.jane);
    QCOMPARE(stored(fx, existing, "CREATE_DATETIME").toDateTime(),
             QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
    QCOMPARE(stored(fx, existing, "UPDATE_USER_ID").toInt(), 1);
    QVERIFY(stored(fx, existing, "UPDATE_DATETIME").toDateTime() >= beforeEdit);
    QCOMPARE(stored(fx, existing, "DEFECT_RESOLUTION_CODE").toString(), QStringLiteral("DONE"));
    QCOMPARE(stored(fx, existing, "FIXED_BUILD_ID").toInt(), p.build2);
    QCOMPARE(f->lblReportedBy->text(), QStringLiteral("Jane Doe"));
    QCOMPARE(f->lblLastUpdatedBy->text(), p.adminName);
}

void TestDefectEditor::newThenCancelShowsPreviousDefect()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    fx.addDefect(QStringLiteral("First"), QStringLiteral("OPEN"));
    // The defect opened is the middle one of three, so going back to the first or the last row
    // after Cancel would show up as a wrong id.
    const int second = fx.addDefect(QStringLiteral("Second"), QStringLiteral("NEW"));
    fx.addDefect(QStringLiteral("Third"), QStringLiteral("OPEN"));
    auto f = openEditor(fx, second);
    QCOMPARE(f->txtSummary->text(), QStringLiteral("Second"));

    // A new row starts with the focus in the status list and with labels, lists and texts cleared
    // of the values of "Second".
    runAction(f->alMain, "actNew");
    QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Insert);
    QCOMPARE(f->focusWidget(), f->cbxStatus);
    for (const QLabel* l :
         {f->lblDefectID, f->lblReportedBy, f->lblReportedDate, f->lblLastUpdatedBy, f->lblLastUpdatedDate})
        QVERIFY2(l->text().isEmpty(), qPrintable(l->objectName()));
    for (const ComboList* c : {f->cbxStatus, f->cbxSeverity, f->cbxPriority, f->cbxFoundInBuild,
                               f->cbxModuleCode, f->cbxAssignedUser})
        QCOMPARE(c->itemIndex(), -1);
    QVERIFY(f->txtSummary->text().isEmpty());
    QVERIFY(f->memDetails->text().isEmpty());

    // Something is typed first so that Cancel has an entry to drop. Afterwards the editor must be
    // back on "Second" and the count still three.
    QTest::keyClicks(f->txtSummary, QStringLiteral("Never saved"));
    runAction(f->alMain, "actCancel");
    QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Browse);
    QCOMPARE(f->lblDefectID->text(), QString::number(second));
    QCOMPARE(f->txtSummary->text(), QStringLiteral("Second"));
    QCOMPARE(chosenValue(f->cbxStatus), QStringLiteral("NEW"));
    QCOMPARE(defectCount(fx), 3);
}

void TestDefectEditor::firstChangeStartsEditing_data()
{
    // The name chooses a branch in the test; cbxStatus is handled by the final else. Whichever
    // control is used, the first change must have the same effect on the dataset and the actions.
    QTest::addColumn<QString>("control");
    QTest::newRow("summary") << "txtSummary";
    QTest::newRow("details") << "memDetails";
    QTest::newRow("status by keyboard") << "cbxStatus";
}

void TestDefectEditor::firstChangeStartsEditing()
{
    QFETCH(QString, control);
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    fx.addDefect(QStringLiteral("First"), QStringLiteral("NEW"));
    const int middle = fx.addDefect(QStringLiteral("Middle"), QStringLiteral("NEW"));
    fx.addDefect(QStringLiteral("Last"), QStringLiteral("NEW"));
    auto f = openEditor(fx, middle);
    // The middle defect is opened because it has neighbours on both sides; on the first or last
    // one, Previous or Next would be disabled for another reason.
    for (const char* a : {"actPrevious", "actNext", "actNew", "actClose"})
        QVERIFY2(actionEnabled(f->alMain, a), a);
    QVERIFY(!actionEnabled(f->alMain, "actSave"));
    QVERIFY(!actionEnabled(f->alMain, "actCancel"));

    if (control == QLatin1String("txtSummary")) {
        f->txtSummary->setFocus();
        // End puts the caret behind the stored text, so the typed letter gives "Middlex". The
        // details branch does not move the caret, and there the letter lands in front: "xDetails".
        QTest::keyClick(f->txtSummary, Qt::Key_End);
        QTest::keyClicks(f->txtSummary, QStringLiteral("x"));
        QCOMPARE(f->txtSummary->text(), QStringLiteral("Middlex"));
    } else if (control == QLatin1String("memDetails")) {
        QTest::keyClicks(f->memDetails, QStringLiteral("x"));
        QCOMPARE(f->memDetails->text(), QStringLiteral("xDetails"));
    } else {
        // One press of Down moves the selection from NEW to the entry after it, which is OPEN.
        QTest::keyClick(f->cbxStatus, Qt::Key_Down);
        QCOMPARE(chosenValue(f->cbxStatus), QStringLiteral("OPEN"));
    }
    QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Edit);
    QVERIFY(actionEnabled(f->alMain, "actSave"));
    QVERIFY(actionEnabled(f->alMain, "actCancel"));
    // The same four actions that were enabled before the change must now be disabled: once editing
    // has begun, Save and Cancel take their place.
    for (const char* a : {"actPrevious", "actNext", "actNew", "actClose"})
        QVERIFY2(!actionEnabled(f->alMain, a), a);
    // Entering editing refilled nothing: the other controls still show the stored row.
    QCOMPARE(f->lblDefectID->text(), QString::number(middle));
    QCOMPARE(chosenValue(f->cbxSeverity), QStringLiteral("HIGH"));
    // Nothing is written while typing.
    QCOMPARE(stored(fx, middle, "DEFECT_SUMMARY_TXT").toString(), QStringLiteral("Middle"));

    // Cancel must restore the stored values, so all three controls are checked whichever of them
    // was changed.
    runAction(f->alMain, "actCancel");
    QCOMPARE(f->txtSummary->text(), QStringLiteral("Middle"));
    QCOMPARE(f->memDetails->text(), QStringLiteral("Details"));
    QCOMPARE(chosenValue(f->cbxStatus), QStringLiteral("NEW"));
}

void TestDefectEditor::typingInEmptyProjectStartsNewDefect()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    // The project has no defects, so id 7 is not found and the walk is empty. The editor opens
    // blank, with New available and nowhere to step to.
    auto f = openEditor(fx, 7);
    QVERIFY(f->lblDefectID->text().isEmpty());
    QVERIFY(!actionEnabled(f->alMain, "actPrevious"));
    QVERIFY(!actionEnabled(f->alMain, "actNext"));
    QVERIFY(actionEnabled(f->alMain, "actNew"));

    // The first key has to start the new row and still arrive in the box. If starting the insert
    // cleared the controls after the key, the "F" would be lost.
    QTest::keyClicks(f->txtSummary, QStringLiteral("F"));
    QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Insert);
    QCOMPARE(f->txtSummary->text(), QStringLiteral("F"));
    fillAll(*f, p, QStringLiteral("NEW"));
    runAction(f->alMain, "actSave");
    QCOMPARE(defectCount(fx), 1);
    // fillAll typed behind the "F", so this also shows that the first letter was kept through to
    // the save.
    QCOMPARE(f->txtSummary->text(), QStringLiteral("FCrash on start"));
}

void TestDefectEditor::previousNextAtTheEnds_data()
{
    // openOn is an index from 0 into the ids added by the test; previous and next say whether that
    // action should be enabled there.
    QTest::addColumn<int>("defects");
    QTest::addColumn<int>("openOn");
    QTest::addColumn<bool>("previous");
    QTest::addColumn<bool>("next");
    QTest::newRow("first of three") << 3 << 0 << false << true;
    QTest::newRow("middle of three") << 3 << 1 << true << true;
    QTest::newRow("last of three") << 3 << 2 << true << false;
    QTest::newRow("single defect") << 1 << 0 << false << false;
}

void TestDefectEditor::previousNextAtTheEnds()
{
    QFETCH(int, defects);
    QFETCH(int, openOn);
    QFETCH(bool, previous);
    QFETCH(bool, next);
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    QList<int> ids;
    // The index is part of the summary, so the text alone tells which defect is shown after a
    // step.
    for (int i = 0; i < defects; ++i)
        ids << fx.addDefect(QStringLiteral("Defect %1").arg(i), QStringLiteral("NEW"));
    auto f = openEditor(fx, ids[openOn]);
    QCOMPARE(f->lblDefectID->text(), QString::number(ids[openOn]));
    QCOMPARE(actionEnabled(f->alMain, "actPrevious"), previous);
    QCOMPARE(actionEnabled(f->alMain, "actNext"), next);
    // One step is taken per row, with Next preferred. From the middle of three, openOn is 1, so
    // Next must show ids[2] and "Defect 2". Previous is stepped from the last of three, and a
    // single defect allows neither.
    if (next) {
        runAction(f->alMain, "actNext");
        QCOMPARE(f->lblDefectID->text(), QString::number(ids[openOn + 1]));
        QCOMPARE(f->txtSummary->text(), QStringLiteral("Defect %1").arg(openOn + 1));
    } else if (previous) {
        runAction(f->alMain, "actPrevious");
        QCOMPARE(f->lblDefectID->text(), QString::number(ids[openOn - 1]));
    }
}

void TestDefectEditor::storedValuesNotInListsShowNoSelection()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    // The last argument makes this a retired code: defects may still hold it, but the status list
    // does not offer it.
    fx.addCode(QStringLiteral("STAT"), QStringLiteral("OLD"), QStringLiteral("Retired"), QStringLiteral("N"));
    const int fixed = fx.addDefect(QStringLiteral("Fixed one"), QStringLiteral("FIXD"));
    // The first defect has both a resolution and a fixed build, and the next one has neither.
    // Stepping on must therefore clear both lists, and a selection left over from the first defect
    // would be caught.
    fx.exec(QStringLiteral("update HV_DEFECT set DEFECT_RESOLUTION_CODE = 'DONE', FIXED_BUILD_ID = ? "
                           "where HV_DEFECT_ID = ?"),
            {p.build2, fixed});
    const int retired = fx.addDefect(QStringLiteral("Retired one"), QStringLiteral("OLD"));
    // A code that matches only when case is ignored is not the same value.
    const int lower = fx.addDefect(QStringLiteral("Lower case"), QStringLiteral("open"));
    auto f = openEditor(fx, fixed);
    QCOMPARE(chosenValue(f->cbxStatus), QStringLiteral("FIXD"));
    QCOMPARE(chosenValue(f->cbxResolution), QStringLiteral("DONE"));
    QCOMPARE(chosenValue(f->cbxFixedInBuild), QString::number(p.build2));

    runAction(f->alMain, "actNext");
    QCOMPARE(f->lblDefectID->text(), QString::number(retired));
    QCOMPARE(f->cbxStatus->itemIndex(), -1);
    QCOMPARE(f->cbxResolution->itemIndex(), -1);
    QCOMPARE(f->cbxFixedInBuild->itemIndex(), -1);
    QCOMPARE(chosenValue(f->cbxSeverity), QStringLiteral("HIGH"));
    // Clearing or setting lists while a defect is being shown must not count as a change by the
    // user, or merely stepping to a defect would start an edit.
    QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Browse);

    // The stored "open" differs from the listed OPEN in case alone, so the list must show no
    // selection rather than the near match.
    runAction(f->alMain, "actNext");
    QCOMPARE(f->lblDefectID->text(), QString::number(lower));
    QCOMPARE(f->cbxStatus->itemIndex(), -1);
}

void TestDefectEditor::titleBarCloseDiscardsChanges()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    const int id = fx.addDefect(QStringLiteral("Stored"), QStringLiteral("NEW"));
    fx.addDefect(QStringLiteral("Other"), QStringLiteral("NEW"));

    bool ran = false;
    // ExecuteOpen does not return until the editor has closed, so what is done inside the editor
    // is pushed here beforehand and runs with the form as its argument. A failed check in the
    // handler returns from the handler alone, and the flag shows that it was entered at all.
    ModalHooks::push([&](Form& form) {
        auto& f = dynamic_cast<TfrmHVDefect&>(form);
        ran = true;
        QCOMPARE(f.windowTitle(), QStringLiteral("Defect Details"));
        QCOMPARE(f.lblDefectID->text(), QString::number(id));
        QTest::keyClicks(f.txtSummary, QStringLiteral(" changed"));
        userPickValue(f.cbxStatus, QStringLiteral("OPEN"));
        // During an edit the Close action is disabled, yet closing the window itself still works.
        // close() takes the same path as the button in the title bar.
        QVERIFY(!actionEnabled(f.alMain, "actClose"));
        f.close();
        QVERIFY(!f.isVisible());
    });
    TfrmHVDefect::ExecuteOpen(nullptr, fx.dm(), id);
    QVERIFY(ran);
    // The changes are dropped without any question to the user, and both the dataset and the
    // stored row are as they were before.
    QVERIFY(MessageDlgSeam::shown().isEmpty());
    QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Browse);
    QCOMPARE(stored(fx, id, "DEFECT_SUMMARY_TXT").toString(), QStringLiteral("Stored"));
    QCOMPARE(stored(fx, id, "DEFECT_STATUS_CODE").toString(), QStringLiteral("NEW"));

    // A second opening shows that nothing of the dropped entries is left in the shared dataset.
    // This time the window is closed by its action, which ends it with mrOk.
    ModalHooks::push([&](Form& form) {
        auto& f = dynamic_cast<TfrmHVDefect&>(form);
        QCOMPARE(f.txtSummary->text(), QStringLiteral("Stored"));
        QCOMPARE(chosenValue(f.cbxStatus), QStringLiteral("NEW"));
        runAction(f.alMain, "actClose");
        QVERIFY(!f.isVisible());
        QCOMPARE(f.modalResult(), mrOk);
    });
    TfrmHVDefect::ExecuteOpen(nullptr, fx.dm(), id);
    // No handler left over means that the second one ran too; it has no flag of its own.
    QCOMPARE(ModalHooks::pending(), 0);
}

void TestDefectEditor::executeNewOpensBlankDefect()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    fx.addDefect(QStringLiteral("Shown first"), QStringLiteral("OPEN"));
    bool ran = false;
    ModalHooks::push([&](Form& form) {
        auto& f = dynamic_cast<TfrmHVDefect&>(form);
        ran = true;
        // A new defect has no id yet, and DefectId reports -1 until there is one. "Shown first" is
        // stored in the project, so blank controls also show that the editor did not fall back on
        // an existing row.
        QCOMPARE(f.DefectId(), -1);
        QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Insert);
        QCOMPARE(f.focusWidget(), f.cbxStatus);
        QVERIFY(f.txtSummary->text().isEmpty());
        QVERIFY(f.lblLastUpdatedBy->text().isEmpty());
        QCOMPARE(f.cbxStatus->itemIndex(), -1);
        // A fixed size, wider than designed only as far as the comment columns need.
        QCOMPARE(f.minimumSize(), f.maximumSize());
        QCOMPARE(f.height(), 577);
        QVERIFY(f.width() >= 489);
        QVERIFY(f.pcDefect->tabBar()->isHidden());
        QCOMPARE(f.pcDefectSubdetails->tabText(0), QStringLiteral("Comments"));
        QCOMPARE(f.pcDefectSubdetails->tabText(1), QStringLiteral("Attachments"));
        QCOMPARE(f.pcDefectSubdetails->tabText(2), QStringLiteral("History"));
        QStringList tabOrder;
        // Follows the focus chain from the status list and keeps the visible controls that Tab
        // stops at. The chain is a ring: with fewer than eleven such controls the names would
        // start over and the comparison fail.
        for (QWidget* w = f.cbxStatus; tabOrder.size() < 11; w = w->nextInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&f))
                tabOrder << w->objectName();
        QCOMPARE(tabOrder,
                 (QStringList{"cbxStatus", "cbxResolution", "cbxSeverity", "cbxPriority", "cbxFoundInBuild",
                              "cbxFixedInBuild", "cbxModuleCode", "cbxAssignedUser", "txtSummary",
                              "memDetails", "pcDefectSubdetails"}));
        // The closing question is never asked: a new row is simply dropped.
        f.close();
    });
    // ExecuteNew returns after the handler has closed the form. The insert must have been given up
    // by then, leaving the dataset in Browse and the one defect stored earlier.
    TfrmHVDefect::ExecuteNew(nullptr, fx.dm());
    QVERIFY(ran);
    QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Browse);
    QCOMPARE(defectCount(fx), 1);
}

void TestDefectEditor::gridsFollowDefectAndShowCreator()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    const int withRows = fx.addDefect(QStringLiteral("With comments"), QStringLiteral("NEW"));
    const int without = fx.addDefect(QStringLiteral("Without"), QStringLiteral("NEW"));
    // The comment and the attachment are written straight into the tables before the editor opens,
    // with Jane as creator so that the name shown cannot be confused with user 1.
    fx.exec(QStringLiteral(
                "insert into HV_COMMENT (HV_DEFECT_ID, CREATE_USER_ID, CREATE_DATETIME, "
                "COMMENT_SUMMARY_TXT, FULL_COMMENT_TXT) values (?, ?, '2026-05-06 07:08:09', 'Seen', 'x')"),
            {withRows, p.jane});
    fx.exec(QStringLiteral("insert into HV_ATTACHMENT (HV_DEFECT_ID, CREATE_USER_ID, CREATE_DATETIME, "
                           "ATTACHMENT_SHORT_TXT, ATTACHMENT_STORED_FLAG, ATTACHMENT_FILE_NAME) "
                           "values (?, ?, '2026-05-06 07:08:09', 'Log', 'Y', 'log.txt')"),
            {withRows, p.jane});
    auto f = openEditor(fx, withRows);
    // The attachments grid does not exist before its page is shown, so this has to come before the
    // grid's titles and model are read.
    showPage(*f, f->tsAttachments);

    QCOMPARE(f->dbgComments->columnTitles(),
             (QStringList{"Comment ID", "Comment Summary", "Created By", "Created On"}));
    QCOMPARE(f->dbgAttachments->columnTitles(),
             (QStringList{"Attachment ID", "Attachment Description", "In DB?", "Created By", "Created On"}));
    // Both models are fetched once and read again after stepping to another defect, so the grids
    // must keep the same model and refill it.
    const QAbstractItemModel* comments = f->dbgComments->model();
    const QAbstractItemModel* attachments = f->dbgAttachments->model();
    QCOMPARE(comments->rowCount(), 1);
    // The comments grid shows the creator's full name, while the attachments grid shows the bare
    // user id. Dates are shown month first: 2026-05-06 becomes 05/06/2026.
    QCOMPARE(comments->index(0, 2).data().toString(), QStringLiteral("Jane Doe"));
    QCOMPARE(comments->index(0, 3).data().toString(), QStringLiteral("05/06/2026"));
    QCOMPARE(attachments->rowCount(), 1);
    QCOMPARE(attachments->index(0, 3).data().toString(), QString::number(p.jane));
    QVERIFY(actionEnabled(f->alMain, "actCommentView"));
    QVERIFY(actionEnabled(f->alMain, "actAttachmentView"));

    // The second defect has no rows, so both grids must empty and the view actions go off, as
    // there is no current row to view.
    runAction(f->alMain, "actNext");
    QCOMPARE(f->lblDefectID->text(), QString::number(without));
    QCOMPARE(comments->rowCount(), 0);
    QCOMPARE(attachments->rowCount(), 0);
    QVERIFY(!actionEnabled(f->alMain, "actCommentView"));
    QVERIFY(!actionEnabled(f->alMain, "actAttachmentView"));
}

// Opening and walking read none of the pages behind the first tab; a page is read when its tab is first
// shown, for the defect shown then, and follows the defect from then on.
void TestDefectEditor::pagesReadWhenFirstShown()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    const int first = fx.addDefect(QStringLiteral("First"), QStringLiteral("NEW"));
    const int second = fx.addDefect(QStringLiteral("Second"), QStringLiteral("NEW"));
    // Each attachment carries the id of its defect in the description, so the text in the grid
    // shows whose rows were read.
    for (const int id : {first, second})
        fx.exec(QStringLiteral("insert into HV_ATTACHMENT (HV_DEFECT_ID, CREATE_USER_ID, CREATE_DATETIME, "
                               "ATTACHMENT_SHORT_TXT, ATTACHMENT_STORED_FLAG, ATTACHMENT_FILE_NAME) "
                               "values (?, ?, '2026-05-06 07:08:09', ?, 'N', 'log.txt')"),
                {id, p.jane, QStringLiteral("Log of %1").arg(id)});
    // Matches reads of the three tables behind the later tabs. Comments are left out because their
    // page is the first tab and is read on opening. The closing word boundary keeps longer table
    // names that merely begin the same way from matching.
    static const QRegularExpression pageRead(QStringLiteral("\\bFROM HV_(ATTACHMENT|HISTORY|LINK)\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    int pageReads = 0;
    // The observer is set before the editor is created, so that reads made while opening are
    // counted as well.
    fx.dm()->ADOCE()->setReadObserver([&pageReads](const QString& sql, qsizetype) {
        if (pageRead.match(sql).hasMatch())
            ++pageReads;
    });
    // The observer holds a reference to a local counter. The guard removes it on every way out,
    // including the early return of a failed check, so no later read writes to a variable that is
    // gone.
    const auto stopWatching = qScopeGuard([&fx] { fx.dm()->ADOCE()->setReadObserver({}); });
    auto f = openEditor(fx, first);
    runAction(f->alMain, "actNext");
    QCOMPARE(pageReads, 0);
    // Until its tab is shown a page has no grid at all, and the action that belongs to it is
    // disabled even though a stored defect is open.
    QVERIFY(!f->dbgAttachments && !f->dbgHistory && !f->dbgLinks);
    QVERIFY(!actionEnabled(f->alMain, "actAttachmentAdd"));

    showPage(*f, f->tsAttachments);
    // Showing the page costs exactly one read, made for the defect now shown and not for the one
    // the editor was opened on.
    QCOMPARE(pageReads, 1);
    QCOMPARE(f->dbgAttachments->model()->rowCount(), 1);
    QCOMPARE(f->dbgAttachments->model()->index(0, 1).data().toString(),
             QStringLiteral("Log of %1").arg(second));
    QVERIFY(actionEnabled(f->alMain, "actAttachmentAdd"));
    QVERIFY(f->btnAttachmentAdd->isVisible() && f->btnAttachmentAdd->isEnabled());
    // Tab goes through the page made late in its place among the others.
    QStringList tabOrder;
    // Starts behind the tab control and stops after five names or one full round. btnPrevious in
    // fifth place shows that the late controls were put into the chain right after the tabs rather
    // than at its end.
    for (QWidget* w = f->pcDefectSubdetails->nextInFocusChain();
         tabOrder.size() < 5 && w != f->pcDefectSubdetails; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(f.get()))
            tabOrder << w->objectName();
    QCOMPARE(tabOrder, (QStringList{"qt_tabwidget_tabbar", "dbgAttachments", "btnAttachmentAdd",
                                    "btnAttachmentView", "btnPrevious"}));
    runAction(f->alMain, "actPrevious");
    QCOMPARE(f->dbgAttachments->model()->index(0, 1).data().toString(),
             QStringLiteral("Log of %1").arg(first));
    // Shown again, a page is not built or read anew.
    showPage(*f, f->tsComments);
    // The count is taken after stepping back, since the page follows the defect and may read then.
    // From here on, switching tabs must add nothing.
    const int reads = pageReads;
    showPage(*f, f->tsAttachments);
    QCOMPARE(pageReads, reads);
}

void TestDefectEditor::builtAheadShowsWhatOneBuiltAtOnceShows_data()
{
    // listsChanged alters codes, users and builds between building and opening the first editor;
    // adding opens both editors on a new row instead of a stored one.
    QTest::addColumn<bool>("listsChanged");
    QTest::addColumn<bool>("adding");
    QTest::newRow("open, lists as they were") << false << false;
    QTest::newRow("open, lists changed since") << true << false;
    QTest::newRow("new, lists changed since") << true << true;
}

// An editor built while the main window had nothing else to do, opened later, against one built for
// the defect when it is opened: the same lists, values, places and sizes of every control.
void TestDefectEditor::builtAheadShowsWhatOneBuiltAtOnceShows()
{
    QFETCH(bool, listsChanged);
    QFETCH(bool, adding);
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    const int defect = fx.addDefect(QStringLiteral("Shown"), QStringLiteral("OPEN"));
    fx.addDefect(QStringLiteral("Next"), QStringLiteral("NEW"));
    // Built without a defect: the constructor and Prepare do what can be done ahead, and Open
    // later supplies the defect.
    auto ahead = std::make_unique<TfrmHVDefect>(nullptr, fx.dm());
    ahead->Prepare();
    if (listsChanged) {
        // Another copy adds a status with a long description, renames a user and adds a build.
        fx.addCode(QStringLiteral("STAT"), QStringLiteral("WAIT"),
                   QStringLiteral("Waiting for the customer to answer us"));
        fx.exec(QStringLiteral("update HV_USER set USER_FULL_NAME = 'Jane Roe' where HV_USER_ID = ?"),
                {p.jane});
        fx.addBuild(QStringLiteral("2.0"));
    }
    const int id = adding ? -1 : defect;
    // An empty walk is given to both editors, so neither differs from the other by its neighbours.
    ahead->Open(id, {});
    ahead->show();
    // Pending layout and resize events must be handled before places and sizes are compared. The
    // same is done for the second editor.
    QCoreApplication::processEvents();
    TfrmHVDefect now(nullptr, fx.dm(), id, {});
    now.show();
    QCoreApplication::processEvents();

    QCOMPARE(ahead->size(), now.size());
    // Each named control at the same place in the window, with the same size.
    int compared = 0;
    for (const QWidget* w : now.findChildren<QWidget*>()) {
        // Controls are paired by object name, so those without a name are skipped, as are the
        // inner parts that Qt names with a "qt_" prefix.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QWidget* twin = ahead->findChild<QWidget*>(w->objectName());
        QVERIFY2(twin, qPrintable(w->objectName()));
        QVERIFY2(twin->isVisible() == w->isVisible(), qPrintable(w->objectName()));
        // Places are mapped to the window, so a difference anywhere up the chain of parents shows.
        // They are compared for visible controls only, because a hidden one need not have been
        // laid out.
        const QRect place(w->mapTo(&now, QPoint()), w->size());
        const QRect twinPlace(twin->mapTo(ahead.get(), QPoint()), twin->size());
        QVERIFY2(!w->isVisible() || twinPlace == place, qPrintable(w->objectName()));
        ++compared;
    }
    // Guards against the loop passing because it found next to nothing to compare.
    QVERIFY(compared > 40);
    for (const ComboList* combo : now.findChildren<ComboList*>()) {
        const auto* twin = ahead->findChild<ComboList*>(combo->objectName());
        QStringList items;
        QStringList twinItems;
        // Entries are compared as text and value together, for example a description, "=" and its
        // code, and in list order. The twin exists, as the loop above has already found one for
        // each named control.
        for (int i = 0; i < combo->Count(); ++i)
            items << combo->Strings(i) + QLatin1Char('=') + combo->Objects(i)->Value;
        for (int i = 0; i < twin->Count(); ++i)
            twinItems << twin->Strings(i) + QLatin1Char('=') + twin->Objects(i)->Value;
        QCOMPARE(twinItems, items);
        QCOMPARE(twin->itemIndex(), combo->itemIndex());
        // The size hint depends on the entries, so a long description added after the first editor
        // was built must widen its list just as it does in the new one.
        QCOMPARE(twin->sizeHint(), combo->sizeHint());
    }
    // Equal lists alone could both be out of date. These lookups show that the added status, the
    // new build and the changed name have really arrived in the editor built ahead.
    if (listsChanged) {
        QVERIFY(ahead->cbxStatus->findText(QStringLiteral("Waiting for the customer to answer us")) >= 0);
        QVERIFY(ahead->cbxFixedInBuild->findText(QStringLiteral("2.0")) >= 0);
        QVERIFY(ahead->cbxAssignedUser->findText(QStringLiteral("Jane Roe")) >= 0);
    }
    QCOMPARE(ahead->lblDefectID->text(), now.lblDefectID->text());
    QCOMPARE(ahead->txtSummary->text(), now.txtSummary->text());
    QCOMPARE(ahead->DefectId(), id);
    // A window opens one defect; Previous and Next walk on from there.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, ahead->Open(defect, {}));
    ahead->close();
    now.close();
}

void TestDefectEditor::addActionsNeedStoredDefect()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    // Gives the module list a second entry, so that the edit below can move away from the stored
    // CORE.
    fx.addCode(QStringLiteral("MODL"), QStringLiteral("UI"), QStringLiteral("User interface"));
    const int id = fx.addDefect(QStringLiteral("Stored"), QStringLiteral("NEW"));
    auto f = openEditor(fx, id);
    showPage(*f, f->tsAttachments);
    // The test rests on this: if the defect were already stored with build2, the comment's build
    // could not tell the stored value from the edited one.
    QVERIFY(stored(fx, id, "BUILD_ID").toInt() != p.build2);
    QVERIFY(actionEnabled(f->alMain, "actCommentAdd"));
    QVERIFY(actionEnabled(f->alMain, "actAttachmentAdd"));

    // The comment takes the build and module as stored, not as being edited.
    userPickValue(f->cbxFoundInBuild, QString::number(p.build2));
    userPickValue(f->cbxModuleCode, QStringLiteral("UI"));
    QVERIFY(actionEnabled(f->alMain, "actCommentAdd"));
    // Adding a comment opens its own modal form, so the handler that fills and saves it must be
    // waiting before the action runs.
    ModalHooks::push([&](Form& form) {
        auto& c = dynamic_cast<TfrmHVComment&>(form);
        QTest::keyClicks(c.txtSummary, QStringLiteral("Note"));
        QTest::keyClicks(c.memFullText, QStringLiteral("Full"));
        ActionUpdater::updateAll();
        c.alMain->action(QStringLiteral("actSave"))->execute();
    });
    runAction(f->alMain, "actCommentAdd");
    // The project holds a single comment, so these queries need no condition. The editor is still
    // in the middle of an edit at this point, which adding a comment is allowed to do.
    QCOMPARE(fx.scalar(QStringLiteral("select HV_DEFECT_ID from HV_COMMENT")).toInt(), id);
    QCOMPARE(fx.scalar(QStringLiteral("select REFERRED_BUILD_ID from HV_COMMENT")).toInt(),
             stored(fx, id, "BUILD_ID").toInt());
    QCOMPARE(fx.scalar(QStringLiteral("select REFERRED_MODULE_CODE from HV_COMMENT")).toString(),
             QStringLiteral("CORE"));
    QCOMPARE(fx.scalar(QStringLiteral("select CREATE_USER_ID from HV_COMMENT")).toInt(), 1);
    QCOMPARE(f->dbgComments->model()->rowCount(), 1);
    // Drops the pending build and module picks first, because New is disabled while an edit is
    // open.
    runAction(f->alMain, "actCancel");

    runAction(f->alMain, "actNew");
    // A new row has no stored id for a comment or attachment to belong to, so both actions are off
    // until Cancel brings the stored defect back.
    QVERIFY(!actionEnabled(f->alMain, "actCommentAdd"));
    QVERIFY(!actionEnabled(f->alMain, "actAttachmentAdd"));
    runAction(f->alMain, "actCancel");
    QVERIFY(actionEnabled(f->alMain, "actCommentAdd"));
}

// What the role may not do is disabled as the user sees it, the button's tool tip saying why.
void TestDefectEditor::roleLimitsActions_data()
{
    QTest::addColumn<QString>("role");
    QTest::newRow("Member") << "Member";
    QTest::newRow("Viewer") << "Viewer";
}

void TestDefectEditor::roleLimitsActions()
{
    QFETCH(QString, role);
    TestSupport::Seams seams;
    ProjectFixture fx(false);
    const Project p(fx);
    const int id = fx.addDefect(QStringLiteral("Stored"), QStringLiteral("NEW"));
    const int other = fx.addDefect(QStringLiteral("Other"), QStringLiteral("NEW"));
    // A link is stored so that the Links page has a row; removing and opening a link need one to
    // act on.
    fx.exec(QStringLiteral("insert into HV_LINK (FROM_DEFECT_ID, TO_DEFECT_ID, LINK_KIND_TXT) "
                           "values (?, ?, 'RELATED')"),
            {id, other});
    fx.setRole(fx.addUser(QStringLiteral("pat"), QStringLiteral("Pat"), QStringLiteral("pw")), role);
    // The login must be queued before the project is opened, since opening is what asks for it.
    // The editor then works on the data module returned by that login, not on the fixture's,
    // because the role belongs to the user logged in.
    LoginDialogSeam::queueLogin(QStringLiteral("pat"), QStringLiteral("pw"));
    const std::unique_ptr<TdmHalvorn> dm =
        TdmHalvorn::OpenProject(QStringLiteral("Halvorn"), TestSupport::dialogs());
    QVERIFY(dm);
    auto f = std::make_unique<TfrmHVDefect>(nullptr, dm.get(), id);
    f->show();
    // Both pages are shown before the button pointers are copied into the list below, since a page
    // makes its controls when it is first shown.
    showPage(*f, f->tsAttachments);
    showPage(*f, f->tsLinks);
    ActionUpdater::updateAll();

    const bool member = role == QLatin1String("Member");
    // Each button is paired with the tool tip a Viewer should find on it. A Member must find all
    // of them enabled, and the tool tips are not looked at then.
    const QList<std::pair<QAbstractButton*, QString>> limited{
        {f->btnNew, QStringLiteral("A Viewer may not add defects.")},
        {f->btnCommentAdd, QStringLiteral("A Viewer may not add comments.")},
        {f->btnAttachmentAdd, QStringLiteral("A Viewer may not add attachments.")},
        {f->btnLinkAdd, QStringLiteral("A Viewer may not add links.")},
        {f->btnLinkRemove, QStringLiteral("A Viewer may not remove links.")},
    };
    for (const auto& [button, refusal] : limited) {
        QCOMPARE(button->isEnabled(), member);
        if (!member)
            QCOMPARE(button->toolTip(), refusal);
    }
    // What changes nothing stays open to every role.
    QVERIFY(f->btnLinkOpen->isEnabled());
}

void TestDefectEditor::conflictingSaveKeepsEntries()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    const int id = fx.addDefect(QStringLiteral("Original"), QStringLiteral("NEW"));
    auto f = openEditor(fx, id);
    // Selecting the text first makes the typing replace it, so the box holds "Mine" and not
    // "OriginalMine".
    f->txtSummary->selectAll();
    QTest::keyClicks(f->txtSummary, QStringLiteral("Mine"));
    userPickValue(f->cbxStatus, QStringLiteral("OPEN"));
    // Changes the row behind the editor's back, after it was read and while an edit is open. The
    // save then no longer finds the row as it was read.
    fx.exec(QStringLiteral("update HV_DEFECT set DEFECT_SUMMARY_TXT = 'Theirs' where HV_DEFECT_ID = ?"),
            {id});

    runAction(f->alMain, "actSave");
    const auto shown = MessageDlgSeam::shown();
    // One error message comes up and the validation window does not. The edit stays open with both
    // entries, and neither of them is written, not even the status that the other change had left
    // alone.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, QString::fromLatin1(kRowNotLocatedForUpdate));
    QCOMPARE(shown[0].type, mtError);
    QVERIFY(!TfrmErrorDialog::instance());
    QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Edit);
    QCOMPARE(f->txtSummary->text(), QStringLiteral("Mine"));
    QCOMPARE(chosenValue(f->cbxStatus), QStringLiteral("OPEN"));
    QVERIFY(actionEnabled(f->alMain, "actSave"));
    QCOMPARE(stored(fx, id, "DEFECT_SUMMARY_TXT").toString(), QStringLiteral("Theirs"));
    QCOMPARE(stored(fx, id, "DEFECT_STATUS_CODE").toString(), QStringLiteral("NEW"));

    // Cancel shows the defect as it is stored now, and a new edit of it saves.
    runAction(f->alMain, "actCancel");
    QCOMPARE(f->txtSummary->text(), QStringLiteral("Theirs"));
    QCOMPARE(chosenValue(f->cbxStatus), QStringLiteral("NEW"));
    userPickValue(f->cbxStatus, QStringLiteral("OPEN"));
    runAction(f->alMain, "actSave");
    // Still the one message from the first attempt, so the second save raised none. It keeps
    // "Theirs" as the summary and changes just the status.
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Browse);
    QCOMPARE(stored(fx, id, "DEFECT_SUMMARY_TXT").toString(), QStringLiteral("Theirs"));
    QCOMPARE(stored(fx, id, "DEFECT_STATUS_CODE").toString(), QStringLiteral("OPEN"));
}

void TestDefectEditor::saveWhileAnotherCopyHoldsTheProject()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    const int id = fx.addDefect(QStringLiteral("Original"), QStringLiteral("NEW"));
    auto f = openEditor(fx, id);
    f->txtSummary->selectAll();
    QTest::keyClicks(f->txtSummary, QStringLiteral("Mine"));
    {
        // Another copy's save that takes longer than the busy timeout.
        Connection other;
        other.open(fx.databaseFile());
        // Holds the project for writing until the end of this block. The transaction is destroyed
        // before its connection, being declared after it, and the project is then free again.
        WriteTransaction held(other);
        runAction(f->alMain, "actSave");
        QCOMPARE(MessageDlgSeam::shown().size(), 1);
        QCOMPARE(MessageDlgSeam::shown().front().text,
                 QStringLiteral("Another copy of the program is holding the project.  Please try again in a "
                                "moment; your entries are kept."));
        // The refused save leaves the edit open with its text, so the user can simply try again.
        QCOMPARE(fx.dm()->qryHVDefect()->state(), Dataset::Edit);
        QCOMPARE(f->txtSummary->text(), QStringLiteral("Mine"));
    }
    // The same action now succeeds without anything being typed again, and the message count stays
    // at one.
    runAction(f->alMain, "actSave");
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(stored(fx, id, "DEFECT_SUMMARY_TXT").toString(), QStringLiteral("Mine"));
}

namespace {

// Who, field, old and new of each row of the history grid, top to bottom.
QStringList historyRows(const TfrmHVDefect& f)
{
    const QAbstractItemModel* m = f.dbgHistory->model();
    QStringList rows;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 1; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString();
        rows << cells.join(QStringLiteral(" | "));
    }
    return rows;
}

} // namespace

// Old and New show a long value whole, its line breaks as line breaks, with no column cut at the
// editor's default size.
void TestDefectEditor::historyShowsLongValuesWhole()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    const int id = fx.addDefect(QStringLiteral("Import stops"), QStringLiteral("NEW"));
    auto f = openEditor(fx, id);
    // Five written lines, one of them empty. The last is a sentence of 58 characters repeated six
    // times, 348 in all, which is too long for the column and has to wrap.
    const QString details =
        QStringLiteral("Steps:\n1. Open the import\n2. Choose customers.csv\n\n") +
        QStringLiteral("The parser splits the line before it looks at the quotes, ").repeated(6);
    f->memDetails->setPlainText(details);
    runAction(f->alMain, "actSave");
    showPage(*f, f->tsHistory);
    // Column widths and row heights settle through posted events, and handling one may post
    // another, so the queue is run several times before anything is measured.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const DBGrid* grid = f->dbgHistory;
    const QAbstractItemModel* m = grid->model();
    // The row is looked up by its field name rather than by position; -1 stays if there is none,
    // and the next check stops the test.
    int row = -1;
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 2).data().toString() == QStringLiteral("Details"))
            row = r;
    QVERIFY(row >= 0);
    // Shown whole, its line breaks kept.
    QCOMPARE(
        m->index(row, 4).data().toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed(),
        details.trimmed());
    QVERIFY(!grid->horizontalScrollBar()->isVisible());
    const QHeaderView* header = grid->horizontalHeader();
    for (int c = 0; c < m->columnCount(); ++c) {
        // The right edge of each column must lie within the visible width. This also catches a
        // column that is cut off while the scroll bar is merely switched off.
        QVERIFY2(header->sectionViewportPosition(c) + header->sectionSize(c) <= grid->viewport()->width(),
                 qPrintable(grid->columnTitles().at(c)));
        // Called through the base class because QTableView makes its size hint functions
        // protected, while they are public in QAbstractItemView.
        if (c < 3) // When, Who and Field fit their texts; Old and New wrap theirs
            QVERIFY2(static_cast<const QAbstractItemView*>(grid)->sizeHintForColumn(c) <=
                         header->sectionSize(c),
                     qPrintable(grid->columnTitles().at(c)));
    }
    // The row is as tall as its wrapped lines: more than the five lines written.
    QVERIFY(grid->rowHeight(row) >= static_cast<const QAbstractItemView*>(grid)->sizeHintForRow(row));
    // Five line heights would be enough if the long line were cut off; a taller row shows that it
    // was wrapped.
    QVERIFY2(grid->rowHeight(row) > 5 * grid->fontMetrics().lineSpacing(),
             qPrintable(QString::number(grid->rowHeight(row))));
}

void TestDefectEditor::historyPageFollowsAndShowsDescriptions()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    const Project p(fx);
    const int first = fx.addDefect(QStringLiteral("First"), QStringLiteral("NEW"));
    fx.addDefect(QStringLiteral("Second"), QStringLiteral("NEW"));
    auto f = openEditor(fx, first);
    showPage(*f, f->tsHistory);
    QCOMPARE(f->dbgHistory->columnTitles(), (QStringList{"When", "Who", "Field", "Old", "New"}));
    QCOMPARE(historyRows(*f), QStringList());

    // Three fields are changed in one save, and each should give a history row of its own.
    userPickValue(f->cbxStatus, QStringLiteral("OPEN"));
    userPickValue(f->cbxFoundInBuild, QString::number(p.build2));
    userPickValue(f->cbxAssignedUser, QString::number(p.jane));
    runAction(f->alMain, "actSave");
    // Old and New hold descriptions and names, not the codes and ids that are stored: "New" for
    // NEW, "Jane Doe" for her user id. 1.2.0 is the build the fixture gave the defect, neither of
    // the project's two.
    const QStringList changes{"Administrator | Status | New | Open",
                              "Administrator | Found in Build | 1.2.0 | 1.1",
                              "Administrator | Assigned User | Administrator | Jane Doe"};
    QCOMPARE(historyRows(*f), changes);
    const QDateTime when =
        fx.scalar(QStringLiteral("select max(CHANGE_DATETIME) from HV_HISTORY")).toDateTime();
    // The grid shows the time to the minute, so the stored time is cut to the same format before
    // comparing.
    QCOMPARE(f->dbgHistory->model()->index(0, 0).data().toString(), when.toString("MM/dd/yyyy HH:mm"));

    ModalHooks::push([&](Form& form) {
        auto& c = dynamic_cast<TfrmHVComment&>(form);
        QTest::keyClicks(c.txtSummary, QStringLiteral("Seen it"));
        QTest::keyClicks(c.memFullText, QStringLiteral("Full"));
        ActionUpdater::updateAll();
        c.alMain->action(QStringLiteral("actSave"))->execute();
    });
    runAction(f->alMain, "actCommentAdd");
    // The latest entry goes on top, above the rows of the earlier save, and the grid shows it
    // without the page being opened again.
    QCOMPARE(historyRows(*f), QStringList{"Administrator | Comment added |  | Seen it"} + changes);
    const QString file = QDir(fx.dir()).filePath(QStringLiteral("trace.log"));
    TestSupport::writeFile(file, "trace");
    ModalHooks::push([&](Form& form) {
        auto& a = dynamic_cast<TfrmHVAttachment&>(form);
        QTest::keyClicks(a.txtDescription, QStringLiteral("Trace"));
        QTest::keyClicks(a.memDetails, QStringLiteral("From the crash"));
        // The file name is queued before the button is triggered, because the button is what asks
        // for it.
        FileChooserSeam::queueAnswer(file);
        a.txtFileName->buttonAction()->trigger();
        a.chkStoreFile->setChecked(false);
        // The actions are brought up to date after the fields are filled; the check and the call
        // that follow rely on the current state.
        ActionUpdater::updateAll();
        QVERIFY(a.alMain->action(QStringLiteral("actAction"))->isEnabled());
        a.alMain->action(QStringLiteral("actAction"))->execute();
    });
    // The attachment action is disabled until its page has been shown, so the tab comes first. The
    // history page is then hidden, and its grid must still pick up the new row.
    showPage(*f, f->tsAttachments);
    runAction(f->alMain, "actAttachmentAdd");
    QCOMPARE(ModalHooks::pending(), 0);
    // Three field changes, one comment and one attachment make five rows.
    QCOMPARE(historyRows(*f).size(), 5);
    QVERIFY2(historyRows(*f).first().startsWith(QStringLiteral("Administrator | Attachment added |")),
             qPrintable(historyRows(*f).first()));

    // A save that leaves every value as it was adds nothing.
    QTest::keyClick(f->txtSummary, Qt::Key_X);
    QTest::keyClick(f->txtSummary, Qt::Key_Backspace);
    runAction(f->alMain, "actSave");
    QCOMPARE(historyRows(*f).size(), 5);

    runAction(f->alMain, "actNext");
    // The second defect has no history, so the grid must empty when it is shown and hold the five
    // rows again on the way back.
    QCOMPARE(historyRows(*f), QStringList());
    runAction(f->alMain, "actPrevious");
    QCOMPARE(historyRows(*f).size(), 5);

    runAction(f->alMain, "actNew");
    QCOMPARE(historyRows(*f), QStringList());
    fillAll(*f, p, QStringLiteral("NEW"));
    runAction(f->alMain, "actSave");
    // Creating a defect is recorded as a single row with empty Old and New, not as one row for
    // each field that was filled in.
    QCOMPARE(historyRows(*f), QStringList{"Administrator | Created |  | "});
}

// Details of one line of a million letters open whole and stay editable: breaking the one word into
// screen lines took minutes.
void TestDefectEditor::oneLineOfAMillionCharacters()
{
    TestSupport::Seams seams;
    ProjectFixture fx;
    fx.addStandardCodes();
    const int id = fx.addDefect("long", "OPEN");
    const QString line(1000000, QLatin1Char('x'));
    // The update has no condition because this project holds just the one defect. Writing the text
    // by SQL keeps the cost of typing a million letters out of the test.
    fx.exec("update HV_DEFECT set DEFECT_DETAILS_TXT = ?", {line});
    TfrmHVDefect w(nullptr, fx.dm(), id);
    w.show();
    w.resize(700, 600);
    // Rendering the window into an image forces the memo to lay out and paint its text, which
    // showing it alone would not guarantee.
    w.grab();
    QCOMPARE(w.memDetails->text(), line);
    w.memDetails->setFocus();
    // The caret goes to the end so that the two letters extend the long line, where a new layout
    // of the text would cost the most. The second grab paints the result.
    w.memDetails->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.memDetails, "yz");
    w.grab();
    TestSupport::runAction(w.alMain, "actSave");
    // Trimmed because a save adds a line break at the end of the details; the rest must be the
    // million letters followed by "yz".
    QCOMPARE(fx.scalar("select DEFECT_DETAILS_TXT from HV_DEFECT").toString().trimmed(), line + "yz");
}

HV_TEST_CLASS(TestDefectEditor);

#include "tst_defecteditor.moc"
