// The main list and the links between defects: the Links column, shown through the titles' context menu,
// and the Query dialog's link conditions, on a project file and on the server.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "app/frm_HVQuery.h"
#include "app/frm_HalvornMain.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/files/UserSettings.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/cls_DefectQuery.h"
#include "defects/frm_HVDefect.h"
#include "defects/frm_HVLink.h"
#include "ui/Action.h"
#include "ui/ComboEdit.h"
#include "ui/DBGrid.h"
#include "ui/FileChoosers.h"
#include "ui/ModalResult.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using TestSupport::EngineProject;

namespace {

// Five defects named by their letter: A is a duplicate of B; C (open) blocks A; D (fixed) blocks B; C is
// related to D; E has no links.
struct Linked
{
    QMap<QString, int> ids;
};

Linked fill(const EngineProject& p)
{
    Linked l;
    const char* const defects[][2] = {{"A", "NEW"}, {"B", "NEW"}, {"C", "OPEN"}, {"D", "FIXD"}, {"E", "NEW"}};
    for (const auto& [name, status] : defects) {
        p.exec(
            "insert into HV_DEFECT (CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT, DEFECT_STATUS_CODE, "
            "UPDATE_USER_ID, UPDATE_DATETIME) values (1, '2026-03-04 10:00:00', ?, ?, 1, '2026-03-04 "
            "10:00:00')",
            {QString(name), QString(status)});
        l.ids.insert(name, p.scalar("select max(HV_DEFECT_ID) from HV_DEFECT").toInt());
    }
    const auto link = [&](const char* from, const char* kind, const char* to) {
        p.exec("insert into HV_LINK (FROM_DEFECT_ID, TO_DEFECT_ID, LINK_KIND_TXT, CREATE_USER_ID) values (?, "
               "?, ?, 1)",
               {l.ids[from], l.ids[to], QString(kind)});
    };
    link("A", "DUPLICATE", "B");
    link("C", "BLOCKS", "A");
    link("D", "BLOCKS", "B");
    link("C", "RELATED", "D");
    return l;
}

// The list's summaries, and each one's Links cell, in the list's order sorted by summary.
QStringList rows(TfrmHalvornMain& w)
{
    Dataset* list = w.dsMain->dataSet();
    QStringList out;
    for (int row = 0; row < list->recordCount(); ++row)
        out << list->displayTextAt(row, list->fieldByName("DEFECT_SUMMARY_TXT")) + ": " +
                   list->displayTextAt(row, list->fieldByName("LINKS"));
    out.sort();
    return out;
}

QAction* columnCheck(TfrmHalvornMain& w, const QString& field)
{
    return w.dbgDefects->horizontalHeader()->findChild<QAction*>("actColumn" + field);
}

} // namespace

class TestListLinks : public QObject
{
    Q_OBJECT
private slots:
    void linksColumnShownOnRequest_data();
    void linksColumnShownOnRequest();
    void linkConditions_data();
    void linkConditions();
    void linkConditionsFromTheDialog();
    void linkAddedInTheEditorShowsInTheList();
};

