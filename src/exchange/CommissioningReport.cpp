/*
 * Renders a commissioning Report as CSV, JSON or HTML, chosen through ReportText. The three
 * writers share the helpers here. These turn a sensor's optional reading into cell text, leaving
 * it blank where no value exists. Status prints the language's ok word for an answered sensor and
 * its failure text otherwise. Words and Column pick headings by report.language, while the JSON
 * keeps English keys and status. Each writer walks report.sensors in order, one row or object per
 * sensor.
 */
#include "exchange/CommissioningReport.h"

#include "exchange/CsvWriter.h"
#include "exchange/IsoTime.h"
#include "exchange/MeasurementJson.h"
#include "exchange/OutputKeys.h"
#include "exchange/Sensor.h"

namespace {

// The reading's own timestamp wins over sensor.at, so an answered sensor shows when it was read
// and an unanswered one when it was asked.
std::string Time(const ReportSensor& sensor) {
    return IsoTime(sensor.reading ? sensor.reading->at : sensor.at);
}

// An absent illuminance gives an empty string, which becomes a blank cell rather than a zero.
std::string Illuminance(const Measurement& m) {
    return m.illuminance ? m.illuminance->text : std::string();
}

std::string Current(const Measurement& m) { return m.current ? m.current->text : std::string(); }

// A register the reading lacks yields an empty cell; otherwise its integer value in decimal.
std::string Parameter(const Measurement& m, int number) {
    const auto value = m.Register(number);
    return value ? std::to_string(*value) : std::string();
}

// Escapes the four characters that matter in element text and double-quoted attributes, one
// character at a time: a<b&c becomes a&lt;b&amp;c. Every other byte, UTF-8 captions included,
// passes unchanged.
std::string Html(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The report's own words, in each language.
struct Words {
    std::string_view lang;
    std::string_view title;
    std::string_view address;
    std::string_view time;
    std::string_view baud;
    std::string_view status;
    std::string_view tool;
    std::string_view ok; // a sensor that answered
};

// The tables are built once on first use; any language other than Chinese gets the English one.
const Words& WordsOf(Language language) {
    static const Words english{
        "en",     "PX95R72 commissioning report", "address", "time", "baud", "status", "tool",
        kStatusOk};
    static const Words chinese{
        "zh-CN",        "PX95R72 调试报告", columns::kAddress, columns::kTime,
        columns::kBaud, columns::kStatus,   columns::kTool,    "正常"};
    return language == Language::Chinese ? chinese : english;
}

// The line the report's title stands on: where and when it was read.
std::string MadeLine(const Report& report) {
    if (report.language == Language::Chinese)
        return "线路 " + report.port + "，" + std::to_string(report.baud) + " 波特，8N1。由 " +
               report.tool + " 生成于 " + IsoTime(report.made) + "。";
    return "Line " + report.port + " at " + std::to_string(report.baud) + " baud, 8N1. Made " +
           IsoTime(report.made) + " by " + report.tool + ".";
}

// A register's column: its key or caption, with its unit.
std::string Column(const SensorRegister& reg, Language language) {
    // English columns use the register's key; others get the caption, with the unit in parentheses
    // only when the unit is not empty.
    if (language == Language::English)
        return std::string(RegisterKey(reg.number));
    return std::string(reg.caption) + (reg.unit.empty() ? "" : "(" + std::string(reg.unit) + ")");
}

// What a sensor came to: ok, or why it gave no reading.
std::string Status(const ReportSensor& sensor, Language language) {
    // The failure text is passed through as stored; only the ok word follows the report's
    // language.
    return sensor.reading ? std::string(WordsOf(language).ok) : sensor.failure;
}

} // namespace

// The header and each row must follow the same order: time, address, baud, the writable registers
// in SensorRegisters order, illuminance, current, status, tool. Nothing but position ties a cell
// to its heading.
std::string ReportCsv(const Report& report) {
    const Language language = report.language;
    const Words& words = WordsOf(language);
    const bool english = language == Language::English;
    CsvRow header{std::string(english ? keys::kTime : words.time),
                  std::string(english ? keys::kAddress : words.address),
                  std::string(english ? keys::kBaud : words.baud)};
    for (const SensorRegister& reg : SensorRegisters())
        if (reg.Writable())
            header.push_back(Column(reg, language));
    if (english) {
        for (const std::string_view key :
             {keys::kIlluminance, keys::kCurrent, keys::kStatus, keys::kTool})
            header.emplace_back(key);
    } else {
        // SensorRegisters() is indexed by register number here, so position n must hold register n
        // for these captions to match the cells below.
        header.push_back(Column(SensorRegisters()[kIlluminanceRegister], language));
        header.push_back(Column(SensorRegisters()[kCurrentRegister], language));
        header.emplace_back(words.status);
        header.emplace_back(words.tool);
    }
    std::vector<CsvRow> rows;
    for (const ReportSensor& sensor : report.sensors) {
        CsvRow row{Time(sensor), std::to_string(sensor.address), std::to_string(report.baud)};
        for (const SensorRegister& reg : SensorRegisters())
            if (reg.Writable())
                row.push_back(sensor.reading ? Parameter(*sensor.reading, reg.number)
                                             : std::string());
        row.push_back(sensor.reading ? Illuminance(*sensor.reading) : std::string());
        row.push_back(sensor.reading ? Current(*sensor.reading) : std::string());
        row.push_back(Status(sensor, language));
        row.push_back(report.tool);
        rows.push_back(std::move(row));
    }
    // Only a non-English file gets the byte-order mark; the English one starts straight with its
    // header.
    return (english ? std::string() : std::string(kByteOrderMark)) + CsvText(header, rows);
}

// Status is written in English whatever the report's language, so the JSON carries the same words
// in both.
std::string ReportJson(const Report& report) {
    JsonArray sensors;
    for (const ReportSensor& sensor : report.sensors) {
        JsonObject row;
        row.String(keys::kTime, Time(sensor))
            .Integer(keys::kAddress, sensor.address)
            .String(keys::kStatus, Status(sensor, Language::English));
        // A null pointer tells AddReading the sensor gave no reading.
        AddReading(row, sensor.reading ? &*sensor.reading : nullptr);
        sensors.Object(row);
    }
    return JsonObject()
               .String(keys::kTool, report.tool)
               .String(keys::kPort, report.port)
               .Integer(keys::kBaud, report.baud)
               .String(keys::kTime, IsoTime(report.made))
               .Array(keys::kSensors, sensors)
               .Text() +
           "\n";
}

std::string ReportHtml(const Report& report) {
    const Words& words = WordsOf(report.language);
    std::string html = "<!DOCTYPE html>\n<html lang=\"" + std::string(words.lang) +
                       "\">\n<head>\n<meta charset=\"utf-8\" />\n<title>" + Html(words.title) +
                       "</title>\n<style>\n"
                       "@page { size: A4 landscape; margin: 12mm; }\n"
                       "body { font-family: sans-serif; font-size: 10pt; margin: 0; }\n"
                       "@media screen { body { margin: 12px; } }\n"
                       "h1 { font-size: 14pt; margin: 0 0 4pt 0; }\n"
                       "p { margin: 0 0 8pt 0; }\n"
                       "table { border-collapse: collapse; width: 100%; }\n"
                       "th, td { border: 1px solid #555; padding: 2pt 4pt; }\n"
                       "th { background: #e8e8e8; font-weight: bold; vertical-align: bottom; }\n"
                       "th span { display: block; font-weight: normal; }\n"
                       "td { text-align: right; white-space: nowrap; }\n"
                       "td.time { text-align: left; }\n"
                       "td.status { text-align: left; white-space: normal; }\n"
                       "td.failed { color: #b00000; font-weight: bold; }\n"
                       "tr { page-break-inside: avoid; }\n"
                       "</style>\n</head>\n<body>\n<h1>";
    html += Html(words.title) + "</h1>\n<p>" + Html(MadeLine(report)) + "</p>\n";
    html += "<table>\n<thead>\n<tr><th>" + Html(words.address) + "</th>";
    // Each register under the name the reader knows first, the other beneath it.
    const bool chinese = report.language == Language::Chinese;
    // Unlike the CSV, every register gets a column, writable or not, and the illuminance and
    // current registers show their computed text instead of the raw value.
    for (const SensorRegister& reg : SensorRegisters()) {
        const std::string unit = reg.unit.empty() ? "" : " (" + std::string(reg.unit) + ")";
        html += "<th>" + Html(chinese ? reg.caption : reg.name) + Html(unit) + "<span>" +
                Html(chinese ? reg.name : reg.caption) + "</span></th>";
    }
    html += "<th>" + Html(words.time) + "</th><th>" + Html(words.status) +
            "</th></tr>\n</thead>\n<tbody>\n";
    for (const ReportSensor& sensor : report.sensors) {
        html += "<tr><td>" + std::to_string(sensor.address) + "</td>";
        for (const SensorRegister& reg : SensorRegisters()) {
            std::string value;
            if (sensor.reading)
                value = reg.number == kIlluminanceRegister ? Illuminance(*sensor.reading)
                        : reg.number == kCurrentRegister   ? Current(*sensor.reading)
                                                           : Parameter(*sensor.reading, reg.number);
            html += "<td>" + Html(value) + "</td>";
        }
        html += "<td class=\"time\">" + Html(Time(sensor)) + "</td>";
        // An unanswered sensor's status cell also gets the failed class, which the style sheet
        // prints in bold red.
        html +=
            std::string(sensor.reading ? "<td class=\"status\">" : "<td class=\"status failed\">") +
            Html(Status(sensor, report.language)) + "</td>";
        html += "</tr>\n";
    }
    html += "</tbody>\n</table>\n</body>\n</html>\n";
    return html;
}

std::string ReportText(const Report& report, ReportFormat format) {
    switch (format) {
    case ReportFormat::Csv: return ReportCsv(report);
    case ReportFormat::Json: return ReportJson(report);
    case ReportFormat::Html: return ReportHtml(report);
    }
    // Reached only for a value outside the three enumerators, giving an empty text.
    return {};
}
