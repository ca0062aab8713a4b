/*
 * Checks the data module that holds the program's datasets: the loaders of drop-down lists, the
 * open and refresh methods, details that follow their master, the defect look-up in release notes,
 * and the SQL and fields behind the defect list. Each test sets up Seams, then a ProjectFixture,
 * and works on the module the fixture hands out. Rows are mostly added directly through the
 * fixture, past the module, so that a dataset read again can be told from one left as it was.
 * Errors reach the caller as DatabaseError, except when a detail fails as its master moves; those
 * go to the error reporter.
 */
#include "TestRegistry.h"
#include "TestSupport.h"

#include "data/dataset/Dataset.h"
#include "data/dataset/ErrorReporter.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/project/dm_Halvorn.h"
#include "data/project/unt_CommonTypes.h"
#include "data/query/DefectListQuery.h"
#include "data/query/cls_QueryDef.h"

#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <map>
#include <vector>

using TestSupport::ProjectFixture;
using TestSupport::Seams;

namespace {

// The loaders' view of a drop-down list, without a widget.
class StringList : public TStrings
{
public:
    void Clear() override { items.clear(); }
    void AddObject(const QString& text, std::unique_ptr<TString> object) override
    {
        items.emplace_back(text, std::move(object));
    }
    int Count() const override { return int(items.size()); }
    QString Strings(int index) const override { return items[size_t(index)].first; }
    // The list keeps ownership, so the pointer is good only until Clear() or the end of the list.
    TString* Objects(int index) const override { return items[size_t(index)].second.get(); }

    // "text=value" per item, in list order.
    QStringList pairs() const
    {
        QStringList out;
        for (const auto& [text, object] : items)
            out << text + "=" + (object ? object->Value : QStringLiteral("<none>"));
        return out;
    }

    std::vector<std::pair<QString, std::unique_ptr<TString>>> items;
};

// Gives a list that already holds an item. A loader that appends without clearing would leave
// "stale=OLD" in pairs(), so the exact comparisons in the loader tests catch it.
StringList staleList()
{
    StringList list;
    list.AddObject("stale", std::make_unique<TString>("OLD"));
    return list;
}

using Operation = std::function<Dataset*(TdmHalvorn&)>;

// Maps the names in the operation column of openIfClosed_data() to calls on the module. The map is
// static, so the reference returned stays valid. openIfClosed() looks names up with at(), which
// throws on one that is not listed here, so a new row may need a new entry.
const std::map<QString, Operation>& operations()
{
    static const std::map<QString, Operation> ops{
        {"OpenBuilds",
         [](TdmHalvorn& dm) {
             return dm.OpenBuilds();
         }},
        {"OpenReleaseNotes",
         [](TdmHalvorn& dm) {
             return dm.OpenReleaseNotes();
         }},
        {"OpenCodes",
         [](TdmHalvorn& dm) {
             return dm.OpenCodes();
         }},
        {"OpenUsers",
         [](TdmHalvorn& dm) {
             return dm.OpenUsers();
         }},
        {"OpenFixedDefects",
         [](TdmHalvorn& dm) {
             return dm.OpenFixedDefects();
         }},
    };
    return ops;
}

// Finds a dataset by its QObject name, so renaming one in the module breaks these tests at run
// time, not at compile time. The result is null if no child has that name.
Dataset* dataset(const TdmHalvorn& dm, const QString& name)
{
    return dm.findChild<Dataset*>(name);
}

// Gives one field's text for every row, in dataset order. Rows are read by index, not by stepping
// with next(), which on a master would make its details read again.
QStringList column(Dataset& ds, const QString& field)
{
    QStringList out;
    const Field& f = ds.fieldByName(field);
    for (int i = 0; i < ds.recordCount(); ++i)
        out << ds.valueAt(i, f).toString();
    return out;
}

// Keeps the texts of the errors the data module reports instead of handing them back.
class ReportedErrors final : public ErrorReporter
{
public:
    void report(const std::exception& error) override
    {
        // A cast of a pointer gives null for other exception types instead of throwing, so those
        // fall back to what().
        const auto* db = dynamic_cast<const DatabaseError*>(&error);
        texts << (db ? db->text() : QString::fromUtf8(error.what()));
    }
    QStringList texts;
};

} // namespace

