/*
 * Checks what a post or a delete does to the database and what the Dataset shows afterwards.
 * TestDatasetWrite covers writes that go through, values that must come back unchanged and text
 * that a typed field refuses. TestOptimisticUpdate covers posts that fail because the row was
 * changed in between or breaks a constraint. In both, db.exec and db.scalar go past the dataset:
 * they look at what is really stored, or play the part of another writer between edit() and
 * post(). The order of those calls is therefore part of each test.
 */
#include "SampleDb.h"
#include "TestRegistry.h"

class TestDatasetWrite : public QObject
{
    Q_OBJECT
private slots:
    void postOfAppendedRowReadsKeyAndDefaults();
    void postOfAppendedRowWithTextKey();
    void postOfEditedRowWritesOnlyChangedColumns();
    void deleteRemovesRowAtOnce_data();
    void deleteRemovesRowAtOnce();
    void textsRoundTripUnchanged_data();
    void textsRoundTripUnchanged();
    void dateTimeStorage_data();
    void dateTimeStorage();
    void dateTimeWrittenInStorageForm();
    void typedFieldsFromText_data();
    void typedFieldsFromText();
};

// The dataset sets nothing but NAME. The key and the values of QTY and CREATED come from the
// database, so the post has to read the row back to show them.
void TestDatasetWrite::postOfAppendedRowReadsKeyAndDefaults()
{
    SampleDb db;
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    q.open();
    q.append();
    // The key stays null until the post; no number is made up beforehand.
    QVERIFY(q.fieldByName("P_ID").isNull());
    q.fieldByName("NAME").setAsString("delta");
    q.post();

    QCOMPARE(q.fieldByName("P_ID").asInteger(), 4);
    QCOMPARE(q.fieldByName("QTY").asInteger(), 7);
    QCOMPARE(q.fieldByName("CREATED").asDateTime(), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    // A column that was not set and got no value from the table still reads as null.
    QVERIFY(q.fieldByName("CODE").isNull());
    QCOMPARE(q.recNo(), 4);
    QCOMPARE(q.recordCount(), 4);
    QCOMPARE(db.scalar("select QTY from P where P_ID = 4 and NAME = 'delta'").toInt(), 7);

    // A second insert in the same session must find its own new key, 5, and not the one of the row
    // before.
    q.append();
    q.fieldByName("NAME").setAsString("epsilon");
    q.post();
    QCOMPARE(q.fieldByName("P_ID").asInteger(), 5);
    QCOMPARE(db.names(), "alpha,beta,gamma,delta,epsilon");
}

void TestDatasetWrite::postOfAppendedRowWithTextKey()
{
    SampleDb db;
    // The key is text given by the user, not a number handed out by the database, so a posted row
    // has to be found again by the value just written.
    db.exec("create table K (K_CODE text primary key, DESCR text default 'none', ADDED integer default 1)");
    Dataset q(&db.connection);
    q.setWritableTable("K");
    q.setSql("select * from K");
    q.open();
    q.append();
    q.fieldByName("K_CODE").setAsString("X1");
    q.post();
    QCOMPARE(q.fieldByName("K_CODE").asString(), "X1");
    QCOMPARE(q.fieldByName("DESCR").asString(), "none");

    // This edit works only if the row is looked up by K_CODE, here 'X1'.
    q.edit();
    q.fieldByName("DESCR").setAsString("changed");
    q.post();
    QCOMPARE(db.scalar("select DESCR from K where K_CODE = 'X1'").toString(), "changed");

    // A new key value: the row is read back under it.
    q.edit();
    q.fieldByName("K_CODE").setAsString("X2");
    // ADDED changes behind the dataset while the edit is pending. Seeing 5 afterwards proves that
    // the row was read from the database and not patched in memory.
    db.exec("update K set ADDED = 5");
    // The update has to find the row under its old key 'X1', and the reading after it has to use
    // the new key 'X2'.
    q.post();
    QCOMPARE(q.fieldByName("K_CODE").asString(), "X2");
    QCOMPARE(q.fieldByName("ADDED").asInteger(), 5);
    // Works only if the dataset now remembers 'X2' as the key of the row.
    q.deleteRecord();
    QCOMPARE(db.scalar("select count(*) from K").toInt(), 0);
}

void TestDatasetWrite::postOfEditedRowWritesOnlyChangedColumns()
{
    SampleDb db;
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    q.open();
    q.edit();
    q.fieldByName("NAME").setAsString("alpha2");
    // Another copy changes other columns of the same row meanwhile.
    db.exec("update P set CODE = 'Z', QTY = 9 where P_ID = 1");
    q.post();

    // NAME was the only field set, so the Z and 9 written meanwhile survive. Writing the whole row
    // would have put back A and 7.
    QCOMPARE(db.scalar("select NAME || '/' || CODE || '/' || QTY from P where P_ID = 1").toString(),
             "alpha2/Z/9");
    // The row is read again after the write.
    QCOMPARE(q.fieldByName("CODE").asString(), "Z");
    QCOMPARE(q.fieldByName("QTY").asInteger(), 9);
    QCOMPARE(db.names(), "alpha2,beta,gamma");

    // Posting an untouched edit writes nothing and does not fail.
    db.exec("update P set NAME = 'theirs' where P_ID = 1");
    // The dataset still holds "alpha2" while "theirs" is stored. As no field is set, that
    // difference is neither written back nor taken for a conflict.
    q.edit();
    q.post();
    QCOMPARE(db.scalar("select NAME from P where P_ID = 1").toString(), "theirs");
}

// Each row gives the record to delete, the names left in the table, and the record that is current
// afterwards.
void TestDatasetWrite::deleteRemovesRowAtOnce_data()
{
    QTest::addColumn<int>("recNo");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("currentRecNo");
    QTest::newRow("first") << 1 << "beta,gamma"
                           << "beta" << 1;
    // The following row moves up, so the position stays 2 and now shows gamma.
    QTest::newRow("middle") << 2 << "alpha,gamma"
                            << "gamma" << 2;
    // Nothing follows the last row, so the position falls back from 3 to 2.
    QTest::newRow("last") << 3 << "alpha,beta"
                          << "beta" << 2;
}

void TestDatasetWrite::deleteRemovesRowAtOnce()
{
    QFETCH(int, recNo);
    QFETCH(QString, remaining);
    QFETCH(QString, current);
    QFETCH(int, currentRecNo);

    SampleDb db;
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    q.open();
    q.setRecNo(recNo);
    q.deleteRecord();
    QCOMPARE(db.names(), remaining);
    // The count and the position must follow the delete at once, without opening the query again.
    QCOMPARE(q.recordCount(), 2);
    QCOMPARE(q.recNo(), currentRecNo);
    QCOMPARE(q.fieldByName("NAME").asString(), current);
    QCOMPARE(q.state(), Dataset::Browse);

    // Two more deletes without any move empty the table from whichever row is current.
    q.deleteRecord();
    q.deleteRecord();
    QVERIFY(q.isEmpty());
    QCOMPARE(q.recNo(), 0);
    QCOMPARE(db.scalar("select count(*) from P").toInt(), 0);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.deleteRecord());
}

