// A Halvorn export read back into a new project gives the same project, table by table, on both engines;
// read back again it adds only what is new, and what it cannot take leaves the project as it was.
#include "ExchangeSupport.h"
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/engine/Connection.h"
#include "data/exchange/ExchangeCancelled.h"
#include "data/exchange/Importer.h"
#include "data/exchange/ProjectExport.h"
#include "data/project/PasswordHash.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

using ExchangeSupport::FreshProject;
using TestSupport::EngineProject;

namespace {

// The size also seeds the generator, so a given size yields the same bytes in each run. It must be
// a multiple of 4: fillRange writes size / 4 whole words (300000 bytes are 75000 words), and a
// remainder would stay uninitialized.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// Rows of every table, with what an export must carry unchanged: texts with quotes, line breaks, accents
// and emoji, nulls, an inactive code, users with passwords, a locked one, the admin renamed, the seed build
// removed, a gap in the defects' keys and a counter beyond the last key, a comment whose defect is gone,
// users' roles, a stored attachment and one kept as a path, history, release notes, a named query, source and
// commit records, links (one from a defect that is gone).
void fill(const FreshProject& p)
{
    // The defects below use NEW and HIGH, so the codes come first.
    for (const char* code : {"('STAT', 'NEW', 'New', 'Y')", "('STAT', 'FIXD', 'Fixed', 'Y')",
                             "('SEVR', 'HIGH', 'High \"loud\"', 'Y')", "('PRIO', 'P9', 'Old', 'N')"})
        p.exec(QString(
                   "insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG) values %1")
                   .arg(code));
    p.exec("update HV_USER set USER_FULL_NAME = 'Chief Ädmin' where HV_USER_ID = 1");
    // The rows below count on insertion order for their keys: the admin is 1, bob 2 and carol 3.
    // Bob gets a real hash so that the tests can show that it does not travel with the export.
    p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, USER_PASSWORD) values ('bob', 'Bob', ?)",
           {PasswordHash::hash("pw")});
    p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, LOCKED_FLAG, ACTIVE_FLAG) values ('carol', "
           "'Carol 😀', 'Y', 'N')");
    p.exec("insert into HV_USER_ROLE (HV_USER_ID, ROLE_TXT) values (2, 'Viewer'), (3, 'Administrator')");
    // Builds are referred to as 2 from here on, so the new build must not be given the deleted
    // build's key 1.
    p.exec("delete from HV_BUILD where HV_BUILD_ID = 1");
    p.exec("insert into HV_BUILD (BUILD_NUMBER_TXT, BUILD_USER_ID, BUILD_DATETIME) values ('2.0', 1, "
           "'2024-05-06 07:08:09')");
    // The creator alternates, i % 2 + 1 giving users 2, 1, 2, 1, and the month of creation follows
    // i. Defect 3 has null details, which must come back as null and not as an empty text.
    for (int i = 1; i <= 4; ++i)
        p.exec(
            "insert into HV_DEFECT (CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT, DEFECT_DETAILS_TXT, "
            "DEFECT_STATUS_CODE, DEFECT_SEVERITY_CODE, BUILD_ID, FIXED_BUILD_ID, ASSIGNED_USER_ID, "
            "UPDATE_USER_ID, UPDATE_DATETIME) values (?, ?, ?, ?, 'NEW', 'HIGH', 2, null, 2, 1, "
            "'2024-06-01 12:00:00')",
            {i % 2 + 1, QString("2024-0%1-02 03:04:05").arg(i), QString("Defect %1, \"quoted\"; é 😀").arg(i),
             i == 3 ? QVariant() : QVariant(QString("line one\nline two\r\n\ttabbed %1").arg(i))});
    // Defects 1 and 3 remain. Deleting 2 makes the gap, and deleting 4 leaves the key counter at 4
    // while the highest key in the table is 3.
    p.exec("delete from HV_DEFECT where HV_DEFECT_ID in (2, 4)");
    p.exec("insert into HV_COMMENT (HV_DEFECT_ID, CREATE_USER_ID, CREATE_DATETIME, COMMENT_SUMMARY_TXT, "
           "FULL_COMMENT_TXT, REFERRED_BUILD_ID) values (1, 2, '2024-01-03 00:00:00', 'First', 'Full\ntext', "
           "2)");
    // Defect 2 is deleted by now, so this row has no parent when it is exported and the import has
    // to take it all the same.
    p.exec("insert into HV_COMMENT (HV_DEFECT_ID, CREATE_USER_ID, COMMENT_SUMMARY_TXT) values (2, 1, 'Left "
           "behind')");
    // The file name is a Windows path with a space in it. The export must make a plain name of it
    // on any platform: the tests expect files/1-screen_1.png.
    p.exec(
        "insert into HV_ATTACHMENT (HV_DEFECT_ID, CREATE_USER_ID, ATTACHMENT_SHORT_TXT, ATTACHMENT, "
        "ATTACHMENT_FILE_NAME, ATTACHMENT_STORED_FLAG) values (1, 1, 'Screen', ?, 'C:\\shots\\screen 1.png', "
        "'Y')",
        {randomBytes(300000)});
    p.exec("insert into HV_ATTACHMENT (HV_DEFECT_ID, CREATE_USER_ID, ATTACHMENT_SHORT_TXT, "
           "ATTACHMENT_FILE_NAME, "
           "ATTACHMENT_STORED_FLAG) values (3, 1, 'On the share', '/mnt/share/log.txt', 'F')");
    p.exec("insert into HV_HISTORY (HV_DEFECT_ID, CHANGE_USER_ID, CHANGE_DATETIME, CHANGE_KIND_TXT, "
           "FIELD_NAME_TXT, OLD_VALUE_TXT, NEW_VALUE_TXT, REFERRED_ID) values (1, 1, '2024-01-05 00:00:00', "
           "'CHANGED', 'DEFECT_STATUS_CODE', 'OPEN', 'NEW', 0)");
    // This row belongs to the history entry just inserted, which is taken to have key 1.
    p.exec("insert into HV_HISTORY_SHOWN (HV_HISTORY_ID, CHANGE_USER_TXT, OLD_SHOWN_TXT, NEW_SHOWN_TXT) "
           "values (1, "
           "'Chief Ädmin', 'Open', 'New')");
    p.exec("insert into HV_RELEASE_NOTE (HV_BUILD_ID, HV_DEFECT_ID, RELEASE_NOTE_SUMMARY, RELEASE_NOTE_TXT, "
           "CREATE_USER_ID, CREATE_DATETIME) values (2, 1, 'Fixed the crash', 'Details', 1, '2024-07-01 "
           "00:00:00')");
    p.exec("insert into HV_QUERY (QUERY_NAME_TXT, QUERY_DEFINITION_TXT, CREATE_USER_ID) values ('Mine', "
           "'{\"statuses\":[\"NEW\"]}', 1)");
    p.exec("insert into HV_IMPORT_SOURCE (HV_DEFECT_ID, ROW_TABLE_TXT, ROW_ID, SOURCE_TXT, SOURCE_ID_TXT, "
           "SOURCE_URL_TXT) values (3, 'HV_DEFECT', 3, 'tracker', '77', 'https://example.org/77')");
    p.exec(
        "insert into HV_COMMIT (HV_DEFECT_ID, COMMIT_HASH_TXT, COMMIT_ACTION_TXT, HV_COMMENT_ID) values (1, "
        "'0123456789abcdef0123456789abcdef01234567', 'REFERENCE', 1)");
    // Defects 1 and 3 are linked in both directions with different kinds, two links have no date,
    // and the last one starts at the deleted defect 2.
    p.exec(
        "insert into HV_LINK (FROM_DEFECT_ID, TO_DEFECT_ID, LINK_KIND_TXT, CREATE_USER_ID, CREATE_DATETIME) "
        "values (3, 1, 'BLOCKS', 2, '2024-08-01 10:00:00'), (1, 3, 'RELATED', 1, null), (2, 1, "
        "'DUPLICATE', 1, null)");
}

