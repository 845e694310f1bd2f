#include "exchange/IsoTime.h"

#include <cstdlib>
#include <limits>
#include <string>

std::string IsoTime(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return (time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
            QStringLiteral("%1%2:%3")
                .arg(offset < 0 ? '-' : '+')
                .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                .arg(minutes % 60, 2, 10, QLatin1Char('0')))
        .toStdString();
}

namespace {

// The local offset from UTC at `ms` since the epoch. Looking it up reads the zone (a stat of
// /etc/localtime or two) each time; readings come many a second, so it is looked up once per
// minute of the clock (zones change their offset on whole minutes) and again when TZ changes.
int LocalOffset(qint64 ms) {
    struct Known {
        qint64 minute = std::numeric_limits<qint64>::min();
        std::string tz;
        bool hasTz = false;
        int offset = 0;
    };
    thread_local Known known;
    const qint64 minute = ms >= 0 ? ms / 60000 : (ms - 59999) / 60000;
    const char* tz = std::getenv("TZ");
    if (minute != known.minute || (tz != nullptr) != known.hasTz ||
        (tz != nullptr && known.tz != tz)) {
        known.offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        known.minute = minute;
        known.hasTz = tz != nullptr;
        known.tz = tz != nullptr ? tz : "";
    }
    return known.offset;
}

} // namespace

std::string IsoTime(std::chrono::system_clock::time_point time) {
    const qint64 ms =
        std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return IsoTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, LocalOffset(ms)));
}
