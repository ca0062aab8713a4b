#pragma once

#include <QString>
#include <functional>

namespace BenchProjects {

// What a benchmark measures on one project: a title for its figures, the project's location and the name
// the registry knows it by.
using Measure =
    std::function<void(const QString& title, const QString& location, const QString& projectName)>;

// Runs `measure` on a project file in a program folder of its own (removed afterwards) and, when `server`
// names an empty database, on that server too, registered as BENCH.
void onFileAndServer(const QString& server, const Measure& measure);

} // namespace BenchProjects
