#pragma once

#include <QString>

// The program's version, as the build's project version gives it ("0.1").
QString halvornVersion();