// Texts that would break or change a statement if they were pasted into it, or would be altered by
// trimming, by converting line ends or by a narrow character set.
void TestDatasetWrite::textsRoundTripUnchanged_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quote") << "O'Brien's";
    QTest::newRow("statement") << "x'); drop table P; --";
    QTest::newRow("double quotes") << "say \"hi\";";
    // Looks like the markers that SQL parameters and QString::arg use, none of which may be
    // replaced inside a value.
    QTest::newRow("placeholders") << "? :P_ID %1 $1";
    QTest::newRow("line breaks and blanks") << "  one\r\ntwo\n\tthree  ";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Zoë ∑ 日本");
}

void TestDatasetWrite::textsRoundTripUnchanged()
{
    QFETCH(QString, text);

    SampleDb db;
    {
        // The inner block destroys this dataset before anything is checked, so the checks read
        // from the database and not from its rows.
        Dataset q(&db.connection);
        q.setWritableTable("P");
        q.setSql("select * from P");
        q.open();
        q.append();
        q.fieldByName("NAME").setAsString("n");
        q.fieldByName("NOTE").setAsString(text);
        q.post();
        q.first();
        // The text now goes into row 1 through an update, after the insert above. Both ways of
        // writing are covered, which is why two rows are found later.
        q.edit();
        q.fieldByName("NOTE").setAsString(text);
        q.post();
    }
    // Three rows plus the one appended: the table is still there and gained exactly one row.
    QCOMPARE(db.scalar("select count(*) from P").toInt(), 4);

    Dataset check(&db.connection);
    check.setWritableTable("P");
    check.setSql("select * from P where NOTE = :NOTE");
    // The same text is also used as a query parameter, so it has to match what was stored exactly.
    check.setParameter("NOTE", text);
    check.open();
    QCOMPARE(check.recordCount(), 2);
    QCOMPARE(check.fieldByName("NOTE").asString(), text);
    QVERIFY(check.locate("NOTE", text));

    // The direct route through the connection binds its values too. Both rows are found by NOTE
    // and get an equal CODE.
    db.connection.execute("update P set CODE = ? where NOTE = ?", {text, text});
    QCOMPARE(db.scalar("select count(*) from P where CODE = NOTE").toInt(), 2);
}