class TestDataModule : public QObject
{
    Q_OBJECT
private slots:
    void codeLoaders_data();
    void codeLoaders();
    void loadCodesBindsTheType();
    void otherLoaders();
    void openIfClosed_data();
    void openIfClosed();
    void reopeningReadsAgain();
    void reopeningFailureEnablesControls();
    void detailsReportWhatTheyCannotRead_data();
    void detailsReportWhatTheyCannotRead();
    void openDefect();
    void releaseNoteDefectDescription();
    void lookupsUseIndexes();
    void listFieldsAreTheListsColumns();
};

void TestDataModule::codeLoaders_data()
{
    QTest::addColumn<QString>("type");
    // A pointer to a member function held in std::function takes the object as its first argument,
    // so codeLoaders() can call load(*fx.dm(), list) for each of the five loaders.
    QTest::addColumn<std::function<void(TdmHalvorn&, TStrings&)>>("load");
    QTest::newRow("modules") << "MODL"
                             << std::function<void(TdmHalvorn&, TStrings&)>(&TdmHalvorn::LoadModules);
    QTest::newRow("priorities") << "PRIO"
                                << std::function<void(TdmHalvorn&, TStrings&)>(&TdmHalvorn::LoadPriorities);
    QTest::newRow("resolutions") << "RESL"
                                 << std::function<void(TdmHalvorn&, TStrings&)>(&TdmHalvorn::LoadResolutions);
    QTest::newRow("severities") << "SEVR"
                                << std::function<void(TdmHalvorn&, TStrings&)>(&TdmHalvorn::LoadSeverities);
    QTest::newRow("statuses") << "STAT"
                              << std::function<void(TdmHalvorn&, TStrings&)>(&TdmHalvorn::LoadStatuses);
}

void TestDataModule::codeLoaders()
{
    QFETCH(QString, type);
    QFETCH(std::function<void(TdmHalvorn&, TStrings&)>, load);
    Seams seams;
    ProjectFixture fx;
    StringList list = staleList();
    load(*fx.dm(), list);
    // No codes have been added yet, so the loader finds nothing, and must still empty the list.
    QCOMPARE(list.pairs(), QStringList());

    // Every type gets the same four codes, with the type's name in front of the text. A loader
    // that reads the wrong type therefore shows the wrong prefix. The active flag counts in either
    // case: for STAT the result is "STAT active=A" and "STAT lower-case y=C", while B and D are
    // left out.
    for (const char* t : {"MODL", "PRIO", "RESL", "SEVR", "STAT"}) {
        fx.addCode(t, "A", QString(t) + " active", "Y");
        fx.addCode(t, "B", QString(t) + " inactive", "N");
        fx.addCode(t, "C", QString(t) + " lower-case y", "y");
        fx.addCode(t, "D", QString(t) + " lower-case n", "n");
    }
    // The first load emptied the list, so an old item is put back to check clearing when there are
    // rows to load as well.
    list.AddObject("stale", std::make_unique<TString>("OLD"));
    load(*fx.dm(), list);
    QCOMPARE(list.pairs(), (QStringList{type + " active=A", type + " lower-case y=C"}));
}

void TestDataModule::loadCodesBindsTheType()
{
    Seams seams;
    ProjectFixture fx;
    // The quote in the type would end the SQL string early if the type were pasted into the
    // statement.
    fx.addCode("O'K", "Q1", "Quoted type");
    fx.addCode("STAT", "NEW", "New");
    StringList list = staleList();
    fx.dm()->LoadCodes(list, "O'K");
    QCOMPARE(list.pairs(), QStringList{"Quoted type=Q1"});
    // Types are matched without regard to case: "stat" finds the code stored under "STAT".
    fx.dm()->LoadCodes(list, "stat");
    QCOMPARE(list.pairs(), QStringList{"New=NEW"});
    // Pasted into the SQL, this text would make the condition true for every row and load both
    // codes. Bound as a value it is just a type that no code has, so the list ends up empty.
    fx.dm()->LoadCodes(list, "x' or 'a'='a");
    QCOMPARE(list.Count(), 0);
}

