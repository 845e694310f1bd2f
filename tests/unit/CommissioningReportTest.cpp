// The commissioning report in its three formats, from decoded readings: the values the window
// shows, in a CSV a spreadsheet reads, JSON a parser takes and HTML that is well-formed.

#include "exchange/CommissioningReport.h"
#include "LocalZone.h"
#include "ReadReply.h"
#include "exchange/Sensor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// 2026-12-13T16:58:03.412 in Shanghai, as the recording's examples.
const std::chrono::system_clock::time_point kAt{1797152283412ms};

// Builds a measurement the way the tool does: a read request to `address` is answered by a
// CRC-correct frame of `registers` and decoded, then stamped with kAt so every row carries the
// same time.
Measurement Reading(std::uint8_t address, const std::vector<std::uint16_t>& registers) {
    const Transaction poll = ReadRequest(LinePort{}, address, 0, 10);
    Measurement m = DecodeMeasurement(poll, ReadReply(address, registers), {});
    m.at = kAt;
    return m;
}

// Three sensors at addresses 1, 3 and 4: two read and one that failed with only a time and a
// reason, so each format must render both kinds of row.
Report TwoSensors() {
    Report report;
    report.tool = "px95r72-cli 1.0";
    report.port = "/dev/ttyUSB0";
    report.baud = 19200;
    report.made = kAt;
    ReportSensor first;
    first.address = 1;
    // The expected outputs trace this reading: register 0, 12345, with decimal_point 1 in the last
    // register, shows as 1234.5 lx, and register 1, 466, shows as 04.66 mA.
    first.reading = Reading(1, {12345, 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1});
    ReportSensor gone;
    gone.address = 3;
    gone.at = kAt;
    gone.failure = "no reply (timeout)";
    ReportSensor second;
    second.address = 4;
    // This reading's texts are not spelled out in the tests, which compare with the decoded texts;
    // only the JSON pins 2500 with decimal_point 2 at 25.0.
    second.reading = Reading(4, {2500, 1733, 12000, 5, 20000, 800, 4000, 100, 25000, 2});
    // Whatever the window shows for it, decoded once: the report takes those texts.
    EXPECT_TRUE(second.reading->illuminance && second.reading->current);
    report.sensors = {first, gone, second};
    return report;
}

TEST(CommissioningReport, CsvHasAHeaderAndALinePerSensor) {
    // Timestamps carry the local zone's offset, so fixing the zone makes the expected +08:00 hold
    // on any machine.
    LocalZone zone("Asia/Shanghai");
    const Report report = TwoSensors();
    const Measurement& fourth = *report.sensors[2].reading;
    // Rows end with CRLF. The failed sensor keeps time, address and baud, leaves the ten value
    // columns empty, and puts its reason in the status column.
    EXPECT_EQ(ReportCsv(report),
              "time,address,baud,range,offset,unused,da_min,da_max,display_min,display_max,"
              "decimal_point,illuminance_lx,current_ma,status,tool\r\n"
              "2026-12-13T16:58:03.412+08:00,1,19200,10000,0,20000,813,4065,0,30000,1,1234.5,"
              "04.66,ok,px95r72-cli 1.0\r\n"
              "2026-12-13T16:58:03.412+08:00,3,19200,,,,,,,,,,,no reply (timeout),"
              "px95r72-cli 1.0\r\n"
              "2026-12-13T16:58:03.412+08:00,4,19200,12000,5,20000,800,4000,100,25000,2," +
                  fourth.illuminance->text + "," + fourth.current->text +
                  ",ok,px95r72-cli 1.0\r\n");
}

// A reason or a tool name with a comma or a quote stays one field.
TEST(CommissioningReport, CsvQuotesAFieldThatWouldSplit) {
    // Any fixed zone will do here, since the check looks only at the last two fields.
    LocalZone zone("UTC0");
    Report report = TwoSensors();
    report.tool = "px95r72 \"lab\" build";
    report.sensors[1].failure = "the reply failed its check: bad CRC: 03 03, then silence";
    const std::string csv = ReportCsv(report);
    // Embedded quotes are doubled and the whole field is quoted, so the tool name becomes "px95r72
    // ""lab"" build" as one field.
    EXPECT_NE(csv.find(",,\"the reply failed its check: bad CRC: 03 03, then silence\","
                       "\"px95r72 \"\"lab\"\" build\"\r\n"),
              std::string::npos)
        << csv;
}

TEST(CommissioningReport, JsonParsesWithEverySensorsValues) {
    LocalZone zone("Asia/Shanghai");
    const std::string text = ReportJson(TwoSensors());
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    // ASSERT stops before fields are read from a document that did not parse, and prints the text.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << text;
    const QJsonObject root = doc.object();
    EXPECT_EQ(root["tool"].toString(), "px95r72-cli 1.0");
    EXPECT_EQ(root["port"].toString(), "/dev/ttyUSB0");
    EXPECT_EQ(root["baud"].toInt(), 19200);
    EXPECT_EQ(root["time"].toString(), "2026-12-13T16:58:03.412+08:00");
    const QJsonArray sensors = root["sensors"].toArray();
    ASSERT_EQ(sensors.size(), 3);
    const QJsonObject first = sensors[0].toObject();
    EXPECT_EQ(first["address"].toInt(), 1);
    EXPECT_EQ(first["status"].toString(), "ok");
    EXPECT_EQ(first["range"].toInt(), 10000);
    EXPECT_EQ(first["display_max"].toInt(), 30000);
    EXPECT_EQ(first["decimal_point"].toInt(), 1);
    // Values are JSON numbers, not the window's texts: 04.66 reads back as 4.66.
    EXPECT_DOUBLE_EQ(first["illuminance_lx"].toDouble(), 1234.5);
    EXPECT_DOUBLE_EQ(first["current_ma"].toDouble(), 4.66);
    EXPECT_EQ(first["registers"].toArray().size(), 10);
    // A sensor that did not answer: the CSV's status, and the same keys as the others, null.
    const QJsonObject gone = sensors[1].toObject();
    EXPECT_EQ(gone["status"].toString(), "no reply (timeout)");
    // QJsonObject keeps its keys sorted, so equal key lists mean the failed sensor has exactly the
    // same set of keys.
    EXPECT_EQ(gone.keys(), first.keys());
    for (const char* key : {"range", "illuminance_lx", "current_ma", "registers"})
        EXPECT_TRUE(gone[key].isNull()) << key;
    EXPECT_DOUBLE_EQ(sensors[2].toObject()["illuminance_lx"].toDouble(), 25.0); // 2 decimals
    EXPECT_EQ(sensors[2].toObject()["offset"].toInt(), 5);
}

