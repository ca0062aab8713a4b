/*
 * Returns the version text compiled in from HALVORN_VERSION and builds a new help or version
 * option on each call, so callers share no object.
 */
#include "data/Version.h"

#include "halvorn_version.h"

QString halvornVersion()
{
    return QStringLiteral(HALVORN_VERSION);
}

QCommandLineOption helpOption()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Shows this help and ends."));
}

QCommandLineOption versionOption()
{
    return QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                              QStringLiteral("Shows the version and ends."));
}
