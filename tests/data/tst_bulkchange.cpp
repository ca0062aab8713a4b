// A bulk change of many defects: all of them with their stamps, history and comments in one
// transaction, or none when one breaks a rule or was saved by another copy meanwhile; on both engines.
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "data/engine/Connection.h"
#include "data/project/BulkChange.h"
#include "data/project/dm_Halvorn.h"

#include <QTest>

using TestSupport::EngineProject;

namespace {

int count(const EngineProject& p, const QString& sql, const QVariantList& values = {})
{
    return p.scalar(sql, values).toInt();
}

// Three of these differ from what each sample defect holds, while the priority is already P2 in
// one of them. That is what makes the number of history entries uneven in the first test. The
// severity is left out on purpose of the checks that it stays as it was.
const QVariantMap kFourFields{{"DEFECT_STATUS_CODE", "OPEN"},
                              {"DEFECT_PRIORITY_CODE", "P2"},
                              {"MODULE_CODE", "UI"},
                              {"ASSIGNED_USER_ID", 2}};

} // namespace

class TestBulkChange : public QObject
{
    Q_OBJECT
private slots:
    void fourFieldsAndAComment_data();
    void fourFieldsAndAComment();
    void oneInvalidDefectChangesNothing_data();
    void oneInvalidDefectChangesNothing();
    void anotherCopysSaveChangesNothingUntilReadAgain_data();
    void anotherCopysSaveChangesNothingUntilReadAgain();
};

// One row for each engine that EngineProject lists, so the same body runs against each of them.
void TestBulkChange::fourFieldsAndAComment_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// Each defect gets the new values with its stamps, one history entry per field it changed (defect 2
// was P2 already), and the comment with its own entry; by the user, exactly.
void TestBulkChange::fourFieldsAndAComment()
{
    FETCH_ENGINE();
    TestSupport::Seams seams;
    EngineProject p(engine);
    const QList<int> ids = TestSupport::fillBulkSample(p, 30);
    // Opened as bob, whose id 2 then has to appear in the stamps, the history and the comments,
    // apart from the sample's own user 1.
    auto dm = p.open("bob", "pw");
    QVERIFY(dm);
    Connection& c = *dm->ADOCE();
    BulkChange bulk;
    // Two lines, because the first alone becomes the comment's summary while the full text keeps
    // both along with the line break.
    const QString comment = "Moved to Windows for 2.0\r\nAsked by the lead.";
    const BulkChange::Result r = bulk.apply(c, BulkChange::read(c, ids), kFourFields, comment, dm->UserId());
    QVERIFY(r.done());
    QCOMPARE(r.changed, ids);

    // All conditions have to hold in the same row for all 30 defects. The severity is not among
    // the changed fields and must still be HIGH.
    QCOMPARE(
        count(p,
              "select count(*) from HV_DEFECT where DEFECT_STATUS_CODE = 'OPEN' and DEFECT_PRIORITY_CODE = "
              "'P2' and MODULE_CODE = 'UI' and ASSIGNED_USER_ID = 2 and UPDATE_USER_ID = 2 and "
              "UPDATE_DATETIME > '2026-03-04 10:00:00' and DEFECT_SEVERITY_CODE = 'HIGH'"),
        30);
    // Four fields on 30 defects would give 120 entries; the one priority that was P2 already
    // leaves 119.
    QCOMPARE(
        count(p, "select count(*) from HV_HISTORY where CHANGE_KIND_TXT = 'CHANGED' and CHANGE_USER_ID = 2"),
        4 * 30 - 1);
    // This is the defect behind the missing entry: a field set to the value it already has writes
    // no history.
    QCOMPARE(count(p,
                   "select count(*) from HV_HISTORY where HV_DEFECT_ID = ? and FIELD_NAME_TXT = "
                   "'DEFECT_PRIORITY_CODE'",
                   {ids[1]}),
             0);
    QCOMPARE(count(p,
                   "select count(*) from HV_HISTORY where HV_DEFECT_ID = ? and FIELD_NAME_TXT = "
                   "'ASSIGNED_USER_ID' and OLD_VALUE_TXT = '1' and NEW_VALUE_TXT = '2'",
                   {ids[5]}),
             1);
    // The comment refers to the module UI, so it is written with the defect's new values and not
    // with those from before the change.
    QCOMPARE(count(p,
                   "select count(*) from HV_COMMENT where CREATE_USER_ID = 2 and COMMENT_SUMMARY_TXT = "
                   "'Moved to Windows for 2.0' and FULL_COMMENT_TXT = ? and REFERRED_MODULE_CODE = 'UI' and "
                   "REFERRED_BUILD_ID = 1",
                   {comment}),
             30);
    // Together with the 30 rows counted above, this shows one comment on each defect and not
    // several on one.
    QCOMPARE(count(p, "select count(distinct HV_DEFECT_ID) from HV_COMMENT"), 30);
    // The join follows each history entry to its comment and also requires the same defect on both
    // sides, so a crossed reference would lower the count.
    QCOMPARE(
        count(p, "select count(*) from HV_HISTORY h join HV_COMMENT m on m.HV_COMMENT_ID = h.REFERRED_ID and "
                 "m.HV_DEFECT_ID = h.HV_DEFECT_ID where h.CHANGE_KIND_TXT = 'COMMENT'"),
        30);
    // 119 field entries and 30 comment entries make 149, so the update stamps do not get history
    // entries of their own.
    QCOMPARE(count(p, "select count(*) from HV_HISTORY"), 4 * 30 - 1 + 30);

    // Nothing to change and no comment: nothing written, not even the stamps.
    const BulkChange::Result again = bulk.apply(c, BulkChange::read(c, ids), kFourFields, "  ", dm->UserId());
    // A comment of blanks counts as none, and the fields now hold the wanted values. That is still
    // a success, only with an empty list of changed defects.
    QVERIFY(again.done());
    QVERIFY(again.changed.isEmpty());
    QCOMPARE(count(p, "select count(*) from HV_HISTORY"), 4 * 30 - 1 + 30);
}

