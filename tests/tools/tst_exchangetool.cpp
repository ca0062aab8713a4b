// halvorn-admin export and import run as an administrator runs them: what they print, their exit
// statuses, and their refusals.
#include "TestRegistry.h"
#include "TestSupport.h"

#include "data/project/PasswordHash.h"
#include "data/query/cls_DefectQuery.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the admin program as a child process and checks its exit status, printed text and effect on
// the database. Each test function makes its own temporary directory and creates projects there
// with the init command, so cases share no state. Rows that the commands under test need are
// written straight into the database through TestSupport, and results are read back the same way,
// so a command is not judged by its own output alone. The table-driven functions take their
// arguments with placeholders, which are swapped for real paths just before the run.
class TestExchangeTool : public QObject
{
    Q_OBJECT
private slots:
    void exportThenImport();
    // Qt Test calls the slot with the _data suffix first and then runs the slot of the same name
    // once for each row it added, so the two names must stay paired.
    void refusalsAndUsage_data();
    void refusalsAndUsage();
    void scriptingCommands_data();
    void scriptingCommands();
};

namespace {

struct Run
{
    // Stays -1 when the process did not start, crashed or was killed. The tests expect 0, 1 or 2,
    // so -1 fails each comparison.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program to its end and collects both output streams. Input is what the program reads
// from standard input, such as a password line.
Run admin(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess p;
    p.start(QStringLiteral(HV_ADMIN_PATH), arguments);
    if (!p.waitForStarted(10000))
        return {};
    p.write(input);
    // Without this a program waiting for more input would hang until the timeout. With empty input
    // it meets the end of input at once, which the "no password" row relies on.
    p.closeWriteChannel();
    // After a kill the second wait lets the process end, so that its exit status is settled before
    // it is read below.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    // An exit code means something only after a normal exit, so a crash is turned into -1.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

void TestExchangeTool::exportThenImport()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.mdb");
    const QString b = dir.filePath("b.mdb");
    // Init takes the administrator's password from standard input. Both projects start out alike,
    // which is why the import below finds rows that are there already.
    QCOMPARE(admin({"init", a}, "secret\n").exitCode, 0);
    QCOMPARE(admin({"init", b}, "secret\n").exitCode, 0);
    // The first defect of a fresh project gets number 1, and the attachment inserted next refers
    // to it by that number.
    TestSupport::execAt(a, "insert into HV_DEFECT (CREATE_USER_ID, DEFECT_SUMMARY_TXT) values (1, 'One')");
    TestSupport::execAt(
        a,
        "insert into HV_ATTACHMENT (HV_DEFECT_ID, ATTACHMENT, ATTACHMENT_FILE_NAME) values (1, "
        "?, 'x.bin')",
        {QByteArray(5000, 'x')});

    const Run exported = admin({"export", a, dir.filePath("a.json"), "--attachments", dir.filePath("files")});
    QCOMPARE(exported.exitCode, 0);
    QVERIFY2(exported.out.startsWith("Exported " + a + " to " + dir.filePath("a.json") + ": 1 defects"),
             qPrintable(exported.out + exported.err));
    QVERIFY(QFile::exists(dir.filePath("files/1-x.bin")));

    // The dry run has to come before the real import, while b still holds no defects. The 2 rows
    // to add are 1 defect and 1 attachment, and the count of 0 afterwards shows that nothing was
    // written.
    const Run dry = admin({"import", b, dir.filePath("a.json"), "--dry-run"});
    QCOMPARE(dry.exitCode, 0);
    QVERIFY2(dry.out.contains(
                 "Would add 2 rows (1 defects, 0 comments, 1 attachments); 8 rows were there already.") &&
                 dry.out.endsWith("Dry run: nothing was written to " + b + ".\n"),
             qPrintable(dry.out + dry.err));
    QCOMPARE(TestSupport::scalarAt(b, "select count(*) from HV_DEFECT").toInt(), 0);

    const Run imported = admin({"import", b, dir.filePath("a.json")});
    QCOMPARE(imported.exitCode, 0);
    QVERIFY2(imported.out.contains("\nImported " + dir.filePath("a.json") + " into " + b),
             qPrintable(imported.out + imported.err));
    // The length shows that the attachment's 5000 bytes came across and not merely its row.
    QCOMPARE(TestSupport::scalarAt(b, "select length(ATTACHMENT) from HV_ATTACHMENT").toInt(), 5000);
}

// Exit status 2 stands for a command line that is wrong in itself, 1 for a well-formed command
// that fails on its data. @P becomes the project's path and @D the temporary directory.
void TestExchangeTool::refusalsAndUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::newRow("a refused row") << QStringList{"import", "@P", "@D/bad.json"} << 1
                                   << "Refused rows (1):\n  issue 2: it has no summary\n";
    // Same command as the row above, because each row can look for just one piece of the error
    // text.
    QTest::newRow("a refused row says how to skip it")
        << QStringList{"import", "@P", "@D/bad.json"} << 1 << "--skip-bad leaves the refused rows out";
    QTest::newRow("an unknown format") << QStringList{"import", "@P", "@D/bad.json", "--format", "xls"} << 2
                                       << "--format is one of halvorn, forge-json, csv, tracker-xml";
    QTest::newRow("a missing file") << QStringList{"import", "@P"} << 2
                                    << "import takes a location and a file";
    QTest::newRow("an unknown option")
        << QStringList{"export", "@P", "@D/x.json", "--bogus"} << 2 << "export has no option --bogus";
    // The data file serves as the mapping too: it is valid JSON but holds an array, so it is
    // refused for not being an object.
    QTest::newRow("a mapping of no JSON")
        << QStringList{"import", "@P", "@D/bad.json", "--mapping", "@D/bad.json"} << 1
        << "The mapping is no JSON object";
}

void TestExchangeTool::refusalsAndUsage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QTemporaryDir dir;
    const QString project = dir.filePath("p.mdb");
    QCOMPARE(admin({"init", project}, "secret\n").exitCode, 0);
    // The first issue is good and the second has an empty title. No row passes --skip-bad, so the
    // good one must not be stored either, as the final count of 0 checks.
    TestSupport::writeFile(dir.filePath("bad.json"),
                           R"([{"number": 1, "title": "Fine"}, {"number": 2, "title": ""}])");
    // The loop takes references, so the placeholders are replaced in the fetched copy that is then
    // run.
    for (QString& a : args)
        a.replace("@P", project).replace("@D", dir.path());
    const Run r = admin(args);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(err), qPrintable(r.err));
    QCOMPARE(TestSupport::scalarAt(project, "select count(*) from HV_DEFECT").toInt(), 0);
}