void TestDataModule::otherLoaders()
{
    Seams seams;
    ProjectFixture fx;
    const int build = fx.addBuild("2.0");
    const int locked = fx.addUser("locked", "Locked One");
    const int gone = fx.addUser("gone", "Gone Away");
    // Neither a lock nor a cleared active flag keeps a user out of the list: LoadUsers is expected
    // to give both, unlike the code loaders, which drop inactive codes.
    fx.exec("update HV_USER set LOCKED_FLAG = 'Y' where HV_USER_ID = ?", {locked});
    fx.exec("update HV_USER set ACTIVE_FLAG = 'N' where HV_USER_ID = ?", {gone});

    StringList list = staleList();
    fx.dm()->LoadCodeTypes(list);
    QStringList types = list.pairs();
    // Sorted because the order of the code types is not part of what is checked; builds and users
    // below are compared in the order loaded.
    types.sort();
    QCOMPARE(types, (QStringList{"Module=MODL", "Priority=PRIO", "Resolution=RESL", "Severity=SEVR",
                                 "Status=STAT"}));

    list.AddObject("stale", std::make_unique<TString>("OLD"));
    fx.dm()->LoadBuilds(list);
    QCOMPARE(list.pairs(), (QStringList{"1.2.0=1", "2.0=" + QString::number(build)}));
    // The object beside each text carries the record's id as text, so AsInteger() must give back
    // the id that addBuild() returned.
    QCOMPARE(list.Objects(1)->AsInteger(), build);

    list.AddObject("stale", std::make_unique<TString>("OLD"));
    fx.dm()->LoadUsers(list);
    // The order is that of the ids, not of the names: "Gone Away" would otherwise come before
    // "Locked One".
    QCOMPARE(list.pairs(), (QStringList{"Administrator=1", "Locked One=" + QString::number(locked),
                                        "Gone Away=" + QString::number(gone)}));
}

// Each row names an operation, the dataset it returns and a dataset it must open, which may be a
// different one. OpenReleaseNotes, for example, returns qryHVReleaseNote but has to open qryHVUser
// and qryHVDefect too, so it has three rows.
void TestDataModule::openIfClosed_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("returned");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("insert"); // a row the dataset would show once re-read

    const QString build = "insert into HV_BUILD (BUILD_NUMBER_TXT) values ('9.9')";
    const QString user = "insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values ('late', 'Late')";
    // The status FIXD lets the same insert serve two rows: the new defect shows up in qryHVDefect
    // and in qryFixedDefects.
    const QString defect =
        "insert into HV_DEFECT (DEFECT_SUMMARY_TXT, DEFECT_STATUS_CODE) values ('late', 'FIXD')";
    QTest::newRow("builds") << "OpenBuilds"
                            << "qryHVBuild"
                            << "qryHVBuild" << build;
    QTest::newRow("builds: users") << "OpenBuilds"
                                   << "qryHVBuild"
                                   << "qryHVUser" << user;
    QTest::newRow("release notes")
        << "OpenReleaseNotes"
        << "qryHVReleaseNote"
        << "qryHVReleaseNote"
        << "insert into HV_RELEASE_NOTE (HV_BUILD_ID, RELEASE_NOTE_SUMMARY) values (1, 'x')";
    QTest::newRow("release notes: users") << "OpenReleaseNotes"
                                          << "qryHVReleaseNote"
                                          << "qryHVUser" << user;
    QTest::newRow("release notes: defects") << "OpenReleaseNotes"
                                            << "qryHVReleaseNote"
                                            << "qryHVDefect" << defect;
    QTest::newRow("codes") << "OpenCodes"
                           << "qryHVCode"
                           << "qryHVCode"
                           << "insert into HV_CODE (HV_CODE_TYPE, HV_CODE) values ('STAT', 'LATE')";
    QTest::newRow("users") << "OpenUsers"
                           << "qryHVUser"
                           << "qryHVUser" << user;
    QTest::newRow("fixed defects") << "OpenFixedDefects"
                                   << "qryFixedDefects"
                                   << "qryFixedDefects" << defect;
}

