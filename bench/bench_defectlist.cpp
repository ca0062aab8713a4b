// Opening the main window's defect list on a big project: our dataset against SQLite stepping the
// same SQL raw, memory per loaded row, the grid's first paint and the look-ups' query plan; with
// --server, the same lists on a PostgreSQL server holding a copy of the project.
//
//   halvorn-bench [--defects N] [--runs R] [--idle SECONDS] [--server URL]   (URL: an empty database)
#include "BenchArguments.h"
#include "ListToolsBench.h"
#include "app/frm_HalvornMain.h"
#include "data/dataset/DataSource.h"
#include "data/dataset/Dataset.h"
#include "data/engine/RowStore.h"
#include "data/engine/SqlEngine.h"
#include "data/files/AppPaths.h"
#include "data/files/IniFile.h"
#include "data/project/FixedLoginPrompter.h"
#include "data/project/PasswordHash.h"
#include "data/project/ProjectAdmin.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/DefectListQuery.h"
#include "data/query/cls_QueryDef.h"
#include "ui/DBGrid.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <vector>

namespace {

// populate inserts users and builds from number 2 on, counting the first of each as present in a
// new project. Its random draws use 1 to kUsers and 1 to kBuilds, so these constants bound the ids
// that defects refer to.
constexpr int kUsers = 30;
constexpr int kBuilds = 50;
constexpr int kAdminId = 1;
// populate stores the hash of this password for user 1, and each login of the bench uses it. The
// two must agree or OpenProject gives no module.
const char* const kPassword = "bench";

struct Options
{
    int defects = 100000;
    int runs = 0; // 0: 5 below a million defects, 3 from there
    QString server;
    int idleSeconds = 30;
};

Options parse(int argc, char** argv)
{
    Options o;
    BenchArguments("usage: halvorn-bench [--defects N] [--runs R] [--idle SECONDS] [--server URL]")
        .number("--defects", o.defects)
        .number("--runs", o.runs)
        .number("--idle", o.idleSeconds, 0)
        .text("--server", o.server)
        .parse(argc, argv);
    // Zero can only be the default here, as the option itself accepts nothing below 1. 100,000
    // defects give 5 runs, 1,000,000 give 3.
    if (o.runs <= 0)
        o.runs = o.defects >= 1000000 ? 3 : 5;
    return o;
}

// ---- raw SQLite ----

void check(sqlite3* db, int rc)
{
    // SQLITE_OK comes from opening, preparing and binding, SQLITE_ROW and SQLITE_DONE from
    // stepping; anything else is an error. The message belongs to the connection's latest call, so
    // it has to be read before another call is made on it.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// Owns one SQLite connection. Statements made on it must be destroyed first, because sqlite3_close
// refuses to close a connection that still has unfinalized ones; declaring them after the Raw
// object, as populate does, ensures this.
class Raw
{
public:
    explicit Raw(const QString& file)
    {
        // Opened without the create flag, so a missing file is an error and not a new, empty
        // database.
        check(db_, sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr));
    }
    ~Raw() { sqlite3_close(db_); }
    sqlite3* db() const { return db_; }
    void exec(const char* sql) { check(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

private:
    sqlite3* db_ = nullptr;
};

// Owns one prepared statement that can be run many times with new values. Parameters are numbered
// from 1, as SQLite counts them.
class Stmt
{
public:
    Stmt(sqlite3* db, const QByteArray& sql) : db_(db)
    {
        check(db, sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &s_, nullptr));
    }
    ~Stmt() { sqlite3_finalize(s_); }
    sqlite3_stmt* get() const { return s_; }
    void bindUser(int userId)
    {
        // Index 0 means that the statement has no such parameter, and then nothing is bound. The
        // same call therefore serves statements with and without the user filter.
        if (const int i = sqlite3_bind_parameter_index(s_, ":ASSIGNED_USER_ID"))
            check(db_, sqlite3_bind_int(s_, i, userId));
    }
    void text(int i, const QByteArray& v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once. That is needed because callers
        // pass temporaries, which are gone before run() steps the statement.
        check(db_, sqlite3_bind_text(s_, i, v.constData(), int(v.size()), SQLITE_TRANSIENT));
    }
    void integer(int i, qint64 v) { check(db_, sqlite3_bind_int64(s_, i, v)); }
    // Steps once, which is enough for an insert or update, then makes the statement ready for the
    // next row. Clearing sets each parameter back to NULL, so one left unbound for the next row is
    // stored as NULL; populate relies on this for the resolution code.
    void run()
    {
        check(db_, sqlite3_step(s_));
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
};

// bytes is not an exact size: an integer adds only its lowest bit and a float 1 when it is
// positive. The sum gives each column that is read a use.
struct RawRun
{
    qint64 rows = 0;
    qint64 bytes = 0;
};

// Prepares and steps the statement, reading every column by its storage class, as an engine must.
RawRun stepAll(sqlite3* db, const QByteArray& sql, int userId)
{
    Stmt st(db, sql);
    st.bindUser(userId);
    sqlite3_stmt* s = st.get();
    const int n = sqlite3_column_count(s);
    RawRun r;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        ++r.rows;
        for (int i = 0; i < n; ++i) {
            // Each value is fetched in the type it is stored in, so SQLite has no conversion to do
            // and the time is that of reading alone.
            switch (sqlite3_column_type(s, i)) {
            case SQLITE_INTEGER:
                r.bytes += sqlite3_column_int64(s, i) & 1;
                break;
            case SQLITE_FLOAT:
                r.bytes += sqlite3_column_double(s, i) > 0;
                break;
            case SQLITE_NULL:
                break;
            case SQLITE_BLOB:
                r.bytes += sqlite3_column_bytes(s, i) + (sqlite3_column_blob(s, i) != nullptr);
                break;
            default:
                r.bytes += (sqlite3_column_text(s, i) != nullptr) + sqlite3_column_bytes(s, i);
                break;
            }
        }
    }
    // The loop ends on any code other than a row. SQLITE_DONE passes this check, while an error in
    // mid-list throws instead of passing for a shorter list.
    check(db, rc);
    return r;
}

// Asks SQLite how it would run the statement, without running it. Column 3 of each result row
// holds the readable description of one step.
QStringList queryPlan(sqlite3* db, const QByteArray& sql, int userId)
{
    Stmt st(db, "EXPLAIN QUERY PLAN " + sql);
    st.bindUser(userId);
    QStringList lines;
    while (sqlite3_step(st.get()) == SQLITE_ROW)
        lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 3)));
    return lines;
}