// Out must be the start of standard output and err a part of standard error; an empty string means
// that the stream must be empty. Comments is the number of comments in the project after the run,
// so refused commands also prove that they stored none.
void TestExchangeTool::scriptingCommands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("comments");
    // The login name is given in capitals and still matches. Fields without a value keep their
    // label, followed by a space.
    QTest::newRow("show") << QStringList{"show", "@P", "1", "--user", "ADMIN"} << QByteArray("secret\n") << 0
                          << "Defect ID: 1\nSummary: One, \"two\"\nStatus: New\nResolution: \nSeverity: "
                             "\nPriority: \nFound in Build: \nFixed in Build: \nModule: \nAssigned To: \n"
                             "Found By: Administrator\nFound On: 2026-03-04 10:00:00\nLast Updated By: \n"
                             "Last Updated On: \nDetails:\n\n"
                          << "" << 0;
    // Qt's JSON objects keep their keys sorted, so "Assigned To" comes first, and a field without
    // a value is written as null.
    QTest::newRow("show as JSON") << QStringList{"show", "@P", "1", "--user", "admin", "--format", "json"}
                                  << QByteArray("secret\n") << 0 << "{\n    \"Assigned To\": null,\n"
                                  << "" << 0;
    QTest::newRow("comment") << QStringList{"comment", "@P", "1", "Seen it\nand more", "--user", "bob"}
                             << QByteArray("pw\n") << 0 << "Added comment 1 to defect 1.\n"
                             << "" << 1;
    QTest::newRow("a wrong password")
        << QStringList{"comment", "@P", "1", "x", "--user", "bob"} << QByteArray("nope\n") << 1 << ""
        << "halvorn-admin: Login Failed.  Please try again.\n"
        << 0;
    // The password is right here, so the lock alone causes the refusal.
    QTest::newRow("a locked user")
        << QStringList{"show", "@P", "1", "--user", "carol"} << QByteArray("pw\n") << 1 << ""
        << "This account is locked and cannot be used.  Please see the administrator." << 0;
    QTest::newRow("no password") << QStringList{"show", "@P", "1", "--user", "bob"} << QByteArray() << 1 << ""
                                 << "no password was given" << 0;
    QTest::newRow("no user") << QStringList{"show", "@P", "1"} << QByteArray("secret\n") << 2 << ""
                             << "the command takes --user NAME" << 0;
    // The project holds defects 1 to 3 and the login is valid, so the failure comes from the
    // defect number.
    QTest::newRow("no such defect") << QStringList{"comment", "@P", "9", "x", "--user", "admin"}
                                    << QByteArray("secret\n") << 1 << ""
                                    << "the project has no defect 9" << 0;
    // CSV lines end in a carriage return and line feed. Each data row below has 13 separators for
    // these 14 columns, empty cells included.
    const QString titles =
        "Defect ID,Summary,Module,Found By,Found On,Found in Build,Status,Severity,Priority,"
        "Assigned To,Resolution,Fixed in Build,Last Updated By,Last Updated On\r\n";
    // Without a query the defects come in number order. The line break inside defect 2's summary
    // is shown as a space, keeping one line per defect, and dates show the day only, whereas CSV
    // keeps the time.
    QTest::newRow("every defect as text")
        << QStringList{"list", "@P", "--user", "admin"} << QByteArray("secret\n") << 0
        << "Defect ID  Summary     Module  Found By       Found On    Found in Build  Status  "
           "Severity  Priority  Assigned To  Resolution  Fixed in Build  Last Updated By  Last Updated On\n"
           "1          One, \"two\"          Administrator  03/04/2026                  New\n"
           "2          Beta two            Administrator  03/05/2026                  Fixed\n"
           "3          =Gamma              Administrator                              New\n"
        << "" << 0;
    // The query's order (newest first) and its condition (status New); quoted and guarded cells.
    QTest::newRow("a named query as CSV")
        << QStringList{"list", "@P", "--user", "admin", "--query", "open ONES", "--format", "csv"}
        << QByteArray("secret\n") << 0
        << titles + "3,'=Gamma,,Administrator,,,New,,,,,,,\r\n"
                    "1,\"One, \"\"two\"\"\",,Administrator,2026-03-04 10:00:00,,New,,,,,,,\r\n"
        << "" << 0;
    QTest::newRow("JSON") << QStringList{"list",    "@P",        "--user",   "admin",
                                         "--query", "Open ones", "--format", "json"}
                          << QByteArray("secret\n") << 0 << "[\n    {\n        \"Assigned To\": null,\n"
                          << "" << 0;
    // The message repeats the name as it was typed.
    QTest::newRow("an unknown query") << QStringList{"list", "@P", "--user", "admin", "--query", "Closed"}
                                      << QByteArray("secret\n") << 1 << ""
                                      << "halvorn-admin: the project has no query named \"Closed\"\n"
                                      << 0;
    QTest::newRow("list with a wrong password")
        << QStringList{"list", "@P", "--user", "admin"} << QByteArray("no\n") << 1 << ""
        << "halvorn-admin: Login Failed.  Please try again.\n"
        << 0;
    QTest::newRow("an unknown format") << QStringList{"list", "@P", "--user", "admin", "--format", "xml"}
                                       << QByteArray("secret\n") << 2 << ""
                                       << "--format is text, csv or json" << 0;
}

