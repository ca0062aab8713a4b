/*
 * Drives the Reports window over a project of six known defects and compares its tables, charts
 * and exported files with figures the test knows beforehand. fill() writes the rows, shownMain()
 * opens the main window on one of its tabs, and withReports() runs the window's action and hands
 * the form to the test while it is open. The report covers what the main list shows, so tab and
 * query are set before it opens. Tests with an engine column run once for each engine on offer;
 * the cell and export tests use SQLite alone.
 */
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "app/frm_HVQuery.h"
#include "app/frm_HVReports.h"
#include "app/frm_HalvornMain.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/NamedQueries.h"
#include "ui/Action.h"
#include "ui/EditBox.h"
#include "ui/FileChoosers.h"
#include "ui/Form.h"

#include <QAbstractBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QProcess>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <map>

using namespace TestSupport;

namespace {

// A project whose answers the test knows: codes in other case, an inactive status, empty references,
// users and builds with and without defects.
struct Fixture
{
    // The ids are read back from the database after the inserts, so no test has to assume a key.
    // They are 0 until fill() has run.
    int bob = 0;
    int build2 = 0;
    int build3 = 0;
    // In the order of kDefects: ids[2] is the row with "low".
    QList<int> ids;
};

// Codes are stored just as written here, in whatever case. A nullptr is stored as null and "" as
// an empty text, two kinds of missing value that both have to show as "(none)".
struct DefectRow
{
    const char* status;
    const char* severity;
    int assigned; // 0 none, 1 admin, 2 bob
    int build;    // 0 none, 2 or 3: the fixture's builds
    int fixedBuild;
    const char* created;
    const char* updated;
};

// The counting test derives its figures from these rows, but the trend, build and age tests have
// theirs written out. A changed row means going through those numbers too.
const DefectRow kDefects[] = {
    {"NEW", "HIGH", 1, 2, 0, "2026-01-05 09:00:00", "2026-01-05 09:00:00"},
    {"open", "HIGH", 1, 0, 0, "2026-01-06 09:00:00", "2026-01-06 09:00:00"},
    {"OPEN", "low", 2, 2, 0, "2026-01-10 09:00:00", "2026-01-10 09:00:00"},
    {"FIXD", "LOW", 1, 0, 2, "2026-01-12 09:00:00", "2026-01-20 10:00:00"},
    {"CLSD", "", 0, 0, 0, "2026-01-15 09:00:00", "2026-01-15 09:00:00"},
    {nullptr, nullptr, 2, 0, 0, "2026-01-15 10:00:00", "2026-01-15 10:00:00"},
};

// Codes, users and builds go in first, because the defects need the ids of the user and the
// builds, and the history needs the id of the first defect.
Fixture fill(const EngineProject& p)
{
    Fixture f;
    // The last value is the active flag: CLSD is the inactive status, and its description still
    // has to appear in the report.
    const char* codes[][4] = {{"STAT", "NEW", "New", "Y"},    {"STAT", "OPEN", "Open", "Y"},
                              {"STAT", "FIXD", "Fixed", "Y"}, {"STAT", "CLSD", "Closed", "N"},
                              {"SEVR", "HIGH", "High", "Y"},  {"SEVR", "LOW", "Low", "Y"}};
    for (const auto& c : codes)
        p.exec("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG) values (?, ?, "
               "?, ?)",
               {c[0], c[1], c[2], c[3]});
    p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values ('bob', 'Bob Builder')");
    // The highest id is that of the row just inserted, as nothing else writes to this project
    // meanwhile. The same query works on every engine.
    f.bob = p.scalar("select max(HV_USER_ID) from HV_USER").toInt();
    // The build that a new project starts with is dated before all defects and before the other
    // two builds, which settles its place and its figures in the build report.
    p.exec("update HV_BUILD set BUILD_DATETIME = ? where HV_BUILD_ID = 1", {"2025-12-01 08:00:00"});
    for (const char* b : {"2.0", "3.0"})
        p.exec("insert into HV_BUILD (BUILD_NUMBER_TXT, BUILD_USER_ID, BUILD_DATETIME) values (?, 1, ?)",
               {b, QString::fromLatin1(b) == QLatin1String("2.0") ? "2026-01-11 12:00:00"
                                                                  : "2026-02-01 12:00:00"});
    f.build2 = p.scalar("select HV_BUILD_ID from HV_BUILD where BUILD_NUMBER_TXT = '2.0'").toInt();
    f.build3 = p.scalar("select HV_BUILD_ID from HV_BUILD where BUILD_NUMBER_TXT = '3.0'").toInt();
    // Turns the table's 2 and 3 into real ids. Anything else becomes 0, which is stored as the
    // number 0 and not as null.
    const auto build = [&](int which) {
        return which == 2 ? f.build2 : which == 3 ? f.build3 : 0;
    };
    for (const DefectRow& d : kDefects) {
        // User 1 creates and updates all of them. The statement names the assigned user by 1 as
        // well, while a 2 is replaced by bob's id.
        p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT, DEFECT_DETAILS_TXT, DEFECT_STATUS_CODE, "
               "DEFECT_SEVERITY_CODE, ASSIGNED_USER_ID, BUILD_ID, FIXED_BUILD_ID, CREATE_USER_ID, "
               "CREATE_DATETIME, "
               "UPDATE_USER_ID, UPDATE_DATETIME) values ('s', 'd', ?, ?, ?, ?, ?, 1, ?, 1, ?)",
               {d.status ? QVariant(QString::fromLatin1(d.status)) : QVariant(),
                d.severity ? QVariant(QString::fromLatin1(d.severity)) : QVariant(),
                d.assigned == 2 ? f.bob : d.assigned, build(d.build), build(d.fixedBuild),
                QString::fromLatin1(d.created), QString::fromLatin1(d.updated)});
        f.ids << p.scalar("select max(HV_DEFECT_ID) from HV_DEFECT").toInt();
    }
    // The first defect was fixed on the 7th and reopened on the 9th.
    const char* history[][4] = {{"2026-01-07 10:00:00", "NEW", "FIXD", ""},
                                {"2026-01-09 10:00:00", "FIXD", "OPEN", ""}};
    for (const auto& h : history)
        p.exec("insert into HV_HISTORY (HV_DEFECT_ID, CHANGE_USER_ID, CHANGE_DATETIME, CHANGE_KIND_TXT, "
               "FIELD_NAME_TXT, OLD_VALUE_TXT, NEW_VALUE_TXT) values (?, 1, ?, 'changed', "
               "'DEFECT_STATUS_CODE', ?, ?)",
               {f.ids[0], h[0], h[1], h[2]});
    // Brings the defect's own status in line with the last line of its history. From here on it
    // counts as open, though its row in kDefects says NEW.
    p.exec("update HV_DEFECT set DEFECT_STATUS_CODE = 'OPEN' where HV_DEFECT_ID = ?", {f.ids[0]});
    return f;
}

