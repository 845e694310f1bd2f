/*
 * Formats a QDateTime as local ISO 8601 text with milliseconds, followed by its UTC offset as
 * ±HH:MM.
 */
#include "trend/IsoTime.h"

#include <cstdlib>

std::string IsoTime(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    // The offset is in seconds: 19800 gives 330 minutes, written +05:30, and a zero offset is
    // written +00:00.
    const int minutes = std::abs(offset) / 60;
    return (time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
            QStringLiteral("%1%2:%3")
                .arg(offset < 0 ? '-' : '+')
                .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                .arg(minutes % 60, 2, 10, QLatin1Char('0')))
        .toStdString();
}