// Four stored forms that all have to be understood on reading. A date without a time means
// midnight.
void TestDatasetWrite::dateTimeStorage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDateTime>("expected");
    const QDateTime moment(QDate(2024, 1, 2), QTime(3, 4, 5));
    QTest::newRow("storage form") << "2024-01-02 03:04:05" << moment;
    QTest::newRow("ISO with T") << "2024-01-02T03:04:05" << moment;
    // The milliseconds are kept on reading; they get lost only when the value is written back.
    QTest::newRow("ISO with T and milliseconds") << "2024-01-02T03:04:05.678" << moment.addMSecs(678);
    QTest::newRow("date only") << "2024-01-02" << QDateTime(QDate(2024, 1, 2), QTime(0, 0));
}

void TestDatasetWrite::dateTimeStorage()
{
    QFETCH(QString, stored);
    QFETCH(QDateTime, expected);

    SampleDb db;
    // Written past the dataset, so that forms the dataset itself would not write are in the table.
    db.exec("update P set CREATED = ? where P_ID = 1", {stored});
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    q.open();
    QCOMPARE(q.fieldByName("CREATED").asDateTime(), expected);
    // valueAt counts rows from 0 while recNo counts from 1, so 0 is the row that is current here.
    // Both ways of reading must agree.
    QCOMPARE(q.valueAt(0, q.fieldByName("CREATED")).toDateTime(), expected);

    // Written back, it takes the storage form.
    q.edit();
    // The moment is the same, but the stored text may differ: "2024-01-02T03:04:05.678" has to end
    // up as "2024-01-02 03:04:05".
    q.fieldByName("CREATED").setAsDateTime(q.fieldByName("CREATED").asDateTime());
    q.post();
    QCOMPARE(db.scalar("select CREATED from P where P_ID = 1").toString(),
             expected.toString("yyyy-MM-dd HH:mm:ss"));
}

void TestDatasetWrite::dateTimeWrittenInStorageForm()
{
    SampleDb db;
    const QDateTime moment(QDate(2024, 12, 31), QTime(23, 59, 58));
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    q.open();
    q.edit();
    q.fieldByName("CREATED").setAsDateTime(moment);
    // The value can be read back before the post, while it exists only in the pending edit.
    QCOMPARE(q.fieldByName("CREATED").asDateTime(), moment);
    q.post();
    // typeof shows that the column holds text, not a number of seconds or days.
    QCOMPARE(db.scalar("select CREATED || '|' || typeof(CREATED) from P where P_ID = 1").toString(),
             "2024-12-31 23:59:58|text");

    // Date times bound as values take the same form, so they compare with stored ones.
    db.connection.execute("update P set CREATED = ? where P_ID = 2", {moment});
    QCOMPARE(db.scalar("select CREATED from P where P_ID = 2").toString(), "2024-12-31 23:59:58");
    Dataset byDate(&db.connection);
    byDate.setWritableTable("P");
    byDate.setSql("select * from P where CREATED = :AT");
    // The comparison is made on text, so the parameter must be written in the same form as the
    // stored values. It then finds rows 1 and 2, one written by a dataset and one by the
    // connection.
    byDate.setParameter("AT", moment);
    byDate.open();
    QCOMPARE(byDate.recordCount(), 2);
}

// For a refused text, the last column holds the value that must still be stored after the post.
void TestDatasetWrite::typedFieldsFromText_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("integer") << "QTY"
                             << "12" << true << QVariant(12);
    QTest::newRow("integer, empty text clears") << "QTY"
                                                << "" << true << QVariant();
    // The whole text is refused; it is not read as 12 up to the letter, and the 7 stays.
    QTest::newRow("integer, not a number") << "QTY"
                                           << "12a" << false << QVariant(7);
    QTest::newRow("date time, empty text clears") << "CREATED"
                                                  << "" << true << QVariant();
    QTest::newRow("date time, not a date") << "CREATED"
                                           << "soon" << false << QVariant("2001-02-03 04:05:06");
}

