// Links between defects: stored once, seen from both ends, refused by the rules with nothing stored, and
// recorded in the history of both defects; on both engines.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/project/DefectLinks.h"
#include "data/project/dm_Halvorn.h"

#include <QTest>

using TestSupport::EngineProject;
using Kind = DefectLinks::Kind;

// QVariant and the test table can hold the enum only once it is declared as a metatype:
// addColumn<Kind> and QFETCH(Kind, kind) need this. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(DefectLinks::Kind)

namespace {

// Defects 1 to 5 (5 fixed), stored by another program: 1 blocks 2, 2 blocks 3, 4 is a duplicate of 5,
// 1 is related to 4.
void fillSample(const EngineProject& p)
{
    // The descriptions are what shownLinks gives as the status, so the expected texts end in "New"
    // or "Fixed".
    p.exec("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values ('STAT', 'NEW', 'New'), "
           "('STAT', 'FIXD', 'Fixed')");
    // The links below and the tests name defects by number, which relies on an empty table
    // numbering these rows 1 to 5 in order.
    for (int i = 1; i <= 5; ++i)
        p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT, DEFECT_STATUS_CODE) values (?, ?)",
               {QString("Defect %1").arg(i), i == 5 ? "FIXD" : "NEW"});
    // These rows go straight into the table, past DefectLinks, so they leave no history: rules()
    // counts on finding none. FROM is the defect that blocks, or the one that is the duplicate.
    const QString link = "insert into HV_LINK (FROM_DEFECT_ID, TO_DEFECT_ID, LINK_KIND_TXT) values (?, ?, ?)";
    p.exec(link, {1, 2, "BLOCKS"});
    p.exec(link, {2, 3, "BLOCKS"});
    p.exec(link, {4, 5, "DUPLICATE"});
    p.exec(link, {1, 4, "RELATED"});
}

int count(const EngineProject& p, const char* table)
{
    // A table name cannot be a bound parameter, so it is put into the text; callers pass literals.
    return p.scalar(QString("select count(*) from %1").arg(table)).toInt();
}

// The Links page's rows of the defect: "kind other summary status".
QStringList shownLinks(TdmHalvorn& dm, int defect)
{
    // RefreshLinks takes no number and reads the links of the open defect, so the defect is opened
    // first. It stays open in dm afterwards.
    dm.OpenDefect(defect);
    Dataset* links = dm.RefreshLinks();
    QStringList out;
    for (links->first(); !links->eof(); links->next())
        out << QString("%1 %2 %3 %4")
                   .arg(links->fieldByName("LINK_KIND").asString(),
                        links->fieldByName("OTHER_DEFECT_ID").asString(),
                        links->fieldByName("DEFECT_SUMMARY_TXT").asString(),
                        links->fieldByName("STATUS_DESC").asString());
    return out;
}

// The defect's history entries as the History page labels them, newest first: "label: old > new".
QStringList shownHistory(TdmHalvorn& dm, int defect)
{
    dm.OpenDefect(defect);
    Dataset* h = dm.RefreshHistory();
    QStringList out;
    // An empty description leaves its side blank: an added link has no old value and reads "Link
    // added:  > depends on 1", with two spaces. The three-argument arg fills all places in one
    // pass, so a % in a value is not taken for a place.
    for (h->first(); !h->eof(); h->next())
        out << QString("%1: %2 > %3")
                   .arg(h->fieldByName("FIELD_LABEL").asString(), h->fieldByName("OLD_DESC").asString(),
                        h->fieldByName("NEW_DESC").asString());
    return out;
}

} // namespace

// Most tests run once per engine, each on a project of its own; the locked project is tried on
// SQLite alone. Changes go through DefectLinks, and the checks read both its answers and the
// tables behind it.
class TestDefectLinks : public QObject
{
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void seenFromBothEnds_data();
    void seenFromBothEnds();
    void olderProject_data();
    void olderProject();
    void lockedOlderProjectOpensWithout();
};

