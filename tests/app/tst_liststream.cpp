// The main list read a slice at a time behind its first screen: the same rows as a whole read, the status
// bar saying how far it got, and the tools that need every row waiting for them (or Cancel).
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "app/DefectListPage.h"
#include "app/ListReader.h"
#include "app/QueryController.h"
#include "app/frm_HalvornMain.h"
#include "data/dataset/Dataset.h"
#include "data/dataset/TextSearch.h"
#include "data/engine/Connection.h"
#include "data/engine/SqlEngine.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/DefectListQuery.h"
#include "data/query/cls_QueryDef.h"
#include "ui/DBGrid.h"

#include <QFile>
#include <QHeaderView>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using TestSupport::EngineProject;
using TestSupport::Seams;

namespace {

constexpr int kDefects = 3500;

// Many defects, a third of them assigned to the admin (user 1) and open, with looked-up codes and users;
// one module first appears long after the first screen.
void addDefects(const EngineProject& p)
{
    const char* codes[][3] = {{"STAT", "NEW", "New"},    {"STAT", "OPEN", "Open"}, {"STAT", "FIXD", "Fixed"},
                              {"SEVR", "HIGH", "High"},  {"PRIO", "P1", "Urgent"}, {"MODL", "CORE", "Core"},
                              {"MODL", "UI", "Windows"}, {"RESL", "DONE", "Done"}};
    for (const auto& c : codes)
        p.exec("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG) values (?, ?, "
               "?, 'Y')",
               {c[0], c[1], c[2]});
    p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values ('other', 'Other Person')");
    p.exec(
        QString("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                "insert into HV_DEFECT (DEFECT_DETAILS_TXT, DEFECT_SUMMARY_TXT, DEFECT_STATUS_CODE, "
                "ASSIGNED_USER_ID, CREATE_USER_ID, CREATE_DATETIME, MODULE_CODE) select '%2', 'defect ' || "
                "i || case i % 7 when 0 then ' crash' else '' end, case i % 3 when 0 then 'OPEN' else "
                "'FIXD' end, 1 + i % 2, 1, '2026-03-04 09:30:00', case when i > 2000 then 'UI' else 'CORE' "
                "end from n")
            .arg(kDefects)
            .arg(QString(500, QLatin1Char('x'))));
}

// Every row of the list, each as the values the database gave for the columns of `shape`, in the order
// held.
QStringList rowsOf(const Dataset& list, const Dataset& shape)
{
    QStringList rows;
    for (int row = 0; row < list.recordCount(); ++row) {
        QStringList cells;
        for (int i = 0; i < shape.fieldCount(); ++i)
            if (shape.field(i)->fieldName() != QLatin1String("DEFECT_DETAILS_TXT")) // not held by the list
                cells << list.rawValueAt(row, list.fieldByName(shape.field(i)->fieldName())).toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The list of the query read whole, on a dataset that does not stream, as rowsOf gives it.
QStringList wholeList(TdmHalvorn& dm, const TclsQueryDef& query)
{
    Dataset whole(dm.ADOCE());
    whole.setQuery(query);
    whole.open();
    return rowsOf(whole, whole);
}

// The same for the list.
QStringList listRows(TdmHalvorn& dm, const Dataset& list)
{
    Dataset shape(dm.ADOCE());
    shape.setQuery(*list.query());
    shape.open();
    return rowsOf(list, shape);
}

// Runs `answer` with the progress dialog of the wait, once it shows.
void whenWaiting(QWidget& window, std::function<void(QProgressDialog&)> answer)
{
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, answer] {
        if (auto* progress = window.findChild<QProgressDialog*>("dlgReadingList")) {
            poll->deleteLater();
            answer(*progress);
        }
    });
    poll->start(0);
}

// The main window on many defects of a project on one engine, its list still being read.
struct ShownList
{
    explicit ShownList(const QString& engine)
        : p(engine), w(nullptr, filled(p)), dm(*w.dataModule()), list(*dm.qryHVDefectList())
    {
        w.show();
    }
    static std::unique_ptr<TdmHalvorn> filled(const EngineProject& p)
    {
        addDefects(p);
        return p.open();
    }

    Seams seams;
    EngineProject p;
    TfrmHalvornMain w;
    TdmHalvorn& dm;
    Dataset& list;
};

} // namespace

class TestListStream : public QObject
{
    Q_OBJECT
private slots:
    void slicesMakeTheWholeList_data();
    void slicesMakeTheWholeList();
    void statusAndCurrentRowWhileReading_data() { EngineProject::engineRows(); }
    void statusAndCurrentRowWhileReading();
    void newerReadDropsTheOlder_data() { EngineProject::engineRows(); }
    void newerReadDropsTheOlder();
    void saveAndFindWhileReading_data() { EngineProject::engineRows(); }
    void saveAndFindWhileReading();
    void wholeListToolsWait_data() { EngineProject::engineRows(); }
    void wholeListToolsWait();
    void serverEndedTheKeptConnection();
};

void TestListStream::slicesMakeTheWholeList_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("conditions");
    QTest::addColumn<bool>("text");
    for (const QString& engine : EngineProject::engines()) {
        EngineProject::newRow(engine, "All") << QStringList() << false;
        EngineProject::newRow(engine, "In Queue")
            << QStringList{"d.ASSIGNED_USER_ID = 1",
                           "(d.DEFECT_STATUS_CODE = 'NEW' OR d.DEFECT_STATUS_CODE = 'OPEN')"}
            << false;
        EngineProject::newRow(engine, "a query's text") << QStringList() << true;
    }
}

