// Imports of other trackers' files: the forge's JSON issue list, CSV and the tracker's XML bug export, each
// fixture written here with the texts that break importers; one transaction on both engines, a second run
// adding only what is new, and a dry run and a mapping that behave as said.
#include "ExchangeSupport.h"
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/engine/Connection.h"
#include "data/exchange/CsvSource.h"
#include "data/exchange/ImportMapping.h"
#include "data/exchange/Importer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTest>
#include <QTimeZone>

using ExchangeSupport::FreshProject;
using TestSupport::EngineProject;

// Tests with an engine column run once on each engine. The others use a SQLite file, except
// csvTitlesOfOurOwnExport, which needs no project at all.
class TestImport : public QObject
{
    Q_OBJECT
private slots:
    void forgeIssues_data();
    void forgeIssues();
    void refusedRowRollsBackAndSkipBadListsIt_data();
    void refusedRowRollsBackAndSkipBadListsIt();
    void dryRunWritesNothing();
    void editedMappingDecides();
    void csvEncodingsAndSeparators_data();
    void csvEncodingsAndSeparators();
    void csvTitlesOfOurOwnExport_data();
    void csvTitlesOfOurOwnExport();
    void trackerXml();
    void linksByTheEditorsRules_data();
    void linksByTheEditorsRules();
};

namespace {

// The array is left open so that a test can append issues before it is closed. The two issues
// differ on purpose: one has escaped quotes, mixed line breaks, two assignees and a comment, the
// other an empty body, no milestone and a time with an offset.
const char* const kForgeIssues = R"([
{"number": 1, "title": "Crash, when \"saving\"; é 😀", "body": "Steps:\n1. save\r\n2. crash",
 "state": "OPEN", "stateReason": "", "author": {"login": "alice", "name": "Alice Ä"},
 "assignees": [{"login": "bob"}, {"login": "carol"}], "labels": [{"name": "bug"}, {"name": "ui"}],
 "milestone": {"title": "2.0"}, "createdAt": "2024-01-02T03:04:05Z", "updatedAt": "2024-02-01T00:00:00Z",
 "closedAt": null, "url": "https://forge.example/acme/widget/issues/1",
 "comments": [{"author": {"login": "bob"}, "body": "Same here,\nwith \"quotes\"", "createdAt": "2024-01-03T10:00:00Z"}]},
{"number": 2, "title": "Done", "body": "", "state": "CLOSED", "stateReason": "COMPLETED",
 "author": {"login": "admin"}, "assignees": [], "labels": [], "milestone": null,
 "createdAt": "2024-03-04T05:06:07+02:00", "updatedAt": "2024-03-05T00:00:00Z", "closedAt": "2024-03-05T00:00:00Z",
 "url": "https://forge.example/acme/widget/issues/2", "comments": []}
)";

// Extra goes between the last issue and the closing bracket, so it has to start with a comma.
QString forgeFile(const FreshProject& p, const QByteArray& extra = {})
{
    return TestSupport::writeFile(p.path("issues.json"), QByteArray(kForgeIssues) + extra + "]");
}

// Each import gets a connection of its own that ends with the call, so a later import or check
// sees only what was really written to the project.
ImportReport importInto(const QString& location, const QString& file, Import::Options options = {})
{
    Connection c;
    c.open(location);
    return Import::run(c, file, options);
}

// Gives the text form in which the project keeps times, in local time. Expected values are built
// in UTC and passed through here, so the tests hold in any time zone.
QString stored(const QDateTime& t)
{
    return t.toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
}

} // namespace

// Two other tests call this function for their own rows, so a change to its columns or rows
// changes them as well.
void TestImport::forgeIssues_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