void TestDataModule::openIfClosed()
{
    QFETCH(QString, operation);
    QFETCH(QString, returned);
    QFETCH(QString, opened);
    QFETCH(QString, insert);
    Seams seams;
    ProjectFixture fx;
    TdmHalvorn& dm = *fx.dm();
    const Operation& op = operations().at(operation);
    Dataset* ds = dataset(dm, opened);
    QVERIFY(ds);
    // The release notes follow the current build, so the builds are open throughout.
    dm.OpenBuilds();
    // Closed after OpenBuilds(), which may itself have opened the dataset under test; the
    // operation must start from a closed one.
    ds->close();

    QCOMPARE(op(dm), dataset(dm, returned));
    QVERIFY(ds->active());
    const int before = ds->recordCount();
    // Reading again puts the cursor on the first row, so leaving it on the last one helps to show
    // that the second call left an open dataset alone.
    ds->last();
    const int position = ds->recNo();

    fx.exec(insert);
    QCOMPARE(op(dm), dataset(dm, returned));
    QCOMPARE(ds->recordCount(), before); // already open: not read again
    QCOMPARE(ds->recNo(), position);

    // Once closed, the dataset is read afresh and shows the inserted row. This also proves that
    // the row belongs to the dataset, without which the unchanged count above would mean nothing.
    ds->close();
    op(dm);
    QCOMPARE(ds->recordCount(), before + 1);
}

void TestDataModule::reopeningReadsAgain()
{
    Seams seams;
    ProjectFixture fx;
    TdmHalvorn& dm = *fx.dm();
    const int first = fx.addDefect("first", "NEW");
    const int second = fx.addDefect("second", "OPEN");

    const QString sql = "select * from HV_DEFECT_VIEW where DEFECT_STATUS_CODE = 'NEW'";
    Dataset* list = dm.OpenDefectList(sql);
    QCOMPARE(list, dm.qryHVDefectList());
    QCOMPARE(list->sql(), sql);
    QCOMPARE(column(*list, "DEFECT_SUMMARY_TXT"), QStringList{"first"});
    fx.addDefect("third", "NEW");
    // Moved off the first row so that the recNo() of 1 after the refresh shows the cursor went
    // back to the start.
    list->last();
    dm.RefreshDefectList();
    QCOMPARE(list->sql(), sql);
    QCOMPARE(column(*list, "DEFECT_SUMMARY_TXT"), (QStringList{"first", "third"}));
    QCOMPARE(list->recNo(), 1);
    QVERIFY(!list->controlsDisabled());

    // Comments and attachments are those of the current defect, re-read on request.
    QCOMPARE(dm.OpenDefect(second)->fieldByName("HV_DEFECT_ID").asInteger(), second);
    QCOMPARE(dm.RefreshComments(), dm.qryHVComment());
    QCOMPARE(dm.RefreshAttachments(), dm.qryHVAttachment());
    QVERIFY(dm.qryHVComment()->isEmpty());
    // One comment goes to each defect while the second is current. Only "for second" may appear
    // after the refresh, which shows that the detail is limited to its master's id.
    fx.exec("insert into HV_COMMENT (HV_DEFECT_ID, COMMENT_SUMMARY_TXT) values (?, 'for second')", {second});
    fx.exec("insert into HV_COMMENT (HV_DEFECT_ID, COMMENT_SUMMARY_TXT) values (?, 'for first')", {first});
    fx.exec("insert into HV_ATTACHMENT (HV_DEFECT_ID, ATTACHMENT_SHORT_TXT) values (?, 'file')", {second});
    // The row is in the table by now, but an open detail doesn't change until RefreshComments() is
    // called.
    QVERIFY(dm.qryHVComment()->isEmpty());
    QCOMPARE(column(*dm.RefreshComments(), "COMMENT_SUMMARY_TXT"), QStringList{"for second"});
    QCOMPARE(column(*dm.RefreshAttachments(), "ATTACHMENT_SHORT_TXT"), QStringList{"file"});
    QVERIFY(!dm.qryHVComment()->controlsDisabled());
    QVERIFY(!dm.qryHVAttachment()->controlsDisabled());
}

