#include "app/CommandLine.h"
#include "app/Startup.h"
#include "data/files/FileSizeLimit.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    ignoreFileSizeLimitSignal();
    StartRequest request;
    {
        // Read before any window exists, so --help and --version work without a display.
        QCoreApplication console(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        request = parseCommandLine(console.arguments(), out, err);
    }
    if (request.finished)
        return request.exitCode;
    QApplication app(argc, argv);
    return runHalvorn(request);
}
