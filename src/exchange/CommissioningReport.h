#pragma once

#include "exchange/Language.h"
#include "exchange/Measurement.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// The record a technician hands over after commissioning: for each sensor read once, its
// address, the line's rate, its eight parameters, a reading (illuminance and reference current,
// as the window shows them) and when, with the tool and its version that read it. The companion's
// report command and the window's "调试报告..." write it the same way.

struct ReportSensor {
    int address = 0;
    // The reading of its ten registers; none when the sensor did not answer, and `failure` says
    // why.
    std::optional<Measurement> reading;
    std::string failure;
    // When it was asked (the reading's own time when it answered).
    std::chrono::system_clock::time_point at{};
};

struct Report {
    // The window writes its report in Chinese, the companion in English: the headings, captions
    // and status words. The JSON keys and values are the same in both.
    Language language = Language::English;
    std::string tool; // "px95r72-cli 1.0"
    std::string port; // the line, as the user named it
    int baud = 0;
    std::chrono::system_clock::time_point made{};
    std::vector<ReportSensor> sensors;
};

enum class ReportFormat { Csv, Json, Html };

// One line per sensor after a header (CsvWriter.h): time, address, baud, the eight parameters,
// illuminance_lx, current_ma (as the window shows them), status (ok, or why not), tool. In
// Chinese the header names the columns as the window does, and the file starts with a byte-order
// mark, as the window's recording does, for spreadsheets that would not read it as UTF-8.
std::string ReportCsv(const Report& report);
// One object: tool, port, baud, time and "sensors", each with its time, address and status (as
// in the CSV), then the reading under the keys of MeasurementJson.h, null where the sensor gave
// none.
std::string ReportJson(const Report& report);
// A page of its own, to print on one sheet (A4 landscape): a title, the line and the tool, and a
// table of the sensors with the window's captions under the parameters' names. Every element is
// closed, so that it is well-formed XML as well (XHTML tools and tests can read it).
std::string ReportHtml(const Report& report);

std::string ReportText(const Report& report, ReportFormat format);
