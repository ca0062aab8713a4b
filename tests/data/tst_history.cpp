// Every save of a defect, a comment or an attachment through the data module writes its history in
// its own transaction, on both engines.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/project/PasswordHash.h"
#include "data/project/dm_Halvorn.h"

#include <QDateTime>
#include <QTest>

using TestSupport::EngineProject;

namespace {

// Codes of each type the defect uses (P3 three times: the server's collation, the order entered and
// the defect list's rule each put another first), a second build, a build that is gone and a second
// user, Bob, whose password is "pw"; one defect saved by another program, so without history.
struct Sample
{
    explicit Sample(const EngineProject& p)
    {
        const char* const codes[] = {
            "('STAT', 'NEW', 'New')",    "('STAT', 'OPEN', 'Open')",     "('PRIO', 'P1', 'Urgent')",
            "('PRIO', 'P2', 'Later')",   "('PRIO', 'P2', 'Also later')", "('PRIO', 'P3', 'Élan')",
            "('PRIO', 'P3', '~ first')", "('PRIO', 'P3', 'Soon')",       "('RESL', 'DONE', 'Done')"};
        for (const char* c : codes)
            p.exec(QString("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values %1").arg(c));
        p.exec("insert into HV_BUILD (BUILD_NUMBER_TXT) values ('2.0')");
        p.exec(
            "insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, USER_PASSWORD) values ('bob', 'Bob', ?)",
            {PasswordHash::hash("pw")});
        p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT, DEFECT_DETAILS_TXT, DEFECT_STATUS_CODE, "
               "DEFECT_PRIORITY_CODE, BUILD_ID, FIXED_BUILD_ID, ASSIGNED_USER_ID) "
               "values ('Crash', 'x', 'NEW', 'P1', 1, 0, 1)");
        defect = p.scalar("select max(HV_DEFECT_ID) from HV_DEFECT").toInt();
    }
    int defect = 0;
};

// The entries of the history page's dataset, newest first: "label: old > new (stored old > new)".
QStringList shownHistory(TdmHalvorn& dm)
{
    Dataset* h = dm.RefreshHistory();
    QStringList out;
    for (h->first(); !h->eof(); h->next()) {
        auto text = [h](const char* name) {
            const Field& f = h->fieldByName(name);
            return f.isNull() ? QStringLiteral("<null>") : f.asString();
        };
        out << QString("%1: %2 > %3 (%4 > %5)")
                   .arg(text("FIELD_LABEL"), text("OLD_DESC"), text("NEW_DESC"), text("OLD_VALUE_TXT"),
                        text("NEW_VALUE_TXT"));
    }
    return out;
}

// Writes the values into the current defect the way the editor does, with its stamps, and saves.
void save(TdmHalvorn& dm, const QVariantMap& values)
{
    Dataset* d = dm.qryHVDefect();
    d->edit();
    d->fieldByName("UPDATE_USER_ID").setAsInteger(dm.UserId());
    d->fieldByName("UPDATE_DATETIME").setAsDateTime(QDateTime::currentDateTime());
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        d->fieldByName(it.key()).setValue(it.value());
    d->post();
}

// As a project made before the history was added.
void dropHistory(const EngineProject& p)
{
    p.changeTables({"drop table HV_HISTORY", "drop table HV_HISTORY_SHOWN"});
}

int entries(const EngineProject& p)
{
    return p.scalar("select count(*) from HV_HISTORY").toInt();
}

} // namespace

class TestDefectHistory : public QObject
{
    Q_OBJECT
private slots:
    void fieldChanges_data();
    void fieldChanges();
    void additions_data();
    void additions();
    void refusedAndConflictingSavesWriteNothing_data();
    void refusedAndConflictingSavesWriteNothing();
    void failedEntryRefusesTheSave();
    void olderProjectGetsTheTable_data();
    void olderProjectGetsTheTable();
    void lockedOlderProjectOpensWithout();
    void entriesShowWhatTheyShowedThen_data();
    void entriesShowWhatTheyShowedThen();
};

