#include "app/Startup.h"
#include "data/FileSizeLimit.h"

#include <QApplication>

int main(int argc, char** argv)
{
    ignoreFileSizeLimitSignal();
    QApplication app(argc, argv);
    return runHalvorn();
}