// Controls bound to a dataset are switched off while it is read again. If an error left them off,
// they would stop following the data, so each failing call is followed by a check that they are
// back on.
void TestDataModule::reopeningFailureEnablesControls()
{
    Seams seams;
    ProjectFixture fx;
    TdmHalvorn& dm = *fx.dm();
    // A good query comes first, so the failing one has an open list to replace. Afterwards the
    // list must be closed, not still showing the old rows.
    dm.OpenDefectList("select * from HV_DEFECT_VIEW");
    QVERIFY_THROWS_EXCEPTION(DatabaseError, dm.OpenDefectList("select * from NO_SUCH_TABLE"));
    QVERIFY(!dm.qryHVDefectList()->active());
    QVERIFY(!dm.qryHVDefectList()->controlsDisabled());
    // The refresh fails as well: the module does not go back to the last query that worked.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, dm.RefreshDefectList());
    QVERIFY(!dm.qryHVDefectList()->controlsDisabled());

    fx.exec("drop table HV_COMMENT");
    // Opening the defects must not throw although the comments table is gone; the error belongs to
    // RefreshComments().
    dm.OpenDefect(-1);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, dm.RefreshComments());
    QVERIFY(!dm.qryHVComment()->controlsDisabled());
}

void TestDataModule::detailsReportWhatTheyCannotRead_data()
{
    QTest::addColumn<QString>("master");
    QTest::addColumn<QString>("table");
    QTest::newRow("comments") << "qryHVDefect"
                              << "HV_COMMENT";
    QTest::newRow("attachments") << "qryHVDefect"
                                 << "HV_ATTACHMENT";
    QTest::newRow("history") << "qryHVDefect"
                             << "HV_HISTORY";
    // Release notes hang on the current build, the other three on the current defect, so the
    // master that has to move differs.
    QTest::newRow("release notes") << "qryHVBuild"
                                   << "HV_RELEASE_NOTE";
}

// A detail that cannot be read again as its master moves has no caller to hand the error to: it goes
// to the reporter the module was given.
void TestDataModule::detailsReportWhatTheyCannotRead()
{
    QFETCH(QString, master);
    QFETCH(QString, table);
    Seams seams;
    ProjectFixture fx;
    TdmHalvorn& dm = *fx.dm();
    ReportedErrors reported;
    dm.setErrorReporter(&reported);
    // next() needs a second row to move to. Two defects are added here, and one build beside the
    // fixture's own.
    fx.addDefect("first");
    fx.addDefect("second");
    fx.exec("insert into HV_BUILD (BUILD_NUMBER_TXT) values ('2.0')");
    // The details are opened while their tables still exist, so the error can come only from the
    // read that the master's move sets off.
    dm.OpenDefect(-1);
    dm.RefreshComments();
    dm.RefreshAttachments();
    QVERIFY(dm.RefreshHistory()->active());
    dm.OpenBuilds();
    dm.OpenReleaseNotes();

    fx.exec(QString("drop table %1").arg(table));
    dataset(dm, master)->next();
    // Exactly one error is expected: when the defect moves, the details whose tables remain must
    // be read without complaint.
    QCOMPARE(reported.texts.size(), 1);
    QVERIFY2(reported.texts.first().contains(table, Qt::CaseInsensitive), qPrintable(reported.texts.first()));
}

