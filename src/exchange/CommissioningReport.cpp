#include "exchange/CommissioningReport.h"

#include "exchange/IsoTime.h"
#include "exchange/JsonString.h"
#include "exchange/Sensor.h"
#include "form/FieldText.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";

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

// RFC 4180: a field with a comma, a quote or a line break goes in quotes, its quotes doubled.
std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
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

} // namespace

std::string ReportCsv(const Report& report) {
    std::string text = "time,address,baud";
    for (const SensorRegister& reg : SensorRegisters())
        if (reg.Writable())
            text.append(",").append(reg.name);
    text += ",illuminance,current,status,tool";
    text += kCrLf;
    for (const ReportSensor& sensor : report.sensors) {
        text +=
            Time(sensor) + "," + std::to_string(sensor.address) + "," + std::to_string(report.baud);
        for (const SensorRegister& reg : SensorRegisters())
            if (reg.Writable())
                text.append(",").append(sensor.reading ? Parameter(*sensor.reading, reg.number)
                                                       : std::string());
        if (sensor.reading)
            text.append(",")
                .append(Illuminance(*sensor.reading))
                .append(",")
                .append(Current(*sensor.reading))
                .append(",ok");
        else
            text.append(",,,").append(CsvField(sensor.failure));
        text.append(",").append(CsvField(report.tool));
        text += kCrLf;
    }
    return text;
}

std::string ReportJson(const Report& report) {
    std::string text = "{\"tool\":" + JsonString(report.tool) +
                       ",\"port\":" + JsonString(report.port) +
                       ",\"baud\":" + std::to_string(report.baud) +
                       ",\"time\":" + JsonString(IsoTime(report.made)) + ",\"sensors\":[";
    bool first = true;
    for (const ReportSensor& sensor : report.sensors) {
        text += first ? "" : ",";
        first = false;
        text += "{\"address\":" + std::to_string(sensor.address) +
                ",\"time\":" + JsonString(Time(sensor));
        if (!sensor.reading) {
            text += ",\"error\":" + JsonString(sensor.failure) + "}";
            continue;
        }
        const Measurement& m = *sensor.reading;
        for (const SensorRegister& reg : SensorRegisters()) {
            if (!reg.Writable())
                continue;
            const std::string value = Parameter(m, reg.number);
            text += ",\"" + std::string(reg.name) + "\":" + (value.empty() ? "null" : value);
        }
        // Numbers as JSON takes them: the current without the window's leading zero.
        text += ",\"illuminance\":" + (m.illuminance ? m.illuminance->text : "null");
        text += ",\"current\":" + (m.current ? NumberToText(m.current->number) : "null");
        text += ",\"registers\":[";
        for (std::size_t i = 0; i < m.registers.size(); ++i)
            text.append(i > 0 ? "," : "").append(std::to_string(m.registers[i]));
        text += "]}";
    }
    return text + "]}\n";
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
        html += sensor.reading ? std::string("<td class=\"status\">ok</td>")
                               : "<td class=\"status failed\">" + Html(sensor.failure) + "</td>";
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