// The rows of the HTML's table, cell texts in order; fails the test when the page is not
// well-formed.
std::vector<std::vector<std::string>> TableRows(const std::string& html) {
    // Only td cells after a tbody start are collected, so the th header cells are left out;
    // readElementText consumes each cell up to its end tag.
    QXmlStreamReader xml(QByteArray::fromStdString(html));
    std::vector<std::vector<std::string>> rows;
    bool inBody = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("tbody"))
            inBody = true;
        else if (inBody && xml.isStartElement() && xml.name() == QLatin1String("tr"))
            rows.emplace_back();
        else if (inBody && xml.isStartElement() && xml.name() == QLatin1String("td"))
            rows.back().push_back(xml.readElementText().toStdString());
    }
    // The error is checked after reading to the end, so malformed markup anywhere in the page
    // fails the test and reports its line.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line "
                                 << xml.lineNumber();
    return rows;
}

TEST(CommissioningReport, HtmlIsAWellFormedPageWithTheValuesInItsTable) {
    LocalZone zone("Asia/Shanghai");
    Report report = TwoSensors();
    report.port = "<COM1> & co"; // escaped, not markup
    const std::string html = ReportHtml(report);
    // rfind from 0 checks that the page starts with the doctype.
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(html.find("@page { size: A4 landscape"), std::string::npos);
    EXPECT_NE(html.find("&lt;COM1&gt; &amp; co"), std::string::npos);
    const auto rows = TableRows(html);
    ASSERT_EQ(rows.size(), 3u);
    // Cell order differs from the CSV: illuminance and current follow the address, then come the
    // registers, the time and the status, 13 cells in all.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "1234.5", "04.66", "10000", "0", "20000",
                                                 "813", "4065", "0", "30000", "1",
                                                 "2026-12-13T16:58:03.412+08:00", "ok"}));
    EXPECT_EQ(rows[1].front(), "3");
    EXPECT_EQ(rows[1].back(), "no reply (timeout)");
    EXPECT_EQ(rows[2][1], report.sensors[2].reading->illuminance->text);
    // Index 9 is display_max: address, illuminance, current, range, offset, unused, da_min, da_max
    // and display_min come before it.
    EXPECT_EQ(rows[2][9], "25000");
}

// The window's report: the same values under Chinese headings, captions and status words; the
// CSV with a byte-order mark as the window's recording; the JSON's keys and values unchanged.
TEST(CommissioningReport, TheWindowsReportIsInChinese) {
    LocalZone zone("Asia/Shanghai");
    Report report = TwoSensors();
    report.language = Language::Chinese;
    report.tool = "px95r72 1.0";
    // Each Chinese heading keeps the English column name in a span after it.
    const std::string html = ReportHtml(report);
    for (const char* part :
         {"<html lang=\"zh-CN\">", "<title>PX95R72 调试报告</title>", "<h1>PX95R72 调试报告</h1>",
          "<p>线路 /dev/ttyUSB0，19200 波特，8N1。由 px95r72 1.0 生成于 "
          "2026-12-13T16:58:03.412+08:00。</p>",
          "<tr><th>地址</th><th>光照度 (lx)<span>illuminance</span></th><th>电流值 (mA)<span>"
          "current</span></th><th>量程系数<span>range</span></th>",
          "<th>时间</th><th>状态</th></tr>"})
        EXPECT_NE(html.find(part), std::string::npos) << part;
    const auto rows = TableRows(html);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].back(), "正常");
    // Only the success status is translated; a failure reason passes through in the caller's
    // words.
    EXPECT_EQ(rows[1].back(), "no reply (timeout)") << "the reason as the caller gave it";

    const std::string csv = ReportCsv(report);
    // The UTF-8 byte-order mark precedes the header line, and only the headings change; the column
    // order is the same as the English CSV's.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n") + 2),
              "\xEF\xBB\xBF时间,地址,波特率,量程系数,偏移量,未使用,DA输出最小值,DA输出最大值,"
              "显示最小值,显示最大值,小数点,光照度(lx),电流值(mA),状态,工具\r\n");
    EXPECT_NE(csv.find(",1234.5,04.66,正常,px95r72 1.0\r\n"), std::string::npos) << csv;

    const std::string json = ReportJson(report);
    // The JSON stays language-neutral: its status is "ok" and no Chinese word appears.
    EXPECT_NE(json.find("\"status\":\"ok\""), std::string::npos) << json;
    EXPECT_EQ(json.find("正常"), std::string::npos);
}

} // namespace