void TestDefectLinks::rules_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("defect");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("other");
    QTest::addColumn<QString>("refusal"); // empty: stored
    // newRow fills the engine column itself, so each row goes on with defect, kind, other and
    // refusal, in the order of the columns. All rows start from the links of fillSample.
    for (const QString& e : EngineProject::engines()) {
        EngineProject::newRow(e, "itself")
            << 1 << Kind::RelatedTo << 1 << "A defect cannot be linked to itself.";
        EngineProject::newRow(e, "no such defect") << 1 << Kind::Blocks << 99 << "There is no defect 99.";
        EngineProject::newRow(e, "the same link again")
            << 1 << Kind::Blocks << 2 << "Defect 1 is already linked to defect 2 as \"blocks\".";
        // This is the stored "1 blocks 2" asked from 2. The message names the link as it reads
        // from the defect that asks.
        EngineProject::newRow(e, "the same link from its other end")
            << 2 << Kind::DependsOn << 1 << "Defect 2 is already linked to defect 1 as \"depends on\".";
        EngineProject::newRow(e, "related the other way round")
            << 4 << Kind::RelatedTo << 1 << "Defect 4 is already linked to defect 1 as \"related to\".";
        // Stored is 4 as the duplicate of 5, so seen from 5 the existing link is "has duplicate",
        // not the kind asked for.
        EngineProject::newRow(e, "duplicates the other way round")
            << 5 << Kind::DuplicateOf << 4 << "Defect 5 is already linked to defect 4 as \"has duplicate\".";
        EngineProject::newRow(e, "a second original")
            << 4 << Kind::DuplicateOf << 3
            << "Defect 4 is already a duplicate of defect 5; a defect can be a duplicate of one defect only.";
        // "3 has duplicate 4" means 4 is a duplicate of 3, so the limit of one original applies to
        // 4, and the message speaks of 4 although 3 was asked.
        EngineProject::newRow(e, "a second original from its end")
            << 3 << Kind::HasDuplicate << 4
            << "Defect 4 is already a duplicate of defect 5; a defect can be a duplicate of one defect only.";
        EngineProject::newRow(e, "a cycle of two")
            << 2 << Kind::Blocks << 1
            << "Defect 2 cannot block defect 1: 1 already blocks 2, directly or through other defects.";
        // 1 blocks 2 and 2 blocks 3 are stored, so 3 blocking 1 would close the ring 1, 2, 3, 1.
        EngineProject::newRow(e, "a cycle through stored links")
            << 3 << Kind::Blocks << 1
            << "Defect 3 cannot block defect 1: 1 already blocks 3, directly or through other defects.";
        // "1 depends on 3" is "3 blocks 1" from the other end, hence the same message as in the
        // row above.
        EngineProject::newRow(e, "a cycle added from the blocked end")
            << 1 << Kind::DependsOn << 3
            << "Defect 3 cannot block defect 1: 1 already blocks 3, directly or through other defects.";
        // 1 to 3 runs the same way as 1 to 2 to 3, so no path leads back.
        EngineProject::newRow(e, "a shortcut is no cycle") << 1 << Kind::Blocks << 3 << QString();
        // 1 already blocks 2. Only the same kind between the same two defects counts as a repeat.
        EngineProject::newRow(e, "another kind between linked defects")
            << 2 << Kind::RelatedTo << 1 << QString();
        EngineProject::newRow(e, "the original of a duplicate") << 3 << Kind::HasDuplicate << 2 << QString();
    }
}