// The update of the actions matters to withReports(), which checks that the Reports action is
// enabled before it runs it.
std::unique_ptr<TfrmHalvornMain> shownMain(const EngineProject& p, int tab = 0)
{
    auto w = mainWindowOnTab(p.open(), tab);
    ActionUpdater::updateAll();
    return w;
}

// Opens the Reports window through its action and hands it to `drive` while it is shown.
void withReports(TfrmHalvornMain& w, const std::function<void(TfrmHVReports&)>& drive)
{
    // The action does not return until the window is closed, so the hook is queued first. A failed
    // check inside the hook leaves just the hook; this flag shows out here that the right window
    // came up. It is set before drive() so that a failure in there is not reported as a missing
    // window.
    bool driven = false;
    ModalHooks::push([&](Form& form) {
        auto* reports = qobject_cast<TfrmHVReports*>(&form);
        QVERIFY(reports);
        driven = true;
        drive(*reports);
    });
    QVERIFY(actionEnabled(w.alMain, "actReports"));
    runAction(w.alMain, "actReports");
    QVERIFY(driven);
}

QString describeStatus(const char* code)
{
    if (!code)
        return QStringLiteral("(none)");
    // at() throws for a code that is not listed, an empty one included, so a new status in
    // kDefects needs an entry here. Case is levelled first: "open" is found as "OPEN".
    static const std::map<QString, QString> names{
        {"NEW", "New"}, {"OPEN", "Open"}, {"FIXD", "Fixed"}, {"CLSD", "Closed"}};
    return names.at(QString::fromLatin1(code).toUpper());
}