void TestImport::forgeIssues()
{
    FETCH_ENGINE();
    FreshProject p(engine);
    // OPEN is the only status the project knows, so the import must use it as it is and create
    // codes just for CLOSED and COMPLETED.
    p.exec("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values ('STAT', 'OPEN', 'Open')");
    const QString file = forgeFile(p);
    // Stored times have whole seconds. An import at 12:00:00.7 is stored as 12:00:00, which would
    // count as earlier than the start; going back one second to 11:59:59.7 avoids that.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const ImportReport report = importInto(p.location(), file);
    QVERIFY(report.committed);
    QCOMPARE(report.source, "forge.example/acme/widget");
    QCOMPARE(report.defectsAdded, 2);
    QCOMPARE(report.commentsAdded, 1);

    // Values without a code, user or build become new ones: active codes, users nobody can log in as.
    QCOMPARE(report.newCodes, (QStringList{"Resolution COMP (COMPLETED)", "Status CLOS (CLOSED)"}));
    // Carol is missing because only the first assignee fills the assigned user, and admin because
    // that login exists already. Bob has no name in the file, so only his login is listed.
    QCOMPARE(report.newUsers, (QStringList{"alice (Alice Ä)", "bob"}));
    QCOMPARE(report.newBuilds, QStringList{"2.0"});
    // The three are OPEN from above and the new CLOS and COMP.
    QCOMPARE(p.scalar("select count(*) from HV_CODE where HV_CODE_ACTIVE_FLAG = 'Y'").toInt(), 3);
    QCOMPARE(p.scalar("select count(*) from HV_USER where LOCKED_FLAG = 'Y' and ACTIVE_FLAG = 'N' and "
                      "USER_PASSWORD is null")
                 .toInt(),
             2);

    const int alice = p.scalar("select HV_USER_ID from HV_USER where USER_LOGIN_NAME = 'alice'").toInt();
    const int bob = p.scalar("select HV_USER_ID from HV_USER where USER_LOGIN_NAME = 'bob'").toInt();
    const int first =
        p.scalar("select ROW_ID from HV_IMPORT_SOURCE where SOURCE_ID_TXT = '1' and ROW_TABLE_TXT = "
                 "'HV_DEFECT'")
            .toInt();
    // A column name cannot be bound as an SQL parameter, so it is put into the text, while the
    // defect's id is bound.
    auto cell = [&](const char* column, int defect) {
        return p.scalar(QString("select %1 from HV_DEFECT where HV_DEFECT_ID = ?").arg(column), {defect});
    };
    QCOMPARE(cell("DEFECT_SUMMARY_TXT", first).toString(), "Crash, when \"saving\"; é 😀");
    // The second assignee and the labels have no column of their own: the details keep them.
    QCOMPARE(cell("DEFECT_DETAILS_TXT", first).toString(),
             "Steps:\n1. save\r\n2. crash\n\nassignees: bob, carol\nlabels: bug, ui");
    QCOMPARE(cell("DEFECT_STATUS_CODE", first).toString(), "OPEN");
    QCOMPARE(cell("CREATE_USER_ID", first).toInt(), alice);
    QCOMPARE(cell("ASSIGNED_USER_ID", first).toInt(), bob);
    QCOMPARE(cell("CREATE_DATETIME", first).toString(),
             stored(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc())));
    // The update stamps record the import.
    QCOMPARE(cell("UPDATE_USER_ID", first).toInt(), 1);
    QVERIFY(QDateTime::fromString(cell("UPDATE_DATETIME", first).toString(), "yyyy-MM-dd HH:mm:ss") >=
            before);
    // Defects are numbered in file order, so the second issue follows directly on the first.
    const int second = first + 1;
    // The author's login admin matches the project's own user 1, so no new user is made for it.
    QCOMPARE(cell("CREATE_USER_ID", second).toInt(), 1);
    QCOMPARE(cell("DEFECT_RESOLUTION_CODE", second).toString(), "COMP");
    // The file says 05:06:07 at +02:00, which is 03:06:07 in UTC; dropping the offset would be two
    // hours out.
    QCOMPARE(cell("CREATE_DATETIME", second).toString(),
             stored(QDateTime(QDate(2024, 3, 4), QTime(3, 6, 7), QTimeZone::utc())));
    QCOMPARE(p.scalar("select NEW_VALUE_TXT from HV_HISTORY where HV_DEFECT_ID = ? and CHANGE_KIND_TXT = "
                      "'CREATED'",
                      {first})
                 .toString(),
             "Imported from forge.example/acme/widget, 1 (https://forge.example/acme/widget/issues/1)");
    QCOMPARE(p.scalar("select FULL_COMMENT_TXT from HV_COMMENT where HV_DEFECT_ID = ?", {first}).toString(),
             "Same here,\nwith \"quotes\"");
    QCOMPARE(p.scalar("select CREATE_USER_ID from HV_COMMENT where HV_DEFECT_ID = ?", {first}).toInt(), bob);

    // The same list again with a new issue and a new comment adds those two and nothing else.
    QByteArray changed = kForgeIssues;
    // The replaced text ends with the brace that closes the comment, so the new comment lands
    // behind it in the same list of issue 1.
    changed.replace(R"("createdAt": "2024-01-03T10:00:00Z"})",
                    R"("createdAt": "2024-01-03T10:00:00Z"}, {"author": {"login": "dave"}, "body": "Fixed?",
                       "createdAt": "2024-01-04T10:00:00Z"})");
    // This text does not go through forgeFile, so it closes the array itself.
    TestSupport::writeFile(file, changed + R"(, {"number": 3, "title": "Third", "state": "OPEN",
        "createdAt": "2024-04-04T04:04:04Z", "comments": []}])");
    const ImportReport again = importInto(p.location(), file);
    QCOMPARE(again.defectsAdded, 1);
    // Issues 1 and 2 are recognised by their source and id; issue 1 counts as known even though it
    // gains a comment.
    QCOMPARE(again.defectsKnown, 2);
    QCOMPARE(again.commentsAdded, 1);
    QCOMPARE(p.scalar("select count(*) from HV_DEFECT").toInt(), 3);
    QCOMPARE(p.scalar("select count(*) from HV_COMMENT").toInt(), 2);
    // Issue 1 now has two comments but one such row: a comment that arrives together with its
    // defect gets none, only one added to a defect already there.
    QCOMPARE(
        p.scalar("select count(*) from HV_HISTORY where HV_DEFECT_ID = ? and CHANGE_KIND_TXT = 'COMMENT'",
                 {first})
            .toInt(),
        1);
}

