#include "data/Version.h"

#include "halvorn_version.h"

QString halvornVersion()
{
    return QStringLiteral(HALVORN_VERSION);
}
