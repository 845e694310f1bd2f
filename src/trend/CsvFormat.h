#pragma once

#include "exchange/Measurement.h"

#include <string>

// The recording's CSV, written with the one CSV writer (exchange/CsvWriter.h): the window's
// recording and the companion's watch write the same columns, each with a header in its own
// language.

// The window's header line: 时间,地址,光照度,参考电流(mA),寄存器.
std::string CsvHeader();
// What a new recording of the window starts with: the UTF-8 mark, then CsvHeader().
std::string CsvFileHeader();
// The companion's header line, the same columns under its JSON keys:
// time,address,illuminance_lx,current_ma,registers.
std::string CsvHeaderEnglish();
// One reading as a line, with its CRLF: the time of the reply (IsoTime()), the address, the
// illuminance and the reference current as shown (the current empty when the reply did not let it
// be computed), and the registers as decimal numbers separated by blanks (one field, so every
// line has the same columns whatever the number of registers polled).
std::string CsvLine(const Measurement& measurement);
