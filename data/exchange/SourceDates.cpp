/*
 * Turns a source's date text into a local QDateTime by trying two patterns in turn, the year-first
 * one and then the slashed or dotted one. Both fill the same numbers, which are checked once as a
 * date and a time; only the first can give a zone.
 */
#include "data/exchange/SourceDates.h"

#include <QRegularExpression>
#include <QTimeZone>

std::optional<QDateTime> parseSourceDate(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    static const QRegularExpression iso(
        QStringLiteral(
            "^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?)?"
            "\\s*(Z|UTC|GMT|[+-]\\d{2}(?::?\\d{2})?)?$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression slashed(
        QStringLiteral("^(\\d{1,2})([/.])(\\d{1,2})[/.](\\d{4})(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    int year, month, day, hour = 0, minute = 0, second = 0, msec = 0;
    QString zone;
    if (const auto m = iso.match(t); m.hasMatch()) {
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
        // A group that took no part in the match is empty and reads as 0, so a bare date means
        // midnight.
        hour = m.captured(4).toInt();
        minute = m.captured(5).toInt();
        second = m.captured(6).toInt();
        // The fraction is cut or padded to three digits to give milliseconds: "5" becomes 500,
        // "123456789" becomes 123.
        msec = m.captured(7).isEmpty() ? 0 : m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
        zone = m.captured(8).toUpper();
    } else if (const auto s = slashed.match(t); s.hasMatch()) {
        // With slashes month first, as the program's lists show dates; with dots day first.
        const bool monthFirst = s.captured(2) == QLatin1String("/");
        month = (monthFirst ? s.captured(1) : s.captured(3)).toInt();
        day = (monthFirst ? s.captured(3) : s.captured(1)).toInt();
        year = s.captured(4).toInt();
        hour = s.captured(5).toInt();
        minute = s.captured(6).toInt();
        second = s.captured(7).toInt();
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    // The patterns look at digits only, so 2024-02-30 or 25:00 gets this far and is refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    if (zone.isEmpty())
        return QDateTime(date, time);
    int offset = 0;
    if (zone != QLatin1String("Z") && zone != QLatin1String("UTC") && zone != QLatin1String("GMT")) {
        // "+05:30" becomes "0530", 5 hours and 30 minutes, so 19800 seconds; "-08" has no minutes
        // and gives -28800.
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 14 || minutes > 59)
            return std::nullopt;
        offset = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offset)).toLocalTime();
}
