#pragma once

#include "exchange/Measurement.h"

#include <string>

// The file's first line: time, device address, the two values as shown, the raw registers.
std::string CsvHeader();
// What a new recording starts with: the UTF-8 mark, then CsvHeader().
std::string CsvFileHeader();
// One reading as a line of the file, with its end of line (CRLF, as spreadsheets expect): the
// time of the reply (IsoTime()), the address, the illuminance and the reference current as shown
// (the current empty when the reply did not let it be computed), and the registers as decimal
// numbers separated by blanks (one field, so every line has the same columns whatever the number
// of registers polled).
std::string CsvLine(const Measurement& measurement);
