#pragma once

#include <QDateTime>

#include <chrono>
#include <string>

// A time as the recording and the MQTT messages write it: local time as ISO 8601 with
// milliseconds and the offset from UTC, 2026-12-13T16:58:03.412+08:00. Spreadsheets and
// time-series databases read it as it is, and the offset keeps a reading's moment unambiguous
// across a change to or from daylight saving time.
std::string IsoTime(const QDateTime& time);
// The same for a moment of the system clock, in the local time of the system; what is below a
// millisecond is dropped (rounded down, before 1970 too).
std::string IsoTime(std::chrono::system_clock::time_point time);
