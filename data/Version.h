#pragma once

#include <QCommandLineOption>
#include <QString>

// The program's version, as the build's project version gives it ("0.1").
QString halvornVersion();

// The -h, --help and -v, --version options that both programs take.
QCommandLineOption helpOption();
QCommandLineOption versionOption();
