/*
 * Drives a Dataset through a table of starting states and operations, one fresh database for each
 * pair. operations_data() fills the table through row(), and operations() brings the dataset into
 * the start state with prepare(), attaches its listeners and then calls run() for the one
 * operation under test. What follows is compared with the table. Listeners come after prepare(),
 * so notices of the setup are not counted. Changing what an operation does means changing its row
 * in each starting state.
 */
#include "SampleDb.h"
#include "TestRegistry.h"

#include <QSignalSpy>

// Every operation in every state: the resulting state and position, the notices in their order,
// and what reached the database.
class TestDatasetStates : public QObject
{
    Q_OBJECT
private slots:
    void operations_data();
    void operations();
};

namespace {

// Puts the dataset (over P's three rows) into the named starting state.
void prepare(Dataset& q, const QString& start)
{
    // The caller has already set the SQL, so a dataset that was never opened is all this state
    // needs.
    if (start == "inactive")
        return;
    // The query is swapped for one that matches nobody. P keeps its three rows, which is why the
    // expected names stay the same in these cases.
    if (start == "empty") {
        q.setWritableTable("P");
        q.setSql("select * from P where NAME = 'nobody'");
        q.open();
        return;
    }
    q.open();
    if (start == "browse") {
        // The middle row leaves room on both sides, so next and prior both really move.
        q.setRecNo(2);
    } else if (start == "edit") {
        q.setRecNo(2);
        q.edit();
        // A changed field gives the post something to write; the new name shows up in the stored
        // names if it got there.
        q.fieldByName("NAME").setAsString("changed");
    } else if (start == "insert") {
        // Appended from row 2, the row a cancel has to return to.
        q.setRecNo(2);
        q.append();
        q.fieldByName("NAME").setAsString("new");
    } else if (start == "insert untouched") {
        // No field is set here, which is the whole difference from "insert". Row 1 is used so that
        // moves can be seen to count from there.
        q.setRecNo(1);
        q.append();
    } else {
        // QFAIL marks the test as failed and returns from this helper only.
        QFAIL("unknown start");
    }
}

// Both locate and setRecNo aim at row 3, which is gamma, so they are real moves from the row 1 or
// 2 that the other states start on.
void run(Dataset& q, const QString& op)
{
    if (op == "open")
        q.open();
    else if (op == "close")
        q.close();
    else if (op == "append")
        q.append();
    else if (op == "edit")
        q.edit();
    else if (op == "post")
        q.post();
    else if (op == "cancel")
        q.cancel();
    else if (op == "deleteRecord")
        q.deleteRecord();
    else if (op == "next")
        q.next();
    else if (op == "prior")
        q.prior();
    else if (op == "first")
        q.first();
    else if (op == "last")
        q.last();
    else if (op == "locate")
        q.locate("NAME", "gamma");
    else if (op == "setRecNo")
        q.setRecNo(3);
    else
        QFAIL("unknown operation");
}

// The defaults describe an operation that neither writes nor raises an error, so a row names the
// stored values only when they change.
void row(const char* start, const char* op, int state, int recNo, int count, const QStringList& notices,
         const char* names = "alpha,beta,gamma", bool error = false)
{
    QTest::addRow("%s: %s", start, op)
        << QString(start) << QString(op) << state << recNo << count << notices << QString(names) << error;
}

const QStringList none;
// The numbers are those of the state column below: 0 inactive, 1 browsing, 2 editing, 3 inserting.
const QString kInactive = "state:0", kBrowse = "state:1", kEdit = "state:2", kInsert = "state:3";

} // namespace