// ---- the project ----

const char* const kComponents[] = {"report viewer", "login dialog",  "defect editor", "attachment upload",
                                   "release notes", "build list",    "user admin",    "code tables",
                                   "print preview", "export wizard", "search panel",  "main grid"};
const char* const kSymptoms[] = {"crashes",
                                 "hangs",
                                 "shows the wrong total",
                                 "loses the last entry",
                                 "ignores the filter",
                                 "draws garbage",
                                 "reports a database error",
                                 "is very slow",
                                 "truncates long names",
                                 "refuses valid input"};
const char* const kTriggers[] = {"after switching tabs",
                                 "when the list is empty",
                                 "on a second monitor",
                                 "while another copy saves",
                                 "after a failed login",
                                 "with a long summary",
                                 "when printing",
                                 "on the first start",
                                 "after an attachment is removed",
                                 "with non-ASCII text"};
const char* const kSentences[] = {
    "Open the project and log in as a regular user with a full queue of assigned defects.",
    "Select the defect in the list, open it, and change the status before saving the record.",
    "The window reports an error and the change is lost, although the database stayed reachable.",
    "Expected the list to show the new values at once, with the first row selected as before.",
    "This happens on every machine of the team since the last build was installed yesterday.",
    "A workaround is to close the window and open it again, which is tedious with many records.",
    "The log shows nothing unusual; the database file was on the shared drive as usual.",
    "Attached a screenshot of the dialog and the exact text of the message that appeared.",
};

struct Code
{
    const char* type;
    const char* code;
    const char* desc;
};

// Eight codes for each of five types, 40 in all. populate draws from the codes of one type, so
// each type it asks for needs at least one entry here.
const Code kCodes[] = {
    {"STAT", "NEW", "New"},
    {"STAT", "OPEN", "Open"},
    {"STAT", "FIXD", "Fixed"},
    {"STAT", "CLSD", "Closed"},
    {"STAT", "RJCT", "Rejected"},
    {"STAT", "DUPL", "Duplicate"},
    {"STAT", "DEFR", "Deferred"},
    {"STAT", "RTST", "Retest"},
    {"SEVR", "CRIT", "Critical"},
    {"SEVR", "HIGH", "High"},
    {"SEVR", "MED", "Medium"},
    {"SEVR", "LOW", "Low"},
    {"SEVR", "COSM", "Cosmetic"},
    {"SEVR", "DATA", "Data loss"},
    {"SEVR", "PERF", "Performance"},
    {"SEVR", "SEC", "Security"},
    {"PRIO", "P1", "Immediate"},
    {"PRIO", "P2", "Urgent"},
    {"PRIO", "P3", "High"},
    {"PRIO", "P4", "Normal"},
    {"PRIO", "P5", "Low"},
    {"PRIO", "P6", "Someday"},
    {"PRIO", "P7", "Wish"},
    {"PRIO", "P8", "Never"},
    {"RESL", "DONE", "Fixed"},
    {"RESL", "WONT", "Won't fix"},
    {"RESL", "DUP", "Duplicate"},
    {"RESL", "NREP", "Cannot reproduce"},
    {"RESL", "BYDS", "By design"},
    {"RESL", "DOCS", "Documented"},
    {"RESL", "CFG", "Configuration"},
    {"RESL", "EXT", "Third party"},
    {"MODL", "CORE", "Core"},
    {"MODL", "UI", "User interface"},
    {"MODL", "DB", "Database"},
    {"MODL", "RPT", "Reports"},
    {"MODL", "ADM", "Administration"},
    {"MODL", "ATT", "Attachments"},
    {"MODL", "INST", "Installer"},
    {"MODL", "HELP", "Help"},
};