void TestImport::refusedRowRollsBackAndSkipBadListsIt_data()
{
    forgeIssues_data();
}

void TestImport::refusedRowRollsBackAndSkipBadListsIt()
{
    FETCH_ENGINE();
    FreshProject p(engine);
    // Issue 3 has a title of blanks only, which counts as no summary, and issue 4 has a date that
    // cannot be read. Issues 1 and 2 before them are good.
    const QString file = forgeFile(p, R"(, {"number": 3, "title": "  ", "state": "OPEN"},
        {"number": 4, "title": "Bad date", "createdAt": "yesterday"})");
    // Taken before the import, so that the comparison below covers the whole project and not just
    // the defects.
    const auto before = ExchangeSupport::tables(p.location());
    try {
        importInto(p.location(), file);
        // Without this the test would pass when nothing is thrown, as the checks in the catch
        // block would never run.
        QFAIL("the import was not refused");
    } catch (const ImportRefused& refused) {
        const auto& r = refused.report().refused;
        // Both rows must be reported, so the import has to go on checking after the first bad one.
        // A failed size check also leaves the test before r[0] and r[1] are read.
        QCOMPARE(r.size(), 2);
        QCOMPARE(r[0].where, "issue 3");
        QCOMPARE(r[0].reason, "it has no summary");
        QCOMPARE(r[1].reason, "its date yesterday is no date");
    }
    // The good issues 1 and 2 must be gone too, along with the codes, users and builds they would
    // have brought.
    QVERIFY(ExchangeSupport::difference(before, ExchangeSupport::tables(p.location())).isEmpty());

    Import::Options skip;
    // Now the same file is accepted: the good issues are stored and the bad ones only listed in
    // the report.
    skip.skipBad = true;
    const ImportReport report = importInto(p.location(), file, skip);
    QCOMPARE(report.defectsAdded, 2);
    QVERIFY2(report.text().contains("Skipped rows (2):\n  issue 3: it has no summary\n"),
             qPrintable(report.text()));
    QCOMPARE(p.scalar("select count(*) from HV_DEFECT").toInt(), 2);
}