void TestListLinks::linksColumnShownOnRequest_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// Links is hidden at first; its check in the titles' menu shows it with the links from both ends, the
// export carries it, and the next window shows it again, as it does a column the user hid.
void TestListLinks::linksColumnShownOnRequest()
{
    FETCH_ENGINE();
    TestSupport::Seams seams;
    EngineProject p(engine);
    const Linked l = fill(p);
    {
        auto w = TestSupport::mainWindowOnTab(p.open(), 0);
        w->show(); // what a window remembers, it keeps as it closes
        QHeaderView* titles = w->dbgDefects->horizontalHeader();
        QCOMPARE(titles->contextMenuPolicy(), Qt::ActionsContextMenu);
        QAction* links = columnCheck(*w, "LINKS");
        QVERIFY(links);
        QCOMPARE(links->text(), QString("Links"));
        QVERIFY(!links->isChecked());
        QVERIFY(!w->dbgDefects->columnShown("LINKS"));
        QCOMPARE(
            rows(*w),
            (QStringList{QString("A: dup of %1; depends on %2").arg(l.ids["B"]).arg(l.ids["C"]),
                         QString("B: has dup %1; depends on %2").arg(l.ids["A"]).arg(l.ids["D"]),
                         QString("C: blocks %1; related to %2").arg(l.ids["A"]).arg(l.ids["D"]),
                         QString("D: blocks %1; related to %2").arg(l.ids["B"]).arg(l.ids["C"]), "E: "}));
        links->trigger();
        columnCheck(*w, "MODULE_NAME")->trigger();
        QVERIFY(w->dbgDefects->columnShown("LINKS"));
        QVERIFY(!w->dbgDefects->columnShown("MODULE_NAME"));

        const QString file = QDir(p.dir()).filePath("list.csv");
        FileChooserSeam::queueAnswer(file);
        TestSupport::runAction(w->alMain, "actExport");
        const QString csv = QString::fromUtf8(TestSupport::readFile(file));
        QVERIFY2(csv.contains(",Links"), qPrintable(csv));
        QVERIFY(!csv.contains("Module"));
        QVERIFY(csv.contains(QString("blocks %1; related to %2\r\n").arg(l.ids["A"]).arg(l.ids["D"])));
        TestSupport::runAction(w->alMain, "actExit");
    }
    // A link added meanwhile by another copy shows when the list is read.
    p.exec("insert into HV_LINK (FROM_DEFECT_ID, TO_DEFECT_ID, LINK_KIND_TXT, CREATE_USER_ID) values (?, ?, "
           "'RELATED', 1)",
           {l.ids["E"], l.ids["A"]});
    auto w = TestSupport::mainWindowOnTab(p.open(), 0);
    QVERIFY(w->dbgDefects->columnShown("LINKS"));
    QVERIFY(!w->dbgDefects->columnShown("MODULE_NAME"));
    QVERIFY(columnCheck(*w, "LINKS")->isChecked());
    QVERIFY(rows(*w).contains(QString("E: related to %1").arg(l.ids["A"])));
}

void TestListLinks::linkConditions_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("shown");
    for (const QString& e : EngineProject::engines()) {
        EngineProject::newRow(e, "blocked by an open defect") << "BlockedByOpen"
                                                              << "A"; // not B: D is fixed
        EngineProject::newRow(e, "blocks") << "Blocks"
                                           << "C D";
        EngineProject::newRow(e, "is a duplicate") << "Duplicate"
                                                   << "A"; // not B, which has one
        EngineProject::newRow(e, "has links") << "HasLinks"
                                              << "A B C D";
    }
}

// Each link condition lists the defects it names, read through the links in the database.
void TestListLinks::linkConditions()
{
    FETCH_ENGINE();
    QFETCH(QString, condition);
    QFETCH(QString, shown);
    TestSupport::Seams seams;
    EngineProject p(engine);
    fill(p);
    auto w = TestSupport::mainWindowOnTab(p.open(), 0);
    TclsDefectQuery q;
    bool TclsDefectQuery::*flag = condition == "BlockedByOpen" ? &TclsDefectQuery::BlockedByOpen
                                  : condition == "Blocks"      ? &TclsDefectQuery::Blocks
                                  : condition == "Duplicate"   ? &TclsDefectQuery::Duplicate
                                                               : &TclsDefectQuery::HasLinks;
    q.*flag = true;
    w->ApplyQuery(q);
    QStringList names;
    for (const QString& row : rows(*w))
        names << row.section(':', 0, 0);
    QCOMPARE(names.join(' '), shown);
}

