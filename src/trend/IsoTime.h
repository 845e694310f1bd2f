#pragma once

#include <QDateTime>

#include <string>

// A time as the recording and the MQTT messages write it: local time as ISO 8601 with
// milliseconds and the offset from UTC, 2026-12-13T16:58:03.412+08:00. Spreadsheets and
// time-series databases read it as it is, and the offset keeps a reading's moment unambiguous
// across a change to or from daylight saving time.
std::string IsoTime(const QDateTime& time);