void TestImport::dryRunWritesNothing()
{
    FreshProject p("sqlite");
    const QString file = forgeFile(p, R"(, {"number": 3, "title": ""}])");
    // A SQLite project is a single file, so comparing its bytes shows even a change that no table
    // would reveal.
    const QByteArray before = TestSupport::readFile(p.location());
    Import::Options dry;
    dry.dryRun = true;
    const ImportReport report = importInto(p.location(), file, dry);
    QCOMPARE(TestSupport::readFile(p.location()), before);
    // In a dry run the counts say what an import would add, while the file stays as it was.
    QCOMPARE(report.defectsAdded, 2);
    const QString text = report.text();
    // This project starts without codes, so OPEN is new here too and makes three, where
    // forgeIssues has two.
    for (const char* line :
         {"  title -> summary\n", "New codes (3):\n  Status OPEN (OPEN)\n", "  alice (Alice Ä)\n",
          "New builds (1):\n  2.0\n", "Refused rows (1):\n  issue 3: it has no summary\n",
          "Would add 2 defects, 1 comments"})
        QVERIFY2(text.contains(QString::fromUtf8(line)), qPrintable(text));
}

// A mapping written by a dry run and edited sends a value to an existing code and a user to another.
void TestImport::editedMappingDecides()
{
    FreshProject p("sqlite");
    p.exec("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values ('STAT', 'FIXD', 'Fixed')");
    const QString file = forgeFile(p);
    Import::Options dry;
    dry.dryRun = true;
    // The mapping proposed by the dry run is the starting point, so only the entries that should
    // differ have to be set.
    ImportMapping mapping = importInto(p.location(), file, dry).mapping;
    // CLOSED would otherwise become a new code CLOS; sent to FIXD, issue 2 takes a code the
    // project already has.
    mapping.setValue("status", "CLOSED", "FIXD");
    mapping.setValue("users", "alice", "admin");
    mapping.setTarget("labels", "ignore");
    // The mapping goes through a file and back, so an edit that is lost in writing or reading
    // fails the checks below.
    mapping.writeFile(p.path("mapping.json"));

    Import::Options with;
    with.mapping = ImportMapping::readFile(p.path("mapping.json"));
    const ImportReport report = importInto(p.location(), file, with);
    // Alice now stands for admin, which leaves bob as the only login without a user.
    QCOMPARE(report.newUsers, QStringList{"bob"});
    QCOMPARE(p.scalar("select count(*) from HV_DEFECT where DEFECT_STATUS_CODE = 'FIXD'").toInt(), 1);
    QCOMPARE(p.scalar("select count(*) from HV_CODE where HV_CODE = 'CLOS'").toInt(), 0);
    // The issue that alice wrote must belong to user 1, the admin she was mapped to.
    QCOMPARE(p.scalar("select CREATE_USER_ID from HV_DEFECT where DEFECT_SUMMARY_TXT like 'Crash%'").toInt(),
             1);
    // A field without a column is normally kept in the details, as forgeIssues shows; ignore must
    // drop it there as well.
    QVERIFY(!p.scalar("select DEFECT_DETAILS_TXT from HV_DEFECT where DEFECT_SUMMARY_TXT like 'Crash%'")
                 .toString()
                 .contains("labels"));
    // A code that is too long is refused as soon as the mapping is read, before an import could
    // start with it.
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             ImportMapping::fromJson(R"({"values": {"status": {"x": "TOOLONG"}}})"));
}

void TestImport::csvEncodingsAndSeparators_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("title");
    // Three encodings with three separators give nine rows. BOM is UTF-8 too, but the import must
    // report it under a title of its own.
    for (const char* encoding : {"UTF-8", "BOM", "ISO-8859-1"})
        for (const char* separator : {",", ";", "\t"}) {
            const QString e = QString::fromLatin1(encoding);
            const QString s = QString::fromLatin1(separator);
            QTest::newRow(qPrintable(e + (s == "\t" ? " tab" : " " + s)))
                << e << s
                << QString("CSV (%1, separated by %2)")
                       .arg(e == "BOM" ? "UTF-8 with a byte order mark" : e,
                            s == "\t" ? "tabs" : "'" + s + "'");
        }
}

