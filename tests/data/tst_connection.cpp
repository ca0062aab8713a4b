/*
 * Checks a database connection at its edges: the settings it opens with, the files it refuses or
 * creates, a second writer, what stays on disk after the last close, and writes cut short by a
 * silent server or a closed connection. The SQLite cases work on local files and confirm the
 * outcome with a new query or a look at the directory. The silent commit is tried against
 * PostgreSQL, and the closed connection against each engine the test support lists.
 */
#include "SampleDb.h"
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include <QFile>
#include <atomic>
#include <chrono>
#include <sqlite3.h>
#include <thread>

class TestConnection : public QObject
{
    Q_OBJECT
private slots:
    void openedForSharing();
    void refusesWhatIsNotADatabase_data();
    void refusesWhatIsNotADatabase();
    void createsIntoAnEmptyFile();
    void secondWriterWaitsForTheFirst();
    void closedProjectIsOneFile();
    void silentCommitIsNotToBeRepeated();
    void writeOverAClosedConnection_data();
    void writeOverAClosedConnection();
};

namespace {

QVariant pragma(Connection& c, const QString& name)
{
    Dataset q(&c);
    q.setSql("pragma " + name);
    q.open();
    return q.field(0)->value();
}

} // namespace

void TestConnection::openedForSharing()
{
    SampleDb db;
    QCOMPARE(pragma(db.connection, "journal_mode").toString(), "wal");
    // In WAL mode FULL syncs the log at every commit, so a commit outlasts a power cut; NORMAL
    // could lose the latest ones.
    QCOMPARE(pragma(db.connection, "synchronous").toInt(), 2); // FULL
    // In milliseconds. secondWriterWaitsForTheFirst() depends on this wait being well above the
    // 300 ms its first writer holds the lock.
    QVERIFY(pragma(db.connection, "busy_timeout").toInt() >= 5000);
    QVERIFY(db.connection.connected());
    db.connection.close();
    QVERIFY(!db.connection.connected());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, db.connection.execute("select 1"));
}

void TestConnection::refusesWhatIsNotADatabase_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text file") << true << QByteArray("Project notes\nnot a database\n");
    // SQLite by itself takes a zero-byte file for an empty database, so the refusal has to come
    // from the open mode.
    QTest::newRow("empty file") << true << QByteArray();
    QTest::newRow("missing file") << false << QByteArray();
}

void TestConnection::refusesWhatIsNotADatabase()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);

    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath("project.mdb");
    if (exists)
        TestSupport::writeFile(file, content);
    Connection c;
    QVERIFY_THROWS_EXCEPTION(DatabaseError, c.open(file, Connection::OpenMode::ExistingDatabase));
    QVERIFY(!c.connected());

    // Nothing written: the file as it was, and no journal beside it.
    QCOMPARE(QFile::exists(file), exists);
    if (exists)
        QCOMPARE(TestSupport::readFile(file), content);
    // The whole listing is compared, so a leftover -wal, -shm or journal file fails the test, as
    // does a database created for the missing-file row.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), exists ? QStringList{"project.mdb"} : QStringList{});
}

void TestConnection::createsIntoAnEmptyFile()
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath("new.mdb");
    // Opening for writing and closing leaves a zero-byte file, which ExistingDatabase refuses and
    // CreateNew has to accept.
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    Connection c;
    c.open(file, Connection::OpenMode::CreateNew);
    c.execute("create table T (T_ID integer primary key)");
    QCOMPARE(pragma(c, "journal_mode").toString(), "wal");
    c.close();
    c.open(file);
    QVERIFY(c.connected());
}

void TestConnection::secondWriterWaitsForTheFirst()
{
    SampleDb db;
    std::atomic<bool> locked{false};
    std::atomic<int> holderResult{-1};
    const QByteArray path = db.file.toUtf8();
    // Another copy takes the write lock, holds it a moment, writes and commits.
    std::thread holder([&] {
        sqlite3* h = nullptr;
        int rc = sqlite3_open(path.constData(), &h);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(h, "begin immediate", nullptr, nullptr, nullptr);
        // Set even if the open or the begin failed, or the loop below would spin forever; the
        // failure still shows in holderResult.
        locked = true;
        if (rc == SQLITE_OK) {
            // The pause lets the main thread reach post() while the lock is held. "begin
            // immediate" took that lock at once, not at the insert.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            rc = sqlite3_exec(h, "insert into C (P_ID, TXT) values (1, 'first'); commit", nullptr, nullptr,
                              nullptr);
        }
        sqlite3_close(h);
        holderResult = rc;
    });
    while (!locked)
        std::this_thread::yield();

    Dataset q(&db.connection);
    q.setWritableTable("C");
    q.setSql("select * from C");
    q.open();
    q.append();
    q.fieldByName("P_ID").setAsInteger(1);
    q.fieldByName("TXT").setAsString("second");
    // QFAIL returns from the function, and destroying a thread that is still joinable ends the
    // program, so the holder is joined first on this path too.
    try {
        q.post();
    } catch (const DatabaseError& e) {
        holder.join();
        QFAIL(qPrintable(e.text()));
    }
    holder.join();
    QCOMPARE(holderResult.load(), SQLITE_OK);
    // Our row was written after theirs was committed.
    QCOMPARE(db.scalar("select group_concat(TXT, ',') from (select TXT from C order by C_ID)").toString(),
             "one-a,one-b,two-a,first,second");
    QCOMPARE(q.state(), Dataset::Browse);
}