// The connection lives for this call alone, so what a test compares afterwards is read back from
// the database and not from this session. A refused import leaves as an ImportRefused exception,
// not as a report.
ImportReport importInto(const QString& location, const QString& file, Import::Options options = {})
{
    Connection c;
    c.open(location);
    return Import::run(c, file, options);
}

void exportTo(const QString& location, const QString& file, const QString& attachments)
{
    Connection c;
    c.open(location);
    ProjectExport::write(c, file, {attachments});
}

// The project filled (see fill) and exported to export.json in its folder, the attachments to files/.
QString exportFilled(const FreshProject& a)
{
    fill(a);
    const QString file = a.path("export.json");
    exportTo(a.location(), file, a.path("files"));
    return file;
}

} // namespace

// Qt Test runs a slot once for each row of the slot of the same name ending in _data. The three
// tests without one name SQLite themselves.
class TestProjectExport : public QObject
{
    Q_OBJECT
private slots:
    void readsBackTableByTable_data();
    void readsBackTableByTable();
    void secondImportAddsOnlyWhatIsNew_data();
    void secondImportAddsOnlyWhatIsNew();
    void refusalsLeaveTheProjectAsItWas_data();
    void refusalsLeaveTheProjectAsItWas();
    void dryRunAndCancelWriteNothing();
    void exportWithoutRolesRestores();
    void rolesOfTheProjectAreKept();
};