// RFC 4180: quoted fields with the separator, doubled quotes and line breaks; a row of the wrong length is
// refused by its line and the rest imported.
void TestImport::csvEncodingsAndSeparators()
{
    QFETCH(QString, encoding);
    QFETCH(QString, separator);
    QFETCH(QString, title);
    FreshProject p("sqlite");
    const QString s = separator;
    // The first row has the separator and doubled quotes inside its title and a line break inside
    // its description. The second has two fields instead of four. The third has all four, the last
    // two empty, and ends in a bare line feed.
    const QString text = "Title" + s + "Status" + s + "Owner" + s + "Description\r\n" + "\"Crème" + s +
                         " \"\"brûlée\"\"\"" + s + "Open" + s + "zoë" + s + "\"two\r\nlines\"\r\n" + "Short" +
                         s + "Open\r\n" + "Plain" + s + "Closed" + s + s + "\n";
    QByteArray bytes;
    // Each accented letter here exists in ISO-8859-1, so nothing is lost. As single bytes they are
    // not valid UTF-8, which lets an importer tell the two apart.
    if (encoding == "ISO-8859-1")
        bytes = text.toLatin1();
    else
        bytes = (encoding == "BOM" ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
    const QString file = TestSupport::writeFile(p.path("list.csv"), bytes);
    Import::Options skip;
    skip.skipBad = true;
    const ImportReport report = importInto(p.location(), file, skip);
    QCOMPARE(report.formatTitle, title);
    QCOMPARE(report.defectsAdded, 2);
    QCOMPARE(report.refused.size(), 1);
    QCOMPARE(report.refused[0].where, "line 4");
    QCOMPARE(report.refused[0].reason, "it has 2 fields where the header has 4");
    QCOMPARE(p.scalar("select DEFECT_SUMMARY_TXT from HV_DEFECT where HV_DEFECT_ID = 1").toString(),
             QString("Crème" + s + " \"brûlée\""));
    QCOMPARE(p.scalar("select DEFECT_DETAILS_TXT from HV_DEFECT where HV_DEFECT_ID = 1").toString(),
             "two\r\nlines");
    // Zoë is the only owner named, so she becomes the first user after the admin; the empty owner
    // of the last row makes none.
    QCOMPARE(p.scalar("select USER_LOGIN_NAME from HV_USER where HV_USER_ID = 2").toString(), "zoë");
}

void TestImport::csvTitlesOfOurOwnExport_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("target");
    // Both titles for the last update are ignored because those fields record the import itself,
    // as forgeIssues checks.
    const char* rows[][2] = {{"Defect ID", "id"},
                             {"Summary", "summary"},
                             {"Module", "module"},
                             {"Found By", "reporter"},
                             {"Found On", "created"},
                             {"Found in Build", "foundIn"},
                             {"Status", "status"},
                             {"Severity", "severity"},
                             {"Priority", "priority"},
                             {"Assigned To", "assigned"},
                             {"Resolution", "resolution"},
                             {"Fixed in Build", "fixedIn"},
                             {"Last Updated By", "ignore"},
                             {"Last Updated On", "ignore"},
                             {"Details", "details"},
                             // Others' titles, and the editor's for the same fields.
                             {"found_in_build", "foundIn"},
                             {"Reported By", "reporter"},
                             {"Reported On", "created"},
                             {"Assignee", "assigned"}};
    for (const auto& r : rows)
        QTest::newRow(r[0]) << QString::fromLatin1(r[0]) << QString::fromLatin1(r[1]);
}

// A list exported by the main window reads back field by field.
void TestImport::csvTitlesOfOurOwnExport()
{
    QFETCH(QString, title);
    QFETCH(QString, target);
    QCOMPARE(CsvSource::targetForTitle(title), target);
}

