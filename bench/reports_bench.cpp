// The four reports on a generated project: 100,000 defects (by default) with ten status changes each in
// the history, timed as the Reports window computes them, on a project file or, with --server, on a
// PostgreSQL server.
//
//   reports-bench [--defects N] [--server URL]   (URL: an empty database)
#include "BenchArguments.h"
#include "data/engine/Connection.h"
#include "data/engine/SqlEngine.h"
#include "data/project/DefectReports.h"
#include "data/project/ProjectAdmin.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// With the default of 100,000 defects this makes 1,000,000 history rows.
constexpr int kChangesPerDefect = 10;

// These defaults stand for each option left out; an empty server address selects the temporary
// project file in main.
struct Options
{
    int defects = 100000;
    QString server;
};

Options parse(int argc, char** argv)
{
    // Each option is registered together with the field that takes its value, so the registrations
    // must come before the closing parse call.
    Options o;
    BenchArguments("usage: reports-bench [--defects N] [--server URL]")
        .number("--defects", o.defects)
        .text("--server", o.server)
        .parse(argc, argv);
    return o;
}

// Codes of every type, ten builds a month apart, twenty users, the defects over a year, and each defect's
// status going back and forth between open and fixed in the history.
void fill(Connection& c, int defects)
{
    // One transaction spans all the inserts, so an exception part way leaves none of the generated
    // rows behind.
    WriteTransaction tx(c);
    SqlEngine& e = c.engine();
    const QStringList statuses{"NEW", "OPEN", "FIXD", "CLSD"};
    const QStringList severities{"CRIT", "MAJR", "MINR", "COSM"};
    QList<QVariantList> codes;
    for (const QString& s : statuses)
        codes << QVariantList{"STAT", s, s.toLower()};
    for (const QString& s : severities)
        codes << QVariantList{"SEVR", s, s.toLower()};
    // Makes M0 to M11, the same twelve codes that i % 12 picks for the defects below; the two
    // ranges must change together.
    for (int m = 0; m < 12; ++m)
        codes << QVariantList{"MODL", QStringLiteral("M%1").arg(m), QStringLiteral("Module %1").arg(m)};
    e.insertRows(c, QStringLiteral("HV_CODE"), {"HV_CODE_TYPE", "HV_CODE", "HV_CODE_DESC"}, codes);
    QList<QVariantList> users;
    for (int u = 0; u < 20; ++u)
        users << QVariantList{QStringLiteral("user%1").arg(u), QStringLiteral("User %1").arg(u)};
    e.insertRows(c, QStringLiteral("HV_USER"), {"USER_LOGIN_NAME", "USER_FULL_NAME"}, users);
    const QDateTime start(QDate(2025, 1, 1), QTime(9, 0));
    QList<QVariantList> builds;
    // Build 1.0 is dated one month after the start, 1 February 2025, and build 1.9 ten months
    // after it, 1 November 2025.
    for (int b = 0; b < 10; ++b)
        builds << QVariantList{QStringLiteral("1.%1").arg(b), 1, start.addMonths(b + 1)};
    e.insertRows(c, QStringLiteral("HV_BUILD"), {"BUILD_NUMBER_TXT", "BUILD_USER_ID", "BUILD_DATETIME"},
                 builds);

    const QStringList defectColumns{"CREATE_USER_ID",     "CREATE_DATETIME",      "DEFECT_SUMMARY_TXT",
                                    "DEFECT_STATUS_CODE", "DEFECT_SEVERITY_CODE", "MODULE_CODE",
                                    "BUILD_ID",           "FIXED_BUILD_ID",       "ASSIGNED_USER_ID",
                                    "UPDATE_USER_ID",     "UPDATE_DATETIME"};
    const QStringList historyColumns{"HV_DEFECT_ID",   "CHANGE_USER_ID", "CHANGE_DATETIME", "CHANGE_KIND_TXT",
                                     "FIELD_NAME_TXT", "OLD_VALUE_TXT",  "NEW_VALUE_TXT"};
    // Rows gather in memory up to 500 defects and their 5,000 history entries, which keeps memory
    // flat however many defects are asked for.
    constexpr int kBatch = 500;
    QList<QVariantList> rows;
    QList<QVariantList> history;
    for (int i = 0; i < defects; ++i) {
        // Spreads the defects evenly over 365 days: with 100,000 of them, number 50,000 falls
        // 182.5 days after the start. The cast to qint64 comes before the multiplication because
        // the product passes the range of int from i = 69 on.
        const QDateTime created = start.addSecs(qint64(i) * 365 * 86400 / defects);
        const bool fixed = i % 3 == 0;
        // The values follow from i alone, so two runs generate the same data. For i = 3 that gives
        // user 4, status FIXD, severity COSM, module M3, build key 5, fixed build key 8 and
        // assigned user 2. Build keys run from 2 to 11, which counts on key 1 being taken before
        // the ten builds are inserted; an open defect gets 0 as its fixed build.
        rows << QVariantList{1 + i % 20,
                             created,
                             QStringLiteral("Defect %1").arg(i),
                             fixed ? "FIXD" : "OPEN",
                             severities[i % 4],
                             QStringLiteral("M%1").arg(i % 12),
                             2 + i % 10,
                             fixed ? 2 + (i + 3) % 10 : 0,
                             1 + (i * 7) % 20,
                             1,
                             created.addDays(20)};
        // An even k records OPEN to FIXD and an odd k the way back, so each old value equals the
        // new value of the entry before. The defect is named by i + 1, which relies on keys being
        // given out from 1 in insertion order.
        for (int k = 0; k < kChangesPerDefect; ++k)
            history << QVariantList{i + 1,
                                    1,
                                    created.addDays(k + 1),
                                    "changed",
                                    "DEFECT_STATUS_CODE",
                                    k % 2 ? "FIXD" : "OPEN",
                                    k % 2 ? "OPEN" : "FIXD"};
        // The defects go in before their history, so the entries never name a defect that has not
        // been written yet.
        if (rows.size() == kBatch) {
            e.insertRows(c, QStringLiteral("HV_DEFECT"), defectColumns, rows);
            e.insertRows(c, QStringLiteral("HV_HISTORY"), historyColumns, history);
            rows.clear();
            history.clear();
        }
    }
    // Writes the last partial batch: 1,200 defects leave 200 here, while the default 100,000
    // divides evenly and leaves none.
    if (!rows.isEmpty()) {
        e.insertRows(c, QStringLiteral("HV_DEFECT"), defectColumns, rows);
        e.insertRows(c, QStringLiteral("HV_HISTORY"), historyColumns, history);
    }
    tx.commit();
}

