/*
 * Checks two features of a dataset: lookup fields, which take their value from a matching row of
 * another dataset, and the filter, which hides rows. Qt Test calls init and cleanup around each
 * slot of the first class, so its slots share the members but start from fresh rows. The filter
 * slots build their own database and dataset instead. A slot with a _data twin runs once for each
 * row of that table. Rows count from 0 in valueAt and displayTextAt, but from 1 in recNo and
 * setRecNo.
 */
#include "SampleDb.h"
#include "TestRegistry.h"

// Children C whose TXT names a parent's CODE: a lookup field PNAME shows that parent's NAME, cut to
// three characters, and PARENT the parent's full NAME by P_ID.
class TestLookupFields : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void valueOfTheMatchingRow_data();
    void valueOfTheMatchingRow();
    void followsTheKeyWhileEditing();
    void followsChangesOfTheLookupDataset();
    void emptyWithoutItsLookupDataset();
    void readOnly();

private:
    std::unique_ptr<SampleDb> db_;
    std::unique_ptr<Dataset> parents_;
    std::unique_ptr<Dataset> children_;
};

void TestLookupFields::init()
{
    db_ = std::make_unique<SampleDb>();
    // A parent without a code must never match a child without one.
    db_->exec("insert into P (NAME, CODE) values ('delta', null)");
    db_->exec("delete from C");
    // Each row is a case, read against parents 1 alpha, 2 beta, 3 gamma and 4 delta: a key in
    // either case, a key without a match, a null key and an empty one. The tests name these rows
    // by position, so their order matters.
    db_->exec("insert into C (P_ID, TXT) values (1, 'A'), (3, 'a'), (2, 'zz'), (0, null), (4, '')");
    parents_ = std::make_unique<Dataset>(&db_->connection);
    parents_->setWritableTable("P");
    parents_->setSql("select * from P");
    parents_->open();
    children_ = std::make_unique<Dataset>(&db_->connection);
    children_->setWritableTable("C");
    children_->setSql("select * from C");
    children_->addField("C_ID", FieldKind::AutoInc);
    children_->addField("P_ID", FieldKind::Integer);
    children_->addField("TXT", FieldKind::Text, 10);
    // The child's TXT is matched against the parent's CODE and its NAME comes back: 'A' finds
    // alpha, which size 3 cuts to "alp".
    children_->addLookupField("PNAME", 3, parents_.get(), "TXT", "CODE", "NAME");
    // Size 0 leaves the name whole, so the child with P_ID 4 shows all of "delta".
    children_->addLookupField("PARENT", 0, parents_.get(), "P_ID", "P_ID", "NAME");
    children_->open();
}

// The children were given a pointer to the parents, and both one to the connection inside db_, so
// they go in the reverse order of their making. After a test that has destroyed parents_ itself,
// that reset does nothing.
void TestLookupFields::cleanup()
{
    children_.reset();
    parents_.reset();
    db_.reset();
}

void TestLookupFields::valueOfTheMatchingRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("pname");
    QTest::addColumn<QString>("parent");
    QTest::newRow("match, cut to size") << 0 << "alp"
                                        << "alpha";
    QTest::newRow("keys compare with case") << 1 << "gam"
                                            << "gamma";
    QTest::newRow("no matching row") << 2 << ""
                                     << "beta";
    QTest::newRow("null key") << 3 << ""
                              << "";
    // An empty key must not match delta, whose code is null, though P_ID 4 does find that same
    // parent.
    QTest::newRow("empty key") << 4 << ""
                               << "delta";
}

// Reads each value by row number without moving, then through the field after moving there,
// because the two ways must agree.
void TestLookupFields::valueOfTheMatchingRow()
{
    QFETCH(int, row);
    QFETCH(QString, pname);
    QFETCH(QString, parent);

    Field& f = children_->fieldByName("PNAME");
    QCOMPARE(children_->displayTextAt(row, f), pname);
    QCOMPARE(children_->displayTextAt(row, children_->fieldByName("PARENT")), parent);
    children_->setRecNo(row + 1);
    QCOMPARE(f.asString(), pname);
    // A missing match reads as null, not merely as an empty text.
    QCOMPARE(f.isNull(), pname.isEmpty());
    QCOMPARE(children_->fieldByName("PARENT").asString(), parent);
}

