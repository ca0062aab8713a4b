#include "SampleDb.h"
#include "TestRegistry.h"
#include "TestSupport.h"

#include "data/dataset/CsvExport.h"
#include "data/dataset/FieldFiles.h"
#include "data/files/FileReplacement.h"
#include "data/files/IniFile.h"
#include "data/project/ProjectAdmin.h"
#include "data/project/dm_Halvorn.h"

#include <QDir>
#include <QTest>
#include <functional>
#include <sys/stat.h>

namespace {

// The process's umask for one test.
class Umask
{
public:
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t previous_;
};

mode_t modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

// Every file that the program writes in one step: the registry, project files (New Project, init and
// copy), the working copies of attachments and exported lists.
class TestFileWrites : public QObject
{
    Q_OBJECT
private slots:
    void modeFromUmaskOrReplacedFile_data();
    void modeFromUmaskOrReplacedFile();
};

void TestFileWrites::modeFromUmaskOrReplacedFile_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<bool>("replacing");
    for (const char* writer : {"registry", "project file", "init", "copy", "working copy", "export"}) {
        QTest::newRow(qPrintable(QString("%1, new").arg(writer))) << writer << false;
        // init and copy write only where nothing is yet, which an empty file is.
        QTest::newRow(qPrintable(QString("%1, over a file").arg(writer))) << writer << true;
    }
}

void TestFileWrites::modeFromUmaskOrReplacedFile()
{
    QFETCH(QString, writer);
    QFETCH(bool, replacing);
    SampleDb db; // a blob to write out, and a project to copy
    const QString source = QDir(db.dir.path()).filePath("source.mdb");
    QVERIFY(TdmHalvorn::WriteProjectDatabase(source));
    db.exec("insert into B (NAME, DATA) values ('file', ?)", {QByteArray("content")});
    Dataset blobs(&db.connection);
    blobs.setSql("select * from B");
    blobs.open();

    QTemporaryDir dir;
    const QString target = QDir(dir.path()).filePath("target");
    if (replacing) {
        TestSupport::writeFile(target, {});
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0606) == 0);
    }
    const Umask mask(027);
    if (writer == "registry")
        IniFile(target).writeString("P", "PROJECTFILENAME", "/p.mdb");
    else if (writer == "project file")
        QVERIFY(TdmHalvorn::WriteProjectDatabase(target, "pw"));
    else if (writer == "init")
        ProjectAdmin::createProject(target, "pw");
    else if (writer == "copy")
        ProjectAdmin::copyProject(source, target);
    else if (writer == "working copy")
        QVERIFY(SaveFieldToFile(blobs.fieldByName("DATA"), target));
    else
        QVERIFY(CsvExport::write(blobs, {{&blobs.fieldByName("NAME"), "Name"}}, target));

    QCOMPARE(modeOf(target), mode_t(replacing ? 0606 : 0640));
    QVERIFY(QFileInfo(target).size() > 0);
    QCOMPARE(TestSupport::temporaries(dir.path()), QStringList());
}

HV_TEST_CLASS(TestFileWrites);
#include "tst_filewrites.moc"