void TestBulkChange::oneInvalidDefectChangesNothing_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QStringList>("problems"); // %1 the broken defect, %2 another one
    for (const QString& e : EngineProject::engines()) {
        EngineProject::newRow(e, "no details")
            << kFourFields << QStringList{"Defect %1: Defect details are required."};
        // The build is given, so only the resolution is missing, and it is missing in both
        // defects. The lines come defect by defect in the order of the ids, and the broken defect
        // adds its details line after the rule that both break.
        EngineProject::newRow(e, "fixed without resolution")
            << QVariantMap{{"DEFECT_STATUS_CODE", "FIXD"}, {"FIXED_BUILD_ID", 2}}
            << QStringList{"Defect %2: If the defect is marked as fixed, then the resolution is required.",
                           "Defect %1: If the defect is marked as fixed, then the resolution is required.",
                           "Defect %1: Defect details are required."};
        // A code that is not active is reported as if the field were empty, hence the wording "is
        // required".
        EngineProject::newRow(e, "an inactive code")
            << QVariantMap{{"DEFECT_PRIORITY_CODE", "P3"}}
            << QStringList{"Defect %2: Defect priority is required.",
                           "Defect %1: Defect priority is required.",
                           "Defect %1: Defect details are required."};
    }
}

// Every changed defect passes the editor's rules; when one does not, each problem of each defect is
// listed and nothing is written.
void TestBulkChange::oneInvalidDefectChangesNothing()
{
    FETCH_ENGINE();
    QFETCH(QVariantMap, values);
    QFETCH(QStringList, problems);
    TestSupport::Seams seams;
    EngineProject p(engine);
    const QList<int> ids = TestSupport::fillBulkSample(p, 2);
    // Details made up of blanks count as missing. This is saved before the values are read, so
    // apply meets a rule problem here and not a conflict with another copy.
    p.exec("update HV_DEFECT set DEFECT_DETAILS_TXT = '  ' where HV_DEFECT_ID = ?", {ids[1]});
    auto dm = p.open();
    QVERIFY(dm);
    Connection& c = *dm->ADOCE();
    BulkChange bulk;
    const BulkChange::Result r = bulk.apply(c, BulkChange::read(c, ids), values, "Comment", 1);
    QStringList expected;
    // With ids 1 and 2, "Defect %1" becomes "Defect 2" and "Defect %2" becomes "Defect 1".
    // QString::arg would not do here, because it fills the lowest marker present, and some lines
    // hold only %2.
    for (const QString& line : problems)
        expected
            << QString(line).replace("%1", QString::number(ids[1])).replace("%2", QString::number(ids[0]));
    QCOMPARE(r.problems, expected);
    QVERIFY(r.changed.isEmpty());
    // Both defects must be untouched, including the one that on its own breaks no rule in the
    // first case.
    QCOMPARE(
        count(p, "select count(*) from HV_DEFECT where DEFECT_STATUS_CODE = 'NEW' and UPDATE_USER_ID = 1 and "
                 "MODULE_CODE = 'CORE'"),
        2);
    QCOMPARE(count(p, "select count(*) from HV_HISTORY"), 0);
    QCOMPARE(count(p, "select count(*) from HV_COMMENT"), 0);
}