void TestProjectExport::readsBackTableByTable_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

void TestProjectExport::readsBackTableByTable()
{
    FETCH_ENGINE();
    FreshProject a(engine);
    const QString file = exportFilled(a);
    // The name comes from C:\shots\screen 1.png: the folders are dropped, the space becomes an
    // underscore and a key is put in front.
    QVERIFY(QFile::exists(a.path("files/1-screen_1.png")));
    // Bob's hash is in the exported project, so there is a password that could show up here. Both
    // the start of an Argon2 hash and the column name are looked for.
    const QByteArray text = TestSupport::readFile(file);
    QVERIFY2(!text.contains("$argon2") && !text.contains("USER_PASSWORD"), "an export holds no password");

    FreshProject b(engine);
    const ImportReport report = importInto(b.location(), file);
    QVERIFY(report.committed);
    QVERIFY2(report.refused.isEmpty(), qPrintable(report.text()));
    // The new project starts with its own admin name and seed build, so equal tables also mean
    // that the import renamed the admin and removed that build. Passwords differ between the two
    // projects on purpose and are checked separately below.
    const QString difference = ExchangeSupport::difference(ExchangeSupport::tables(a.location()),
                                                           ExchangeSupport::tables(b.location()));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Equal rows do not prove equal counters: with defects 1 and 3 present, the counter must still
    // stand at 4, or a new defect could get the key of a deleted one.
    QCOMPARE(ExchangeSupport::keyCounters(b.location()), ExchangeSupport::keyCounters(a.location()));
    // The new project's admin keeps the password `init` gave it; the others cannot log in until given one.
    QVERIFY(PasswordHash::verify(
        b.scalar("select USER_PASSWORD from HV_USER where HV_USER_ID = 1").toString(), "secret"));
    const QString bob =
        b.scalar("select USER_PASSWORD from HV_USER where USER_LOGIN_NAME = 'bob'").toString();
    // The stored value has the form of a hash, yet neither an empty password nor bob's old one
    // matches it.
    QVERIFY(PasswordHash::isHash(bob));
    QVERIFY(!PasswordHash::verify(bob, "") && !PasswordHash::verify(bob, "pw"));

    // Read back again, it finds every row there already.
    const ImportReport again = importInto(b.location(), file);
    QCOMPARE(again.rowsAdded, 0);
    QVERIFY(ExchangeSupport::difference(ExchangeSupport::tables(a.location()),
                                        ExchangeSupport::tables(b.location()))
                .isEmpty());
}

void TestProjectExport::secondImportAddsOnlyWhatIsNew_data()
{
    readsBackTableByTable_data();
}

