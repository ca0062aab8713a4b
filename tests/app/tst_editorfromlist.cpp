// The defect editor as the main list opens it, on a project file and on a server: it reads the one defect
// it shows by its key, and Previous and Next walk the list it came from, in that list's order.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "app/DefectListPage.h"
#include "app/frm_HalvornMain.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/cls_DefectQuery.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/DBGrid.h"
#include "ui/EditBox.h"
#include "ui/Memo.h"

#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>

using TestSupport::actionEnabled;
using TestSupport::EngineProject;
using TestSupport::runAction;
using TestSupport::Seams;

namespace {

// Defects of which every other one is OPEN, the rest NEW or FIXD, their summaries out of key order.
QList<int> fill(const EngineProject& p, int count = 12)
{
    const char* codes[][3] = {{"STAT", "NEW", "New"},   {"STAT", "OPEN", "Open"}, {"STAT", "FIXD", "Fixed"},
                              {"SEVR", "HIGH", "High"}, {"PRIO", "P1", "Urgent"}, {"MODL", "CORE", "Core"},
                              {"RESL", "DONE", "Done"}};
    for (const auto& c : codes)
        p.exec("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG) values (?, ?, "
               "?, 'Y')",
               {c[0], c[1], c[2]});
    QList<int> ids;
    for (int i = 0; i < count; ++i) {
        const char* status = i % 2 == 0 ? "OPEN" : (i % 3 == 0 ? "FIXD" : "NEW");
        p.exec(
            "insert into HV_DEFECT (CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT, DEFECT_DETAILS_TXT, "
            "DEFECT_STATUS_CODE, DEFECT_SEVERITY_CODE, DEFECT_PRIORITY_CODE, BUILD_ID, MODULE_CODE, "
            "ASSIGNED_USER_ID, UPDATE_USER_ID, UPDATE_DATETIME) values (1, '2026-03-04 10:00:00', ?, "
            "'details', ?, 'HIGH', 'P1', 1, 'CORE', 1, 1, '2026-03-04 10:00:00')",
            {QStringLiteral("item %1").arg((i * 7) % count, 2, 10, QLatin1Char('0')), status});
        ids << p.scalar("select max(HV_DEFECT_ID) from HV_DEFECT").toInt();
    }
    return ids;
}

std::unique_ptr<TfrmHalvornMain> shownMain(const EngineProject& p)
{
    auto dm = p.open();
    if (!dm)
        return nullptr;
    auto w = std::make_unique<TfrmHalvornMain>(nullptr, std::move(dm));
    w->show();
    ActionUpdater::updateAll();
    return w;
}

// The main window on a project of `count` defects (see fill), on one engine.
struct ShownList
{
    explicit ShownList(const QString& engine, int count = 12) : p(engine)
    {
        fill(p, count);
        w = shownMain(p);
    }
    Seams seams;
    EngineProject p;
    std::unique_ptr<TfrmHalvornMain> w;
};

QList<int> listIds(const TfrmHalvornMain& w)
{
    Dataset* ds = w.dataModule()->qryHVDefectList();
    QList<int> ids;
    for (int row = 0; row < ds->recordCount(); ++row)
        ids << ds->valueAt(row, ds->fieldByName("HV_DEFECT_ID")).toInt();
    return ids;
}

// The reads on the connection while the work runs, by SQL, with the rows each gave.
QList<QPair<QString, qsizetype>> readsDuring(TdmHalvorn& dm, const std::function<void()>& work)
{
    QList<QPair<QString, qsizetype>> reads;
    dm.ADOCE()->setReadObserver([&](const QString& sql, qsizetype rows) { reads.append({sql, rows}); });
    work();
    dm.ADOCE()->setReadObserver({});
    return reads;
}

// The reads among them that read the defect table itself.
QList<QPair<QString, qsizetype>> defectTableReads(const QList<QPair<QString, qsizetype>>& reads)
{
    static const QRegularExpression table(QStringLiteral("\\bHV_DEFECT\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    QList<QPair<QString, qsizetype>> out;
    // The Links page names the other defects of one defect's links: a read bounded by its links.
    static const QRegularExpression links(QStringLiteral("\\bFROM HV_LINK\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    for (const auto& r : reads)
        if (table.match(r.first).hasMatch() && !links.match(r.first).hasMatch())
            out << r;
    return out;
}

} // namespace

class TestEditorFromList : public QObject
{
    Q_OBJECT
private slots:
    void openingReadsTheOneDefect_data();
    void openingReadsTheOneDefect();
    void previousNextWalkTheSortedQueriedList_data();
    void previousNextWalkTheSortedQueriedList();
    void saveChangesOneRowOfTheList_data();
    void saveChangesOneRowOfTheList();
    void openAndNewShowTheEditorBuiltAhead_data();
    void openAndNewShowTheEditorBuiltAhead();
};

void TestEditorFromList::openingReadsTheOneDefect_data()
{
    EngineProject::engineRows();
}

void TestEditorFromList::openingReadsTheOneDefect()
{
    FETCH_ENGINE();
    ShownList fx(engine);
    QVERIFY(fx.w);
    TfrmHalvornMain* w = fx.w.get();
    w->dataModule()->qryHVDefectList()->setRecNo(5);
    const int chosen = listIds(*w)[4];
    QString shown;
    ModalHooks::push([&](Form& f) {
        auto& editor = dynamic_cast<TfrmHVDefect&>(f);
        shown = editor.lblDefectID->text();
        // Walking on reads the next defect alone too.
        runAction(editor.alMain, "actNext");
        // What the main list does once the editor has closed is another test's.
        w->dataModule()->ADOCE()->setReadObserver({});
    });
    const auto reads = readsDuring(*w->dataModule(), [&] { runAction(w->alMain, "actOpen"); });
    QCOMPARE(ModalHooks::pending(), 0);
    QCOMPARE(shown, QString::number(chosen));
    const auto defectReads = defectTableReads(reads);
    QVERIFY(!defectReads.isEmpty());
    for (const auto& r : defectReads)
        QVERIFY2(r.second <= 1, qPrintable(QStringLiteral("%1 rows: %2").arg(r.second).arg(r.first)));
}

void TestEditorFromList::previousNextWalkTheSortedQueriedList_data()
{
    EngineProject::engineRows();
}

void TestEditorFromList::previousNextWalkTheSortedQueriedList()
{
    FETCH_ENGINE();
    ShownList fx(engine);
    QVERIFY(fx.w);
    TfrmHalvornMain* w = fx.w.get();
    TclsDefectQuery open;
    open.Statuses = {"OPEN"};
    w->ApplyQuery(open);
    w->SortByColumn(1); // Summary
    const QList<int> expected = listIds(*w);
    QCOMPARE(expected.size(), 6);
    // Opened on the second row: Previous reaches the first, then Next goes through to the last.
    w->dataModule()->qryHVDefectList()->setRecNo(2);
    QList<int> walked;
    bool previousAtFirst = true;
    bool nextAtLast = true;
    ModalHooks::push([&](Form& f) {
        auto& editor = dynamic_cast<TfrmHVDefect&>(f);
        walked << editor.lblDefectID->text().toInt();
        runAction(editor.alMain, "actPrevious");
        walked << editor.lblDefectID->text().toInt();
        previousAtFirst = actionEnabled(editor.alMain, "actPrevious");
        while (actionEnabled(editor.alMain, "actNext")) {
            runAction(editor.alMain, "actNext");
            walked << editor.lblDefectID->text().toInt();
        }
        nextAtLast = actionEnabled(editor.alMain, "actNext");
        QVERIFY(actionEnabled(editor.alMain, "actPrevious"));
    });
    runAction(w->alMain, "actOpen");
    QCOMPARE(ModalHooks::pending(), 0);
    QCOMPARE(walked.mid(1), expected);
    QCOMPARE(walked.first(), expected[1]);
    QVERIFY(!previousAtFirst);
    QVERIFY(!nextAtLast);
}

// The list as the main window shows it once the editor has saved: the row changed, left or came in,
// the same defect current and the list scrolled as it was, with nothing read beyond that one row.
struct AfterSave
{
    QList<int> ids;
    int currentId = 0;
    int scroll = -1;
    QList<QPair<QString, qsizetype>> reads; // from the save on
};

void TestEditorFromList::saveChangesOneRowOfTheList_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("change");
    for (const QString& e : EngineProject::engines())
        for (const char* change : {"updated", "updated unsorted", "leaves", "inserted", "closed unsaved"})
            EngineProject::newRow(e, QString::fromLatin1(change)) << QString::fromLatin1(change);
}

void TestEditorFromList::saveChangesOneRowOfTheList()
{
    FETCH_ENGINE();
    QFETCH(QString, change);
    ShownList fx(engine, 40);
    QVERIFY(fx.w);
    TfrmHalvornMain* w = fx.w.get();
    TclsDefectQuery open;
    open.Statuses = {"OPEN", "NEW"};
    w->ApplyQuery(open);
    // Unsorted, the list keeps the database's order, in which a changed row keeps its place.
    const bool updating = change.startsWith(QLatin1String("updated"));
    if (change != QLatin1String("updated unsorted"))
        w->SortByColumn(1); // Summary
    Dataset* list = w->dataModule()->qryHVDefectList();
    const QList<int> before = listIds(*w);
    QVERIFY(before.size() > 20);
    list->setRecNo(12);
    const int current = before[11];
    w->dbgDefects->verticalScrollBar()->setValue(6);
    QCoreApplication::processEvents();
    const int scroll = w->dbgDefects->verticalScrollBar()->value();
    QVERIFY(scroll > 0);

    int saved = 0;
    QList<QPair<QString, qsizetype>> reads;
    const bool adding = change == QLatin1String("inserted");
    ModalHooks::push([&](Form& f) {
        auto& editor = dynamic_cast<TfrmHVDefect&>(f);
        w->dataModule()->ADOCE()->setReadObserver([&](const QString& sql, qsizetype rows) {
            reads.append({sql, rows});
        });
        if (updating) {
            // Still sorts where it was.
            editor.txtSummary->setFocus();
            QTest::keyClick(editor.txtSummary, Qt::Key_End);
            QTest::keyClicks(editor.txtSummary, QStringLiteral(" edited"));
        } else if (change == QLatin1String("leaves")) {
            TestSupport::userPickValue(editor.cbxStatus, QStringLiteral("FIXD"));
            TestSupport::userPickValue(editor.cbxResolution, QStringLiteral("DONE"));
            TestSupport::userPickValue(editor.cbxFixedInBuild, QStringLiteral("1"));
        } else if (adding) {
            TestSupport::userPickValue(editor.cbxStatus, QStringLiteral("NEW"));
            TestSupport::userPickValue(editor.cbxSeverity, QStringLiteral("HIGH"));
            TestSupport::userPickValue(editor.cbxPriority, QStringLiteral("P1"));
            TestSupport::userPickValue(editor.cbxFoundInBuild, QStringLiteral("1"));
            TestSupport::userPickValue(editor.cbxModuleCode, QStringLiteral("CORE"));
            TestSupport::userPickValue(editor.cbxAssignedUser, QStringLiteral("1"));
            QTest::keyClicks(editor.txtSummary, QStringLiteral("aaa new one"));
            QTest::keyClicks(editor.memDetails, QStringLiteral("details"));
        }
        if (change != QLatin1String("closed unsaved")) {
            runAction(editor.alMain, "actSave");
            saved = editor.lblDefectID->text().toInt();
        } else {
            QTest::keyClicks(editor.txtSummary, QStringLiteral(" never saved"));
            runAction(editor.alMain, "actCancel");
        }
        runAction(editor.alMain, "actClose");
    });
    runAction(w->alMain, adding ? "actNew" : "actOpen");
    w->dataModule()->ADOCE()->setReadObserver({});
    QCOMPARE(ModalHooks::pending(), 0);
    QCoreApplication::processEvents();

    const QList<int> after = listIds(*w);
    QList<int> expected = before;
    if (change == QLatin1String("leaves")) {
        expected.removeOne(current);
    } else if (updating) {
        QVERIFY(list->fieldByName("DEFECT_SUMMARY_TXT").asString().endsWith(" edited"));
    } else if (adding) {
        QVERIFY(saved > 0);
        expected.prepend(saved);
    }
    QCOMPARE(after, expected);
    // The ids the next editor walks are the list's as it is now.
    QCOMPARE(w->tsMain->shownIds(), after);
    // The place in the list stays: the same defect current (or, when it left, the one now in its place),
    // the list scrolled as it was.
    const int nowCurrent = list->fieldByName("HV_DEFECT_ID").asInteger();
    QCOMPARE(nowCurrent, change == QLatin1String("leaves") ? before[12] : current);
    QCOMPARE(w->dbgDefects->verticalScrollBar()->value(), scroll);
    // The save wrote and read back its row, and the list read that one row: nothing more.
    const auto defectReads = defectTableReads(reads);
    if (change == QLatin1String("closed unsaved"))
        QVERIFY2(defectReads.isEmpty(), qPrintable(defectReads.value(0).first));
    for (const auto& r : defectReads)
        QVERIFY2(r.second <= 1, qPrintable(QStringLiteral("%1 rows: %2").arg(r.second).arg(r.first)));
}

void TestEditorFromList::openAndNewShowTheEditorBuiltAhead_data()
{
    EngineProject::engineRows();
}

// Once the list shows, the window builds the next editor while it has nothing else to do; Open and New
// show that one, with the lists as the database holds them when it opens, and another is built after.
void TestEditorFromList::openAndNewShowTheEditorBuiltAhead()
{
    FETCH_ENGINE();
    ShownList fx(engine);
    QVERIFY(fx.w);
    TfrmHalvornMain* w = fx.w.get();
    QCoreApplication::processEvents();
    QPointer<TfrmHVDefect> ahead = w->findChild<TfrmHVDefect*>();
    QVERIFY(ahead);
    QVERIFY(!ahead->isVisible());
    fx.p.exec(
        "insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG) values ('STAT', "
        "'WAIT', 'Waiting', 'Y')");

    for (const char* action : {"actOpen", "actNew"}) {
        const TfrmHVDefect* built = ahead.data();
        const TfrmHVDefect* shown = nullptr;
        QString defect;
        bool waitingOffered = false;
        ModalHooks::push([&](Form& f) {
            const auto& editor = dynamic_cast<TfrmHVDefect&>(f);
            shown = &editor;
            defect = editor.lblDefectID->text();
            waitingOffered = editor.cbxStatus->findText(QStringLiteral("Waiting")) >= 0;
        });
        runAction(w->alMain, action);
        QVERIFY2(shown == built, action);
        QVERIFY(!ahead);
        QVERIFY(waitingOffered);
        QCOMPARE(defect, QString::fromLatin1(action) == QLatin1String("actOpen")
                             ? QString::number(listIds(*w).first())
                             : QString());
        // The next one is built once the events waiting now are handled.
        QCoreApplication::processEvents();
        ahead = w->findChild<TfrmHVDefect*>();
        QVERIFY(ahead);
        QVERIFY(!ahead->isVisible());
    }
}

HV_TEST_CLASS(TestEditorFromList);

#include "tst_editorfromlist.moc"
