// One save of a defect as the defect editor makes it (every field written, three of them changed), with
// its history and without: the same project, the same dataset, once with the data module's post hook
// and once with it taken off. With --server, the same on a PostgreSQL server.
//
//   history-bench [--saves N] [--server URL]   (URL: an empty database)
#include "BenchArguments.h"
#include "BenchProjects.h"
#include "data/dataset/Dataset.h"
#include "data/project/FixedLoginPrompter.h"
#include "data/project/ProjectAdmin.h"
#include "data/project/dm_Halvorn.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kDefects = 50;
const char* const kPassword = "bench";

struct Options
{
    int saves = 1000;
    QString server;
};

Options parse(int argc, char** argv)
{
    Options o;
    BenchArguments("usage: history-bench [--saves N] [--server URL]")
        .number("--saves", o.saves)
        .text("--server", o.server)
        .parse(argc, argv);
    return o;
}

// Codes, a second user and build, and the defects that the saves take turns on.
void fill(const QString& location)
{
    Connection c;
    c.open(location);
    WriteTransaction tx(c);
    for (const char* code :
         {"('STAT', 'NEW', 'New')", "('STAT', 'OPEN', 'Open')", "('SEVR', 'HIGH', 'High')",
          "('PRIO', 'P1', 'Urgent')", "('PRIO', 'P2', 'Later')", "('MODL', 'CORE', 'Core')"})
        c.execute(QStringLiteral("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values %1")
                      .arg(QLatin1String(code)));
    c.execute(
        QStringLiteral("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values ('jane', 'Jane')"));
    for (int i = 0; i < kDefects; ++i)
        c.execute(
            QStringLiteral("insert into HV_DEFECT (CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT, "
                           "DEFECT_DETAILS_TXT, DEFECT_STATUS_CODE, DEFECT_SEVERITY_CODE, "
                           "DEFECT_PRIORITY_CODE, BUILD_ID, MODULE_CODE, ASSIGNED_USER_ID) values (1, ?, ?, "
                           "?, 'NEW', 'HIGH', 'P1', 1, 'CORE', 1)"),
            {QDateTime::currentDateTime(), QStringLiteral("Defect %1").arg(i),
             QString(500, QLatin1Char('d')) + QStringLiteral("\r\n")});
    tx.commit();
}

// The editor's WriteRecord on the defect at `row`: every field written, status, priority and assigned
// user changed.
void save(TdmHalvorn& dm, Dataset& d, int row, bool flip)
{
    d.setRecNo(row + 1);
    d.edit();
    auto field = [&d](const char* name) -> Field& {
        return d.fieldByName(QString::fromLatin1(name));
    };
    field("UPDATE_USER_ID").setAsInteger(dm.UserId());
    field("UPDATE_DATETIME").setAsDateTime(QDateTime::currentDateTime());
    field("ASSIGNED_USER_ID").setAsInteger(flip ? 2 : 1);
    field("FIXED_BUILD_ID").clear();
    field("BUILD_ID").setAsInteger(1);
    field("MODULE_CODE").setAsString(QStringLiteral("CORE"));
    field("DEFECT_PRIORITY_CODE").setAsString(flip ? QStringLiteral("P2") : QStringLiteral("P1"));
    field("DEFECT_RESOLUTION_CODE").clear();
    field("DEFECT_SEVERITY_CODE").setAsString(QStringLiteral("HIGH"));
    field("DEFECT_STATUS_CODE").setAsString(flip ? QStringLiteral("OPEN") : QStringLiteral("NEW"));
    field("DEFECT_SUMMARY_TXT").setAsString(field("DEFECT_SUMMARY_TXT").asString());
    field("DEFECT_DETAILS_TXT").setAsString(field("DEFECT_DETAILS_TXT").asString());
    d.post();
}

double mean(const std::vector<double>& v)
{
    return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void measure(const QString& title, const QString& location, const QString& projectName, const Options& o)
{
    ProjectAdmin::createProject(location, QString::fromLatin1(kPassword),
                                ProjectAdmin::ServerSecurity::Plain);
    fill(location);
    FixedLoginPrompter prompter(QStringLiteral("admin"), QString::fromLatin1(kPassword));
    auto dm = TdmHalvorn::OpenProject(projectName, prompter);
    if (!dm)
        throw std::runtime_error("cannot log in to the bench project");
    Dataset* d = dm->OpenDefect(-1);
    // Saves with and without the hook take turns, so a change in the machine's load meets both alike.
    std::vector<double> without;
    std::vector<double> with;
    const auto hook = d->postHook();
    const qint64 before = dm->ADOCE()->engine().keyCounter(*dm->ADOCE(), QStringLiteral("HV_HISTORY"));
    std::vector<bool> flipped(kDefects, false);
    QElapsedTimer t;
    for (int i = 0; i < 2 * o.saves; ++i) {
        const bool history = i % 2 == 1;
        d->setPostHook(history ? hook : std::function<void(const Dataset::PostedRow&)>());
        // Every save flips the three fields of its defect, so each one changes them.
        const size_t defect = size_t(i / 2) % kDefects;
        flipped[defect] = !flipped[defect];
        t.start();
        save(*dm, *d, int(defect), flipped[defect]);
        (history ? with : without).push_back(double(t.nsecsElapsed()) / 1e6);
    }
    d->setPostHook(hook);
    const qint64 entries =
        dm->ADOCE()->engine().keyCounter(*dm->ADOCE(), QStringLiteral("HV_HISTORY")) - before;
    const double a = median(without);
    const double b = median(with);
    std::printf("%s: %d saves of each kind, %lld history entries written\n", title.toUtf8().constData(),
                o.saves, entries);
    std::printf("  %-34s %.3f ms (mean %.3f)\n", "save without history", a, mean(without));
    std::printf("  %-34s %.3f ms (mean %.3f)\n", "save with history (3 entries)", b, mean(with));
    std::printf("  %-34s %.2fx (target at most 1.5)\n", "ratio with / without (median)", b / a);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        const Options o = parse(argc, argv);
        BenchProjects::onFileAndServer(
            o.server, [&](const QString& title, const QString& location, const QString& projectName) {
                measure(title, location, projectName, o);
            });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "history-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