void TestDefectHistory::fieldChanges_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QStringList>("shown");
    const QVariant none;
    for (const QString& e : EngineProject::engines()) {
        // Saved in the editor's order, read newest first: the save's fields in the editor's order.
        EngineProject::newRow(e, "three fields")
            << QVariantMap{{"ASSIGNED_USER_ID", 2},
                           {"DEFECT_PRIORITY_CODE", "P2"},
                           {"DEFECT_STATUS_CODE", "OPEN"},
                           {"DEFECT_SUMMARY_TXT", "Crash"}}
            << QStringList{"Status: New > Open (NEW > OPEN)", "Priority: Urgent > Also later (P1 > P2)",
                           "Assigned User: Administrator > Bob (1 > 2)"};
        // What the editor writes for a defect it did not change: null over 0 and over null, the details'
        // lines each with a line break.
        EngineProject::newRow(e, "nothing") << QVariantMap{{"FIXED_BUILD_ID", none},
                                                           {"DEFECT_RESOLUTION_CODE", none},
                                                           {"DEFECT_SUMMARY_TXT", "Crash"},
                                                           {"DEFECT_DETAILS_TXT", "x\r\n"},
                                                           {"BUILD_ID", 1}}
                                            << QStringList{};
        // Of codes that share a type and code, the one the defect list shows, whatever the server's
        // collation says.
        EngineProject::newRow(e, "shared code") << QVariantMap{{"DEFECT_PRIORITY_CODE", "P3"}}
                                                << QStringList{"Priority: Urgent > Soon (P1 > P3)"};
        EngineProject::newRow(e, "letter case and texts")
            << QVariantMap{{"DEFECT_SUMMARY_TXT", "CRASH"}, {"DEFECT_DETAILS_TXT", "line\r\nline\r\n"}}
            << QStringList{"Summary: Crash > CRASH (Crash > CRASH)",
                           "Details: x > line\r\nline\r\n (x > line\r\nline\r\n)"};
        EngineProject::newRow(e, "builds and a build that is gone")
            << QVariantMap{{"BUILD_ID", 99}, {"FIXED_BUILD_ID", 2}, {"DEFECT_RESOLUTION_CODE", "DONE"}}
            << QStringList{"Resolution: <null> > Done (<null> > DONE)",
                           "Found in Build: 1.2.0 > <null> (1 > 99)", "Fixed in Build: <null> > 2.0 (0 > 2)"};
    }
}

// One entry per changed field with the stored values before and after, by the logged-in user; the
// history page shows the editor's labels and the descriptions, as the defect list does.
void TestDefectHistory::fieldChanges()
{
    FETCH_ENGINE();
    QFETCH(QVariantMap, values);
    QFETCH(QStringList, shown);
    TestSupport::Seams seams;
    EngineProject p(engine);
    const Sample sample(p);
    auto dm = p.open("bob", "pw");
    QVERIFY(dm);
    dm->OpenDefect(sample.defect);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    save(*dm, values);

    QCOMPARE(shownHistory(*dm), shown);
    QCOMPARE(entries(p), int(shown.size()));
    if (!shown.isEmpty()) {
        QCOMPARE(p.scalar("select count(*) from HV_HISTORY where HV_DEFECT_ID = ? and CHANGE_USER_ID = ? and "
                          "CHANGE_KIND_TXT = 'CHANGED'",
                          {sample.defect, dm->UserId()})
                     .toInt(),
                 int(shown.size()));
        QCOMPARE(p.scalar("select count(distinct CHANGE_DATETIME) from HV_HISTORY").toInt(), 1);
        const QDateTime when = dm->qryHVHistory()->fieldByName("CHANGE_DATETIME").asDateTime();
        QVERIFY2(when >= before && when <= QDateTime::currentDateTime(), qPrintable(when.toString()));
        QCOMPARE(dm->qryHVHistory()->fieldByName("CHANGE_USER").asString(), QString("Bob"));
    }
}

