/*
 * Feeds the program damaged or misleading input and checks how it holds up: a registry file full
 * of garbage, project paths that lead to something other than a usable database, and a password
 * that must leave no readable trace. Each test works in a temporary folder, drives the real forms
 * or the data module against the files there, and then compares those files byte for byte or
 * searches them. Logins are answered from a queue, so they have to be queued before the call that
 * asks for them.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "app/frm_HVProjectNew.h"
#include "app/frm_HalvornProject.h"
#include "data/engine/Connection.h"
#include "data/files/AppPaths.h"
#include "data/project/PasswordHash.h"
#include "data/project/dm_Halvorn.h"
#include "ui/Action.h"
#include "ui/ComboList.h"
#include "ui/DirectoryEdit.h"
#include "ui/LoginDialog.h"
#include "ui/MessageDlg.h"

#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using TestSupport::ProjectFixture;
using TestSupport::readFile;
using TestSupport::writeFile;

class TestBrokenFiles : public QObject
{
    Q_OBJECT
private slots:
    void damagedRegistry();
    void projectFileThatIsNoProject_data();
    void projectFileThatIsNoProject();
};

void TestBrokenFiles::damagedRegistry()
{
    TestSupport::Seams seams;
    ProjectFixture fx(false);
    // The length is given because the text begins with a zero byte, at which a plain C string
    // would end. It counts the zero byte and the line end: six bytes up to \x80, seven letters,
    // one newline.
    QByteArray registry("\x00\x01\xff\xfe[\x80garbage\n", 14);
    registry += "[ONE]\nPROJECTFILENAME=" + fx.databaseFile().toUtf8() + "\n";
    registry += QByteArray(1024 * 1024, 'A') + "\n";
    // The sections after the long line each bend one rule: [one] repeats ONE in other case, a
    // value has no key, a section has no name, and [THREE] has neither a key nor a line end.
    registry += "[TWO]\nPROJECTFILENAME=/x.mdb\n[one]\nPROJECTFILENAME=/other.mdb\n=novalue\n[]\n[THREE]";
    writeFile(fx.dir() + "/Halvorn.ini", registry);

    TfrmHalvornProject f(nullptr);
    QStringList names;
    for (int i = 0; i < f.cbxProjectName->Count(); ++i)
        names << f.cbxProjectName->Strings(i);
    // Halvorn leads the list although the registry text has no such section. The repeated [one]
    // and the nameless section add no entry, while THREE counts without any key.
    QCOMPARE(names, (QStringList{"Halvorn", "ONE", "TWO", "THREE"}));
    TestSupport::userPick(f.cbxProjectName, 1);
    QCOMPARE(f.txtProjectLocation->text(), fx.databaseFile()); // the first section of a name wins
    // Filling the list and picking a project must not write to the registry.
    QCOMPARE(readFile(fx.dir() + "/Halvorn.ini"), registry);

    // Writing a new project keeps every other byte of the damaged file.
    QTemporaryDir where;
    TfrmHVProjectNew n(nullptr);
    n.txtProjectName->setText("Four");
    n.txtProjectLocation->setText(where.path());
    n.txtInitialPassword->setText("pw");
    QVERIFY(n.CreateProject());
    const QByteArray after = readFile(fx.dir() + "/Halvorn.ini");
    QVERIFY(after.startsWith(registry));
    // The name typed as Four is stored in capitals, as section name and as value.
    QVERIFY(after.contains("[FOUR]\nPROJECTNAME=FOUR\n"));
}

void TestBrokenFiles::projectFileThatIsNoProject_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind :
         {"directory", "empty", "text", "truncated", "corrupted header", "other schema", "read-only"})
        QTest::newRow(kind) << QString(kind);
}

void TestBrokenFiles::projectFileThatIsNoProject()
{
    QFETCH(QString, kind);
    TestSupport::Seams seams;
    ProjectFixture fx(false);
    const QString path = fx.dir() + "/Broken.mdb";
    const QByteArray project = readFile(fx.databaseFile());
    if (kind == "directory") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "empty") {
        writeFile(path, {});
    } else if (kind == "text") {
        writeFile(path, "PROJECTNAME=not a database\n");
    } else if (kind == "truncated") {
        // The first 4096 bytes keep the file header intact, so the damage shows only beyond it.
        writeFile(path, project.left(4096));
    } else if (kind == "corrupted header") {
        QByteArray bytes = project;
        for (int i = 0; i < 100; ++i)
            bytes[i] = char(0x5a);
        writeFile(path, bytes);
    } else if (kind == "other schema") {
        writeFile(path, project);
        // The result is still a sound database and merely lacks one table, so its header gives
        // nothing away. The connection is closed before the reference bytes are read below.
        Connection c;
        c.open(path);
        c.execute("drop table HV_RELEASE_NOTE");
        c.close();
    } else if (kind == "read-only") {
        if (geteuid() == 0)
            QSKIP("the super-user writes to read-only files");
        writeFile(path, project);
        QFile::setPermissions(path, QFile::ReadOwner);
    }
    writeFile(fx.dir() + "/Halvorn.ini", "[BROKEN]\nPROJECTFILENAME=" + path.toUtf8() + "\n");
    // A directory has no bytes to compare, so its reference stays empty and the comparison at the
    // end is skipped.
    const QByteArray before = QFileInfo(path).isFile() ? readFile(path) : QByteArray();

    // A sound fixture project accepts this login, so a refusal has to come from the file.
    LoginDialogSeam::queueLogin("admin", "secret");
    TdmHalvorn dm(nullptr, "Broken");
    QVERIFY(!dm.Connect(TestSupport::dialogs()));
    // A folder is no project file, which ends without a word; anything else that is there says why.
    const auto shown = MessageDlgSeam::shown();
    if (kind == "directory") {
        QVERIFY(shown.isEmpty());
    } else {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].type, mtError);
        QVERIFY2(shown[0].text.startsWith("The project database at " + path + " cannot be opened.  "),
                 qPrintable(shown[0].text));
    }
    if (QFileInfo(path).isFile())
        QCOMPARE(readFile(path), before);
    // A failed open must not leave a journal beside the file either.
    QVERIFY(!QFile::exists(path + "-wal"));
}

class TestPasswords : public QObject
{
    Q_OBJECT
private slots:
    void typedPasswordsStayOutOfEverything();
};

namespace {
// A Qt message handler is a plain function and cannot carry state of its own, so the captured
// lines live in this static list, which the test clears before use.
QStringList& logged()
{
    static QStringList lines;
    return lines;
}
void capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    logged() << text;
}
} // namespace

void TestPasswords::typedPasswordsStayOutOfEverything()
{
    const QString password = "Unique-Pa55-word";
    logged().clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    {
        TestSupport::Seams seams;
        QTemporaryDir dir;
        AppPaths::setProgramPath(dir.filePath("Halvorn"));
        TfrmHVProjectNew n(nullptr);
        n.txtProjectName->setText("Safe");
        n.txtProjectLocation->setText(dir.path());
        n.txtInitialPassword->setText(password);
        QVERIFY(n.CreateProject());
        // Looks through hidden files and subfolders as well, for the password as typed and in
        // lower case.
        auto scanFiles = [&] {
            QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                const QByteArray bytes = readFile(file);
                QVERIFY2(!bytes.contains(password.toUtf8()) && !bytes.contains(password.toLower().toUtf8()),
                         qPrintable(file));
            }
        };
        // Right after creation, before any login could re-hash it.
        scanFiles();

        // The first answer differs from the password only in case, the second is exact. If the
        // first is turned down, what the program says about it falls under the checks below too.
        LoginDialogSeam::queueLogin("admin", password.toLower());
        LoginDialogSeam::queueLogin("admin", password);
        auto dm = TdmHalvorn::OpenProject("Safe", TestSupport::dialogs());
        QVERIFY(dm);
        const QString stored = dm->OpenUsers()->fieldByName("USER_PASSWORD").asString();
        QVERIFY(PasswordHash::isHash(stored));
        QVERIFY(PasswordHash::verify(stored, password));
        // The data module goes before the second scan, so that the scan sees the files as closing
        // the project leaves them.
        dm.reset();

        for (const auto& m : MessageDlgSeam::shown())
            QVERIFY(!m.text.contains(password, Qt::CaseInsensitive));
        scanFiles();
        AppPaths::setProgramPath(QString());
    }
    // Put back only after the block has ended, so that messages sent while the form and the folder
    // are destroyed are captured as well.
    qInstallMessageHandler(previous);
    for (const QString& line : logged())
        QVERIFY(!line.contains(password, Qt::CaseInsensitive));
}

HV_TEST_CLASS(TestBrokenFiles);
HV_TEST_CLASS(TestPasswords);
#include "tst_brokeninput.moc"