QString describeSeverity(const char* code)
{
    if (!code || !*code)
        return QStringLiteral("(none)");
    // Any code other than HIGH counts as Low, which holds as long as kDefects uses these two
    // alone.
    return QString::fromLatin1(code).toUpper() == QLatin1String("HIGH") ? QStringLiteral("High")
                                                                        : QStringLiteral("Low");
}

// Expects an item in each cell, since item() gives null for one that was never set. Heading rows
// and columns are not part of the result, but a Total row is.
QList<QStringList> tableOf(const QTableWidget* grid)
{
    QList<QStringList> table;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grid->columnCount(); ++c)
            row << grid->item(r, c)->text();
        table << row;
    }
    return table;
}

// Needs the pdftotext program on the path. The last "-" sends the text to standard output, and the
// wait ends after 30 seconds. If the program cannot be started the result is empty, and the
// caller's search for words fails.
QString pdfText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestReports : public QObject
{
    Q_OBJECT
private slots:
    void countsMatchTheirGrouping_data();
    void countsMatchTheirGrouping();
    void aCellAppliesItsQuery();
    void trendFollowsTheHistory_data();
    void trendFollowsTheHistory();
    void buildsInBuildOrder_data();
    void buildsInBuildOrder();
    void ageOfOpenDefects_data();
    void ageOfOpenDefects();
    void exportsWriteThroughTheReplaceStep();
    void choicesTravelWithANamedQuery_data();
    void choicesTravelWithANamedQuery();
};

void TestReports::countsMatchTheirGrouping_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("severity"); // a query on the severity, or none
    for (const QString& engine : EngineProject::engines()) {
        EngineProject::newRow(engine, QStringLiteral("All")) << 0 << QString();
        EngineProject::newRow(engine, QStringLiteral("In Queue")) << 1 << QString();
        // Upper case, because the expected rows are chosen by comparing upper-case codes. It finds
        // both "low" and "LOW".
        EngineProject::newRow(engine, QStringLiteral("query")) << 0 << QStringLiteral("LOW");
    }
}