// Each refusal says why and stores nothing, no history either; the cycle is found through links that
// another copy stored and nothing of this one has read.
void TestDefectLinks::rules()
{
    FETCH_ENGINE();
    QFETCH(int, defect);
    QFETCH(Kind, kind);
    QFETCH(int, other);
    QFETCH(QString, refusal);
    TestSupport::Seams seams;
    EngineProject p(engine);
    fillSample(p);
    auto dm = p.open();
    QVERIFY(dm);

    int id = 0;
    // errorOf gives an empty text when the call succeeds, so one comparison covers both outcomes.
    // The last argument of add is the user recorded in the history.
    QCOMPARE(TestSupport::errorOf([&] { id = dm->Links().add(*dm->ADOCE(), defect, kind, other, 1); }),
             refusal);
    if (!refusal.isEmpty()) {
        // The four sample links and nothing more.
        QCOMPARE(count(p, "HV_LINK"), 4);
        QCOMPARE(count(p, "HV_HISTORY"), 0);
        return;
    }
    QCOMPARE(count(p, "HV_LINK"), 5);
    // One entry for each of the two defects.
    QCOMPARE(count(p, "HV_HISTORY"), 2);
    // Both ends give the same link id; the far end has the inverse kind. For "1 blocks 3" defect 1
    // lists {id, Blocks, 3} and defect 3 lists {id, DependsOn, 1}.
    QVERIFY(dm->Links().linksOf(*dm->ADOCE(), defect).contains(DefectLinks::Link{id, kind, other}));
    QVERIFY(dm->Links()
                .linksOf(*dm->ADOCE(), other)
                .contains(DefectLinks::Link{id, DefectLinks::inverse(kind), defect}));
}

void TestDefectLinks::seenFromBothEnds_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// A link is one row, shown from each end under its own name, with a history entry on each defect when
// it is added and when it is removed, by the user who did it.
void TestDefectLinks::seenFromBothEnds()
{
    FETCH_ENGINE();
    TestSupport::Seams seams;
    EngineProject p(engine);
    fillSample(p);
    // Only the defects of the sample are wanted, so that the counts below start from zero.
    p.exec("delete from HV_LINK");
    auto dm = p.open();
    QVERIFY(dm);
    Connection& c = *dm->ADOCE();
    DefectLinks& links = dm->Links();
    // The links are added in another order than they are shown in, and 3 before 2, so the expected
    // lists prove the sorting: by kind first, then by the other defect's number.
    links.add(c, 1, Kind::RelatedTo, 4, 1);
    const int blocks = links.add(c, 1, Kind::Blocks, 3, 1);
    links.add(c, 1, Kind::Blocks, 2, 1);
    links.add(c, 5, Kind::HasDuplicate, 1, 1);
    QCOMPARE(count(p, "HV_LINK"), 4);
    // Added as "5 has duplicate 1", the link is stored the other way round, from the duplicate 1
    // to the original 5.
    QCOMPARE(p.scalar("select LINK_KIND_TXT from HV_LINK where FROM_DEFECT_ID = 1 and TO_DEFECT_ID = 5")
                 .toString(),
             QString("DUPLICATE"));

    QCOMPARE(shownLinks(*dm, 1), (QStringList{"duplicate of 5 Defect 5 Fixed", "blocks 2 Defect 2 New",
                                              "blocks 3 Defect 3 New", "related to 4 Defect 4 New"}));
    QCOMPARE(shownLinks(*dm, 3), QStringList{"depends on 1 Defect 1 New"});
    QCOMPARE(shownLinks(*dm, 5), QStringList{"has duplicate 1 Defect 1 New"});
    QCOMPARE(DefectLinks::summary(links.linksOf(c, 1)), QString("dup of 5; blocks 2, 3; related to 4"));
    const QHash<int, QString> summaries = links.summaries(c);
    QCOMPARE(summaries.value(1), QString("dup of 5; blocks 2, 3; related to 4"));
    QCOMPARE(summaries.value(5), QString("has dup 1"));
    QCOMPARE(summaries.value(3), QString("depends on 1"));
    // A number without links has no entry, not an empty text.
    QVERIFY(!summaries.contains(42));
    // 3 waits for 1, which is still New. 1 depends on no defect: being a duplicate, blocking and
    // being related do not count.
    QCOMPARE(links.unfixedDependencies(c, 3), QList<int>{1});
    QCOMPARE(links.unfixedDependencies(c, 1), QList<int>{});

    links.remove(c, blocks, 1);
    QCOMPARE(shownLinks(*dm, 3), QStringList());
    QCOMPARE(shownHistory(*dm, 3),
             (QStringList{"Link removed: depends on 1 > ", "Link added:  > depends on 1"}));
    // Defect 1 has five entries, four links added and one removed; only the newest two are
    // compared.
    QCOMPARE(shownHistory(*dm, 1).mid(0, 2),
             (QStringList{"Link removed: blocks 3 > ", "Link added:  > duplicate of 5"}));
    // Still four after the removal: removing a link adds an entry and leaves the one of its adding
    // in place.
    QCOMPARE(p.scalar("select count(*) from HV_HISTORY where HV_DEFECT_ID = 1 and CHANGE_USER_ID = 1 and "
                      "CHANGE_KIND_TXT = 'LINK ADDED'")
                 .toInt(),
             4);
    // The entry also holds the number of the defect at the other end.
    QCOMPARE(
        p.scalar(
             "select REFERRED_ID from HV_HISTORY where HV_DEFECT_ID = 3 and CHANGE_KIND_TXT = 'LINK REMOVED'")
            .toInt(),
        1);
    // Removed once: a second removal is told that it is gone.
    QCOMPARE(TestSupport::errorOf([&] { links.remove(c, blocks, 1); }),
             QString("The link is gone: another copy of the program removed it."));
    // Four links added and one removed, with two entries each, make 10; the refused second removal
    // adds none.
    QCOMPARE(count(p, "HV_HISTORY"), 10);
}