void TestDefectHistory::additions_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// A new defect writes one "created" entry; each comment and attachment added to it one more, naming it.
void TestDefectHistory::additions()
{
    FETCH_ENGINE();
    TestSupport::Seams seams;
    EngineProject p(engine);
    auto dm = p.open();
    QVERIFY(dm);
    Dataset* defects = dm->OpenDefect(-1);
    Dataset* comments = dm->RefreshComments();
    Dataset* attachments = dm->RefreshAttachments();
    defects->append();
    defects->fieldByName("DEFECT_SUMMARY_TXT").setAsString("New one");
    defects->post();
    const int id = defects->fieldByName("HV_DEFECT_ID").asInteger();

    comments->append();
    comments->fieldByName("HV_DEFECT_ID").setAsInteger(id);
    comments->fieldByName("COMMENT_SUMMARY_TXT").setAsString("Seen it");
    comments->post();
    attachments->append();
    attachments->fieldByName("HV_DEFECT_ID").setAsInteger(id);
    attachments->fieldByName("ATTACHMENT_SHORT_TXT").setAsString("The log");
    attachments->fieldByName("ATTACHMENT").setValue(QByteArray("log"));
    attachments->post();

    QCOMPARE(shownHistory(*dm), (QStringList{"Attachment added: <null> > The log (<null> > The log)",
                                             "Comment added: <null> > Seen it (<null> > Seen it)",
                                             "Created: <null> > <null> (<null> > <null>)"}));
    QCOMPARE(p.scalar("select count(*) from HV_HISTORY where HV_DEFECT_ID = ? and CHANGE_USER_ID = 1", {id})
                 .toInt(),
             3);
    QCOMPARE(p.scalar("select REFERRED_ID from HV_HISTORY where CHANGE_KIND_TXT = 'COMMENT'").toInt(),
             comments->fieldByName("HV_COMMENT_ID").asInteger());
    QCOMPARE(p.scalar("select REFERRED_ID from HV_HISTORY where CHANGE_KIND_TXT = 'ATTACHMENT'").toInt(),
             attachments->fieldByName("HV_ATTACHMENT_ID").asInteger());

    // The history dataset is read only: the program cannot change or remove an entry.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, dm->qryHVHistory()->edit());
    QVERIFY_THROWS_EXCEPTION(DatabaseError, dm->qryHVHistory()->deleteRecord());
    QCOMPARE(entries(p), 3);
}

void TestDefectHistory::refusedAndConflictingSavesWriteNothing_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

void TestDefectHistory::refusedAndConflictingSavesWriteNothing()
{
    FETCH_ENGINE();
    TestSupport::Seams seams;
    EngineProject p(engine);
    const Sample sample(p);
    auto first = p.open();
    auto second = p.open("bob", "pw");
    QVERIFY(first && second);
    first->OpenDefect(sample.defect);
    second->OpenDefect(sample.defect);

    // Refused by the database: a summary longer than its column.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, save(*first, {{"DEFECT_STATUS_CODE", "OPEN"},
                                                          {"DEFECT_SUMMARY_TXT", QString(256, 'x')}}));
    QCOMPARE(entries(p), 0);
    first->qryHVDefect()->cancel();

    save(*first, {{"DEFECT_STATUS_CODE", "OPEN"}});
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             save(*second, {{"DEFECT_PRIORITY_CODE", "P2"}, {"DEFECT_STATUS_CODE", "NEW"}}));
    QCOMPARE(p.scalar("select count(*) from HV_HISTORY where CHANGE_USER_ID = 1").toInt(), 1);
    QCOMPARE(entries(p), 1);
}

// The entries and the row are one transaction: an entry that cannot be written refuses the save.
void TestDefectHistory::failedEntryRefusesTheSave()
{
    TestSupport::Seams seams;
    EngineProject p("sqlite");
    const Sample sample(p);
    p.exec(
        "create trigger no_history before insert on HV_HISTORY begin select raise(abort, 'no history'); end");
    auto dm = p.open();
    QVERIFY(dm);
    dm->OpenDefect(sample.defect);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, save(*dm, {{"DEFECT_STATUS_CODE", "OPEN"}}));
    QCOMPARE(dm->qryHVDefect()->state(), Dataset::Edit);
    QCOMPARE(p.scalar("select DEFECT_STATUS_CODE from HV_DEFECT").toString(), QString("NEW"));
}

