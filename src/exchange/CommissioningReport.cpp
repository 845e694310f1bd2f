#include "exchange/CommissioningReport.h"

#include "exchange/CsvWriter.h"
#include "exchange/IsoTime.h"
#include "exchange/MeasurementJson.h"
#include "exchange/OutputKeys.h"
#include "exchange/Sensor.h"

namespace {

std::string Time(const ReportSensor& sensor) {
    return IsoTime(sensor.reading ? sensor.reading->at : sensor.at);
}

std::string Illuminance(const Measurement& m) {
    return m.illuminance ? m.illuminance->text : std::string();
}

std::string Current(const Measurement& m) { return m.current ? m.current->text : std::string(); }

std::string Parameter(const Measurement& m, int number) {
    const auto value = m.Register(number);
    return value ? std::to_string(*value) : std::string();
}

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

// What a sensor came to: kStatusOk, or why it gave no reading.
std::string Status(const ReportSensor& sensor) {
    return sensor.reading ? std::string(kStatusOk) : sensor.failure;
}

} // namespace

std::string ReportCsv(const Report& report) {
    CsvRow header{std::string(keys::kTime), std::string(keys::kAddress), std::string(keys::kBaud)};
    for (const SensorRegister& reg : SensorRegisters())
        if (reg.Writable())
            header.emplace_back(RegisterKey(reg.number));
    for (const std::string_view key :
         {keys::kIlluminance, keys::kCurrent, keys::kStatus, keys::kTool})
        header.emplace_back(key);
    std::vector<CsvRow> rows;
    for (const ReportSensor& sensor : report.sensors) {
        CsvRow row{Time(sensor), std::to_string(sensor.address), std::to_string(report.baud)};
        for (const SensorRegister& reg : SensorRegisters())
            if (reg.Writable())
                row.push_back(sensor.reading ? Parameter(*sensor.reading, reg.number)
                                             : std::string());
        row.push_back(sensor.reading ? Illuminance(*sensor.reading) : std::string());
        row.push_back(sensor.reading ? Current(*sensor.reading) : std::string());
        row.push_back(Status(sensor));
        row.push_back(report.tool);
        rows.push_back(std::move(row));
    }
    return CsvText(header, rows);
}

std::string ReportJson(const Report& report) {
    JsonArray sensors;
    for (const ReportSensor& sensor : report.sensors) {
        JsonObject row;
        row.String(keys::kTime, Time(sensor))
            .Integer(keys::kAddress, sensor.address)
            .String(keys::kStatus, Status(sensor));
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
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\" />\n"
                       "<title>PX95R72 commissioning report</title>\n<style>\n"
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
                       "</style>\n</head>\n<body>\n<h1>PX95R72 commissioning report</h1>\n";
    html += "<p>Line " + Html(report.port) + " at " + std::to_string(report.baud) +
            " baud, 8N1. Made " + Html(IsoTime(report.made)) + " by " + Html(report.tool) +
            ".</p>\n";
    html += "<table>\n<thead>\n<tr><th>address</th>";
    for (const SensorRegister& reg : SensorRegisters()) {
        html += "<th>" + Html(reg.name);
        if (!reg.unit.empty())
            html += " (" + Html(reg.unit) + ")";
        html += "<span>" + Html(reg.caption) + "</span></th>";
    }
    html += "<th>time</th><th>status</th></tr>\n</thead>\n<tbody>\n";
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
        html +=
            std::string(sensor.reading ? "<td class=\"status\">" : "<td class=\"status failed\">") +
            Html(Status(sensor)) + "</td>";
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
    return {};
}