void TestDatasetWrite::typedFieldsFromText()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QVariant, stored);

    SampleDb db;
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    q.open();
    q.edit();
    bool raised = false;
    // The error has to come from setting the text, not from the post, so only that call is inside
    // the try.
    try {
        q.fieldByName(field).setAsString(text);
    } catch (const DatabaseError&) {
        raised = true;
    }
    QCOMPARE(raised, !accepted);
    // After a refusal the field counts as unchanged, so this post must neither fail nor write
    // anything.
    q.post();
    // A column name cannot be bound as a parameter, so it is put into the text; it comes from the
    // table of cases above.
    const QVariant actual = db.scalar(QString("select %1 from P where P_ID = 1").arg(field));
    // Null is compared on its own first, since a null and an empty text would look the same once
    // turned into strings.
    QCOMPARE(actual.isNull(), stored.isNull());
    if (!stored.isNull())
        QCOMPARE(actual.toString(), stored.toString());
}

// Two copies edit the same row: the later post must not overwrite what the other wrote.
class TestOptimisticUpdate : public QObject
{
    Q_OBJECT
private slots:
    void changedByAnotherCopy_data();
    void changedByAnotherCopy();
    void refusedInsertStaysPending_data();
    void refusedInsertStaysPending();
    void refusedUpdateStaysPending();
};

// "mine" is set in the dataset while "other" is run directly on the database, between the edit and
// the post. Only a change to the very column being written, or the loss of the row, is a conflict.
void TestOptimisticUpdate::changedByAnotherCopy_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("mine");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("conflict");
    QTest::addColumn<QString>("stored"); // NAME/CODE/NOTE of row 1 afterwards; "-" when gone

    QTest::newRow("same column changed")
        << "NAME"
        << "mine"
        << "update P set NAME = 'theirs' where P_ID = 1" << true << "theirs/A/";
    // The old value must be compared exactly. A comparison that ignores case would take ALPHA for
    // alpha and overwrite it.
    QTest::newRow("changed in letter case only")
        << "NAME"
        << "mine"
        << "update P set NAME = 'ALPHA' where P_ID = 1" << true << "ALPHA/A/";
    QTest::newRow("row deleted") << "NAME"
                                 << "mine"
                                 << "delete from P where P_ID = 1" << true << "-";
    // The value first read was null. The check must notice that it no longer is.
    QTest::newRow("null column set") << "NOTE"
                                     << "mine"
                                     << "update P set NOTE = 'theirs' where P_ID = 1" << true
                                     << "alpha/A/theirs";
    // An SQL "= NULL" is never true, so a plain comparison would report a conflict here, although
    // NOTE is still null as it was read.
    QTest::newRow("null column untouched")
        << "NOTE"
        << "mine"
        << "update P set QTY = 1 where P_ID = 1" << false << "alpha/A/mine";
    // Both changes are kept: NAME from the dataset and CODE from the other writer.
    QTest::newRow("other column changed") << "NAME"
                                          << "mine"
                                          << "update P set CODE = 'Z' where P_ID = 1" << false << "mine/Z/";
    QTest::newRow("other row changed") << "NAME"
                                       << "mine"
                                       << "update P set NAME = 'theirs' where P_ID = 2" << false << "mine/A/";
}

void TestOptimisticUpdate::changedByAnotherCopy()
{
    QFETCH(QString, column);
    QFETCH(QString, mine);
    QFETCH(QString, other);
    QFETCH(bool, conflict);
    QFETCH(QString, stored);

    SampleDb db;
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    q.open();
    q.edit();
    q.fieldByName(column).setAsString(mine);
    // Runs after the dataset has read the row and before it posts, which is the gap in which a
    // conflict can arise.
    db.exec(other);

    QString error;
    try {
        q.post();
    } catch (const DatabaseError& e) {
        error = e.text();
    }
    // max() gives one row even when none matches, so a deleted row reads as "-". The inner
    // coalesce calls are needed because joining a null to a text makes the whole text null.
    QCOMPARE(
        db.scalar("select coalesce(max(NAME || '/' || coalesce(CODE, '') || '/' || coalesce(NOTE, '')), '-') "
                  "from P where P_ID = 1")
            .toString(),
        stored);
    if (!conflict) {
        QCOMPARE(error, QString());
        QCOMPARE(q.state(), Dataset::Browse);
        return;
    }
    QCOMPARE(error,
             "Row cannot be located for updating. Some values may have been changed since it was last read.");
    // A failed post must not lose the user's work: the dataset stays in edit, still counts as
    // modified and keeps the typed value.
    QCOMPARE(q.state(), Dataset::Edit);
    QVERIFY(q.modified());
    QCOMPARE(q.fieldByName(column).asString(), mine);
    QCOMPARE(q.recordCount(), 3);
    // Trying again changes nothing; cancelling shows the row as it is stored now, or drops it when gone.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.post());
    QCOMPARE(q.fieldByName(column).asString(), mine);
    // Cancelling reads the row again and does not go back to the values first loaded, which are
    // out of date by now.
    q.cancel();
    // NAME cannot be null in a stored row, so a null here means that the row is gone.
    const QVariant name = db.scalar("select NAME from P where P_ID = 1");
    if (name.isNull()) {
        QCOMPARE(q.recordCount(), 2);
        // The vanished row 1 has left the dataset as well, and another row is current in its
        // place.
        QVERIFY(q.fieldByName("P_ID").asInteger() != 1);
    } else {
        QCOMPARE(q.fieldByName("P_ID").asInteger(), 1);
        QCOMPARE(q.fieldByName("NAME").asString(), name.toString());
    }
}

