/*
 * Runs IniFile against real files, in a temporary directory made afresh for each test. Tests that
 * only read compare the parsed sections and values. Tests that write compare the bytes left on
 * disk, or parse the file again through a second IniFile, so that the result does not rest on what
 * the first object still holds. handEditedLines runs once for each row that handEditedLines_data
 * adds.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "data/files/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::readFile;

namespace {
// The content is raw bytes, so a test decides the line ends and may include bytes that are not
// text.
QString writeIni(const QTemporaryDir& dir, const QByteArray& content)
{
    return TestSupport::writeFile(QDir(dir.path()).filePath("Halvorn.ini"), content);
}
} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT
private slots:
    void missingFileReadsEmpty();
    void sectionsInFileOrderAndCaseInsensitive();
    void malformedLinesSkippedAndKept();
    void writeChangesOnlyItsSection();
    void writeCreatesFileAndSection();
    void handEditedLines_data();
    void handEditedLines();
};

void TestIniFile::missingFileReadsEmpty()
{
    QTemporaryDir dir;
    IniFile ini(QDir(dir.path()).filePath("none.ini"));
    QVERIFY(ini.sections().isEmpty());
    QCOMPARE(ini.readString("A", "B", "dflt"), QString("dflt"));
}

void TestIniFile::sectionsInFileOrderAndCaseInsensitive()
{
    QTemporaryDir dir;
    const QString path =
        writeIni(dir, "[ZETA]\nPROJECTNAME=ZETA\n[alpha]\nprojectfilename=/a.mdb\n[ZETA]\nX=1");
    IniFile ini(path);
    // ZETA stands twice in the file but is listed once, at its first place.
    QCOMPARE(ini.sections(), QStringList({"ZETA", "alpha"}));
    QCOMPARE(ini.readString("ALPHA", "PROJECTFILENAME"), QString("/a.mdb"));
    QVERIFY(ini.sectionExists("Zeta"));
}

void TestIniFile::malformedLinesSkippedAndKept()
{
    QTemporaryDir dir;
    // The space after \xfe ends the escape: the b of "binary" is a hex digit and would be taken
    // into it. 0xff and 0xfe never occur in UTF-8, so a rewrite that decoded the line as UTF-8
    // would not give them back.
    QByteArray garbage("\x01\xff\xfe binary\n");
    // One line of 2,097,152 characters without an equals sign.
    garbage += QByteArray(2 * 1024 * 1024, 'x') + "\n";
    const QString path = writeIni(dir, garbage + "[P]\nnot a key line\nK=V\n");
    {
        IniFile ini(path);
        QCOMPARE(ini.sections(), QStringList({"P"}));
        QCOMPARE(ini.readString("P", "K"), QString("V"));
        ini.writeString("Q", "K", "W");
    }
    // Read after the block above has destroyed the IniFile.
    const QByteArray after = readFile(path);
    // The two checks leave open what separates the old content from [Q], such as a blank line.
    QVERIFY(after.startsWith(garbage + "[P]\nnot a key line\nK=V\n"));
    QVERIFY(after.endsWith("[Q]\nK=W\n"));
}

void TestIniFile::writeChangesOnlyItsSection()
{
    QTemporaryDir dir;
    const QString path = writeIni(dir, "[A]\r\nK=1\r\n\r\n[B]\r\nK=2\r\n");
    IniFile ini(path);
    ini.writeString("b", "k", "3");
    ini.writeString("A", "NEW", "x");
    // K keeps its stored spelling and its \r\n although it was written as "k". NEW goes after the
    // last key of [A], before the blank line, and ends in \n.
    QCOMPARE(readFile(path), QByteArray("[A]\r\nK=1\r\nNEW=x\n\r\n[B]\r\nK=3\r\n"));
    QCOMPARE(IniFile(path).readString("B", "K"), QString("3"));
}

void TestIniFile::writeCreatesFileAndSection()
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("new.ini");
    IniFile ini(path);
    ini.writeString("WIDGET", "PROJECTNAME", "WIDGET");
    ini.writeString("WIDGET", "PROJECTFILENAME", "/w/Widget.mdb");
    QCOMPARE(readFile(path), QByteArray("[WIDGET]\nPROJECTNAME=WIDGET\nPROJECTFILENAME=/w/Widget.mdb\n"));
    // Hidden files are listed too, so a temporary or lock file left behind fails the test.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"new.ini"}));
}

void TestIniFile::handEditedLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("blanks around =") << QByteArray("[TAIL]\nPROJECTFILENAME = /p.mdb \n");
    QTest::newRow("tabs around the key") << QByteArray("[TAIL]\n\tPROJECTFILENAME\t=\t/p.mdb\n");
    QTest::newRow("comment after the section") << QByteArray("[TAIL] ; note\nPROJECTFILENAME=/p.mdb\n");
    // OTHER holds the same key: if the commented [TAIL] line were not taken as a section, the key
    // below it would count as part of OTHER.
    QTest::newRow("# comment after the section")
        << QByteArray("[OTHER]\nPROJECTFILENAME=/o.mdb\n[TAIL]\t# note\nPROJECTFILENAME=/p.mdb\n");
}

void TestIniFile::handEditedLines()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = writeIni(dir, content);
    IniFile ini(path);
    QVERIFY(ini.sections().contains("TAIL"));
    QCOMPARE(ini.readString("tail", "PROJECTFILENAME"), QString("/p.mdb"));
    // Rewriting the key keeps the section line, comment and all.
    ini.writeString("TAIL", "PROJECTFILENAME", "/q.mdb");
    QCOMPARE(IniFile(path).readString("TAIL", "PROJECTFILENAME"), QString("/q.mdb"));
    // A fresh parse and the object that wrote must agree on the sections.
    QCOMPARE(IniFile(path).sections(), ini.sections());
}

HV_TEST_CLASS(TestIniFile);
#include "tst_inifile.moc"