void TestProjectExport::secondImportAddsOnlyWhatIsNew()
{
    FETCH_ENGINE();
    FreshProject a(engine);
    // The two exports need different file names, so this test fills and exports by itself instead
    // of calling exportFilled.
    fill(a);
    exportTo(a.location(), a.path("first.json"), a.path("files"));
    FreshProject b(engine);
    importInto(b.location(), a.path("first.json"));

    a.exec("insert into HV_DEFECT (CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT) values (1, "
           "'2024-09-09 09:09:09', 'Later')");
    // Defect 1 is already in the second project. The import therefore has to look at the comments
    // of a defect it knows, and not pass over the defect as a whole.
    a.exec("insert into HV_COMMENT (HV_DEFECT_ID, CREATE_USER_ID, COMMENT_SUMMARY_TXT) values (1, 1, 'Later "
           "too')");
    exportTo(a.location(), a.path("second.json"), a.path("files"));
    const ImportReport report = importInto(b.location(), a.path("second.json"));
    QCOMPARE(report.defectsAdded, 1);
    QCOMPARE(report.commentsAdded, 1);
    // One defect and one comment make 2, so no row that was already there has been counted as
    // added.
    QCOMPARE(report.rowsAdded, 2);
    const QString difference = ExchangeSupport::difference(ExchangeSupport::tables(a.location()),
                                                           ExchangeSupport::tables(b.location()));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// The fault column picks the damage done before the import, and the reason column holds a piece of
// the message that the refusal must contain.
void TestProjectExport::refusalsLeaveTheProjectAsItWas_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    for (const QString& e : EngineProject::engines()) {
        EngineProject::newRow(e, "file missing") << "missing"
                                                 << "cannot be read";
        EngineProject::newRow(e, "bytes changed") << "changed"
                                                  << "SHA-256 differs";
        EngineProject::newRow(e, "another defect under its key") << "taken"
                                                                 << "is another defect";
    }
}

// A defect that cannot be taken refuses the whole import; skipped, it is listed and the rest comes in.
void TestProjectExport::refusalsLeaveTheProjectAsItWas()
{
    FETCH_ENGINE();
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    FreshProject a(engine);
    const QString file = exportFilled(a);
    // This file belongs to defect 1, and the third fault takes key 1 as well. Each fault therefore
    // hits defect 1 and leaves defect 3 importable, which the checks below rely on.
    const QString attachment = a.path("files/1-screen_1.png");
    FreshProject b(engine);
    // The changed file keeps its length of 300000 bytes: randomBytes(300004) starts from another
    // seed and its last 300000 bytes are used. A comparison of sizes would not notice it, so the
    // content has to be checked.
    if (fault == "missing")
        QVERIFY(QFile::remove(attachment));
    else if (fault == "changed")
        TestSupport::writeFile(attachment, randomBytes(300000 + 4).right(300000));
    else
        b.exec("insert into HV_DEFECT (HV_DEFECT_ID, CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT) "
               "values (1, 1, '2020-01-01 00:00:00', 'Mine')");
    // Taken after the damage, because the third fault adds a row to this project itself, which
    // would otherwise count as a difference.
    const auto before = ExchangeSupport::tables(b.location());

    try {
        importInto(b.location(), file);
        QFAIL("the import was not refused");
    } catch (const ImportRefused& refused) {
        // One entry stands for the whole defect: its comment, attachment and history are not
        // listed as refusals of their own.
        QCOMPARE(refused.report().refused.size(), 1);
        QCOMPARE(refused.report().refused.first().where, "defect 1");
        QVERIFY2(refused.report().refused.first().reason.contains(reason),
                 qPrintable(refused.report().refused.first().reason));
    }
    QVERIFY(ExchangeSupport::difference(before, ExchangeSupport::tables(b.location())).isEmpty());

    // The same file goes into the same project again, now with bad rows skipped, so this also
    // relies on the refused attempt having left nothing behind.
    Import::Options skip;
    skip.skipBad = true;
    const ImportReport report = importInto(b.location(), file, skip);
    QVERIFY(report.skipped);
    QCOMPARE(report.refused.size(), 1);
    QVERIFY(report.text().contains("Skipped rows (1):\n  defect 1: "));
    QCOMPARE(b.scalar("select count(*) from HV_DEFECT where HV_DEFECT_ID = 3").toInt(), 1);
    // A skipped defect takes its attachment with it. Where the project has its own defect 1, the
    // file's attachment must not end up on that one.
    QCOMPARE(b.scalar("select count(*) from HV_ATTACHMENT where HV_DEFECT_ID = 1").toInt(), 0);
}