void TestDatasetStates::operations_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QString>("stored"); // NAME of every parent in the database afterwards
    QTest::addColumn<bool>("error");

    // These raise an error on an inactive dataset, while close and cancel do nothing there.
    const char* const moves[] = {"append", "edit",  "post", "deleteRecord", "next",
                                 "prior",  "first", "last", "locate",       "setRecNo"};

    row("inactive", "open", 1, 1, 3, {kBrowse, "Opened"});
    row("inactive", "close", 0, 0, 0, none);
    row("inactive", "cancel", 0, 0, 0, none);
    for (const char* op : moves)
        row("inactive", op, 0, 0, 0, none, "alpha,beta,gamma", true);

    // Opening an open dataset neither runs the query again nor moves: it stays on row 2 and sends
    // nothing.
    row("browse", "open", 1, 2, 3, none);
    row("browse", "close", 0, 0, 0, {kInactive});
    // The new row goes to the end whatever the current row is, and it counts before it is posted:
    // 3 rows become 4, at position 4.
    row("browse", "append", 3, 4, 4, {kInsert, "Appended"});
    row("browse", "edit", 2, 2, 3, {kEdit, "EditBegun"});
    // With nothing pending, post and cancel do nothing, and do so without an error.
    row("browse", "post", 1, 2, 3, none);
    row("browse", "cancel", 1, 2, 3, none);
    // Row 2 is removed and the next one takes its place, so the position stays 2. The state does
    // not change, so there is no state notice.
    row("browse", "deleteRecord", 1, 2, 2, {"Deleted"}, "alpha,gamma");
    row("browse", "next", 1, 3, 3, {"Moved"});
    row("browse", "prior", 1, 1, 3, {"Moved"});
    row("browse", "first", 1, 1, 3, {"Moved"});
    row("browse", "last", 1, 3, 3, {"Moved"});
    row("browse", "locate", 1, 3, 3, {"Moved"});
    row("browse", "setRecNo", 1, 3, 3, {"Moved"});

    // An edited row is posted before the dataset moves or appends, and dropped when it closes.
    const char* const edited = "alpha,changed,gamma";
    row("edit", "open", 2, 2, 3, none);
    // Each step is reported on its own: the edit ends, is cancelled, and then the dataset turns
    // inactive.
    row("edit", "close", 0, 0, 0, {kBrowse, "Cancelled", kInactive});
    row("edit", "append", 3, 4, 4, {kBrowse, "Posted", kInsert, "Appended"}, edited);
    row("edit", "edit", 2, 2, 3, none);
    row("edit", "post", 1, 2, 3, {kBrowse, "Posted"}, edited);
    row("edit", "cancel", 1, 2, 3, {kBrowse, "Cancelled"});
    // The pending change is dropped before the row is deleted, so "changed" never reaches the
    // database.
    row("edit", "deleteRecord", 1, 2, 2, {kBrowse, "Cancelled", "Deleted"}, "alpha,gamma");
    // The change of state comes first, then the post, then the move.
    row("edit", "next", 1, 3, 3, {kBrowse, "Posted", "Moved"}, edited);
    row("edit", "prior", 1, 1, 3, {kBrowse, "Posted", "Moved"}, edited);
    row("edit", "first", 1, 1, 3, {kBrowse, "Posted", "Moved"}, edited);
    row("edit", "last", 1, 3, 3, {kBrowse, "Posted", "Moved"}, edited);
    row("edit", "locate", 1, 3, 3, {kBrowse, "Posted", "Moved"}, edited);
    row("edit", "setRecNo", 1, 3, 3, {kBrowse, "Posted", "Moved"}, edited);

    // The appended row is the last one; it is posted when the dataset moves on.
    const char* const added = "alpha,beta,gamma,new";
    row("insert", "open", 3, 4, 4, none);
    row("insert", "close", 0, 0, 0, {kBrowse, "Cancelled", kInactive});
    // The first new row is stored as row 4 and the fresh one becomes row 5. Only "new" is in the
    // database.
    row("insert", "append", 3, 5, 5, {kBrowse, "Posted", kInsert, "Appended"}, added);
    // A row being inserted stays in the insert state when edit is called; it is not yet a stored
    // row.
    row("insert", "edit", 3, 4, 4, none);
    row("insert", "post", 1, 4, 4, {kBrowse, "Posted"}, added);
    row("insert", "cancel", 1, 2, 3, {kBrowse, "Cancelled"});
    // The pending row was never stored, so deleting it is only a cancel: no "Deleted", and the
    // position goes back to row 2.
    row("insert", "deleteRecord", 1, 2, 3, {kBrowse, "Cancelled"});
    // The posted row is already the last, so next finds nowhere to go and "Moved" is not sent.
    row("insert", "next", 1, 4, 4, {kBrowse, "Posted"}, added);
    row("insert", "prior", 1, 3, 4, {kBrowse, "Posted", "Moved"}, added);
    row("insert", "first", 1, 1, 4, {kBrowse, "Posted", "Moved"}, added);
    row("insert", "last", 1, 4, 4, {kBrowse, "Posted"}, added);
    row("insert", "locate", 1, 3, 4, {kBrowse, "Posted", "Moved"}, added);
    row("insert", "setRecNo", 1, 3, 4, {kBrowse, "Posted", "Moved"}, added);

    // An untouched new row (appended from row 1) is dropped, and moves count from the row it left.
    row("insert untouched", "open", 3, 4, 4, none);
    row("insert untouched", "close", 0, 0, 0, {kBrowse, "Cancelled", kInactive});
    // The empty row is dropped and a new one started, so the count stays 4 and does not grow to 5.
    row("insert untouched", "append", 3, 4, 4, {kBrowse, "Cancelled", kInsert, "Appended"});
    row("insert untouched", "edit", 3, 4, 4, none);
    // An explicit post is really tried, unlike the silent drop on a move. It fails, and the row
    // stays pending with no notice sent.
    row("insert untouched", "post", 3, 4, 4, none, "alpha,beta,gamma", true); // NAME is NOT NULL
    row("insert untouched", "cancel", 1, 1, 3, {kBrowse, "Cancelled"});
    row("insert untouched", "deleteRecord", 1, 1, 3, {kBrowse, "Cancelled"});
    // Counted from row 1, next lands on row 2; counted from the dropped row 4 it would have had
    // nowhere to go.
    row("insert untouched", "next", 1, 2, 3, {kBrowse, "Cancelled", "Moved"});
    // Back on row 1 there is nothing before it, so only the cancel is reported.
    row("insert untouched", "prior", 1, 1, 3, {kBrowse, "Cancelled"});
    row("insert untouched", "first", 1, 1, 3, {kBrowse, "Cancelled"});
    row("insert untouched", "last", 1, 3, 3, {kBrowse, "Cancelled", "Moved"});
    row("insert untouched", "locate", 1, 3, 3, {kBrowse, "Cancelled", "Moved"});
    row("insert untouched", "setRecNo", 1, 3, 3, {kBrowse, "Cancelled", "Moved"});

    row("empty", "open", 1, 0, 0, none);
    row("empty", "close", 0, 0, 0, {kInactive});
    row("empty", "append", 3, 1, 1, {kInsert, "Appended"});
    // With no row to edit, edit starts a new one, just as append does.
    row("empty", "edit", 3, 1, 1, {kInsert, "Appended"});
    row("empty", "post", 1, 0, 0, none);
    row("empty", "cancel", 1, 0, 0, none);
    // Deleting is the one operation that an empty dataset refuses with an error.
    row("empty", "deleteRecord", 1, 0, 0, none, "alpha,beta,gamma", true);
    for (const char* op : {"next", "prior", "first", "last", "locate", "setRecNo"})
        row("empty", op, 1, 0, 0, none);
}