// Status by severity, with totals, as the test counts them itself: codes in other case count with
// their code, an inactive status shows its description, empty references are "(none)".
void TestReports::countsMatchTheirGrouping()
{
    FETCH_ENGINE();
    QFETCH(int, tab);
    QFETCH(QString, severity);
    Seams seams;
    EngineProject p(engine);
    const Fixture f = fill(p);
    auto w = shownMain(p, tab);
    // Applied before the window is opened, as the report counts the defects of the filtered list.
    if (!severity.isEmpty()) {
        TclsDefectQuery q;
        q.Severities = {severity};
        w->ApplyQuery(q);
    }

    // For the whole list this comes to Open with 2 High and 1 Low, Fixed with 1 Low, and Closed
    // and "(none)" with 1 "(none)" each, 6 in all. Each of the three severities totals 2.
    std::map<QString, std::map<QString, int>> expected;
    std::map<QString, int> columnTotals;
    int total = 0;
    for (const DefectRow& d : kDefects) {
        const QString status = QString::fromLatin1(d.status ? d.status : "").toUpper();
        // The first defect was reopened: it is OPEN now.
        const QString shownStatus = &d == &kDefects[0] ? QStringLiteral("Open") : describeStatus(d.status);
        // The queue holds admin's defects that are new or open. That leaves the first two rows:
        // the fixed one is admin's too but is done, and the rest belong to bob or to nobody.
        if (tab == 1 && !(d.assigned == 1 && (status == "NEW" || status == "OPEN" || &d == &kDefects[0])))
            continue;
        // With LOW, the third and fourth rows remain, one Open and one Fixed.
        if (!severity.isEmpty() && QString::fromLatin1(d.severity ? d.severity : "").toUpper() != severity)
            continue;
        // Entries arise only for combinations that occur, so a status without defects has no row
        // here and must have none in the report.
        ++expected[shownStatus][describeSeverity(d.severity)];
        ++columnTotals[describeSeverity(d.severity)];
        ++total;
    }

    withReports(*w, [&](TfrmHVReports& r) {
        QCOMPARE(r.lblCriteria->text(), w->lblCriteria->text());
        // The groupings as the list's columns name them.
        QStringList groupings;
        for (int i = 0; i < r.cbxRows->count(); ++i)
            groupings << r.cbxRows->itemText(i);
        QCOMPARE(groupings, (QStringList{"Status", "Severity", "Priority", "Resolution", "Module",
                                         "Assigned To", "Found in Build", "Fixed in Build"}));
        userPick(r.cbxRows, r.cbxRows->findText("Status"));
        userPick(r.cbxColumns, r.cbxColumns->findText("Severity"));
        const QList<QStringList> table = tableOf(r.grdCounts);
        QStringList titles;
        for (int c = 0; c < r.grdCounts->columnCount(); ++c)
            titles << r.grdCounts->horizontalHeaderItem(c)->text();
        QStringList expectedTitles{"Status"};
        for (const auto& [name, n] : columnTotals)
            expectedTitles << name;
        expectedTitles << "Total";
        // Compared as sets because the map sorts its names by the alphabet, while the report puts
        // its columns in an order of its own.
        QCOMPARE(QSet<QString>(titles.begin(), titles.end()),
                 QSet<QString>(expectedTitles.begin(), expectedTitles.end()));
        // One more than the statuses, for the Total row.
        QCOMPARE(table.size(), int(expected.size()) + 1);
        for (const QStringList& row : table.mid(0, table.size() - 1)) {
            // Has to come before the lookups below, since indexing the map with an unknown status
            // would add it.
            QVERIFY2(expected.count(row[0]), qPrintable(row[0]));
            int rowTotal = 0;
            // Skips the status name in front and the Total at the end.
            for (int c = 1; c < titles.size() - 1; ++c) {
                const int want = expected[row[0]].count(titles[c]) ? expected[row[0]][titles[c]] : 0;
                // An empty cell reads as 0 here, so a count of nothing may be shown either way.
                QCOMPARE(row[c].toInt(), want);
                rowTotal += want;
            }
            QCOMPARE(row.last().toInt(), rowTotal);
        }
        QCOMPARE(table.last().first(), QStringLiteral("Total"));
        QCOMPARE(table.last().last().toInt(), total);
        for (int c = 1; c < titles.size() - 1; ++c)
            QCOMPARE(table.last()[c].toInt(), columnTotals[titles[c]]);

        // The chart holds the table's figures: one stacked set per column, one bar per row.
        auto* series = qobject_cast<QAbstractBarSeries*>(r.chvCounts->chart()->series().value(0));
        QVERIFY(series);
        // One set per severity: of the titles Status, High, Low, "(none)" and Total, 3 remain once
        // the first and the last are taken off.
        QCOMPARE(series->count(), titles.size() - 2);
        for (QBarSet* set : series->barSets()) {
            // Sets are matched to columns by label, so their order does not matter. An unknown
            // label gives -1 and the heading column gives 0; both are refused.
            const int c = int(titles.indexOf(set->label()));
            QVERIFY(c > 0);
            for (int row = 0; row < table.size() - 1; ++row)
                QCOMPARE(int(set->at(row)), table[row][c].toInt());
        }
    });
    Q_UNUSED(f)
}

