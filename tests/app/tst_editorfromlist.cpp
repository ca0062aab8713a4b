// The defect editor as the main list opens it, on a project file and on a server: it reads the one defect
// it shows by its key, and Previous and Next walk the list it came from, in that list's order.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "app/frm_HalvornMain.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/cls_DefectQuery.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/DBGrid.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>

using TestSupport::actionEnabled;
using TestSupport::EngineProject;
using TestSupport::runAction;
using TestSupport::Seams;

namespace {

// Twelve defects, every other one OPEN, the rest NEW or FIXD; summaries out of key order.
QList<int> fill(const EngineProject& p)
{
    const char* codes[][3] = {{"STAT", "NEW", "New"},   {"STAT", "OPEN", "Open"}, {"STAT", "FIXD", "Fixed"},
                              {"SEVR", "HIGH", "High"}, {"PRIO", "P1", "Urgent"}, {"MODL", "CORE", "Core"}};
    for (const auto& c : codes)
        p.exec("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG) values (?, ?, "
               "?, 'Y')",
               {c[0], c[1], c[2]});
    const char* summaries[] = {"kilo", "alpha", "lima", "bravo",   "mike",   "charlie",
                               "echo", "delta", "golf", "foxtrot", "juliet", "hotel"};
    QList<int> ids;
    for (int i = 0; i < 12; ++i) {
        const char* status = i % 2 == 0 ? "OPEN" : (i % 3 == 0 ? "FIXD" : "NEW");
        p.exec(
            "insert into HV_DEFECT (CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT, DEFECT_DETAILS_TXT, "
            "DEFECT_STATUS_CODE, DEFECT_SEVERITY_CODE, DEFECT_PRIORITY_CODE, BUILD_ID, MODULE_CODE, "
            "ASSIGNED_USER_ID, UPDATE_USER_ID, UPDATE_DATETIME) values (1, '2026-03-04 10:00:00', ?, "
            "'details', ?, 'HIGH', 'P1', 1, 'CORE', 1, 1, '2026-03-04 10:00:00')",
            {summaries[i], status});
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
    for (const auto& r : reads)
        if (table.match(r.first).hasMatch())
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
};

void TestEditorFromList::openingReadsTheOneDefect_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

void TestEditorFromList::openingReadsTheOneDefect()
{
    FETCH_ENGINE();
    Seams seams;
    EngineProject p(engine);
    fill(p);
    auto w = shownMain(p);
    QVERIFY(w);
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
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

void TestEditorFromList::previousNextWalkTheSortedQueriedList()
{
    FETCH_ENGINE();
    Seams seams;
    EngineProject p(engine);
    fill(p);
    auto w = shownMain(p);
    QVERIFY(w);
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

HV_TEST_CLASS(TestEditorFromList);

#include "tst_editorfromlist.moc"
