#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Reads a date as the sources write them: ISO 8601 with or without a time zone (2024-01-02T03:04:05Z),
// 2024-01-02 03:04[:05] with an optional zone (+0000, UTC), 2024-01-02, and the list's own 01/02/2024 or
// 02.01.2024, each with an optional time. A time with a zone becomes the local time of that moment, the
// form in which the project keeps dates; one without is taken as local. Nothing for anything else.
std::optional<QDateTime> parseSourceDate(const QString& text);
