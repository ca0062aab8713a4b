/*
 * Checks how file content gets into and out of a blob field, using a small database that init
 * creates anew for each test and whose folder also holds the test's files. A typical test stores
 * one row with rowWith, edits it, loads a file into DATA and posts, then reads the result through
 * the field, through a saved file or over SampleDb's second connection. Refused transfers must
 * leave both the field and the target file as they were. The lock tests take flock on a second
 * handle to see when a loaded file is held and when it is released.
 */
#include "SampleDb.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include "data/dataset/FieldFiles.h"

#include <QFile>
#include <QRandomGenerator>
#include <sys/file.h>

using TestSupport::readFile;
using TestSupport::writeFile;

// Files moved into and out of the blob column B.DATA with LoadFieldFromFile and SaveFieldToFile.
class TestBlobFields : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void replacedThroughAnEditedRow();
    void loadRefused_data();
    void loadRefused();
    void saveReplacesExistingFile();
    void emptyBlobGivesEmptyFile_data();
    void emptyBlobGivesEmptyFile();
    void saveRefused();
    void fileHeldByAnotherProgram();
    void loadedFileStaysLockedUntilPosted();
    void sameFileTwiceInOneEdit();

private:
    // The name "." gives the folder itself, which loadRefused uses as a path that exists but is
    // not a file.
    QString path(const QString& name) const { return QDir(db_->dir.path()).filePath(name); }
    // Adds a row whose DATA holds `content` (or null) and returns a dataset on it.
    std::unique_ptr<Dataset> rowWith(const QVariant& content);

    std::unique_ptr<SampleDb> db_;
};

namespace {

// The fixed seed gives the same bytes on each run, so a failure can be repeated. The buffer may
// start uninitialized because the loop writes each byte of it.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

} // namespace

void TestBlobFields::init()
{
    db_ = std::make_unique<SampleDb>();
}

void TestBlobFields::cleanup()
{
    // A dataset points at the connection inside db_, so the tests keep their datasets in locals,
    // which are gone before this runs.
    db_.reset();
}

std::unique_ptr<Dataset> TestBlobFields::rowWith(const QVariant& content)
{
    // B is emptied first so that the dataset holds exactly one row. The row is written over the
    // second connection before the dataset opens, so DATA starts as a stored value and not as a
    // pending edit.
    db_->exec("delete from B");
    db_->exec("insert into B (NAME, DATA) values ('row', ?)", {content});
    auto q = std::make_unique<Dataset>(&db_->connection);
    q->setWritableTable("B");
    q->setSql("select * from B");
    q->open();
    return q;
}

void TestBlobFields::roundTrip_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("text") << QByteArray("line one\r\nline two\n");
    // Contains the zero byte, at which content handled as a C string would be cut off. The text
    // row mixes both kinds of line end in the same way, to show that neither is converted.
    QTest::newRow("every byte value") << [] {
        QByteArray b;
        for (int i = 0; i < 256; ++i)
            b.append(char(i));
        return b;
    }();
    // This makes 3145745 bytes. The odd 17 keeps the size from being a multiple of a power-of-two
    // block, so a copy made in such blocks has to handle a partial last one.
    QTest::newRow("a few megabytes") << randomBytes(3 * 1024 * 1024 + 17);
}

void TestBlobFields::roundTrip()
{
    QFETCH(QByteArray, content);
    writeFile(path("source.bin"), content);
    {
        // The inner scope ends this dataset after the post, so the one below has to get its
        // content from the database and not from anything held here.
        Dataset q(&db_->connection);
        q.setWritableTable("B");
        q.setSql("select * from B");
        q.open();
        q.append();
        q.fieldByName("NAME").setAsString("file");
        QVERIFY(LoadFieldFromFile(q.fieldByName("DATA"), path("source.bin")));
        QCOMPARE(q.fieldByName("DATA").blobSize(), content.size());
        QCOMPARE(q.fieldByName("DATA").asBytes(), content);
        // Matters for the empty file: a loaded file of zero bytes is a value, not a null.
        QVERIFY(!q.fieldByName("DATA").isNull());
        q.post();
    }
    // The empty file has to give blob:0. A stored null would make the whole expression null, and
    // content stored as text would begin with text.
    QCOMPARE(db_->scalar("select typeof(DATA) || ':' || length(DATA) from B").toString(),
             QString("blob:%1").arg(content.size()));

    Dataset q(&db_->connection);
    q.setWritableTable("B");
    q.setSql("select * from B");
    q.open();
    // The rows hold the blob's size, not its content.
    QVERIFY2(q.rowBytes() < 1024, qPrintable(QString::number(q.rowBytes())));
    Field& data = q.fieldByName("DATA");
    QCOMPARE(data.blobSize(), content.size());
    QVERIFY(!data.isNull());
    QCOMPARE(data.asBytes(), content);
    QVERIFY(SaveFieldToFile(data, path("target.bin")));
    QCOMPARE(readFile(path("target.bin")), content);
    QCOMPARE(q.displayTextAt(0, data), "(BLOB)");
    q.edit();
    QCOMPARE(q.displayTextAt(0, data), "(BLOB)");
    // The display text follows the pending edit at once: a cleared field shows nothing even before
    // a post.
    data.clear();
    QCOMPARE(q.displayTextAt(0, data), "");
}