// The dialog's checks ask the same, say so on the criteria line, and join the other conditions; a
// project whose file has no links yet offers none of them.
void TestListLinks::linkConditionsFromTheDialog()
{
    TestSupport::Seams seams;
    EngineProject p("sqlite");
    fill(p);
    auto w = TestSupport::mainWindowOnTab(p.open(), 0);
    ModalHooks::push([](Form& f) {
        auto& q = dynamic_cast<TfrmHVQuery&>(f);
        for (QCheckBox* box : {q.chkBlockedByOpen, q.chkBlocks, q.chkDuplicate, q.chkHasLinks})
            QVERIFY(box->isEnabled() && !box->isChecked());
        QCOMPARE(q.chkBlockedByOpen->text(), QString("is blocked by an open defect"));
        q.chkHasLinks->setChecked(true);
        q.chkBlocks->setChecked(true);
        QTest::mouseClick(q.btnOK, Qt::LeftButton);
    });
    TestSupport::runAction(w->alMain, "actQuery");
    QCOMPARE(rows(*w).size(), 2);
    QVERIFY2(w->lblCriteria->text().contains("blocks a defect; has links"),
             qPrintable(w->lblCriteria->text()));

    // An older file opened while another copy held the write lock has no links table: no defect has
    // links, and the dialog offers none of the link conditions.
    w.reset();
    p.changeTables({"drop table HV_LINK"});
    std::unique_ptr<TdmHalvorn> dm;
    {
        Connection holder;
        holder.open(p.location());
        WriteTransaction lock(holder);
        dm = p.open();
        QVERIFY(dm);
        lock.commit();
    }
    w = TestSupport::mainWindowOnTab(std::move(dm), 0);
    QCOMPARE(rows(*w).size(), 5);
    TclsDefectQuery q;
    q.HasLinks = true;
    w->ApplyQuery(q);
    QCOMPARE(rows(*w).size(), 0);
    ModalHooks::push([](Form& f) {
        auto& q = dynamic_cast<TfrmHVQuery&>(f);
        QVERIFY(q.chkHasLinks->isChecked() && !q.chkHasLinks->isEnabled() && !q.chkBlocks->isEnabled());
        QTest::mouseClick(q.btnCancel, Qt::LeftButton);
    });
    TestSupport::runAction(w->alMain, "actQuery");
    QCOMPARE(ModalHooks::pending(), 0);
}

// A link added in the editor shows in the Links cells of both its defects as the editor stores it; the
// list is not read again.
void TestListLinks::linkAddedInTheEditorShowsInTheList()
{
    TestSupport::Seams seams;
    EngineProject p("sqlite");
    const Linked l = fill(p);
    auto w = TestSupport::mainWindowOnTab(p.open(), 0);
    QVERIFY(w->dsMain->dataSet()->locate("HV_DEFECT_ID", l.ids["E"]));
    ModalHooks::push([&](Form& f) {
        auto& editor = dynamic_cast<TfrmHVDefect&>(f);
        ModalHooks::push([&](Form& form) {
            auto& d = static_cast<TfrmHVLink&>(form);
            d.cbxLinkKind->setCurrentIndex(d.cbxLinkKind->findText("blocks"));
            QTest::keyClicks(d.txtLinkDefect, QString::number(l.ids["B"]));
            TestSupport::runAction(d.alMain, "actOK");
        });
        editor.pcDefectSubdetails->setCurrentWidget(editor.tsLinks);
        TestSupport::runAction(editor.alMain, "actLinkAdd");
        // Stands for another copy's save, which only a read of the whole list would show.
        p.exec("update HV_DEFECT set DEFECT_SUMMARY_TXT = 'A, renamed' where HV_DEFECT_ID = ?", {l.ids["A"]});
    });
    TestSupport::runAction(w->alMain, "actOpen");
    QCOMPARE(ModalHooks::pending(), 0);
    const QStringList shown = rows(*w);
    QVERIFY(shown.contains(QString("E: blocks %1").arg(l.ids["B"])));
    QVERIFY(shown.contains(
        QString("B: has dup %1; depends on %2, %3").arg(l.ids["A"]).arg(l.ids["D"]).arg(l.ids["E"])));
    QVERIFY(shown.first().startsWith("A: dup of"));
}

HV_TEST_CLASS(TestListLinks);

#include "tst_listlinks.moc"