void TestLookupFields::followsTheKeyWhileEditing()
{
    Field& f = children_->fieldByName("PNAME");
    // Record 3 is the child with the key 'zz', which no parent has.
    children_->setRecNo(3);
    children_->edit();
    children_->fieldByName("TXT").setAsString("b");
    QCOMPARE(f.asString(), "bet");
    // Reading by position also sees the key that is not posted yet; index 2 is record 3.
    QCOMPARE(children_->displayTextAt(2, f), "bet");
    children_->fieldByName("TXT").clear();
    QCOMPARE(f.asString(), "");
    children_->fieldByName("P_ID").setAsInteger(99);
    QCOMPARE(children_->fieldByName("PARENT").asString(), "");
    children_->fieldByName("P_ID").setAsInteger(1);
    QCOMPARE(children_->fieldByName("PARENT").asString(), "alpha");

    children_->cancel();
    // Neither key has a value in a new row, so delta with its null code must not turn up here.
    children_->append();
    QCOMPARE(f.asString(), "");
    QCOMPARE(children_->fieldByName("PARENT").asString(), "");
    children_->fieldByName("TXT").setAsString("a");
    QCOMPARE(f.asString(), "gam");
}

void TestLookupFields::followsChangesOfTheLookupDataset()
{
    // Both datasets stand on their first row after opening, so the edit below changes alpha, the
    // very parent this child looks up.
    QCOMPARE(children_->fieldByName("PNAME").asString(), "alp");
    parents_->edit();
    parents_->fieldByName("NAME").setAsString("omega");
    parents_->post();
    QCOMPARE(children_->fieldByName("PNAME").asString(), "ome");

    // Child row 2 has the key 'zz' and showed nothing; once this parent is posted it shows "eps".
    parents_->append();
    parents_->fieldByName("NAME").setAsString("epsilon");
    parents_->fieldByName("CODE").setAsString("zz");
    parents_->post();
    QCOMPARE(children_->displayTextAt(2, children_->fieldByName("PNAME")), "eps");
}

// A lookup dataset that is closed or gone gives empty values instead of an error, and opening it
// again brings the values back.
void TestLookupFields::emptyWithoutItsLookupDataset()
{
    Field& f = children_->fieldByName("PNAME");
    parents_->close();
    QCOMPARE(f.asString(), "");
    parents_->open();
    QCOMPARE(f.asString(), "alp");
    // The children stay open here, so they must let go of the pointer they were given, or the
    // reads below would touch freed memory.
    parents_.reset();
    QCOMPARE(f.asString(), "");
    QCOMPARE(children_->displayTextAt(1, f), "");
}

void TestLookupFields::readOnly()
{
    children_->edit();
    QVERIFY_THROWS_EXCEPTION(DatabaseError, children_->fieldByName("PNAME").setAsString("x"));
    // The refused write must not mark the row as changed.
    QVERIFY(!children_->modified());
}

// The filter: rows whose field equals the value without regard to case.
class TestDatasetFilter : public QObject
{
    Q_OBJECT
private slots:
    void visibleRows_data();
    void visibleRows();
    void leavesEditingBeforeFiltering();
    void filterValueWhileOff();
};

namespace {

// Joins the names of the rows that pass the filter, in their order; no rows give an empty text.
QString visibleNames(const Dataset& q)
{
    QStringList names;
    for (int i = 0; i < q.recordCount(); ++i)
        names << q.valueAt(i, q.fieldByName("NAME")).toString();
    return names.join(',');
}

} // namespace