void TestDataModule::openDefect()
{
    Seams seams;
    ProjectFixture fx;
    TdmHalvorn& dm = *fx.dm();
    // An id that no defect has, such as -1 here or 999 below, is no error: the dataset opens, and
    // the cursor stands on the first row if there is one.
    Dataset* defects = dm.OpenDefect(-1);
    QCOMPARE(defects, dm.qryHVDefect());
    QVERIFY(defects->active());
    QVERIFY(defects->isEmpty());
    QCOMPARE(defects->sql(), QStringLiteral("SELECT * FROM HV_DEFECT"));
    // OpenDefect() opens the users, codes and builds along with the defect, with no separate call
    // for them.
    for (Dataset* ds : {dm.qryHVUser(), dm.qryHVCode(), dm.qryHVBuild()})
        QVERIFY2(ds->active(), qPrintable(ds->objectName()));

    const int a = fx.addDefect("a", "NEW");
    fx.addDefect("b", "NEW");
    const int c = fx.addDefect("c", "NEW");
    // The Codes window leaves the codes filtered by type; the editor needs all of them.
    dm.qryHVCode()->setFilter("HV_CODE_TYPE", "STAT");
    dm.qryHVCode()->setFiltered(true);

    // The same call saw no rows before the three inserts. Unlike the operations in openIfClosed(),
    // OpenDefect() does not leave an open dataset as it is.
    QCOMPARE(dm.OpenDefect(-1)->recordCount(), 3); // re-read on every call
    QCOMPARE(defects->recNo(), 1);
    QCOMPARE(defects->fieldByName("HV_DEFECT_ID").asInteger(), a);
    QVERIFY(!dm.qryHVCode()->filtered());
    QCOMPARE(defects->fieldByName("CREATE_USER").asString(), QStringLiteral("Administrator"));

    dm.OpenDefect(c);
    QCOMPARE(defects->fieldByName("HV_DEFECT_ID").asInteger(), c);
    // The cursor stood on c, so ending on row 1 shows that an unknown id leads to the first row
    // and not to the previous position.
    dm.OpenDefect(999);
    QCOMPARE(defects->recNo(), 1);
    QVERIFY(!defects->controlsDisabled());
}

void TestDataModule::releaseNoteDefectDescription()
{
    Seams seams;
    ProjectFixture fx;
    TdmHalvorn& dm = *fx.dm();
    const int longOne = fx.addDefect("A summary that is longer than twenty", "NEW");
    const int shortOne = fx.addDefect("Short", "NEW");
    const int filtered = fx.addDefect("Fixed, so not listed", "FIXD");
    const QString note =
        "insert into HV_RELEASE_NOTE (HV_BUILD_ID, HV_DEFECT_ID, RELEASE_NOTE_SUMMARY) values (1, ?, ?)";
    fx.exec(note, {longOne, "long"});
    fx.exec(note, {shortOne, "short"});
    fx.exec(note, {filtered, "filtered"});
    // Defect id 0 matches no defect, so the description stays empty with either list.
    fx.exec(note, {0, "none"});

    dm.OpenDefectList("select * from HV_DEFECT_VIEW where DEFECT_STATUS_CODE = 'NEW'");
    dm.OpenBuilds();
    Dataset* notes = dm.OpenReleaseNotes();
    QCOMPARE(column(*notes, "RELEASE_NOTE_SUMMARY"), (QStringList{"long", "short", "filtered", "none"}));
    // The description comes from the defect list as currently loaded, not from the table, so the
    // FIXD defect has none while the list holds NEW ones only. Longer summaries are cut to 20
    // characters, the size of the field: "A summary that is lo".
    QCOMPARE(column(*notes, "DEFECT_DESC"), (QStringList{"A summary that is lo", "Short", "", ""}));
    QCOMPARE(notes->fieldByName("DEFECT_DESC").size(), 20);

    // The look-up follows the list as the main window re-reads it.
    dm.OpenDefectList("select * from HV_DEFECT_VIEW");
    // The notes are not opened again here. Only the list was, and the third description appears
    // because of it; at exactly 20 characters it is not cut.
    QCOMPARE(column(*notes, "DEFECT_DESC"),
             (QStringList{"A summary that is lo", "Short", "Fixed, so not listed", ""}));
}

