/*
 * Checks that a detail dataset keeps showing the rows that belong to its master's current row. The
 * master is reached through a DataSource; when it moves, posts, closes or has its key field
 * edited, the detail takes the new P_ID and its rows change with it. While the master has no key
 * to give, the detail stays open without rows. The slots share the objects that init makes, but
 * the last one builds its own pair of datasets on the same database.
 */
#include "SampleDb.h"
#include "TestRegistry.h"

// A detail dataset over C takes :P_ID from the current row of a master over P.
class TestMasterDetail : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void followsTheMastersCurrentRow();
    void emptyWhileTheMasterRowIsAdded();
    void followsThePostedMasterRowsNewKey();
    void emptyWhileTheMasterIsClosed();
    void followsAParameterFieldEditedInTheMaster();

private:
    QString details() const;

    std::unique_ptr<SampleDb> db_;
    std::unique_ptr<Dataset> master_;
    std::unique_ptr<DataSource> masterSource_;
    std::unique_ptr<Dataset> detail_;
};

void TestMasterDetail::init()
{
    db_ = std::make_unique<SampleDb>();
    master_ = std::make_unique<Dataset>(&db_->connection);
    master_->setWritableTable("P");
    master_->setSql("select * from P");
    masterSource_ = std::make_unique<DataSource>();
    masterSource_->setDataSet(master_.get());
    // Open before the detail, so that the detail's first reading already has alpha's P_ID of 1 to
    // go by.
    master_->open();
    detail_ = std::make_unique<Dataset>(&db_->connection);
    detail_->setWritableTable("C");
    detail_->setSql("select * from C where P_ID = :P_ID");
    detail_->setMasterSource(masterSource_.get());
    detail_->open();
}

// The detail was given a pointer to the source, the source one to the master, and the master one
// to the connection, so they are released in the reverse order of init.
void TestMasterDetail::cleanup()
{
    detail_.reset();
    masterSource_.reset();
    master_.reset();
    db_.reset();
}

// Joins TXT of the detail's rows in order; an empty text means that the detail has no rows.
QString TestMasterDetail::details() const
{
    QStringList texts;
    for (int i = 0; i < detail_->recordCount(); ++i)
        texts << detail_->valueAt(i, detail_->fieldByName("TXT")).toString();
    return texts.join(',');
}

void TestMasterDetail::followsTheMastersCurrentRow()
{
    QCOMPARE(details(), "one-a,one-b");
    DataSource detailSource;
    detailSource.setDataSet(detail_.get());
    NoticeLog log(detailSource);

    master_->next();
    QCOMPARE(details(), "two-a");
    QCOMPARE(detail_->recNo(), 1);
    // The re-opening reaches the detail's controls as one notice.
    QCOMPARE(log.entries, (QStringList{"state:1", "DataSetChanged"}));

    // Each move reads the detail again, so rows added meanwhile show.
    db_->exec("insert into C (P_ID, TXT) values (1, 'one-c')");
    // Gamma, with P_ID 3, has no children: the detail is empty but still open.
    master_->next();
    QCOMPARE(details(), "");
    QVERIFY(detail_->active());
    master_->locate("NAME", "alpha");
    QCOMPARE(details(), "one-a,one-b,one-c");

    // Editing the master row without touching its key keeps the detail as it is.
    detail_->last();
    // The detail's third row serves as a mark: reading the detail again would lose it and go back
    // to row 1.
    master_->edit();
    master_->fieldByName("NAME").setAsString("alpha2");
    QCOMPARE(detail_->recNo(), 3);
}

void TestMasterDetail::emptyWhileTheMasterRowIsAdded()
{
    // Moving to beta first gives cancel a row other than the first to come back to.
    master_->next();
    master_->append();
    QVERIFY(detail_->active());
    QCOMPARE(detail_->recordCount(), 0);
    QVERIFY(detail_->isEmpty());
    master_->fieldByName("NAME").setAsString("delta");
    QCOMPARE(detail_->recordCount(), 0);

    master_->cancel();
    QCOMPARE(master_->fieldByName("NAME").asString(), "beta");
    QCOMPARE(details(), "two-a");
}

void TestMasterDetail::followsThePostedMasterRowsNewKey()
{
    // Children waiting for the key that the next parent will get.
    db_->exec("insert into C (P_ID, TXT) values (4, 'four-a'), (4, 'four-b')");
    master_->append();
    master_->fieldByName("NAME").setAsString("delta");
    // The waiting rows stay out of sight, since the new master row has no key until it is posted.
    QCOMPARE(detail_->recordCount(), 0);
    master_->post();
    QCOMPARE(master_->fieldByName("P_ID").asInteger(), 4);
    QCOMPARE(details(), "four-a,four-b");

    master_->first();
    QCOMPARE(details(), "one-a,one-b");
}

void TestMasterDetail::emptyWhileTheMasterIsClosed()
{
    master_->close();
    QVERIFY(detail_->active());
    QCOMPARE(detail_->recordCount(), 0);
    // The master comes back on alpha, and the detail follows without being opened again itself.
    master_->open();
    QCOMPARE(details(), "one-a,one-b");
}

void TestMasterDetail::followsAParameterFieldEditedInTheMaster()
{
    // Here the children are the master and each one's parent is the detail.
    Dataset child(&db_->connection);
    child.setWritableTable("C");
    child.setSql("select * from C");
    DataSource childSource;
    childSource.setDataSet(&child);
    child.open();
    Dataset parent(&db_->connection);
    parent.setWritableTable("P");
    parent.setSql("select * from P where P_ID = :P_ID");
    parent.setMasterSource(&childSource);
    parent.open();
    QCOMPARE(parent.fieldByName("NAME").asString(), "alpha");

    child.edit();
    // TXT is no parameter of the parent's query, but P_ID is: setting it to 3 brings gamma at
    // once, before any post.
    child.fieldByName("TXT").setAsString("renamed");
    QCOMPARE(parent.fieldByName("NAME").asString(), "alpha");
    child.fieldByName("P_ID").setAsInteger(3);
    QCOMPARE(parent.fieldByName("NAME").asString(), "gamma");
    // Cancelling puts P_ID back to 1, and the detail must follow that too.
    child.cancel();
    QCOMPARE(parent.fieldByName("NAME").asString(), "alpha");
}

HV_TEST_CLASS(TestMasterDetail);

#include "tst_masterdetail.moc"