void TestBlobFields::replacedThroughAnEditedRow()
{
    auto q = rowWith(QByteArray("old content"));
    // Far longer than the 11 bytes it replaces, and posted together with a changed NAME, so that
    // the blob and an ordinary column go through the same post.
    const QByteArray content = randomBytes(200000);
    writeFile(path("new.bin"), content);
    q->edit();
    QVERIFY(LoadFieldFromFile(q->fieldByName("DATA"), path("new.bin")));
    q->fieldByName("NAME").setAsString("renamed");
    q->post();
    // Read from the same dataset without opening it again, so the size it holds has to have been
    // updated by the post.
    QCOMPARE(q->fieldByName("DATA").blobSize(), content.size());
    QVERIFY(SaveFieldToFile(q->fieldByName("DATA"), path("out.bin")));
    QCOMPARE(readFile(path("out.bin")), content);
    QCOMPARE(db_->scalar("select NAME from B").toString(), "renamed");
}

void TestBlobFields::loadRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("editing");
    QTest::newRow("missing file") << "missing.bin" << true;
    QTest::newRow("a folder") << "." << true;
    // The file itself is fine here, so only the dataset's state can be the reason for the refusal.
    QTest::newRow("dataset not editing") << "small.bin" << false;
    QTest::newRow("too large to store") << "huge.bin" << true;
}