void TestDataModule::lookupsUseIndexes()
{
    Seams seams;
    ProjectFixture fx;
    // The view holds the defect list's ten description look-ups.
    Dataset plan(fx.dm()->ADOCE());
    plan.setSql("explain query plan select * from HV_DEFECT_VIEW");
    plan.open();
    const QStringList lines = column(plan, "detail");
    const QString text = lines.join("\n");
    // The covering index holds type, code and description, so these five look-ups are answered
    // from the index without touching the HV_CODE table. With two for builds and three for users,
    // the counts add up to the ten. The expected texts are SQLite's own plan wording, so a change
    // to the index or the view can break them.
    QCOMPARE(
        lines
            .filter(
                "SEARCH HV_CODE USING COVERING INDEX HV_CODE_TYPE_CODE_DESC (HV_CODE_TYPE=? AND HV_CODE=?)")
            .size(),
        5);
    QVERIFY2(lines.filter("SEARCH HV_BUILD USING INTEGER PRIMARY KEY").size() == 2, qPrintable(text));
    QVERIFY2(lines.filter("SEARCH HV_USER USING INTEGER PRIMARY KEY").size() == 3, qPrintable(text));
    // A full scan of a looked-up table would be repeated defect after defect and slow the list as
    // the project grows. The whole plan is printed on failure, to show which step changed.
    QVERIFY2(lines.filter(QRegularExpression("^SCAN HV_")).isEmpty(), qPrintable(text));
}

// The list's dataset has a field for each column its SQL gives, and for nothing else: a column added to
// one side only would be read into nothing or be missing from the grid.
void TestDataModule::listFieldsAreTheListsColumns()
{
    Seams seams;
    ProjectFixture fx;
    const TclsQueryDef query = DefectListQuery::Query(false, fx.dm()->UserId());
    QStringList results;
    for (const QString& column : query.Columns) {
        // A column's result name is what follows the last " AS ", four characters long, or else
        // what follows the first dot: "X.A AS B" gives B and "X.A" gives A. Searching from the end
        // skips an AS inside a cast. With neither, indexOf() gives -1 and the whole text is kept.
        // The match is case-sensitive, so aliases must be written with a capital AS.
        const qsizetype as = column.lastIndexOf(QLatin1String(" AS "));
        results << (as >= 0 ? column.mid(as + 4) : column.mid(column.indexOf(QLatin1Char('.')) + 1));
    }
    const Dataset* list = fx.dm()->qryHVDefectList();
    QStringList fields;
    // Fields with a look-up function get their values in the program, so the SQL has no column for
    // them and they are left out of the comparison.
    for (int i = 0; i < list->fieldCount(); ++i)
        if (!list->field(i)->lookupFunction()) // looked up by the program, not read
            fields << list->field(i)->fieldName();
    // Compared before sorting, so a missing or extra column shows first as a plain difference in
    // number. Sorting then makes the order of fields and columns irrelevant; only the names must
    // agree.
    QCOMPARE(fields.size(), results.size());
    results.sort();
    fields.sort();
    QCOMPARE(fields, results);
    // Every column the grid shows carries its label; the others are hidden.
    for (const DefectListQuery::Column& c : DefectListQuery::columns())
        QCOMPARE(list->fieldByName(QLatin1String(c.result)).displayLabel(), QLatin1String(c.label));
    // The details text is read with the list but is not a grid column, so its field must exist and
    // stay hidden.
    QVERIFY(!list->fieldByName("DEFECT_DETAILS_TXT").visible());
}

HV_TEST_CLASS(TestDataModule);

#include "tst_datamodule.moc"
