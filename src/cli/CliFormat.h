#pragma once

#include "commission/BusScan.h"
#include "exchange/LineSession.h"
#include "exchange/Measurement.h"
#include "exchange/ParameterOutcome.h"
#include "exchange/Vocabulary.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What px95r72-cli prints: readings as tables, CSV and JSON, scan results, and why a request got
// no answer. The values are the window's texts, from the one decoded Measurement.

// One register of a reading as the window shows it.
struct ReadingRow {
    int number = 0;
    std::string_view name;    // the command line's
    std::string_view caption; // the window's
    std::uint16_t raw = 0;
    std::string value; // the window's text; the raw register where the window could not decode it
    std::string unit;  // "raw" for an undecoded illuminance or current
};
std::vector<ReadingRow> ReadingRows(const Measurement& measurement);

// A table with the window's captions, padded for the terminal (a Chinese character is two
// columns wide).
std::string ReadingTable(const Measurement& measurement);
// A header "register,name,raw,value,unit" and one line per register (CsvWriter.h).
std::string ReadingCsv(const Measurement& measurement);
// One JSON object on one line, without its line end: MeasurementJson(), the keys of the MQTT
// state message and of a report's row.
std::string ReadingJson(const Measurement& measurement);

std::string ScanTable(const std::vector<ScanFind>& found, const std::vector<ScanCrowd>& crowds);
// {"sensors":[...],"several_answer":[...]}: each sensor found with its baud, address and reading
// (AddReading(), null where it was not read); each crowd with its baud and address (null: the
// address read).
std::string ScanJson(const std::vector<ScanFind>& found, const std::vector<ScanCrowd>& crowds);
// "several sensors answer at 9600 baud (the address read)".
std::string CrowdText(const ScanCrowd& crowd);
// "19200 baud, address 17: 1234.5 lx".
std::string FindText(const ScanFind& find);

// The companion speaks English: why a request did not get the reply it asked for, and what was
// wrong with a rejected reply, quoting every byte of it.
inline std::string ExchangeReason(const ExchangeResult& result) {
    return ExchangeReason(result, Language::English);
}
inline std::string VerdictText(const ExchangeResult& result) {
    return VerdictText(result, Language::English);
}

// What a profile came to on one sensor, for its line of profile apply: "applied range 12000,
// display-max 25000 (read back)", "already so", or "failed: " and each parameter that failed with
// why, those not sent after it, then what was applied and already so in parentheses. Whether any
// failed: ProfileFailed().
std::string ProfileOutcomeText(const std::vector<ParameterOutcome>& outcomes);
bool ProfileFailed(const std::vector<ParameterOutcome>& outcomes);