void TestProjectExport::dryRunAndCancelWriteNothing()
{
    FreshProject a("sqlite");
    const QString file = exportFilled(a);
    FreshProject b("sqlite");
    // With SQLite the location is the database file, so the test can compare it byte for byte,
    // which is stricter than comparing tables.
    const QByteArray before = TestSupport::readFile(b.location());

    Import::Options dry;
    dry.dryRun = true;
    const ImportReport report = importInto(b.location(), file, dry);
    QVERIFY(!report.committed);
    // A dry run still works out what it would add. The bound is loose, so new rows in fill do not
    // break it.
    QVERIFY(report.rowsAdded > 10);
    QVERIFY(report.text().startsWith("Format: Halvorn export\n"));
    QCOMPARE(TestSupport::readFile(b.location()), before);

    Connection c;
    c.open(b.location());
    int calls = 0;
    // The callback returns true for calls 1 and 2 and false for call 3, so the import is stopped
    // when it is already under way and not before it starts.
    QVERIFY_THROWS_EXCEPTION(ExchangeCancelled,
                             Import::run(c, file, {}, [&](const Import::Progress&) { return ++calls < 3; }));
    c.close();
    // The filled project has four codes and a fresh one has none, so a single code here would come
    // from the cancelled import.
    QCOMPARE(TestSupport::scalarAt(b.location(), "select count(*) from HV_CODE").toInt(), 0);
    // An export cancelled leaves no file.
    c.open(a.location());
    QVERIFY_THROWS_EXCEPTION(ExchangeCancelled,
                             ProjectExport::write(c, a.path("cancelled.json"), {},
                                                  [](const ProjectExport::Progress&) { return false; }));
    QVERIFY(!QFile::exists(a.path("cancelled.json")));
}

// An export from before roles were exported restores, every user but admin a Member as before.
void TestProjectExport::exportWithoutRolesRestores()
{
    FreshProject a("sqlite");
    const QString file = exportFilled(a);
    QByteArray text = TestSupport::readFile(file);
    const qsizetype from = text.indexOf("\"userRoles\":[");
    QVERIFY(from > 0);
    // Cuts from the section's name through the end of its list. The added 4 is the length of the
    // terminator: line break, bracket, comma, line break. With the name at 100 and the terminator
    // at 180, 84 bytes go and the JSON around them stays valid. This depends on how the export
    // lays out its lines.
    text.remove(from, text.indexOf("\n],\n", from) + 4 - from);
    QVERIFY(!text.contains("ROLE_TXT"));
    TestSupport::writeFile(file, text);

    FreshProject b("sqlite");
    const ImportReport report = importInto(b.location(), file);
    QVERIFY2(report.committed && report.refused.isEmpty(), qPrintable(report.text()));
    QCOMPARE(b.scalar("select count(*) from HV_USER").toInt(), 3);
    // Key and role are joined into one value, so a single comparison checks both: 1 and
    // Administrator.
    QCOMPARE(b.scalar("select HV_USER_ID || ROLE_TXT from HV_USER_ROLE").toString(), "1Administrator");
}

// A project that holds a role of its own for a user (under another key) keeps it and says so: a user
// has one role, and a second row for the user would have refused the whole import.
void TestProjectExport::rolesOfTheProjectAreKept()
{
    FreshProject a("sqlite");
    const QString file = exportFilled(a);
    FreshProject b("sqlite");
    // Dave gets key 2, the key bob has in the file, so the file's role for user 2 meets a user who
    // has one here.
    b.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values ('dave', 'Dave')");
    // Looking for key 9 in the file would not reveal the clash; the import has to compare by user.
    // The file says Viewer for user 2, the project Member.
    b.exec("insert into HV_USER_ROLE (HV_USER_ROLE_ID, HV_USER_ID, ROLE_TXT) values (9, 2, 'Member')");

    const ImportReport report = importInto(b.location(), file);
    QVERIFY2(report.committed && report.refused.isEmpty(), qPrintable(report.text()));
    QVERIFY2(
        report.notes.contains("The project's user's role 2 differs from the file's and is kept as it is."),
        qPrintable(report.text()));
    QCOMPARE(b.scalar("select ROLE_TXT from HV_USER_ROLE where HV_USER_ID = 2").toString(), "Member");
    // A user the import adds gets the file's role.
    QCOMPARE(b.scalar("select ROLE_TXT from HV_USER_ROLE where HV_USER_ID = 3").toString(), "Administrator");
}

HV_TEST_CLASS(TestProjectExport);
#include "tst_projectexport.moc"