// A double-click on a count lists its defects: the cell's status and severity become the list's query.
void TestReports::aCellAppliesItsQuery()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    fill(p);
    auto w = shownMain(p);
    withReports(*w, [&](TfrmHVReports& r) {
        // The clicks below go to places on the screen, so the window needs a real size and must be
        // exposed before a cell's rectangle means anything.
        r.resize(900, 600);
        r.show();
        QVERIFY(QTest::qWaitForWindowExposed(&r));
        userPick(r.cbxRows, r.cbxRows->findText("Status"));
        userPick(r.cbxColumns, r.cbxColumns->findText("Severity"));
        // Row and column are found by their texts. Should one be missing, it stays at -1 and the
        // check below stops the test before the cell is asked for.
        int row = -1;
        for (int i = 0; i < r.grdCounts->rowCount(); ++i)
            if (r.grdCounts->item(i, 0)->text() == QLatin1String("Open"))
                row = i;
        int column = -1;
        for (int c = 0; c < r.grdCounts->columnCount(); ++c)
            if (r.grdCounts->horizontalHeaderItem(c)->text() == QLatin1String("High"))
                column = c;
        QVERIFY(row >= 0 && column > 0);
        // The two are the reopened first defect and the second one; the third is open as well, but
        // its severity is low.
        QCOMPARE(r.grdCounts->item(row, column)->text(), QStringLiteral("2"));
        const QRect cellRect = r.grdCounts->visualRect(r.grdCounts->model()->index(row, column));
        // A double-click's second press is what the view takes as the double-click.
        QTest::mouseClick(r.grdCounts->viewport(), Qt::LeftButton, {}, cellRect.center());
        QTest::mouseDClick(r.grdCounts->viewport(), Qt::LeftButton, {}, cellRect.center());
        QCOMPARE(r.modalResult(), mrOk);
    });
    // The query reaches the list once the window has closed with mrOk. One status is enough
    // although the rows hold both "open" and "OPEN", and both must still be found, as the count of
    // 2 shows.
    QCOMPARE(w->Query().Statuses.size(), 1);
    QCOMPARE(w->Query().Statuses.first().toUpper(), QStringLiteral("OPEN"));
    QCOMPARE(w->Query().Severities, QStringList{"HIGH"});
    QCOMPARE(w->dsMain->dataSet()->recordCount(), 2);
    QVERIFY2(w->lblCriteria->text().contains("Status is Open") && w->lblCriteria->text().contains("High"),
             qPrintable(w->lblCriteria->text()));
}

void TestReports::trendFollowsTheHistory_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("rows"); // period, created, fixed, open
    for (const QString& engine : EngineProject::engines()) {
        // Created on the 5th, fixed on the 7th, reopened on the 9th; more created on the 6th, 10th, 12th
        // and two on the 15th; the one of the 12th fixed on the 20th, without a history of its status.
        EngineProject::newRow(engine, QStringLiteral("per day"))
            << 0 << QStringList{"01/05/2026 1 0 1", "01/06/2026 1 0 2", "01/07/2026 0 1 1",
                                "01/08/2026 0 0 1", "01/09/2026 0 0 2", "01/10/2026 1 0 3"};
        // In the first week three are created and one is fixed and reopened, so 3 are open at its
        // end. Three more make 6, and the fix on the 20th leaves 5. The closed defect and the one
        // without a status still count as open here.
        EngineProject::newRow(engine, QStringLiteral("per week"))
            << 1 << QStringList{"01/05/2026 3 1 3", "01/12/2026 3 0 6", "01/19/2026 0 1 5"};
    }
}

