#include "app/Startup.h"

#include <QMessageBox>

int runHalvorn()
{
    QMessageBox::information(nullptr, QStringLiteral("Halvorn"), QStringLiteral("Halvorn is starting up."));
    return 0;
}
