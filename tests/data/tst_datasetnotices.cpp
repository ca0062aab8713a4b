/*
 * Checks which notices reach a DataSource when its Dataset opens, moves, fails or goes away, and
 * what remains when either end of the binding is destroyed first. NoticeLog records the notices of
 * one source as short strings, with "state:" and a number for a change of state, and the tests
 * compare that list in order. DataEvents::instance() is shared by the whole program and is watched
 * with a signal spy. Where a log is attached matters: notices sent before that point are not in
 * it.
 */
#include "SampleDb.h"
#include "TestRegistry.h"

#include <QSignalSpy>
#include <functional>

// QtTest calls a slot ending in _data first and then runs the slot of the same name once for each
// row it added.
class TestDatasetNotices : public QObject
{
    Q_OBJECT
private slots:
    void heldWhileControlsDisabled_data();
    void heldWhileControlsDisabled();
    void bindingReportsTheDataset();
    void failedOpenLeavesDatasetInactive_data();
    void failedOpenLeavesDatasetInactive();
    void datasetDestroyedWhileBound();
    void sourceDestroyedWhileDatasetLives();
};

// Each row carries the work to do while controls are disabled and the notices expected once they
// are enabled again.
void TestDatasetNotices::heldWhileControlsDisabled_data()
{
    QTest::addColumn<std::function<void(Dataset&)>>("work");
    QTest::addColumn<QStringList>("notices");

    // Three moves are reported as one change.
    QTest::newRow("moves only") << std::function<void(Dataset&)>([](Dataset& q) {
        q.next();
        q.next();
        q.prior();
    }) << QStringList{"DataSetChanged"};
    // The state goes 1, 2, 1, 3 and back to 1. Only the last one is reported, and it is reported
    // even though it equals the state before the work.
    QTest::newRow("edit, post, append, cancel") << std::function<void(Dataset&)>([](Dataset& q) {
        q.next();
        q.edit();
        q.fieldByName("NAME").setAsString("x");
        q.post();
        q.append();
        q.cancel();
    }) << QStringList{"state:1", "DataSetChanged"};
    QTest::newRow("left editing") << std::function<void(Dataset&)>([](Dataset& q) { q.edit(); })
                                  << QStringList{"state:2", "DataSetChanged"};
    QTest::newRow("nothing happened") << std::function<void(Dataset&)>([](Dataset&) {}) << QStringList{};
}

void TestDatasetNotices::heldWhileControlsDisabled()
{
    QFETCH(std::function<void(Dataset&)>, work);
    QFETCH(QStringList, notices);

    SampleDb db;
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    q.open();
    DataSource source;
    source.setDataSet(&q);
    NoticeLog log(source);
    QSignalSpy anyNotice(&DataEvents::instance(), &DataEvents::changed);

    // Disabling nests: two calls need two enables, so the first enable below must release nothing.
    q.disableControls();
    q.disableControls();
    work(q);
    q.enableControls();
    QVERIFY(q.controlsDisabled());
    QCOMPARE(log.entries, QStringList());
    QCOMPARE(anyNotice.count(), 0);

    q.enableControls();
    QVERIFY(!q.controlsDisabled());
    QCOMPARE(log.entries, notices);
    // The source gets up to two notices on release, but the program-wide signal fires just once
    // for them.
    QCOMPARE(anyNotice.count(), notices.isEmpty() ? 0 : 1);

    // One enable too many changes nothing; notices flow again at once.
    q.enableControls();
    // Ends the edit that the "left editing" row leaves open; otherwise the move below would log
    // more than "Moved".
    q.cancel();
    log.entries.clear();
    // A real move in every case, since the work leaves the dataset on row 1 or 2 of three.
    q.last();
    QCOMPARE(log.entries, QStringList{"Moved"});
}

void TestDatasetNotices::bindingReportsTheDataset()
{
    SampleDb db;
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    DataSource source;
    NoticeLog log(source);

    // Binding reports the state at once, even for a dataset that is not open yet.
    source.setDataSet(&q);
    QCOMPARE(log.entries, QStringList{"state:0"});
    log.entries.clear();
    q.open();
    QCOMPARE(log.entries, (QStringList{"state:1", "Opened"}));

    DataSource second;
    NoticeLog secondLog(second);
    second.setDataSet(&q);
    // A source bound to a dataset that is already open did not see it open, so it gets the state
    // and a general change in place of "Opened".
    QCOMPARE(secondLog.entries, (QStringList{"state:1", "DataSetChanged"}));
}