// Read slice by slice, the list holds the rows a whole read holds, in the same order; a list in an order
// of its own is read whole at once.
void TestListStream::slicesMakeTheWholeList()
{
    FETCH_ENGINE();
    QFETCH(QStringList, conditions);
    QFETCH(bool, text);
    Seams seams;
    EngineProject p(engine);
    addDefects(p);
    const auto opened = p.open();
    QVERIFY(opened);
    TdmHalvorn& dm = *opened;
    TclsQueryDef query;
    DefectListQuery::Define(query);
    query.Conditions << conditions;
    if (text) {
        const SqlEngine& sql = dm.ADOCE()->engine();
        query.Conditions << sql.containsCondition("d.DEFECT_SUMMARY_TXT", ":TEXT");
        query.Parameters.insert("TEXT", sql.containsValue("crash"));
    }
    const QStringList whole = wholeList(dm, query);
    QVERIFY(whole.size() > 100);

    Dataset& list = *dm.OpenDefectList(query);
    QCOMPARE(list.complete(), whole.size() <= 1000);
    QVERIFY(list.recordCount() > 0);
    QCOMPARE(list.countRows(), qint64(whole.size()));
    while (list.readMore(333) > 0) {
    }
    QVERIFY(list.complete());
    QCOMPARE(listRows(dm, list), whole);
    // The details stay in the database: the editor reads them by key.
    QVERIFY(list.rawValueAt(0, list.fieldByName("DEFECT_DETAILS_TXT")).isNull());
    QVERIFY(list.rowBytes() < qint64(list.recordCount()) * 300);

    query.SortKeys = {{"DEFECT_SUMMARY_TXT", true}, {"HV_DEFECT_ID", false}};
    Dataset& sorted = *dm.OpenDefectList(query);
    QVERIFY(sorted.complete());
    QCOMPARE(sorted.recordCount(), whole.size());
}

// The first screen shows at once; the rest arrives behind it while the status bar counts, the current
// row and the rows already shown staying put; then the status bar falls silent.
void TestListStream::statusAndCurrentRowWhileReading()
{
    FETCH_ENGINE();
    ShownList shown(engine);
    TfrmHalvornMain& w = shown.w;
    Dataset& list = shown.list;
    ListReader& reader = *w.tsMain->reader;
    QVERIFY(reader.reading());
    QCOMPARE(list.recordCount(), 1000);
    auto* grid = w.findChild<DBGrid*>("dbgDefects");
    list.setRecNo(40);
    const QString fortieth = list.fieldByName("DEFECT_SUMMARY_TXT").asString();
    QStringList said;
    connect(&reader, &ListReader::message, this, [&](const QString& text) { said << text; });

    QTRY_VERIFY_WITH_TIMEOUT(!reader.reading(), 20000);
    QCOMPARE(list.recordCount(), kDefects);
    QCOMPARE(grid->model()->rowCount(), kDefects);
    QCOMPARE(list.recNo(), 40);
    QCOMPARE(list.fieldByName("DEFECT_SUMMARY_TXT").asString(), fortieth);
    QCOMPARE(grid->currentIndex().row(), 39);
    // However many slices it took, the last word clears the status bar.
    QVERIFY(!said.isEmpty());
    QCOMPARE(said.last(), QString());
    QCOMPARE(w.findChild<QStatusBar*>("sbrMain")->currentMessage(), QString());
    QCOMPARE(ListReader::progressText(340000, 1000000),
             QStringLiteral("Reading defects\u2026 340,000 of 1,000,000"));
}

// A tab change while the list is still read drops that read: In Queue is read from its start, and only its
// rows arrive.
void TestListStream::newerReadDropsTheOlder()
{
    FETCH_ENGINE();
    ShownList shown(engine);
    TdmHalvorn& dm = shown.dm;
    TfrmHalvornMain& w = shown.w;
    Dataset& list = shown.list;
    QVERIFY(!list.complete());
    w.findChild<QTabBar*>("tabsMain")->setCurrentIndex(DefectListPage::kInQueueTab);
    const QStringList whole = wholeList(dm, *list.query());
    QTRY_VERIFY_WITH_TIMEOUT(!w.tsMain->reader->reading(), 20000);
    QCOMPARE(listRows(dm, list), whole);
    QCOMPARE(w.tsMain->dbgDefects->model()->rowCount(), whole.size());
}