void TestBulkChange::anotherCopysSaveChangesNothingUntilReadAgain_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// A defect that another copy saved after the values were read is refused by the editor's check, and
// then nothing is changed; the refusal names it with what the other copy changed. Read again, the
// change applies to the values as they are now.
void TestBulkChange::anotherCopysSaveChangesNothingUntilReadAgain()
{
    FETCH_ENGINE();
    TestSupport::Seams seams;
    EngineProject p(engine);
    const QList<int> ids = TestSupport::fillBulkSample(p, 5);
    auto dm = p.open();
    QVERIFY(dm);
    Connection& c = *dm->ADOCE();
    // Kept from before the other copy's save; apply has to notice that this list no longer matches
    // the database.
    const QList<BulkChange::Defect> read = BulkChange::read(c, ids);
    // The severity is written with the value it already has, so it must not turn up among the
    // changed fields below. The new stamp and user do.
    p.exec("update HV_DEFECT set DEFECT_SUMMARY_TXT = 'Renamed', DEFECT_SEVERITY_CODE = 'HIGH', "
           "UPDATE_USER_ID = 2, "
           "UPDATE_DATETIME = '2026-03-05 10:00:00' where HV_DEFECT_ID = ?",
           {ids[3]});

    BulkChange bulk;
    const BulkChange::Result r = bulk.apply(c, read, kFourFields, "Moved", 1);
    QVERIFY(!r.done());
    QCOMPARE(r.conflicts.size(), 1);
    // One defect out of five is in conflict, yet the other four stay unchanged as well, as the
    // zero counts below show.
    QCOMPARE(r.conflicts[0].id, ids[3]);
    QCOMPARE(r.conflicts[0].summary, QString("Renamed"));
    QCOMPARE(r.conflicts[0].changedFields, (QStringList{"Summary", "Last Updated Date", "Last Updated By"}));
    QVERIFY(r.changed.isEmpty());
    QCOMPARE(count(p, "select count(*) from HV_DEFECT where DEFECT_STATUS_CODE = 'OPEN'"), 0);
    QCOMPARE(count(p, "select count(*) from HV_HISTORY"), 0);
    QCOMPARE(count(p, "select count(*) from HV_COMMENT"), 0);

    // The fresh read brings in the new summary and stamp, so the same change now goes through.
    const BulkChange::Result retried = bulk.apply(c, BulkChange::read(c, ids), kFourFields, "Moved", 1);
    QVERIFY(retried.done());
    QCOMPARE(
        count(p, "select count(*) from HV_DEFECT where DEFECT_STATUS_CODE = 'OPEN' and MODULE_CODE = 'UI'"),
        5);
    // The bulk change writes only the fields it was given, so the other copy's new summary
    // survives.
    QCOMPARE(p.scalar("select DEFECT_SUMMARY_TXT from HV_DEFECT where HV_DEFECT_ID = ?", {ids[3]}).toString(),
             QString("Renamed"));
    // Exactly one comment for each defect; any left from the refused attempt would push the count
    // above 5.
    QCOMPARE(count(p, "select count(*) from HV_COMMENT"), 5);
}

HV_TEST_CLASS(TestBulkChange);

#include "tst_bulkchange.moc"