// Returns the time of the fastest run in milliseconds, which filters out disturbance by other
// processes and the cost of cold caches in the first run. With runs at 0 the result is the
// starting value 1e300.
double best(int runs, const std::function<void()>& work)
{
    double fastest = 1e300;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        work();
        fastest = std::min(fastest, double(t.nsecsElapsed()) / 1e6);
    }
    return fastest;
}

// Builds a project at the location, fills it and times each report on the same open connection.
// Filling is timed on its own and does not count towards the reports.
void measure(const QString& title, const QString& location, int defects)
{
    ProjectAdmin::createProject(location, QStringLiteral("bench"), ProjectAdmin::ServerSecurity::Plain);
    Connection c;
    c.open(location);
    QElapsedTimer t;
    t.start();
    fill(c, defects);
    std::printf("%s: %d defects with %d history entries written in %.1f s\n", qPrintable(title), defects,
                defects * kChangesPerDefect, double(t.elapsed()) / 1000.0);
    // The query names the defect table and sets no condition, so the reports work on all the
    // generated defects.
    TclsQueryDef all;
    all.Tables << QStringLiteral("HV_DEFECT d");
    const DefectReports reports(c, all);
    using G = DefectReports::Grouping;
    // The lambdas capture the reports object by reference, so it has to be declared before this
    // table and outlive it.
    const struct
    {
        const char* page;
        std::function<void()> work;
    } pages[] = {
        {"Counts, module",
         [&] {
             reports.counts(G::Module, std::nullopt);
         }},
        {"Counts, status x severity",
         [&] {
             reports.counts(G::Status, G::Severity);
         }},
        {"Trend, a year per week",
         [&] {
             reports.trend(QDate(2025, 1, 1), QDate(2025, 12, 31), DefectReports::Step::Week);
         }},
        {"Builds",
         [&] {
             reports.builds();
         }},
        {"Age",
         [&] {
             reports.age(QDate(2026, 1, 1));
         }},
    };
    std::printf("| %-28s | %10s | %8s |\n", "page", "ms (best)", "target");
    // The target is printed as plain text beside the measured time; no comparison is made and the
    // exit code does not depend on it.
    for (const auto& p : pages)
        std::printf("| %-28s | %10.0f | %8s |\n", p.page, best(3, p.work), "1000");
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs an application object before it can load its SQL driver plugins.
    QCoreApplication app(argc, argv);
    try {
        const Options o = parse(argc, argv);
        if (!o.server.isEmpty()) {
            measure(QStringLiteral("server"), o.server, o.defects);
        } else {
            // The folder is declared before the call that uses it, so the connection inside
            // measure is closed before the folder is deleted.
            QTemporaryDir dir;
            measure(QStringLiteral("file"), QDir(dir.path()).filePath(QStringLiteral("Reports.mdb")),
                    o.defects);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