void TestConnection::closedProjectIsOneFile()
{
    SampleDb db;
    Connection second;
    second.open(db.file);
    second.execute("insert into C (P_ID, TXT) values (3, 'x')");
    db.connection.execute("update P set NOTE = 'y'");
    QVERIFY(QFile::exists(db.file + "-wal"));
    // SQLite folds the log into the database and removes -wal and -shm when the last connection
    // closes, so both connections must be closed before the files are looked for.
    second.close();
    db.connection.close();
    QVERIFY(!QFile::exists(db.file + "-wal"));
    QVERIFY(!QFile::exists(db.file + "-shm"));
    Connection again;
    again.open(db.file);
    Dataset q(&again);
    q.setSql("select count(*) from C where TXT = 'x'");
    q.open();
    QCOMPARE(q.field(0)->asInteger(), 1);
}

// A server that stays silent through a save's commit may store it all the same: the user is told to
// check before saving again, not to try again.
void TestConnection::silentCommitIsNotToBeRepeated()
{
    HV_REQUIRE_SERVER();
    TestSupport::EngineProject p("postgres");
    // The server cancels a statement after a second; the program gives up five seconds later. The first
    // commit takes no notice of the cancel and ends after eight.
    p.changeTables(
        {QString("alter database \"%1\" set statement_timeout = '1s'")
             .arg(p.scalar("select current_database()").toString()),
         "create sequence commits",
         "create function slow_first_commit() returns trigger language plpgsql as $$ begin "
         "if nextval('commits') = 1 then begin perform pg_sleep(5); exception when query_canceled then null; "
         "end; perform pg_sleep(7); end if; return null; end $$",
         "create constraint trigger slow_first_commit after insert on HV_DEFECT deferrable initially "
         "deferred for each row execute function slow_first_commit()"});
    // Opened after the tables are changed, because a setting made with "alter database" reaches
    // new sessions only.
    Connection c;
    c.open(p.location());
    Dataset defects(&c);
    defects.setWritableTable("HV_DEFECT");
    defects.setSql("select * from HV_DEFECT");
    defects.open();
    defects.append();
    defects.fieldByName("DEFECT_SUMMARY_TXT").setAsString("once");
    QString error;
    try {
        defects.post();
    } catch (const DatabaseError& e) {
        error = e.text();
    }
    QCOMPARE(error,
             QString("The connection to the database server broke while the save was being completed, so "
                     "it is not known whether it was stored.  Please check the record before you save it "
                     "again."));
    // The record stays in Insert with what was typed. Posting it again could store it twice, hence
    // the wording of the message.
    QCOMPARE(defects.state(), Dataset::Insert);
    // The server finishes about two seconds after the program gave up, so the count is polled; it
    // must come to exactly one.
    QTRY_COMPARE_WITH_TIMEOUT(
        p.scalar("select count(*) from HV_DEFECT where DEFECT_SUMMARY_TXT = 'once'").toInt(), 1, 15000);
}

void TestConnection::writeOverAClosedConnection_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : TestSupport::EngineProject::engines())
        TestSupport::EngineProject::newRow(e);
}

// A write whose connection closes under it ends there: nothing of it is stored, and leaving it neither
// throws nor ends the program.
void TestConnection::writeOverAClosedConnection()
{
    FETCH_ENGINE();
    TestSupport::EngineProject p(engine);
    Connection c;
    c.open(p.location());
    {
        // The block ends after the close, so the destructor of tx meets a closed connection with
        // nothing committed. An exception leaving it would end the program.
        WriteTransaction tx(c);
        c.execute("insert into HV_BUILD (BUILD_NUMBER_TXT) values ('unsaved')");
        c.close();
    }
    QCOMPARE(p.scalar("select count(*) from HV_BUILD where BUILD_NUMBER_TXT = 'unsaved'").toInt(), 0);
    // The connection opens again and writes.
    c.open(p.location());
    {
        WriteTransaction tx(c);
        c.execute("insert into HV_BUILD (BUILD_NUMBER_TXT) values ('saved')");
        // The count that follows is read through p, not c, so it sees the row only once it is
        // committed.
        tx.commit();
    }
    QCOMPARE(p.scalar("select count(*) from HV_BUILD where BUILD_NUMBER_TXT = 'saved'").toInt(), 1);
}

HV_TEST_CLASS(TestConnection);

#include "tst_connection.moc"
