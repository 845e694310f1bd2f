// One key set for a measurement wherever the tool writes it: read and watch, a row of the report,
// the MQTT state message and a sensor found by scan carry the same keys with the same values.

#include "exchange/OutputKeys.h"
#include "HexBytes.h"
#include "cli/CliFormat.h"
#include "exchange/CommissioningReport.h"
#include "exchange/CsvWriter.h"
#include "exchange/Sensor.h"
#include "mqtt/MqttPayloads.h"
#include "trend/CsvFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>

namespace {

// 12345 with decimal point 1 over a display span of 0 to 30000: 1234.5 lx, 4.66 mA.
const Bytes kReply =
    Hex("01 03 14 30 39 04 D2 27 10 00 00 00 00 03 20 0F A0 00 00 75 30 00 01 D2 03");

Measurement Reading() {
    Measurement m = DecodeMeasurement(ReadRequest(LinePort{}, 1, 0, 10), kReply, SensorSettings{});
    m.at = std::chrono::system_clock::time_point{std::chrono::milliseconds(1796000000412)};
    return m;
}

QJsonObject Parse(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return doc.object();
}

// The object without the keys that say where it came from rather than what was measured.
QJsonObject Without(QJsonObject object, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        object.remove(QString::fromLatin1(key));
    return object;
}

QString Key(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

std::set<std::string> CsvColumns(const std::string& header) {
    std::set<std::string> columns;
    const std::string line = header.substr(0, header.find("\r\n"));
    for (std::size_t start = 0; start <= line.size();) {
        const std::size_t comma = std::min(line.find(',', start), line.size());
        columns.insert(line.substr(start, comma - start));
        start = comma + 1;
    }
    return columns;
}

TEST(OutputKeys, ReadReportRowMqttStateAndScanCarryTheSameKeysAndValues) {
    const Measurement m = Reading();
    const QJsonObject read = Parse(ReadingJson(m));
    const QJsonObject state = Parse(StatePayload(m));

    Report report;
    report.tool = "px95r72-cli 1.0";
    report.port = "/dev/ttyUSB0";
    report.baud = 9600;
    report.sensors = {ReportSensor{1, m, "", m.at}};
    const QJsonObject row = Parse(ReportJson(report))["sensors"].toArray()[0].toObject();

    ScanFind find;
    find.baud = 9600;
    find.address = 1;
    find.measurement = m;
    const QJsonObject found = Parse(ScanJson({find}, {}))["sensors"].toArray()[0].toObject();

    // The whole object, values included: the same measurement is written the same way.
    EXPECT_EQ(read, state);
    EXPECT_EQ(Without(row, {"status"}), read);
    EXPECT_EQ(Without(found, {"baud"}), Without(read, {"time"}));
    EXPECT_EQ(row["status"].toString().toStdString(), kStatusOk);

    // The keys the constants name, each once, and a value under each.
    std::set<std::string> expected{std::string(keys::kTime), std::string(keys::kAddress),
                                   std::string(keys::kFirstRegister),
                                   std::string(keys::kRegisters)};
    for (int number = 0; number < kSensorRegisterCount; ++number)
        expected.insert(std::string(RegisterKey(number)));
    std::set<std::string> got;
    for (const QString& key : read.keys())
        got.insert(key.toStdString());
    EXPECT_EQ(got, expected);
    EXPECT_DOUBLE_EQ(read[Key(keys::kIlluminance)].toDouble(), 1234.5);
    EXPECT_DOUBLE_EQ(read[Key(keys::kCurrent)].toDouble(), 4.66);
    EXPECT_EQ(read["da_min"].toInt(), 800);
}

// One case style: every key of every output, and every column of the companion's CSV headers,
// snake_case; the columns are JSON keys.
TEST(OutputKeys, EveryKeyAndCompanionColumnIsSnakeCase) {
    const std::regex snake("[a-z]+(_[a-z]+)*");
    const Measurement m = Reading();
    Report report;
    report.sensors = {ReportSensor{1, m, "", m.at}, ReportSensor{2, std::nullopt, "gone", m.at}};
    const QJsonObject root = Parse(ReportJson(report));
    std::set<std::string> written;
    for (const QJsonObject& object :
         {root, root["sensors"].toArray()[0].toObject(), root["sensors"].toArray()[1].toObject(),
          Parse(ReadingJson(m)), Parse(StatePayload(m)),
          Parse(ScanJson({}, {ScanCrowd{9600, 5}}))["several_answer"].toArray()[0].toObject()}) {
        for (const QString& key : object.keys()) {
            EXPECT_TRUE(std::regex_match(key.toStdString(), snake)) << key.toStdString();
            written.insert(key.toStdString());
        }
    }
    for (const std::string& header : {ReportCsv(report), CsvHeaderEnglish()})
        for (const std::string& column : CsvColumns(header)) {
            EXPECT_TRUE(std::regex_match(column, snake)) << column;
            EXPECT_EQ(written.count(column), 1u) << column << " is no JSON key";
        }
}

} // namespace