void TestDefectLinks::olderProject_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// A project made before links gets the table on its first open, and takes links from then on.
void TestDefectLinks::olderProject()
{
    FETCH_ENGINE();
    TestSupport::Seams seams;
    EngineProject p(engine);
    fillSample(p);
    p.changeTables({"drop table HV_LINK"});
    auto dm = p.open();
    QVERIFY(dm);
    // The query itself would fail without the table. The sample's links went with the dropped one,
    // so it is empty.
    QCOMPARE(count(p, "HV_LINK"), 0);
    // With the sample's "1 blocks 2" still stored, this would be refused as a cycle.
    dm->Links().add(*dm->ADOCE(), 2, Kind::Blocks, 1, 1);
    QCOMPARE(shownLinks(*dm, 1), QStringList{"depends on 2 Defect 2 New"});
}

// A copy that cannot write when it opens such a project (another copy holds the write lock) works
// without links: the page stays closed and adding one says why; the next open adds the table.
void TestDefectLinks::lockedOlderProjectOpensWithout()
{
    TestSupport::Seams seams;
    EngineProject p("sqlite");
    fillSample(p);
    p.changeTables({"drop table HV_LINK"});
    {
        Connection holder;
        holder.open(p.location());
        // The transaction has to be open before p.open() below, so that this opening finds the
        // file locked.
        WriteTransaction lock(holder);
        auto dm = p.open();
        QVERIFY(dm);
        // The lock is gone from here on, yet the refusals below still hold: whether the project
        // has links was settled when it was opened.
        lock.commit();
        dm->OpenDefect(1);
        // A data set is returned all the same; it is just not open, so a caller has to ask
        // active() before reading rows.
        QVERIFY(!dm->RefreshLinks()->active());
        QCOMPARE(dm->Links().summaries(*dm->ADOCE()), (QHash<int, QString>()));
        QVERIFY(dm->Links().linksOf(*dm->ADOCE(), 1).isEmpty());
        // Reading answers with empty results, but adding has to fail aloud, or the user's link
        // would be lost unseen.
        QCOMPARE(TestSupport::errorOf([&] { dm->Links().add(*dm->ADOCE(), 2, Kind::Blocks, 1, 1); }),
                 QString("This project has no links yet.  They come with the next opening of the project by "
                         "a copy that can change it."));
        // sqlite_master is SQLite's own list of tables: the refused add must not have made the
        // table either.
        QCOMPARE(p.scalar("select count(*) from sqlite_master where name = 'HV_LINK'").toInt(), 0);
    }
    // The copy without links and the holder's connection are closed by now, so this opening can
    // write.
    auto dm = p.open();
    QVERIFY(dm);
    dm->OpenDefect(1);
    QVERIFY(dm->RefreshLinks()->active());
}

HV_TEST_CLASS(TestDefectLinks);

#include "tst_links.moc"