// The scripting commands log in with the login dialog's rules and failures; a comment is the user's; list
// shows the main window's list: its visible columns and titles, under a named query its conditions and
// order.
void TestExchangeTool::scriptingCommands()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, password);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(int, comments);
    QTemporaryDir dir;
    const QString project = dir.filePath("p.mdb");
    QCOMPARE(admin({"init", project}, "secret\n").exitCode, 0);
    TestSupport::execAt(project, "insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values ('STAT', "
                                 "'NEW', 'New'), ('STAT', 'FIXD', 'Fixed')");
    // The three defects get numbers 1 to 3 and each carries a difficulty: a comma with quotes, a
    // line break, and a leading equals sign with no creation date.
    TestSupport::execAt(project,
                        "insert into HV_DEFECT (CREATE_USER_ID, DEFECT_SUMMARY_TXT, DEFECT_STATUS_CODE, "
                        "CREATE_DATETIME) values (1, 'One, \"two\"', 'NEW', '2026-03-04 10:00:00'), (1, "
                        "'Beta' || char(10) || 'two', 'FIXD', '2026-03-05 11:00:00'), (1, '=Gamma', 'NEW', "
                        "null)");
    // Status NEW keeps defects 1 and 3, and the true flag sorts by number downwards, so 3 is
    // listed before 1.
    TclsDefectQuery open;
    open.Statuses = {"NEW"};
    open.SortKeys = {{"HV_DEFECT_ID", true}};
    TestSupport::execAt(project, "insert into HV_QUERY (QUERY_NAME_TXT, QUERY_DEFINITION_TXT) values (?, ?)",
                        {QString("Open ones"), open.ToText()});
    // The closing bracket is swapped for a placeholder, turning ('bob', 'Bob', 'N') into ('bob',
    // 'Bob', 'N', ?), so the password hash is bound and not pasted into the SQL. Bob is inserted
    // first and becomes user 2, after the administrator.
    for (const char* user : {"('bob', 'Bob', 'N')", "('carol', 'Carol', 'Y')"})
        TestSupport::execAt(
            project,
            QString("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, LOCKED_FLAG, USER_PASSWORD) "
                    "values %1")
                .arg(QString(user).replace(")", ", ?)")),
            {PasswordHash::hash("pw")});
    for (QString& a : args)
        a.replace("@P", project);
    const Run r = admin(args, password);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(out.isEmpty() ? r.out.isEmpty() : r.out.startsWith(out), qPrintable(r.out + r.err));
    QVERIFY2(err.isEmpty() ? r.err.isEmpty() : r.err.contains(err), qPrintable(r.err));
    QCOMPARE(TestSupport::scalarAt(project, "select count(*) from HV_COMMENT").toInt(), comments);
    // The one row that adds a comment logs in as bob, so its author must be user 2 and not the
    // administrator.
    if (comments)
        QCOMPARE(TestSupport::scalarAt(project, "select CREATE_USER_ID from HV_COMMENT").toInt(), 2);
    // Parsing needs the whole output to be valid JSON, which the prefix check cannot show. The
    // first defect is 3 by the query's order, and toInt would give 0 if the number were written as
    // a string. Show is left out because it prints a single object, not an array.
    if (args.contains("json") && args.first() == "list")
        QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).array().first()["Defect ID"].toInt(), 3);
}

HV_TEST_CLASS(TestExchangeTool);

#include "tst_exchangetool.moc"