void TestDatasetFilter::visibleRows_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("names");
    QTest::newRow("lower case") << "CODE"
                                << "a"
                                << "alpha,gamma";
    QTest::newRow("upper case") << "CODE"
                                << "A"
                                << "alpha,gamma";
    QTest::newRow("one row") << "CODE"
                             << "B"
                             << "beta";
    QTest::newRow("no row") << "CODE"
                            << "zz"
                            << "";
    QTest::newRow("prefix only is no match") << "NAME"
                                             << "alp"
                                             << "";
    // The value is given as text even for an integer field; all three sample rows hold 7.
    QTest::newRow("integer field") << "QTY"
                                   << "7"
                                   << "alpha,beta,gamma";
}

void TestDatasetFilter::visibleRows()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, names);

    SampleDb db;
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    q.open();
    // Starting on the last row lets the jump to the first visible one show up in recNo.
    q.last();
    DataSource source;
    source.setDataSet(&q);
    // Attached after opening, so the log holds just the notices that filtering sends.
    NoticeLog log(source);

    q.setFilter(field, value);
    q.setFiltered(true);
    // Commas plus one: "alpha,gamma" gives 2. An empty list needs its own case, as it would count
    // as 1.
    const int count = names.isEmpty() ? 0 : int(names.count(',')) + 1;
    QCOMPARE(visibleNames(q), names);
    QCOMPARE(q.recordCount(), count);
    QCOMPARE(q.isEmpty(), count == 0);
    QCOMPARE(q.recNo(), count ? 1 : 0);
    QCOMPARE(q.fieldByName("NAME").asString(), names.section(',', 0, 0));
    // Setting the value while the filter is off sends nothing; switching it on sends this one
    // notice.
    QCOMPARE(log.entries, QStringList{"DataSetChanged"});
    // A hidden row cannot be located. In the integer case beta becomes current as row 2 of three,
    // so the return to row 1 below comes from switching the filter off.
    QCOMPARE(q.locate("NAME", "beta"), names.contains("beta"));

    q.setFiltered(false);
    QCOMPARE(visibleNames(q), "alpha,beta,gamma");
    QCOMPARE(q.recNo(), 1);
    QCOMPARE(q.fieldByName("NAME").asString(), "alpha");
}

void TestDatasetFilter::leavesEditingBeforeFiltering()
{
    SampleDb db;
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    q.open();
    q.setFilter("CODE", "a");
    q.setFiltered(true);

    // A changed new row is posted before the filter changes; it then fails the filter.
    q.append();
    q.fieldByName("NAME").setAsString("x");
    // The new row has a name but no code, so once posted it is in the table yet hidden, and beta
    // is the one row left to stand on.
    q.setFilter("CODE", "b");
    QCOMPARE(q.state(), Dataset::Browse);
    QCOMPARE(visibleNames(q), "beta");
    QCOMPARE(q.recNo(), 1);
    QCOMPARE(db.names(), "alpha,beta,gamma,x");

    // An untouched edit is dropped before the filter goes off.
    q.edit();
    q.setFiltered(false);
    QCOMPARE(q.state(), Dataset::Browse);
    QCOMPARE(visibleNames(q), "alpha,beta,gamma,x");
    QCOMPARE(q.fieldByName("NAME").asString(), "alpha");

    // The value "b" is still set, so beta is the row being renamed. This edit has a change in it,
    // so switching the filter off posts it.
    q.setFiltered(true);
    q.edit();
    q.fieldByName("NAME").setAsString("beta2");
    q.setFiltered(false);
    QCOMPARE(db.names(), "alpha,beta2,gamma,x");
}

void TestDatasetFilter::filterValueWhileOff()
{
    SampleDb db;
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    // A value set before opening hides nothing until the filter is switched on.
    q.setFilter("CODE", "b");
    q.open();
    QCOMPARE(q.recordCount(), 3);
    q.setFiltered(true);
    QCOMPARE(visibleNames(q), "beta");
    // Closing keeps both the value and the switch, so the dataset is filtered as soon as it opens
    // again.
    q.close();
    q.open();
    QCOMPARE(visibleNames(q), "beta");
}

HV_TEST_CLASS(TestLookupFields);
HV_TEST_CLASS(TestDatasetFilter);

#include "tst_lookupfilter.moc"