void TestReports::trendFollowsTheHistory()
{
    FETCH_ENGINE();
    QFETCH(int, step);
    QFETCH(QStringList, rows);
    Seams seams;
    EngineProject p(engine);
    fill(p);
    auto w = shownMain(p);
    withReports(*w, [&](TfrmHVReports& r) {
        r.pcReports->setCurrentWidget(r.tsTrend);
        // The step is given as an index into the combo box, 0 for days and 1 for weeks.
        userPick(r.cbxTrendStep, step);
        r.dtpTrendFrom->setDate(QDate(2026, 1, 5));
        // Both ends count: the 5th to the 10th gives six daily rows, and the 5th to the 25th is 21
        // days, or three whole weeks from a Monday.
        r.dtpTrendTo->setDate(step == 0 ? QDate(2026, 1, 10) : QDate(2026, 1, 25));
        QStringList shown;
        for (const QStringList& row : tableOf(r.grdTrend))
            shown << row.join(' ');
        // Compared as text, figures and date format together. The row "01/07/2026 0 1 1" says that
        // the fix took the open count from 2 to 1, and two days later it is back at 2 with nothing
        // created.
        QCOMPARE(shown, rows);
        // The lines hold the table's figures.
        const QList<QAbstractSeries*> series = r.chvTrend->chart()->series();
        QCOMPARE(series.size(), 3);
        for (int s = 0; s < 3; ++s) {
            auto* line = qobject_cast<QLineSeries*>(series[s]);
            QVERIFY(line);
            QCOMPARE(line->count(), rows.size());
            // The lines come in the order of the table's columns. s + 1 steps over the period, so
            // the first line is held against the created figures.
            for (int i = 0; i < rows.size(); ++i)
                QCOMPARE(int(line->at(i).y()), rows[i].split(' ')[s + 1].toInt());
        }
    });
}

void TestReports::buildsInBuildOrder_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& engine : EngineProject::engines())
        EngineProject::newRow(engine, QStringLiteral("whole list"));
}

// Every build in build order, with and without defects; open at a build's date counts reopened defects.
void TestReports::buildsInBuildOrder()
{
    FETCH_ENGINE();
    Seams seams;
    EngineProject p(engine);
    fill(p);
    auto w = shownMain(p);
    withReports(*w, [&](TfrmHVReports& r) {
        r.pcReports->setCurrentWidget(r.tsBuilds);
        // After the build number come the defects found in it, those fixed in it and those open at
        // its date. Build 2.0 was named by two rows as found and by one as fixed. The oldest build
        // precedes every defect, so it shows zeros.
        QStringList shown;
        for (const QStringList& row : tableOf(r.grdBuilds))
            shown << row.join(' ');
        // 2.0 on the 11th: three created by then, one of them fixed and reopened; 3.0: all six, the 12th's
        // fixed.
        QCOMPARE(shown, (QStringList{"1.2.0 0 0 0", "2.0 2 1 3", "3.0 0 0 5"}));
        auto* series = qobject_cast<QAbstractBarSeries*>(r.chvBuilds->chart()->series().value(0));
        QVERIFY(series);
        QCOMPARE(series->barSets().size(), 3);
        // The first index is the figure and the second the build: set 0 at 1 is what was found in
        // 2.0, and set 2 at 2 is what was open at 3.0.
        QCOMPARE(int(series->barSets()[0]->at(1)), 2);
        QCOMPARE(int(series->barSets()[2]->at(2)), 5);
    });
}

void TestReports::ageOfOpenDefects_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& engine : EngineProject::engines())
        EngineProject::newRow(engine, QStringLiteral("whole list"));
}