// The compiler deduces N from the array, so a longer or shorter table needs no change here. The
// distribution includes both ends, which is why the upper one is N - 1.
template <typename T, size_t N> const T& pick(const T (&items)[N], std::mt19937& rng)
{
    return items[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

// Adds up to 6 * 365 * 86,400 = 189,216,000 seconds, or 2190 days, to the start of 2019. The
// latest stamp therefore falls on 30 December 2024.
QByteArray stamp(std::mt19937& rng)
{
    const QDateTime base(QDate(2019, 1, 1), QTime(8, 0));
    return base.addSecs(std::uniform_int_distribution<qint64>(0, 6LL * 365 * 86400)(rng))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toLatin1();
}

// Fills a freshly written project with users, builds, codes and then the defects that refer to
// them. If anything throws, the connection closes before the commit and SQLite rolls the rows
// back.
void populate(const QString& file, int defects)
{
    Raw raw(file);
    // SQLite then does not wait for the disk. A crash of the machine could damage the file, which
    // matters little for a temporary project that is built anew on each run.
    raw.exec("pragma synchronous = off");
    // One transaction around all the inserts spares a commit for each row, which would dominate
    // the time for a big project.
    raw.exec("begin");
    {
        // This updates an existing row, so the new project must already have user 1. The bench
        // logs in as that user.
        Stmt pw(raw.db(), "update HV_USER set USER_PASSWORD = ? where HV_USER_ID = 1");
        pw.text(1, PasswordHash::hash(QString::fromLatin1(kPassword)).toUtf8());
        pw.run();
        Stmt user(raw.db(), "insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values (?, ?)");
        for (int i = 2; i <= kUsers; ++i) {
            user.text(1, "user" + QByteArray::number(i));
            user.text(2, "Team Member " + QByteArray::number(i));
            user.run();
        }
        Stmt build(raw.db(), "insert into HV_BUILD (BUILD_NUMBER_TXT, BUILD_USER_ID, BUILD_DATETIME) "
                             "values (?, 1, '2024-01-01 12:00:00')");
        for (int i = 2; i <= kBuilds; ++i) {
            // Build 7 becomes 2.0.7, build 23 becomes 2.2.3 and build 50 becomes 2.5.0, so no two
            // builds share a number.
            build.text(1, "2." + QByteArray::number(i / 10) + "." + QByteArray::number(i % 10));
            build.run();
        }
        Stmt code(raw.db(), "insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values (?, ?, ?)");
        for (const Code& c : kCodes) {
            code.text(1, c.type);
            code.text(2, c.code);
            code.text(3, c.desc);
            code.run();
        }
    }
    // The fixed seed gives the same project on each run, so figures can be compared. Adding,
    // removing or moving a draw below changes the data of every later defect.
    std::mt19937 rng(20240229);
    // Repeats act as weights: of ten draws, on average two are NEW, two OPEN, three FIXD, and one
    // each CLSD, RJCT and DEFR.
    const char* const statuses[] = {"NEW",  "NEW",  "OPEN", "OPEN", "FIXD",
                                    "FIXD", "FIXD", "CLSD", "RJCT", "DEFR"};
    Stmt d(raw.db(), "insert into HV_DEFECT (CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT, "
                     "DEFECT_DETAILS_TXT, DEFECT_STATUS_CODE, DEFECT_RESOLUTION_CODE, DEFECT_SEVERITY_CODE, "
                     "DEFECT_PRIORITY_CODE, BUILD_ID, FIXED_BUILD_ID, MODULE_CODE, ASSIGNED_USER_ID, "
                     "UPDATE_USER_ID, UPDATE_DATETIME) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    auto user = [&] {
        return std::uniform_int_distribution<int>(1, kUsers)(rng);
    };
    // Collects the codes of the type and picks one at random. A type with no codes must not be
    // passed, since size() - 1 would wrap round to a huge bound.
    auto codeOf = [&](const char* type) {
        std::vector<const Code*> ofType;
        for (const Code& c : kCodes)
            if (qstrcmp(c.type, type) == 0)
                ofType.push_back(&c);
        return ofType[std::uniform_int_distribution<size_t>(0, ofType.size() - 1)(rng)]->code;
    };
    for (int i = 0; i < defects; ++i) {
        const char* status = pick(statuses, rng);
        // Closed here means anything but NEW and OPEN, so a deferred defect counts too. About six
        // defects in ten therefore get a resolution and a fixed build.
        const bool closed = qstrcmp(status, "NEW") != 0 && qstrcmp(status, "OPEN") != 0;
        QByteArray summary = QByteArray("The ") + pick(kComponents, rng) + " " + pick(kSymptoms, rng) + " " +
                             pick(kTriggers, rng);
        QByteArray details;
        // Whole sentences are added until there are at least 480 bytes, and the result is cut at
        // 500 when it is stored. Each text thus has 480 to 500 bytes, which keeps the row sizes
        // even.
        while (details.size() < 480)
            details += QByteArray(pick(kSentences, rng)) + ' ';
        d.integer(1, user());
        d.text(2, stamp(rng));
        d.text(3, summary);
        d.text(4, details.left(500));
        d.text(5, status);
        // For an open defect nothing is bound, and the column becomes NULL because run() cleared
        // the value of the row before.
        if (closed)
            d.text(6, codeOf("RESL"));
        d.text(7, codeOf("SEVR"));
        d.text(8, codeOf("PRIO"));
        d.integer(9, std::uniform_int_distribution<int>(1, kBuilds)(rng));
        // Unlike the resolution, the fixed build of an open defect is stored as 0 and not as NULL.
        d.integer(10, closed ? std::uniform_int_distribution<int>(1, kBuilds)(rng) : 0);
        d.text(11, codeOf("MODL"));
        d.integer(12, user());
        d.integer(13, user());
        // Drawn independently of the creation stamp, so a defect's update time can lie before its
        // creation time.
        d.text(14, stamp(rng));
        d.run();
    }
    raw.exec("commit");
    // In write-ahead mode this moves the log's pages into the main file and empties the log, so
    // the file size that run prints covers all the rows. It has to follow the commit, as
    // uncommitted pages cannot be moved.
    raw.exec("pragma wal_checkpoint(truncate)");
}

// ---- measuring ----

struct Memory
{
    qint64 rss = 0;
    qint64 heap = 0;
};

Memory memoryNow()
{
    // Hands free heap pages back to the system first, so that memory freed earlier does not count
    // as resident.
    malloc_trim(0);
    Memory m;
    QFile status(QStringLiteral("/proc/self/statm"));
    if (status.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = status.readAll().split(' ');
        // The second field of statm is the resident size in pages, taken here as 4096 bytes each:
        // 5000 pages are 20,480,000 bytes.
        if (parts.size() > 1)
            m.rss = parts[1].toLongLong() * 4096;
    }
    const struct mallinfo2 mi = mallinfo2();
    // Adds the bytes in use within the heap to those of large blocks that malloc mapped
    // separately; without the second part, big buffers would be missed.
    m.heap = qint64(mi.uordblks + mi.hblkhd);
    return m;
}

// The runs stay in the order they were made, as median() sorts a copy. Both figures need at least
// one run, and for an even count the median is the upper of the middle two.
struct Times
{
    std::vector<double> ms;
    double min() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const
    {
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

// Times each call on its own, so that one slow run moves the median little. Nanoseconds divided by
// 1e6 keep the fraction: 2,500,000 ns are 2.5 ms.
template <typename F> Times timeRuns(int runs, F f)
{
    Times t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        t.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return t;
}

// Times a whole process each run: starting the shell, opening the file, running the SQL and
// formatting its output, which goes to the null device. Without a shell on the path the report
// carries a note in place of a time.
QString shellTime(const QString& file, const QString& sql, int userId, int runs)
{
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        return QStringLiteral("n/a (no sqlite3 shell)");
    // The -cmd text runs before the SQL argument, so the parameter has its value by the time the
    // statement uses it.
    QStringList args{QStringLiteral("-cmd"),
                     QStringLiteral(".parameter set :ASSIGNED_USER_ID %1").arg(userId), file, sql};
    const Times t = timeRuns(runs, [&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(shell, args);
        // -1 waits without a limit; the default of 30 seconds could cut off a big list.
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            throw std::runtime_error("the sqlite3 shell failed: " + p.readAllStandardError().toStdString());
    });
    return QStringLiteral("%1 ms (min %2)").arg(t.median(), 0, 'f', 0).arg(t.min(), 0, 'f', 0);
}

void line(const char* label, const QString& value)
{
    std::printf("  %-38s %s\n", label, qPrintable(value));
}

QString ms(const Times& t)
{
    return QStringLiteral("%1 ms (min %2)").arg(t.median(), 0, 'f', 1).arg(t.min(), 0, 'f', 1);
}

// first is opening the list only, ours is opening it and reading to the end. engine is the
// engine's select without a dataset, and raw is plain SQLite stepping, the floor for the others.
struct ListFigures
{
    Times ours;
    Times first;
    Times engine;
    Times raw;
    qint64 rows = 0;
};

// Takes the four measurements in turn within each round, not all runs of one and then all of the
// next. A machine that slows down for a while then affects them alike, and the ratio between them
// stays fair.
ListFigures measureList(TdmHalvorn& dm, sqlite3* raw, const TclsQueryDef& query, int userId, int runs)
{
    ListFigures f;
    // The floor is the statement the engine really steps (the rows alone where it looks the codes up
    // itself), every column read; the shell below runs the SQL as written.
    const QByteArray utf8 = dm.ADOCE()->engine().listStatement(*dm.ADOCE(), query.Plan()).toUtf8();
    // One warm-up of each, so all three read from a warm page cache.
    dm.OpenDefectList(query)->readAll();
    stepAll(raw, utf8, userId);
    // Counted after the warm-up has read to the end, so it covers the whole list and not just the
    // first screen.
    f.rows = dm.qryHVDefectList()->recordCount();
    for (int i = 0; i < runs; ++i) {
        {
            // Closed first, as OpenDefectList closes before it reads: both then reuse the freed memory.
            dm.qryHVDefectList()->close();
            // Lives only in this block, so its rows are freed before the dataset is timed and two
            // copies of the list are not held at once.
            RowStore store;
            f.engine.ms.push_back(timeRuns(1, [&] {
                                      dm.ADOCE()->engine().selectList(*dm.ADOCE(), query.Plan(),
                                                                      query.Parameters, store);
                                  }).ms[0]);
        }
        f.first.ms.push_back(timeRuns(1, [&] { dm.OpenDefectList(query); }).ms[0]);
        // Closing here keeps the freeing of the previous rows out of the next timing.
        dm.qryHVDefectList()->close();
        f.ours.ms.push_back(timeRuns(1, [&] { dm.OpenDefectList(query)->readAll(); }).ms[0]);
        f.raw.ms.push_back(timeRuns(1, [&] { stepAll(raw, utf8, userId); }).ms[0]);
    }
    return f;
}

void report(const char* title, const ListFigures& f, const QString& shell)
{
    std::printf("%s: %lld rows\n", title, f.rows);
    line("first screen: open into qryHVDefectList",
         QStringLiteral("%1  [target <= 100 ms: %2]")
             .arg(ms(f.first))
             .arg(f.first.median() <= 100 ? QStringLiteral("met") : QStringLiteral("MISSED")));
    line("whole list: open and read to the end", ms(f.ours));
    line("engine select into rows (no dataset)", ms(f.engine));
    line("raw step of the engine's statement", ms(f.raw));
    line("sqlite3 shell, the SQL as written", shell);
    // With medians of 125 ms for ours and 100 ms for raw the ratio is 1.25x and the target is met;
    // 140 ms would give 1.40x and miss it.
    const double ratio = f.ours.median() / f.raw.median();
    line("ratio ours / raw (median)",
         QStringLiteral("%1x  [target <= 1.3x: %2]")
             .arg(ratio, 0, 'f', 2)
             .arg(ratio <= 1.3 ? QStringLiteral("met") : QStringLiteral("MISSED")));
}

// Has the fields of ListFigures, except that subqueries takes the place of raw, since SQLite
// cannot step a list held on the server.
struct ServerFigures
{
    Times first;
    Times ours;
    Times engine;
    Times subqueries;
    qint64 rows = 0;
};

// The list as the program opens it on the server (its first screen, and read to the end through the
// engine's cursor), the engine's select alone, and the ten subqueries as written: wrapped in an outer select,
// which the engine passes on unchanged and the server flattens into the same plan.
ServerFigures measureServerList(TdmHalvorn& dm, const TclsQueryDef& query, int runs)
{
    ServerFigures f;
    const QVariantMap& parameters = query.Parameters;
    const QString asWritten = QStringLiteral("select * from (%1) as_written").arg(query.GetSQL());
    dm.OpenDefectList(query)->readAll();
    f.rows = dm.qryHVDefectList()->recordCount();
    for (int i = 0; i < runs; ++i) {
        dm.qryHVDefectList()->close();
        f.first.ms.push_back(timeRuns(1, [&] { dm.OpenDefectList(query); }).ms[0]);
        dm.qryHVDefectList()->close();
        {
            RowStore store;
            f.engine.ms.push_back(timeRuns(1, [&] {
                                      dm.ADOCE()->engine().selectList(*dm.ADOCE(), query.Plan(), parameters,
                                                                      store);
                                  }).ms[0]);
        }
        f.ours.ms.push_back(timeRuns(1, [&] { dm.OpenDefectList(query)->readAll(); }).ms[0]);
    }
    // Drops the list's rows before the subqueries, which load the whole list into a store of their
    // own.
    dm.qryHVDefectList()->close();
    // This is the slow variant, so it gets at most three runs: with the usual five for the others,
    // it still has three.
    for (int i = 0; i < std::min(runs, 3); ++i) {
        RowStore store;
        f.subqueries.ms.push_back(timeRuns(1, [&] {
                                      dm.ADOCE()->engine().select(*dm.ADOCE(), asWritten, parameters, store);
                                  }).ms[0]);
        // The times are only comparable if both forms give the same list, so a different row count
        // ends the bench instead of being reported.
        if (qint64(store.rows.size()) != f.rows)
            throw std::runtime_error("the subqueries as written return other rows");
    }
    return f;
}

void reportServer(const char* title, const ServerFigures& f, const ListFigures& file)
{
    std::printf("%s on the server: %lld rows\n", title, f.rows);
    line("first screen: open into qryHVDefectList",
         QStringLiteral("%1  [target <= 250 ms at 1,000,000: %2]")
             .arg(ms(f.first))
             .arg(f.first.median() <= 250 ? QStringLiteral("met") : QStringLiteral("MISSED")));
    line("whole list: open and read to the end", ms(f.ours));
    line("engine select into rows (no dataset)", ms(f.engine));
    line("the ten subqueries as written", ms(f.subqueries));
    // Compares the full read on the server with the same list read from the file, which is why the
    // figures of the file must be taken first.
    const double ratio = f.ours.median() / file.ours.median();
    line("ratio server / file (ours, median)",
         QStringLiteral("%1x  [target <= 1.5x: %2]")
             .arg(ratio, 0, 'f', 2)
             .arg(ratio <= 1.5 ? QStringLiteral("met") : QStringLiteral("MISSED")));
    line("ratio as written / file",
         QStringLiteral("%1x").arg(f.subqueries.median() / file.ours.median(), 0, 'f', 2));
}

// Copies the finished project file to the server, registers and opens the copy, and measures both
// lists and their memory there. The two ListFigures are those of the project file, which the
// server's times are divided by.
void runOnServer(const Options& o, const QString& file, const TclsQueryDef& allQuery,
                 const TclsQueryDef& queueQuery, const ListFigures& all, const ListFigures& queue)
{
    QElapsedTimer timer;
    timer.start();
    // The subqueries as written take longer on a million defects than the program lets a statement run;
    // the bench's sessions may run for ten minutes unless the URL says otherwise.
    QString server = o.server;
    // A URL that already has a query part gets the option after "&", any other after "?". In the
    // value, %20 stands for a space and %3D for an equals sign. A URL that mentions
    // statement_timeout itself is left as it is.
    if (!server.contains(QLatin1String("statement_timeout")))
        server += QLatin1String(server.contains(QLatin1Char('?')) ? "&" : "?") +
                  QStringLiteral("options=-c%20statement_timeout%3D600s");
    ProjectAdmin::copyProject(file, server, {}, {}, ProjectAdmin::ServerSecurity::Plain);
    std::printf("project copied to the server in %.1f s\n", double(timer.elapsed()) / 1000);
    // OpenProject is given a name and not a location, so the server must be in the registry under
    // TEAM before the login below.
    IniFile(AppPaths::registryFileName())
        .writeString(QStringLiteral("TEAM"), QStringLiteral("PROJECTFILENAME"), server);
    FixedLoginPrompter login(QStringLiteral("admin"), QString::fromLatin1(kPassword));
    std::unique_ptr<TdmHalvorn> dm = TdmHalvorn::OpenProject(QStringLiteral("TEAM"), login);
    if (!dm)
        throw std::runtime_error("cannot log in to the server project");
    reportServer("All list", measureServerList(*dm, allQuery, o.runs), all);
    reportServer("In Queue list", measureServerList(*dm, queueQuery, o.runs), queue);

    Dataset* listSet = dm->qryHVDefectList();
    // The list must be closed before the first reading; otherwise the rows of the last run would
    // be in it and the difference would come out too small.
    listSet->close();
    const Memory before = memoryNow();
    dm->OpenDefectList(allQuery)->readAll();
    const Memory after = memoryNow();
    const qint64 rows = listSet->recordCount();
    std::printf("Memory of the All list on the server (%lld rows)\n", rows);
    line("heap delta per row",
         QStringLiteral("%1 bytes").arg(double(after.heap - before.heap) / double(rows), 0, 'f', 0));
    line("RSS delta per row",
         QStringLiteral("%1 bytes").arg(double(after.rss - before.rss) / double(rows), 0, 'f', 0));
}

// The main thread's context switches so far: each is one time the program woke up (or was put aside).
qint64 contextSwitches()
{
    QFile status(QStringLiteral("/proc/self/status"));
    qint64 n = 0;
    // Both kinds are added up: 12 voluntary and 3 nonvoluntary switches count as 15. If the file
    // cannot be opened the result is 0.
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& l : status.readAll().split('\n'))
            if (l.startsWith("voluntary_ctxt_switches:") || l.startsWith("nonvoluntary_ctxt_switches:"))
                n += l.mid(l.indexOf(':') + 1).trimmed().toLongLong();
    return n;
}

// The main window shown on the list with nothing happening: how often the program wakes up. The window
// logs in on a data module of its own and reads its list to the end first.
void measureIdle(int seconds)
{
    // --idle 0 skips this part, which otherwise keeps the bench waiting for that many seconds.
    if (seconds <= 0)
        return;
    FixedLoginPrompter login(QStringLiteral("admin"), QString::fromLatin1(kPassword));
    std::unique_ptr<TdmHalvorn> dm = TdmHalvorn::OpenProject(AppPaths::applicationTitle(), login);
    if (!dm)
        throw std::runtime_error("cannot log in to the bench project");
    // Taken before the module is moved into the window. Moving the unique_ptr changes the owner
    // but not the module's place in memory, so the reference stays good as long as the window
    // keeps the module.
    Dataset& list = *dm->qryHVDefectList();
    TfrmHalvornMain window(nullptr, std::move(dm));
    window.FormShow();
    window.show();
    // Settled: the list read to the end, then a second more for what its last rows set going (the
    // grid's layout, the status bar, the actions), which is work, not idling.
    QElapsedTimer settle;
    settle.start();
    // The list is read on while events are processed, so the loop has to keep them going. It gives
    // up after 60 seconds, and also stops if the list is closed.
    while (list.active() && !list.complete() && settle.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    settle.restart();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    const qint64 before = contextSwitches();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit); // the one wake-up that ends it
    loop.exec();
    // Takes off one switch for the timer that ends the loop. With 16 switches in 30 seconds, (16 -
    // 1) / 30 = 0.50, which just misses the limit; 7 switches give 0.20.
    const double perSecond = double(contextSwitches() - before - 1) / seconds;
    std::printf("Idle main window on the list (%d s)\n", seconds);
    line("wake-ups a second (context switches)",
         QStringLiteral("%1  [target 0: %2]")
             .arg(perSecond, 0, 'f', 2)
             .arg(perSecond < 0.5 ? QStringLiteral("met") : QStringLiteral("MISSED")));
    window.hide();
}

// Builds the project, measures both lists on the file, then memory, grid, query plans, list tools
// and idling, and last the server. The order matters: the grid and the list tools use the list
// that the memory part leaves open, and the server part needs the file's figures.
int run(const Options& o)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("cannot make a temporary folder");
    // Has to come before any other use of AppPaths here, as the default project file and the
    // registry are then looked for in the temporary folder and not beside a real installation.
    AppPaths::setProgramPath(QDir(dir.path()).filePath(QStringLiteral("Halvorn")));
    // The windows open as on a first run, whatever this machine's user left remembered.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(dir.path()).filePath(QStringLiteral("config"))));
    const QString file = AppPaths::defaultProjectFileName();

    QElapsedTimer timer;
    timer.start();
    if (!TdmHalvorn::WriteProjectDatabase(file))
        throw std::runtime_error("cannot write the project database");
    populate(file, o.defects);
    std::printf("project of %d defects, %d users, %d builds, %zu codes: built in %.1f s, %.0f MB\n",
                o.defects, kUsers, kBuilds, std::size(kCodes), double(timer.elapsed()) / 1000,
                double(QFileInfo(file).size()) / 1e6);

    FixedLoginPrompter login(QStringLiteral("admin"), QString::fromLatin1(kPassword));
    std::unique_ptr<TdmHalvorn> dm = TdmHalvorn::OpenProject(AppPaths::applicationTitle(), login);
    if (!dm)
        throw std::runtime_error("cannot log in to the bench project");
    const int userId = dm->UserId();

    // The list of each tab as its one definition renders it, as the main window reads it.
    TdmHalvorn& module = *dm;
    Dataset* listSet = module.qryHVDefectList();
    const TclsQueryDef allQuery = DefectListQuery::Query(false, userId);
    const QString allSql = allQuery.GetSQL();
    const TclsQueryDef queueQuery = DefectListQuery::Query(true, userId);
    const QString queueSql = queueQuery.GetSQL();

    // A second connection to the same file, beside the module's own. It is opened after populate
    // has committed, and from here on it only reads.
    Raw raw(file);
    const ListFigures all = measureList(module, raw.db(), allQuery, userId, o.runs);
    // The shell runs while the arguments are evaluated, so its time is ready before the first line
    // of the report is printed.
    report("All list", all, shellTime(file, allSql, userId, o.runs));
    const ListFigures queue = measureList(module, raw.db(), queueQuery, userId, o.runs);
    report("In Queue list", queue, shellTime(file, queueSql, userId, o.runs));

    // Memory: the list closed and freed, then opened once more.
    listSet->close();
    // With the list closed, the rise from here to the next reading is what the open list holds.
    const Memory before = memoryNow();
    module.OpenDefectList(allQuery)->readAll();
    const Memory after = memoryNow();
    const qint64 rows = listSet->recordCount();
    qint64 payload = 0;
    qint64 sharedTexts = 0;
    {
        // A separate load just to add up the stored row sizes. It comes after the second memory
        // reading, so this copy does not enter the difference, and it is freed at the end of the
        // block.
        RowStore store;
        module.ADOCE()->engine().selectList(*module.ADOCE(), allQuery.Plan(), {}, store);
        for (const QByteArray& r : store.rows)
            payload += r.size();
        // The store may have no table of shared texts, and the count then stays 0.
        if (store.sharedTexts)
            sharedTexts = qint64(store.sharedTexts->size());
    }
    std::printf("Memory of the All list (%lld rows)\n", rows);
    // A rise of 80,000,000 bytes over 100,000 rows gives 800 bytes a row, within the target.
    const double heapPerRow = double(after.heap - before.heap) / double(rows);
    line("heap delta per row",
         QStringLiteral("%1 bytes  [target <= 898, the figure before the look-ups were shared: %2]")
             .arg(heapPerRow, 0, 'f', 0)
             .arg(heapPerRow <= 898 ? QStringLiteral("met") : QStringLiteral("MISSED")));
    line("RSS delta per row",
         QStringLiteral("%1 bytes").arg(double(after.rss - before.rss) / double(rows), 0, 'f', 0));
    line("row bytes as stored (payload) per row",
         QStringLiteral("%1 bytes").arg(double(payload) / double(rows), 0, 'f', 0));
    line("looked-up texts held once", QString::number(sharedTexts));
    line("RSS of the process", QStringLiteral("%1 MB").arg(double(after.rss) / 1e6, 0, 'f', 0));

    // The grid's first paint over the whole list, and a jump to its end.
    {
        // Declared before the grid, so that the grid is destroyed first and its source outlives
        // it.
        DataSource source;
        source.setDataSet(listSet);
        DBGrid grid;
        grid.resize(800, 400);
        QElapsedTimer t;
        t.start();
        grid.setDataSource(&source);
        grid.show();
        // grab() renders the widget at once, so the paint falls inside the timing without waiting
        // for the event loop. The events handled after it count as well.
        const QPixmap first = grid.grab();
        QCoreApplication::processEvents();
        const double firstMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        // Moving to the last row on a list already read to the end times the move and the paint,
        // not a read.
        listSet->last();
        const QPixmap end = grid.grab();
        QCoreApplication::processEvents();
        const double lastMs = double(t.nsecsElapsed()) / 1e6;
        std::printf("Grid (DBGrid, offscreen, 800x400) over %lld rows\n", rows);
        line("bind, show and first paint",
             QStringLiteral("%1 ms  [%2]")
                 .arg(firstMs, 0, 'f', 1)
                 .arg(firstMs < 100 ? QStringLiteral("no stall") : QStringLiteral("STALLS")));
        line("move to the last row and paint", QStringLiteral("%1 ms").arg(lastMs, 0, 'f', 1));
        Q_UNUSED(first);
        Q_UNUSED(end);
    }

    std::printf("Query plan of the All list (EXPLAIN QUERY PLAN)\n");
    const QStringList plan = queryPlan(raw.db(), allSql.toUtf8(), userId);
    // Only the first step that mentions HV_CODE is picked out, as one example of a look-up; the
    // complete plan follows.
    for (const QString& l : plan)
        if (l.contains(QLatin1String("HV_CODE"))) {
            line("a description look-up", l);
            break;
        }
    for (const QString& l : plan)
        std::printf("    %s\n", qPrintable(l));
    std::printf("Query plan of the In Queue list\n");
    // Subquery lines and searches whose table name starts with HV_ are left out, so what remains
    // shows mainly how the defects themselves are reached.
    for (const QString& l : queryPlan(raw.db(), queueSql.toUtf8(), userId))
        if (!l.contains(QLatin1String("SUBQUERY")) && !l.startsWith(QLatin1String("SEARCH HV_")))
            std::printf("    %s\n", qPrintable(l));
    // The yardstick for the export is the median of opening the whole list and reading it to the
    // end, not that of the first screen.
    benchListTools(*listSet, all.ours.median(), o.runs);
    measureIdle(o.idleSeconds);
    // Done last, when the file's figures for both lists are there to compare with.
    if (!o.server.isEmpty())
        runOnServer(o, file, allQuery, queueQuery, all, queue);
    AppPaths::setProgramPath(QString());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is constructed, which chooses its platform then, so the bench runs
    // without a display. A platform that the caller has set is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        // Parsing happens inside the try block, so a wrong option prints its message and exits
        // with 1, as a failed measurement does.
        return run(parse(argc, argv));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "halvorn-bench: %s\n", e.what());
        return 1;
    }
}