// Bugs with comments, a base64 attachment of several MB taken in pieces, "---" for none, a link given from
// both ends, and an attachment whose data is no base64.
void TestImport::trackerXml()
{
    FreshProject p("sqlite");
    // The length, 3145735 bytes, is one more than a multiple of three, so the base64 text ends in
    // padding, and it is far too long to be handled as one small piece.
    QByteArray bytes(3 * 1024 * 1024 + 7, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    QByteArray base64;
    const QByteArray encoded = bytes.toBase64();
    // The text is broken into lines of 76 characters, so the reader has to skip line breaks inside
    // the data, also where one of its pieces ends.
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        base64 += encoded.mid(i, 76) + "\n";
    // Bug 10 depends on 11 and 11 blocks 10, which is the same link told twice. Bug 11 also has
    // the attachment that cannot be decoded and a date without seconds or zone, and bug 12 has
    // just an id, a summary and a status.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
        "<bugzilla version=\"5.0\" urlbase=\"https://bugs.example.org/\">\n"
        "<bug><bug_id>10</bug_id><creation_ts>2024-01-02 03:04:00 +0000</creation_ts>"
        "<short_desc>Ünïcode &amp; &lt;markup&gt; 😀</short_desc><component>Editor</component>"
        "<version>1.0</version><bug_status>RESOLVED</bug_status><resolution>FIXED</resolution>"
        "<priority>P1</priority><bug_severity>major</bug_severity><target_milestone>---</target_milestone>"
        "<dependson>11</dependson><reporter name=\"Jane Doe\">jane@example.org</reporter>"
        "<assigned_to name=\"Jim\">jim@example.org</assigned_to>"
        "<long_desc isprivate=\"0\"><commentid>100</commentid><who name=\"Jane Doe\">jane@example.org</who>"
        "<bug_when>2024-01-02 03:04:00 +0000</bug_when><thetext>The description,\nwith a line "
        "break</thetext></long_desc>"
        "<long_desc isprivate=\"0\"><commentid>101</commentid><who name=\"Jim\">jim@example.org</who>"
        "<bug_when>2024-01-03 00:00:00 +0000</bug_when><thetext>A comment</thetext></long_desc>"
        "<attachment isobsolete=\"0\"><attachid>5</attachid><date>2024-01-04 00:00:00 +0000</date>"
        "<desc>Core dump</desc><filename>core.bin</filename><type>application/octet-stream</type>"
        "<attacher name=\"Jim\">jim@example.org</attacher><data encoding=\"base64\">" +
        base64 +
        "</data></attachment></bug>\n"
        "<bug><bug_id>11</bug_id><creation_ts>2024-01-05 00:00</creation_ts><short_desc>Second</short_desc>"
        "<bug_status>NEW</bug_status><blocked>10</blocked><reporter>jane@example.org</reporter>"
        "<attachment><attachid>6</attachid><filename>bad.txt</filename><data "
        "encoding=\"base64\">no*base64</data>"
        "</attachment></bug>\n"
        "<bug><bug_id>12</bug_id><short_desc>Third</short_desc><bug_status>NEW</bug_status></bug>\n"
        "</bugzilla>\n";
    const QString file = TestSupport::writeFile(p.path("bugs.xml"), xml);
    Import::Options skip;
    skip.skipBad = true;
    const ImportReport report = importInto(p.location(), file, skip);
    QCOMPARE(report.format, "tracker-xml");
    QCOMPARE(report.source, "https://bugs.example.org/");
    // Bugs 10 and 12 come in. A single bad attachment refuses the whole of bug 11, not just the
    // attachment.
    QCOMPARE(report.defectsAdded, 2);
    QCOMPARE(report.refused.size(), 1);
    QVERIFY2(report.refused[0].where.startsWith("bug 11") &&
                 report.refused[0].reason.contains("no valid base64"),
             qPrintable(report.text()));
    QCOMPARE(p.scalar("select DEFECT_SUMMARY_TXT from HV_DEFECT where HV_DEFECT_ID = 1").toString(),
             "Ünïcode & <markup> 😀");
    // The first long_desc is the bug's description and becomes the details, which is why only one
    // comment is counted below.
    QCOMPARE(p.scalar("select DEFECT_DETAILS_TXT from HV_DEFECT where HV_DEFECT_ID = 1").toString(),
             "The description,\nwith a line break");
    // The milestone "---" means none, so no build of that name may be made or linked.
    QVERIFY(p.scalar("select FIXED_BUILD_ID from HV_DEFECT where HV_DEFECT_ID = 1").isNull());
    QCOMPARE(
        p.scalar("select USER_FULL_NAME from HV_USER where USER_LOGIN_NAME = 'jane@example.org'").toString(),
        "Jane Doe");
    QCOMPARE(p.scalar("select count(*) from HV_COMMENT").toInt(), 1);
    // The address is not in the file as such; it is put together from the urlbase and the bug's
    // id.
    QCOMPARE(
        p.scalar("select SOURCE_URL_TXT from HV_IMPORT_SOURCE where ROW_TABLE_TXT = 'HV_DEFECT'").toString(),
        "https://bugs.example.org/show_bug.cgi?id=10");
    // Bug 11's attachment went with its bug, so this table has one row and needs no condition.
    const QByteArray storedBytes = p.scalar("select ATTACHMENT from HV_ATTACHMENT").toByteArray();
    QCOMPARE(QCryptographicHash::hash(storedBytes, QCryptographicHash::Sha256),
             QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    QCOMPARE(p.scalar("select ATTACHMENT_FILE_NAME from HV_ATTACHMENT").toString(), "core.bin");
    // Bug 10's link to bug 11, which was skipped, and no link stored without a word.
    QVERIFY2(
        report.notes.contains("bug 10 (line 3): its link to 11 is left out: 11 is neither in the file nor "
                              "imported before."),
        qPrintable(report.text()));
}

void TestImport::linksByTheEditorsRules_data()
{
    forgeIssues_data();
}

// Links come in by the Links page's rules, a defect's links at most one of each here: one given from both
// ends is stored once, one that would close a
// circle of blocking defects or points outside the file is left out and said to be; a second run adds none.
void TestImport::linksByTheEditorsRules()
{
    FETCH_ENGINE();
    FreshProject p(engine);
    // Row 2 repeats the link 1 to 2 from its other end and writes it as #1. Row 4 asks for 4 to
    // block 1, although 1 blocks 2 and 2 blocks 4, and it also depends on an unknown 9.
    const QString file =
        TestSupport::writeFile(p.path("links.csv"), "ID,Title,Blocks,Depends On,Duplicate Of\n"
                                                    "1,One,2,,\n"
                                                    "2,Two,4,#1,\n"
                                                    "3,Three,,,1\n"
                                                    "4,Four,1,9,\n");
    const ImportReport report = importInto(p.location(), file);
    // Links that are left out become notes, not refused rows, so the import is committed even
    // without skipBad.
    QVERIFY2(report.committed, qPrintable(report.text()));
    // The three are 1 blocks 2, 2 blocks 4 and 3 duplicates 1.
    QCOMPARE(report.linksAdded, 3);
    QStringList links;
    const auto read = [&] {
        links.clear();
        // A fresh project numbers its defects from 1, so they match the file's IDs. Each has at
        // most one outgoing link here, so a single value is enough; 4 has none and gives an empty
        // text.
        for (int id = 1; id <= 4; ++id)
            links << p.scalar(
                          "select TO_DEFECT_ID || ' ' || LINK_KIND_TXT from HV_LINK where FROM_DEFECT_ID = ?",
                          {id})
                         .toString();
        return links;
    };
    QCOMPARE(read(), QStringList({"2 BLOCKS", "4 BLOCKS", "1 DUPLICATE", ""}));
    QVERIFY2(report.notes.contains("line 5: its link to 1 is left out: Defect 4 cannot block defect 1: 1 "
                                   "already blocks 4, directly or through other defects."),
             qPrintable(report.text()));
    QVERIFY2(report.notes.contains("line 5: its link to 9 is left out: 9 is neither in the file nor imported "
                                   "before."),
             qPrintable(report.text()));
    // The Links page's history: a line on both defects of each link.
    QCOMPARE(p.scalar("select count(*) from HV_HISTORY where CHANGE_KIND_TXT = 'LINK ADDED'").toInt(), 6);

    const ImportReport again = importInto(p.location(), file);
    QCOMPARE(again.linksAdded, 0);
    // The links must also be unchanged, since a count of zero alone would not show one that was
    // replaced or removed.
    QCOMPARE(read(), QStringList({"2 BLOCKS", "4 BLOCKS", "1 DUPLICATE", ""}));
}

HV_TEST_CLASS(TestImport);
#include "tst_import.moc"