void TestDatasetNotices::failedOpenLeavesDatasetInactive_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("persistentField");
    QTest::newRow("syntax error") << "selec * from P" << QString();
    QTest::newRow("missing table") << "select * from NOPE" << QString();
    QTest::newRow("missing column") << "select NOPE from P" << QString();
    QTest::newRow("missing persistent field") << "select * from P"
                                              << "MISSING";
    // P has a CODE column, but the query does not return it. A persistent field must be in the
    // result, not merely in the table.
    QTest::newRow("persistent field of a query") << "select NAME from P"
                                                 << "CODE";
}

void TestDatasetNotices::failedOpenLeavesDatasetInactive()
{
    QFETCH(QString, sql);
    QFETCH(QString, persistentField);

    SampleDb db;
    Dataset q(&db.connection);
    if (!persistentField.isEmpty()) {
        q.addField("NAME", FieldKind::Text, 20);
        // The first field is found and the second is not, so opening fails after part of the
        // fields could be matched.
        q.addField(persistentField, FieldKind::Text, 20);
    }
    if (persistentField.isEmpty()) {
        // A dataset that was open before fails the same way.
        q.setWritableTable("P");
        q.setSql("select * from P");
        q.open();
        q.close();
    }
    q.setSql(sql);
    DataSource source;
    source.setDataSet(&q);
    // Attached last, so the log holds only what the failing open sends, which must be nothing.
    NoticeLog log(source);

    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.open());
    QCOMPARE(q.state(), Dataset::Inactive);
    QVERIFY(!q.active());
    // No rows or position may be left over from the earlier successful open.
    QCOMPARE(q.recordCount(), 0);
    QCOMPARE(q.recNo(), 0);
    QCOMPARE(log.entries, QStringList());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.next());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.append());

    // The dataset is still usable once its SQL is right.
    if (persistentField.isEmpty()) {
        // The rows with a persistent field are left out, because the missing field would make this
        // very query fail again.
        q.setWritableTable("P");
        q.setSql("select * from P");
        q.open();
        QCOMPARE(q.recordCount(), 3);
    }
}

void TestDatasetNotices::datasetDestroyedWhileBound()
{
    SampleDb db;
    DataSource source;
    NoticeLog log(source);
    // Held by pointer so that the master can be destroyed before the source and the detail bound
    // to it.
    auto master = std::make_unique<Dataset>(&db.connection);
    master->setWritableTable("P");
    master->setSql("select * from P");
    master->open();
    source.setDataSet(master.get());
    Dataset detail(&db.connection);
    detail.setWritableTable("C");
    detail.setSql("select * from C where P_ID = :P_ID");
    detail.setMasterSource(&source);
    detail.open();
    QCOMPARE(detail.recordCount(), 2);
    log.entries.clear();

    master.reset();
    QCOMPARE(source.dataSet(), nullptr);
    // "state:-" is what the log shows for a source that no longer has a dataset.
    QCOMPARE(log.entries, QStringList{"state:-"});
    QVERIFY(detail.active());
    // Without a master row the detail stays open but shows nothing, where it had the two children
    // of row 1.
    QCOMPARE(detail.recordCount(), 0);

    source.setDataSet(nullptr);
    Dataset other(&db.connection);
    other.setWritableTable("P");
    other.setSql("select * from P");
    other.open();
    other.next();
    // Binding another master is enough to refill the detail. That master already stands on row 2,
    // which has one child.
    source.setDataSet(&other);
    QCOMPARE(detail.recordCount(), 1);
}

void TestDatasetNotices::sourceDestroyedWhileDatasetLives()
{
    SampleDb db;
    Dataset master(&db.connection);
    master.setWritableTable("P");
    master.setSql("select * from P");
    master.open();
    auto source = std::make_unique<DataSource>();
    source->setDataSet(&master);
    Dataset detail(&db.connection);
    detail.setWritableTable("C");
    detail.setSql("select * from C where P_ID = :P_ID");
    detail.setMasterSource(source.get());
    detail.open();

    source.reset();
    // The detail must forget the destroyed source, and the master must stop notifying it, or the
    // move and post below would use freed memory.
    QCOMPARE(detail.masterSource(), nullptr);
    master.next();
    master.edit();
    master.fieldByName("NAME").setAsString("still fine");
    master.post();
    // The master is on row 2 by now, but nothing links the detail to it any more, so it keeps the
    // two children of row 1.
    QCOMPARE(detail.recordCount(), 2);
}

HV_TEST_CLASS(TestDatasetNotices);

#include "tst_datasetnotices.moc"