void TestReports::ageOfOpenDefects()
{
    FETCH_ENGINE();
    Seams seams;
    EngineProject p(engine);
    const Fixture f = fill(p);
    // One open defect of today, the others months old.
    p.exec("update HV_DEFECT set CREATE_DATETIME = ? where HV_DEFECT_ID = ?",
           {QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"), f.ids[2]});
    auto w = shownMain(p);
    withReports(*w, [&](TfrmHVReports& r) {
        r.pcReports->setCurrentWidget(r.tsAge);
        const QList<QStringList> table = tableOf(r.grdAge);
        // Keyed by severity so that the order of the rows does not matter. What remains of each
        // row are five age bands and the total.
        std::map<QString, QStringList> bySeverity;
        for (const QStringList& row : table)
            bySeverity[row[0]] = row.mid(1);
        // The fixed defect is not open; the reopened one is.
        QCOMPARE(bySeverity.at("Low"), (QStringList{"1", "0", "0", "0", "0", "1"}));
        // The expected band moves with the calendar, so it is worked out from today's date. An age
        // of 6 days falls in band 0, 7 in band 1, 40 in band 2 and 366 in band 4.
        const QDate jan = QDate(2026, 1, 6);
        const qint64 days = jan.daysTo(QDate::currentDate());
        const int band = days < 7 ? 0 : days < 31 ? 1 : days < 92 ? 2 : days < 366 ? 3 : 4;
        QStringList high{"0", "0", "0", "0", "0", "2"};
        high[band] = "2";
        QCOMPARE(bySeverity.at("High"), high);
        // The closed defect and the one without a status, both with no severity. Only their total
        // is checked, not their band.
        QCOMPARE(bySeverity.at("(none)").last(), QStringLiteral("2"));
    });
}

void TestReports::exportsWriteThroughTheReplaceStep()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    fill(p);
    auto w = shownMain(p);
    // Taken out again at the end, so that later tests do not meet this one's answers.
    FileChooserSeam::install();
    const QString csv = QDir(p.dir()).filePath("counts.csv");
    const QString png = QDir(p.dir()).filePath("counts.png");
    const QString pdf = QDir(p.dir()).filePath("counts.pdf");
    // The PDF's name is already in use, so that export has to replace a file while the other two
    // make new ones.
    writeFile(pdf, "old");
    withReports(*w, [&](TfrmHVReports& r) {
        r.resize(900, 600);
        r.show();
        userPick(r.cbxRows, r.cbxRows->findText("Status"));
        // One button serves all three formats, and the name chosen makes the difference. Each
        // answer is queued just before the click that uses it.
        for (const QString& file : {csv, png, pdf}) {
            FileChooserSeam::queueAnswer(file);
            QTest::mouseClick(r.btnExport, Qt::LeftButton);
        }
        // The byte order mark is removed first, or it would stick to "Status" and the first line
        // would not match.
        const QStringList lines = QString::fromUtf8(readFile(csv)).remove(QChar(0xfeff)).split("\r\n");
        // No column grouping has been picked in this project, so the total is the single column of
        // figures.
        QCOMPARE(lines.first(), QStringLiteral("Status,Total"));
        QVERIFY(lines.contains(QStringLiteral("Open,3")));
        QVERIFY(lines.contains(QStringLiteral("Total,6")));
        QCOMPARE(r.PageText().split('\n').first(), QStringLiteral("Status\tTotal"));

        const QImage image(png);
        QVERIFY(!image.isNull());
        // The picture has the size of the chart as shown, so it follows the window's size.
        QCOMPARE(image.size(), r.chvCounts->size());

        const QString text = pdfText(pdf);
        QVERIFY2(text.contains(QStringLiteral("Counts")) && text.contains(QStringLiteral("Total")) &&
                     text.contains(r.lblCriteria->text()),
                 qPrintable(text));
        // pdftotext ends each page with a form feed, so a second one would mean a second page.
        QVERIFY(text.count(QChar('\f')) <= 1); // one page
    });
    FileChooserSeam::uninstall();
    // Looked at after the window has closed: none of the three exports may leave a temporary file
    // beside its result.
    QCOMPARE(temporaries(p.dir()), QStringList());
}

void TestReports::choicesTravelWithANamedQuery_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& engine : EngineProject::engines())
        EngineProject::newRow(engine, QStringLiteral("named query"));
}