// A save of a defect that the list has not read yet reads the rest with the progress window and shows its
// new values once, where the list holds it;
// find goes through the rows read so far without a wait, and waits for the rest only to go round.
void TestListStream::saveAndFindWhileReading()
{
    FETCH_ENGINE();
    ShownList shown(engine);
    Dataset& list = shown.list;
    QVERIFY(!list.complete());
    const Field& summary = list.fieldByName("DEFECT_SUMMARY_TXT");

    QVERIFY(shown.w.FindText("defect 700", false, TextSearch::Direction::Forward));
    QCOMPARE(summary.asString(), QStringLiteral("defect 700 crash"));
    QVERIFY(!list.complete());

    shown.p.exec("update HV_DEFECT set DEFECT_SUMMARY_TXT = 'saved late' where HV_DEFECT_ID = 3000");
    QString label;
    bool cancellable = true;
    whenWaiting(shown.w, [&](QProgressDialog& progress) {
        label = progress.labelText();
        cancellable = progress.findChild<QPushButton*>() != nullptr;
    });
    shown.dm.NotifyDefectChanged(3000, DefectChange::Updated);
    // The rest is read in sight, without a Cancel that would leave the saved row out of date.
    QVERIFY2(label.startsWith(QStringLiteral("Reading defects\u2026 ")), qPrintable(label));
    QVERIFY(!cancellable);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.w.findChild<QProgressDialog*>("dlgReadingList"), 5000);
    QVERIFY(list.complete());
    QCOMPARE(list.recordCount(), kDefects);
    QCOMPARE(summary.asString(), QStringLiteral("defect 700 crash"));
    QStringList late;
    for (int row = 0; row < list.recordCount(); ++row)
        if (list.valueAt(row, summary).toString() == "saved late")
            late << list.displayTextAt(row, list.fieldByName("HV_DEFECT_ID"));
    QCOMPARE(late, QStringList{"3000"});

    shown.dm.RefreshDefectList();
    QVERIFY(!list.complete());
    QVERIFY(shown.w.FindText("saved late", false, TextSearch::Direction::Forward));
    QVERIFY(list.complete());
    QCOMPARE(summary.asString(), QStringLiteral("saved late"));
}

// Sorting and exporting a list still read wait for the rest with Cancel: Cancel leaves the list unsorted
// and as far as it is read, reading on; the wait to its end sorts all of it and exports every row.
void TestListStream::wholeListToolsWait()
{
    FETCH_ENGINE();
    ShownList shown(engine);
    TdmHalvorn& dm = shown.dm;
    TfrmHalvornMain& w = shown.w;
    Dataset& list = shown.list;
    QVERIFY(!list.complete());

    QTemporaryDir dir;
    const QString file = dir.filePath("list.csv");
    QVERIFY(w.ExportList(file));
    QVERIFY(list.complete());
    QFile csv(file);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll().count('\n'), kDefects + 1);

    dm.RefreshDefectList();
    QVERIFY(!list.complete());
    QHeaderView* titles = w.tsMain->dbgDefects->horizontalHeader();
    QString label;
    whenWaiting(w, [&label](QProgressDialog& progress) {
        label = progress.labelText();
        progress.cancel();
    });
    emit titles->sectionClicked(1);
    QVERIFY(list.sortOrder().isEmpty());
    QVERIFY(list.recordCount() < kDefects);
    QVERIFY2(label.startsWith(QStringLiteral("Reading defects\u2026 ")) && label.endsWith(" of 3,500"),
             qPrintable(label));
    QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<QProgressDialog*>("dlgReadingList"), 5000);

    dm.RefreshDefectList();
    QVERIFY(!list.complete());
    emit titles->sectionClicked(1);
    QVERIFY(list.complete());
    QCOMPARE(list.recordCount(), kDefects);
    QCOMPARE(list.sortOrder().size(), 2);
    const Field& summary = list.fieldByName("DEFECT_SUMMARY_TXT");
    QCOMPARE(list.valueAt(0, summary).toString(), QStringLiteral("defect 1"));
    QCOMPARE(list.valueAt(kDefects - 1, summary).toString(), QStringLiteral("defect 999"));
}

// The connection that read a server's list is kept for the next one; when the server ended it meanwhile,
// the next list is read on a new one.
void TestListStream::serverEndedTheKeptConnection()
{
    HV_REQUIRE_SERVER();
    ShownList shown("postgres");
    QTRY_VERIFY_WITH_TIMEOUT(!shown.w.tsMain->reader->reading(), 20000);
    QVERIFY(shown.p
                .scalar("select count(*) from pg_stat_activity where datname = current_database() and "
                        "pid <> pg_backend_pid()")
                .toInt() >= 2);
    shown.p.exec("select pg_terminate_backend(pid) from pg_stat_activity where datname = current_database() "
                 "and pid <> pg_backend_pid()");
    shown.dm.RefreshDefectList();
    QVERIFY(!shown.list.complete());
    QTRY_VERIFY_WITH_TIMEOUT(!shown.w.tsMain->reader->reading(), 20000);
    QCOMPARE(shown.list.recordCount(), kDefects);
}

HV_TEST_CLASS(TestListStream);
#include "tst_liststream.moc"