void TestBlobFields::loadRefused()
{
    QFETCH(QString, file);
    QFETCH(bool, editing);
    writeFile(path("small.bin"), "small");
    {
        // A sparse file beyond the engine's largest value: nothing of it is read.
        QFile huge(path("huge.bin"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // This is 2147483648 bytes, one more than the largest signed 32-bit number. The shift is
        // done in qint64 because an int could not hold the result.
        QVERIFY(huge.resize(qint64(1) << 31));
    }
    auto q = rowWith(QByteArray("kept"));
    if (editing)
        q->edit();
    QVERIFY(!LoadFieldFromFile(q->fieldByName("DATA"), path(file)));
    QCOMPARE(q->fieldByName("DATA").asBytes(), QByteArray("kept"));
    QCOMPARE(q->fieldByName("DATA").blobSize(), 4);
    // A refused load must not mark the row as modified; the post below then has nothing to store,
    // and the database still holds "kept".
    QVERIFY(!q->modified());
    if (editing)
        q->post();
    QCOMPARE(db_->scalar("select DATA from B").toByteArray(), QByteArray("kept"));
}

void TestBlobFields::saveReplacesExistingFile()
{
    // Much longer than the 5 bytes saved over it, so any old content left behind the new end would
    // show up.
    writeFile(path("target.bin"), QByteArray(100000, 'z'));
    auto q = rowWith(QByteArray("short"));
    QFile::setPermissions(path("target.bin"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // Read back from the file, so that the comparison uses what the file system really set.
    const QFile::Permissions before = QFile::permissions(path("target.bin"));
    QVERIFY(SaveFieldToFile(q->fieldByName("DATA"), path("target.bin")));
    QCOMPARE(readFile(path("target.bin")), QByteArray("short"));
    QCOMPARE(QFile::permissions(path("target.bin")), before);
    // No working file may be left next to the target. Such names begin with a dot, so they are
    // listed only with QDir::Hidden.
    QCOMPARE(QDir(db_->dir.path()).entryList({".halvorn-*"}, QDir::Files | QDir::Hidden), QStringList());
}

void TestBlobFields::emptyBlobGivesEmptyFile_data()
{
    QTest::addColumn<QVariant>("content");
    QTest::newRow("null") << QVariant();
    // Empty but not null, so content.isNull() tells the two rows apart: only the null one expects
    // a null field and an empty display text. Both must cut the 16 bytes already in the target to
    // none.
    QTest::newRow("zero length") << QVariant(QByteArray(""));
}

void TestBlobFields::emptyBlobGivesEmptyFile()
{
    QFETCH(QVariant, content);
    writeFile(path("target.bin"), "previous content");
    auto q = rowWith(content);
    QCOMPARE(q->fieldByName("DATA").isNull(), content.isNull());
    QCOMPARE(q->fieldByName("DATA").blobSize(), 0);
    QCOMPARE(q->displayTextAt(0, q->fieldByName("DATA")), content.isNull() ? "" : "(BLOB)");
    QVERIFY(SaveFieldToFile(q->fieldByName("DATA"), path("target.bin")));
    QVERIFY(QFile::exists(path("target.bin")));
    QCOMPARE(QFileInfo(path("target.bin")).size(), 0);
}

void TestBlobFields::saveRefused()
{
    auto q = rowWith(QByteArray("content"));
    QVERIFY(!SaveFieldToFile(q->fieldByName("DATA"), path("no such folder/target.bin")));
    QVERIFY(!SaveFieldToFile(q->fieldByName("DATA"), db_->dir.path()));
    QVERIFY(QFileInfo(db_->dir.path()).isDir());

    // The content cannot be read (another copy removed the row): the file is left as it was.
    writeFile(path("target.bin"), "previous content");
    // The dataset still shows its row, but the content is fetched from the database only when
    // needed, so the save finds nothing to read.
    db_->exec("delete from B");
    QVERIFY(!SaveFieldToFile(q->fieldByName("DATA"), path("target.bin")));
    QCOMPARE(readFile(path("target.bin")), QByteArray("previous content"));
    QVERIFY(!SaveFieldToFile(q->fieldByName("DATA"), path("new.bin")));
    QVERIFY(!QFile::exists(path("new.bin")));
    // Both patterns together show that the folder has no half-written target and no working file;
    // the database file matches neither.
    QCOMPARE(QDir(db_->dir.path()).entryList({"*.bin", ".halvorn-*"}, QDir::Files | QDir::Hidden),
             QStringList{"target.bin"});
}

void TestBlobFields::fileHeldByAnotherProgram()
{
    writeFile(path("held.bin"), "held content");
    auto q = rowWith(QByteArray("field content"));
    QFile other(path("held.bin"));
    QVERIFY(other.open(QIODevice::ReadOnly));
    // A flock lock belongs to the opened file and not to the process, so this handle blocks others
    // just as another program would. LOCK_NB makes a conflict return -1 instead of waiting for
    // ever.
    QCOMPARE(::flock(other.handle(), LOCK_EX | LOCK_NB), 0);

    q->edit();
    QVERIFY(!LoadFieldFromFile(q->fieldByName("DATA"), path("held.bin")));
    QCOMPARE(q->fieldByName("DATA").asBytes(), QByteArray("field content"));
    QVERIFY(!SaveFieldToFile(q->fieldByName("DATA"), path("held.bin")));
    QCOMPARE(readFile(path("held.bin")), QByteArray("held content"));

    ::flock(other.handle(), LOCK_UN);
    // The other handle is still open; giving up its lock is enough for the load to work.
    QVERIFY(LoadFieldFromFile(q->fieldByName("DATA"), path("held.bin")));
    q->post();
    // Saving to the very file that was loaded works only because the post has let go of the load's
    // lock.
    QVERIFY(SaveFieldToFile(q->fieldByName("DATA"), path("held.bin")));
    QCOMPARE(readFile(path("held.bin")), QByteArray("held content"));
}

void TestBlobFields::loadedFileStaysLockedUntilPosted()
{
    writeFile(path("source.bin"), "source");
    auto q = rowWith(QVariant());
    q->edit();
    QVERIFY(LoadFieldFromFile(q->fieldByName("DATA"), path("source.bin")));
    QFile other(path("source.bin"));
    QVERIFY(other.open(QIODevice::ReadOnly));
    // The failure is the expected result: the load keeps its own lock while the edit is pending.
    QCOMPARE(::flock(other.handle(), LOCK_EX | LOCK_NB), -1);
    q->post();
    QCOMPARE(::flock(other.handle(), LOCK_EX | LOCK_NB), 0);
    ::flock(other.handle(), LOCK_UN);

    q->edit();
    QVERIFY(LoadFieldFromFile(q->fieldByName("DATA"), path("source.bin")));
    // Cancelling has to release the file just as posting does, and the value from the first post
    // stays stored.
    q->cancel();
    QCOMPARE(::flock(other.handle(), LOCK_EX | LOCK_NB), 0);
    QCOMPARE(db_->scalar("select DATA from B").toByteArray(), QByteArray("source"));
}

// A file chosen again is taken again, with what it holds now, not refused by the lock of its first load.
void TestBlobFields::sameFileTwiceInOneEdit()
{
    writeFile(path("source.bin"), "first");
    auto q = rowWith(QVariant());
    q->edit();
    QVERIFY(LoadFieldFromFile(q->fieldByName("DATA"), path("source.bin")));
    // flock is advisory, so this write goes through although the first load still holds its lock.
    writeFile(path("source.bin"), "second");
    QVERIFY(LoadFieldFromFile(q->fieldByName("DATA"), path("source.bin")));
    q->post();
    QCOMPARE(db_->scalar("select DATA from B").toByteArray(), QByteArray("second"));
    QFile other(path("source.bin"));
    QVERIFY(other.open(QIODevice::ReadOnly));
    // Neither of the two loads may leave a lock behind after the single post.
    QCOMPARE(::flock(other.handle(), LOCK_EX | LOCK_NB), 0);
}

HV_TEST_CLASS(TestBlobFields);

#include "tst_blobfields.moc"