void TestDatasetStates::operations()
{
    QFETCH(QString, start);
    QFETCH(QString, op);
    QFETCH(int, state);
    QFETCH(int, recNo);
    QFETCH(int, recordCount);
    QFETCH(QStringList, notices);
    QFETCH(QString, stored);
    QFETCH(bool, error);

    SampleDb db;
    Dataset q(&db.connection);
    q.setWritableTable("P");
    q.setSql("select * from P");
    DataSource source;
    source.setDataSet(&q);
    prepare(q, start);
    // Attached only now, so the log holds nothing of what prepare() caused.
    NoticeLog log(source);
    QSignalSpy anyNotice(&DataEvents::instance(), &DataEvents::changed);

    bool raised = false;
    try {
        run(q, op);
    } catch (const DatabaseError&) {
        raised = true;
    }
    QCOMPARE(raised, error);
    QCOMPARE(int(q.state()), state);
    QCOMPARE(q.recNo(), recNo);
    QCOMPARE(q.recordCount(), recordCount);
    QCOMPARE(log.entries, notices);
    // With controls enabled each notice also gives one program-wide signal; they are not gathered
    // into one.
    QCOMPARE(anyNotice.count(), notices.size());
    QCOMPARE(db.names(), stored);
}

HV_TEST_CLASS(TestDatasetStates);

#include "tst_datasetstates.moc"