// The report's choices are saved with a named query; applying it later brings them back over others
// chosen meanwhile, and a query kept without them leaves the choices as they are.
void TestReports::choicesTravelWithANamedQuery()
{
    FETCH_ENGINE();
    Seams seams;
    EngineProject p(engine);
    fill(p);
    auto w = shownMain(p);
    const QDate from(2026, 1, 1);
    const QDate to(2026, 2, 28);
    // The page is passed as a pointer to a member because each call opens a new window, and the
    // tab to show is found in that one.
    const auto choose = [&](QWidget* TfrmHVReports::*page, const char* rows, const char* columns,
                            const char* step) {
        withReports(*w, [&](TfrmHVReports& r) {
            r.pcReports->setCurrentWidget(r.*page);
            userPick(r.cbxRows, r.cbxRows->findText(rows));
            userPick(r.cbxColumns, r.cbxColumns->findText(columns));
            userPick(r.cbxTrendStep, r.cbxTrendStep->findText(step));
            // The start date depends on the page: January 1st with the trend, otherwise February
            // 21st, a week before the end. The two sets of choices in this test thus differ in
            // everything but the end date.
            r.dtpTrendFrom->setDate(page == &TfrmHVReports::tsTrend ? from : to.addDays(-7));
            r.dtpTrendTo->setDate(to);
            QTest::mouseClick(r.btnClose, Qt::LeftButton);
        });
    };
    // Opens the window again and changes nothing, so it shows what has been carried over from the
    // last time it was closed or from a query.
    const auto expect = [&](QWidget* TfrmHVReports::*page, const char* rows, const char* columns,
                            const char* step, const QDate& first) {
        withReports(*w, [&](TfrmHVReports& r) {
            QCOMPARE(r.pcReports->currentWidget(), r.*page);
            QCOMPARE(r.cbxRows->currentText(), QString::fromUtf8(rows));
            QCOMPARE(r.cbxColumns->currentText(), QString::fromUtf8(columns));
            QCOMPARE(r.cbxTrendStep->currentText(), QString::fromUtf8(step));
            QCOMPARE(r.dtpTrendFrom->date(), first);
            QCOMPARE(r.dtpTrendTo->date(), to);
            QTest::mouseClick(r.btnClose, Qt::LeftButton);
        });
    };

    choose(&TfrmHVReports::tsTrend, "Severity", "Status", "Month");
    ModalHooks::push([&](Form& f) {
        // The cast to a reference throws if another form turns up, so the hook cannot go on with
        // the wrong window.
        auto& q = dynamic_cast<TfrmHVQuery&>(f);
        q.txtQueryName->setText(QStringLiteral("Monday"));
        // Save As stores the query at once; cancelling the dialog afterwards does not take it
        // back.
        QTest::mouseClick(q.btnSaveAs, Qt::LeftButton);
        QTest::mouseClick(q.btnCancel, Qt::LeftButton);
    });
    runAction(w->alMain, "actQuery");
    // Nothing pending means the hook was used, so the query window did open.
    QCOMPARE(ModalHooks::pending(), 0);

    // Other choices in between, checked once to be sure that they hold. Without them, the choices
    // saved with Monday could seem to come back when they had merely never left.
    choose(&TfrmHVReports::tsCounts, "Status", "(none)", "Day");
    expect(&TfrmHVReports::tsCounts, "Status", "(none)", "Day", to.addDays(-7));
    w->cbxQueries->showPopup();
    w->cbxQueries->hidePopup();
    // The signal is sent by hand in place of a click on the item.
    emit w->cbxQueries->activated(w->cbxQueries->findText(QStringLiteral("Monday")));
    QCOMPARE(w->QueryName(), QStringLiteral("Monday"));
    expect(&TfrmHVReports::tsTrend, "Severity", "Status", "Month", from);

    // As a version without reports keeps a query.
    NamedQueries(*w->dataModule()->ADOCE(), 1).Save(QStringLiteral("Plain"), TclsDefectQuery());
    // Plain was written straight to the database and not through this window, so the list is
    // opened before the name is looked up in it.
    w->cbxQueries->showPopup();
    w->cbxQueries->hidePopup();
    emit w->cbxQueries->activated(w->cbxQueries->findText(QStringLiteral("Plain")));
    QCOMPARE(w->QueryName(), QStringLiteral("Plain"));
    // Still Monday's choices: a query without any neither clears them nor sets them back to a
    // default.
    expect(&TfrmHVReports::tsTrend, "Severity", "Status", "Month", from);
}

HV_TEST_CLASS(TestReports);
#include "tst_reports.moc"
