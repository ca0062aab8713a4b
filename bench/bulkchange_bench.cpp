// One bulk change of many defects (four fields and a comment on each, with the history entries), on a
// project file and, with --server, on a PostgreSQL server, then the changed rows read again in the open
// list, as the main window follows the change. Each run changes every defect back and forth.
//
//   bulkchange-bench [--defects N] [--runs N] [--server URL]   (URL: an empty database)
#include "BenchArguments.h"
#include "BenchProjects.h"
#include "data/dataset/Dataset.h"
#include "data/engine/Connection.h"
#include "data/project/BulkChange.h"
#include "data/project/FixedLoginPrompter.h"
#include "data/project/ProjectAdmin.h"
#include "data/project/dm_Halvorn.h"
#include "data/query/DefectListQuery.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

const char* const kPassword = "bench";

struct Options
{
    int defects = 1000;
    int runs = 5;
    QString server;
};

Options parse(int argc, char** argv)
{
    Options o;
    BenchArguments("usage: bulkchange-bench [--defects N] [--runs N] [--server URL]")
        .number("--defects", o.defects)
        .number("--runs", o.runs)
        .text("--server", o.server)
        .parse(argc, argv);
    return o;
}

QList<int> fill(const QString& location, int count)
{
    Connection c;
    c.open(location);
    WriteTransaction tx(c);
    for (const char* code : {"('STAT', 'NEW', 'New')", "('STAT', 'OPEN', 'Open')", "('SEVR', 'HIGH', 'High')",
                             "('PRIO', 'P1', 'Urgent')", "('PRIO', 'P2', 'Later')",
                             "('MODL', 'CORE', 'Core')", "('MODL', 'UI', 'Windows')"})
        c.execute(QStringLiteral("insert into HV_CODE (HV_CODE_TYPE, HV_CODE, HV_CODE_DESC) values %1")
                      .arg(QLatin1String(code)));
    c.execute(
        QStringLiteral("insert into HV_USER (USER_LOGIN_NAME, USER_FULL_NAME) values ('jane', 'Jane')"));
    for (int i = 0; i < count; ++i)
        c.execute(
            QStringLiteral("insert into HV_DEFECT (CREATE_USER_ID, CREATE_DATETIME, DEFECT_SUMMARY_TXT, "
                           "DEFECT_DETAILS_TXT, DEFECT_STATUS_CODE, DEFECT_SEVERITY_CODE, "
                           "DEFECT_PRIORITY_CODE, BUILD_ID, MODULE_CODE, ASSIGNED_USER_ID) values (1, ?, ?, "
                           "?, 'NEW', 'HIGH', 'P1', 1, 'CORE', 1)"),
            {QDateTime::currentDateTime(), QStringLiteral("Defect %1").arg(i),
             QString(500, QLatin1Char('d'))});
    tx.commit();
    QList<int> ids;
    for (int i = 1; i <= count; ++i)
        ids << i;
    return ids;
}

void measure(const QString& title, const QString& location, const QString& projectName, const Options& o)
{
    ProjectAdmin::createProject(location, QString::fromLatin1(kPassword),
                                ProjectAdmin::ServerSecurity::Plain);
    const QList<int> ids = fill(location, o.defects);
    FixedLoginPrompter prompter(QStringLiteral("admin"), QString::fromLatin1(kPassword));
    auto dm = TdmHalvorn::OpenProject(projectName, prompter);
    if (!dm)
        throw std::runtime_error("cannot log in to the bench project");
    Connection& c = *dm->ADOCE();
    // The All list as the main window holds it, whole.
    Dataset* list = dm->OpenDefectList(DefectListQuery::Query(false, dm->UserId()));
    list->readAll();
    if (list->recordCount() != o.defects)
        throw std::runtime_error("the list does not hold every defect");
    BulkChange bulk;
    std::vector<double> times;
    std::vector<double> rereads;
    std::vector<double> totals;
    for (int run = 0; run < o.runs; ++run) {
        const bool there = run % 2 == 0;
        const QVariantMap values{{QStringLiteral("DEFECT_STATUS_CODE"), there ? "OPEN" : "NEW"},
                                 {QStringLiteral("DEFECT_PRIORITY_CODE"), there ? "P2" : "P1"},
                                 {QStringLiteral("MODULE_CODE"), there ? "UI" : "CORE"},
                                 {QStringLiteral("ASSIGNED_USER_ID"), there ? 2 : 1}};
        // As the list holds them when the change starts.
        const QList<BulkChange::Defect> read = BulkChange::read(c, ids);
        QElapsedTimer t;
        t.start();
        const BulkChange::Result r =
            bulk.apply(c, read, values, QStringLiteral("Moved for the release"), dm->UserId());
        const qint64 applied = t.nsecsElapsed();
        if (!r.done() || r.changed.size() != ids.size())
            throw std::runtime_error("the bulk change did not change every defect");
        // The notices Change Selected sends: the list reads each changed row again in its place.
        for (const int id : r.changed)
            dm->NotifyDefectChanged(id, DefectChange::Updated);
        const qint64 all = t.nsecsElapsed();
        times.push_back(double(applied) / 1e9);
        rereads.push_back(double(all - applied) / 1e9);
        totals.push_back(double(all) / 1e9);
    }
    if (list->recordCount() != o.defects ||
        list->fieldByName(QStringLiteral("DEFECT_STATUS_CODE")).asString() != (o.runs % 2 ? "OPEN" : "NEW"))
        throw std::runtime_error("the list does not show the change");
    for (std::vector<double>* v : {&times, &rereads, &totals})
        std::sort(v->begin(), v->end());
    std::printf("%s: %d defects, four fields and a comment each, %d runs\n", title.toUtf8().constData(),
                o.defects, o.runs);
    const auto figure = [](const char* name, const std::vector<double>& v) {
        std::printf("  %-34s %.3f s (fastest %.3f, slowest %.3f)\n", name, v[v.size() / 2], v.front(),
                    v.back());
    };
    figure("bulk change (median)", times);
    figure("rows read again in the list", rereads);
    figure("both, as Change Selected", totals);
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
        std::fprintf(stderr, "bulkchange-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