void TestOptimisticUpdate::refusedInsertStaysPending_data()
{
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QString>("engineText");
    QTest::newRow("NOT NULL") << QVariant() << "NOT NULL constraint failed: P.NAME";
    // A name of 21 characters is long enough to break the table's check.
    QTest::newRow("CHECK") << QVariant(QString(21, 'x')) << "CHECK constraint failed";
}

void TestOptimisticUpdate::refusedInsertStaysPending()
{
    QFETCH(QVariant, name);
    QFETCH(QString, engineText);

    SampleDb db;
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    q.open();
    q.append();
    // setValue is used because one of the cases needs a real null, not an empty text.
    q.fieldByName("NAME").setValue(name);
    q.fieldByName("NOTE").setAsString("kept");
    QString error;
    try {
        q.post();
    } catch (const DatabaseError& e) {
        error = e.text();
    }
    // The engine's own message has to come through, as it tells the user which rule was broken.
    QVERIFY2(error.contains(engineText), qPrintable(error));
    QCOMPARE(q.state(), Dataset::Insert);
    // The refused row still counts as the fourth in the dataset while the table has only three.
    QCOMPARE(q.recordCount(), 4);
    QCOMPARE(q.recNo(), 4);
    QCOMPARE(q.fieldByName("NOTE").asString(), "kept");
    QCOMPARE(q.fieldByName("NAME").value(), name.isNull() ? QVariant() : name);
    QCOMPARE(db.scalar("select count(*) from P").toInt(), 3);

    // Only the faulty field is corrected. NOTE must be written from what was entered before the
    // failure.
    q.fieldByName("NAME").setAsString("fixed");
    q.post();
    QCOMPARE(q.state(), Dataset::Browse);
    // The refused attempt used up no key, so the row still gets 4.
    QCOMPARE(q.fieldByName("P_ID").asInteger(), 4);
    QCOMPARE(db.scalar("select NOTE from P where NAME = 'fixed'").toString(), "kept");
}

void TestOptimisticUpdate::refusedUpdateStaysPending()
{
    SampleDb db;
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    q.open();
    q.setRecNo(2);
    q.edit();
    q.fieldByName("NAME").setAsString(QString(21, 'y'));
    // A valid change next to the faulty one. The update fails as a whole, so CODE must stay 'b' in
    // the table and "new" in the dataset.
    q.fieldByName("CODE").setAsString("new");
    QString error;
    try {
        q.post();
    } catch (const DatabaseError& e) {
        error = e.text();
    }
    QVERIFY2(error.contains("CHECK constraint failed"), qPrintable(error));
    QCOMPARE(q.state(), Dataset::Edit);
    QCOMPARE(q.fieldByName("CODE").asString(), "new");
    QCOMPARE(db.scalar("select CODE from P where P_ID = 2").toString(), "b");
    // A move tries to post, fails the same way and stays on the row.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, q.next());
    // The post comes before the move, so when it fails the position must not have changed.
    QCOMPARE(q.recNo(), 2);
    QCOMPARE(q.state(), Dataset::Edit);
    // Cancelling is the way out without correcting the value: the row shows its stored name again.
    q.cancel();
    QCOMPARE(q.fieldByName("NAME").asString(), "beta");
}

HV_TEST_CLASS(TestDatasetWrite);
HV_TEST_CLASS(TestOptimisticUpdate);

#include "tst_datasetwrite.moc"