void TestDefectHistory::olderProjectGetsTheTable_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// A project made before the history opens and gets the table, and its saves are recorded from then on.
void TestDefectHistory::olderProjectGetsTheTable()
{
    FETCH_ENGINE();
    TestSupport::Seams seams;
    EngineProject p(engine);
    const Sample sample(p);
    dropHistory(p);
    auto dm = p.open();
    QVERIFY(dm);
    dm->OpenDefect(sample.defect);
    save(*dm, {{"DEFECT_STATUS_CODE", "OPEN"}});
    QCOMPARE(shownHistory(*dm), QStringList{"Status: New > Open (NEW > OPEN)"});
}

// A copy that cannot write when it opens a project made before the history (another copy holds the
// write lock) opens it without the table and saves without history; the next open adds the table.
void TestDefectHistory::lockedOlderProjectOpensWithout()
{
    TestSupport::Seams seams;
    EngineProject p("sqlite");
    const Sample sample(p);
    dropHistory(p);
    {
        Connection holder;
        holder.open(p.location());
        WriteTransaction lock(holder);
        auto dm = p.open();
        QVERIFY(dm);
        lock.commit();
        QVERIFY(!dm->RefreshHistory()->active());
        dm->OpenDefect(sample.defect);
        save(*dm, {{"DEFECT_STATUS_CODE", "OPEN"}});
        QCOMPARE(p.scalar("select DEFECT_STATUS_CODE from HV_DEFECT").toString(), QString("OPEN"));
    }
    auto dm = p.open();
    QVERIFY(dm);
    QVERIFY(dm->RefreshHistory()->active());
    QCOMPARE(entries(p), 0);
}

void TestDefectHistory::entriesShowWhatTheyShowedThen_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// Renaming a code, a build or a user later leaves an entry as it read when it was written; an entry
// written by an earlier version, which kept no texts, shows today's.
void TestDefectHistory::entriesShowWhatTheyShowedThen()
{
    FETCH_ENGINE();
    TestSupport::Seams seams;
    EngineProject p(engine);
    const Sample sample(p);
    auto dm = p.open("bob", "pw");
    QVERIFY(dm);
    dm->OpenDefect(sample.defect);
    save(*dm, {{"DEFECT_STATUS_CODE", "OPEN"}, {"FIXED_BUILD_ID", 2}, {"ASSIGNED_USER_ID", 2}});
    p.exec("insert into HV_HISTORY (HV_DEFECT_ID, CHANGE_USER_ID, CHANGE_KIND_TXT, FIELD_NAME_TXT, "
           "OLD_VALUE_TXT, NEW_VALUE_TXT) values (?, 1, 'CHANGED', 'DEFECT_PRIORITY_CODE', 'P1', 'P2')",
           {sample.defect});

    p.exec("update HV_CODE set HV_CODE_DESC = 'Rejected by QA' where HV_CODE = 'OPEN'");
    p.exec("update HV_CODE set HV_CODE_DESC = 'Whenever' where HV_CODE = 'P1'");
    p.exec("update HV_BUILD set BUILD_NUMBER_TXT = '9.9' where BUILD_NUMBER_TXT = '2.0'");
    p.exec("update HV_USER set USER_FULL_NAME = 'Administrator' where USER_LOGIN_NAME = 'bob'");
    p.exec("update HV_USER set USER_FULL_NAME = 'Someone else' where HV_USER_ID = 1");

    QCOMPARE(
        shownHistory(*dm),
        (QStringList{"Priority: Whenever > Also later (P1 > P2)", "Status: New > Open (NEW > OPEN)",
                     "Fixed in Build: <null> > 2.0 (0 > 2)", "Assigned User: Administrator > Bob (1 > 2)"}));
    QStringList users;
    Dataset* h = dm->qryHVHistory();
    for (h->first(); !h->eof(); h->next())
        users << h->fieldByName("CHANGE_USER").asString();
    QCOMPARE(users, (QStringList{"Someone else", "Bob", "Bob", "Bob"}));
}

HV_TEST_CLASS(TestDefectHistory);

#include "tst_history.moc"
