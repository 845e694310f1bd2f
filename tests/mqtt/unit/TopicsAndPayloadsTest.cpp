/*
 * Checks the text that goes out over MQTT: topic names under a prefix and gateway, discovery ids,
 * and the JSON of the state, dropped-count and discovery payloads. The discovery tests run against
 * a state payload built from the same reply, so a sensor's template is checked against a real
 * state message. Parse turns each payload back into a QJsonObject for field-by-field checks, while
 * exact-text checks pin number formatting and key order.
 */
#include "exchange/IsoTime.h"
#include "mqtt/MqttPayloads.h"
#include "mqtt/MqttTopics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>

namespace {

// When the replies came in: 2026-11-30T00:53:20.412Z.
const std::chrono::system_clock::time_point kAt{std::chrono::milliseconds(1796000000412)};

// A whole poll of registers 0 to 9 from address 1: 1234.5 lx (decimal point 1) and 4.66 mA.
Measurement FullReply() {
    Measurement m;
    m.at = kAt;
    m.address = 1;
    // Register 9 holds the decimal point, so with 1 register 0's 12345 is shown as 1234.5.
    m.registers = {12345, 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1};
    m.illuminance = ShownValue{1234.5, "1234.5"};
    m.current = ShownValue{10.58, "10.58"};
    return m;
}

// A fixed +8 h offset makes the formatted time carry "+08:00" whatever the machine's own zone is.
const QDateTime kTime(QDate(2026, 12, 13), QTime(16, 58, 3, 412), QTimeZone(8 * 3600));

// EXPECT rather than ASSERT: bad JSON is reported but an empty object is still returned, so the
// callers' field checks then fail too instead of the test stopping.
QJsonObject Parse(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    EXPECT_TRUE(doc.isObject()) << json;
    return doc.object();
}

// A prefix that holds a slash is used as it stands, as the last check shows.
TEST(MqttTopics, UnderPrefixAndGateway) {
    const MqttTopics topics("px95r72", "gw1");
    EXPECT_EQ(topics.State(7), "px95r72/gw1/7/state");
    EXPECT_EQ(topics.Availability(250), "px95r72/gw1/250/availability");
    EXPECT_EQ(topics.Status(), "px95r72/gw1/status");
    EXPECT_EQ(topics.Dropped(), "px95r72/gw1/dropped");
    EXPECT_EQ(topics.AllStates(), "px95r72/gw1/+/state");
    EXPECT_EQ(MqttTopics("site1/light", "gw1").State(1), "site1/light/gw1/1/state");
}

// The expected ids show dots and spaces turned into underscores while hyphens and letter case are
// kept.
TEST(MqttTopics, DiscoveryIdsTakeOnlyWhatHomeAssistantAccepts) {
    EXPECT_EQ(DeviceId("gw1", 7), "px95r72_gw1_7");
    EXPECT_EQ(DeviceId("hall.local", 12), "px95r72_hall_local_12");
    EXPECT_EQ(DeviceId("Gate-2 b", 1), "px95r72_Gate-2_b_1");
    EXPECT_EQ(UniqueId("gw1", 7, Quantity::Current), "px95r72_gw1_7_current");
    EXPECT_EQ(DiscoveryTopic("hall.local", 3, Quantity::Illuminance),
              "homeassistant/sensor/px95r72_hall_local_3_illuminance/config");
}

// Compared as whole text, so this pins key order and names: registers 2 to 9 reappear as range
// through decimal_point.
TEST(StatePayload, TheWholeReplyAsDocumented) {
    // The time is the reply's own, in the recording's form.
    EXPECT_EQ(StatePayload(FullReply()),
              R"({"time":")" + IsoTime(kAt) +
                  R"(","address":1,"illuminance_lx":1234.5,)"
                  R"("current_ma":10.58,"first_register":0,)"
                  R"("registers":[12345,466,10000,0,20000,813,4065,0,30000,1],)"
                  R"("range":10000,"offset":0,"unused":20000,"da_min":813,"da_max":4065,)"
                  R"("display_min":0,"display_max":30000,"decimal_point":1})");
}

TEST(StatePayload, ValuesAsShownAndNullWhenTheReplyLacksThem) {
    struct Case {
        const char* what;
        Measurement measurement;
        QJsonValue illuminance;
        QJsonValue current;
    };
    // The current's shown text has a leading zero, yet the parsed value must be 4.0, so the
    // payload carries a number, not that text.
    Measurement twoPlaces = FullReply();
    twoPlaces.registers[9] = 2;
    twoPlaces.illuminance = ShownValue{12345 / 100.0, "123.45"};
    twoPlaces.current = ShownValue{4.0, "04.00"};
    Measurement noCurrent = FullReply(); // registers 0 and 1 only: no display span
    noCurrent.address = 247;
    noCurrent.registers = {12345, 466};
    noCurrent.current.reset();
    // Left at its defaults, so neither shown value is set and both must come out as null.
    Measurement noIlluminance; // registers 5 to 9: no register 0
    // One second later than the others, so a payload that ignored the measurement's own time would
    // fail here.
    noIlluminance.at = kAt + std::chrono::seconds(1);
    noIlluminance.address = 3;
    noIlluminance.firstRegister = 5;
    noIlluminance.registers = {813, 4065, 0, 30000, 1};

    for (const Case& c :
         {Case{"two places", twoPlaces, 123.45, 4.0},
          Case{"no current", noCurrent, 1234.5, QJsonValue::Null},
          Case{"no illuminance", noIlluminance, QJsonValue::Null, QJsonValue::Null}}) {
        const std::string json = StatePayload(c.measurement);
        const QJsonObject state = Parse(json);
        // Each case is compared with its own measurement's time and fields, not with FullReply's.
        EXPECT_EQ(state["time"].toString().toStdString(), IsoTime(c.measurement.at)) << c.what;
        EXPECT_EQ(state["address"].toInt(), c.measurement.address) << c.what;
        EXPECT_EQ(state["illuminance_lx"], c.illuminance) << c.what << ": " << json;
        EXPECT_EQ(state["current_ma"], c.current) << c.what << ": " << json;
        EXPECT_EQ(state["first_register"].toInt(), c.measurement.firstRegister) << c.what;
        const QJsonArray registers = state["registers"].toArray();
        // ASSERT, because the loop below indexes both arrays by the parsed size.
        ASSERT_EQ(registers.size(), static_cast<qsizetype>(c.measurement.registers.size()));
        for (qsizetype i = 0; i < registers.size(); ++i)
            EXPECT_EQ(registers[i].toInt(), c.measurement.registers[static_cast<std::size_t>(i)]);
    }
    // The shortest form of the double: no 123.45000000000000284 in the text.
    EXPECT_NE(StatePayload(twoPlaces).find(R"("illuminance_lx":123.45,)"), std::string::npos);
}

TEST(DroppedPayload, TimeAndCount) {
    EXPECT_EQ(DroppedPayload(kTime, 3600),
              R"({"time":"2026-12-13T16:58:03.412+08:00","dropped":3600})");
}

TEST(DiscoveryPayload, ASensorHomeAssistantCanReadFromTheStateMessage) {
    // A gateway name that JSON has to escape.
    const MqttTopics topics("px95r72", R"(hall "B"\1)");
    const QJsonObject state = Parse(StatePayload(FullReply()));
    struct Case {
        Quantity quantity;
        const char* unit;
        const char* deviceClass;
        double value; // what the template reads from the state message
    };
    for (const Case& c : {Case{Quantity::Illuminance, "lx", "illuminance", 1234.5},
                          Case{Quantity::Current, "mA", "current", 10.58}}) {
        const QJsonObject config = Parse(DiscoveryPayload(topics, 1, c.quantity));
        EXPECT_EQ(config["unit_of_measurement"].toString(), c.unit);
        EXPECT_EQ(config["device_class"].toString(), c.deviceClass);
        EXPECT_EQ(config["state_class"].toString(), "measurement");
        EXPECT_EQ(config["unique_id"].toString().toStdString(),
                  UniqueId(topics.Gateway(), 1, c.quantity));
        EXPECT_EQ(config["state_topic"].toString().toStdString(), topics.State(1));

        // "{{ value_json.KEY }}": KEY is in the state message and holds the value.
        const QString tmpl = config["value_template"].toString();
        const QString prefix = "{{ value_json.";
        ASSERT_TRUE(tmpl.startsWith(prefix) && tmpl.endsWith(" }}")) << tmpl.toStdString();
        // Takes the text between the prefix and the three characters of " }}", e.g. "{{
        // value_json.illuminance_lx }}" gives illuminance_lx.
        const QString key = tmpl.mid(prefix.size(), tmpl.size() - prefix.size() - 3);
        // A missing key reads as -1, which never equals the expected value, so a template naming
        // an absent key fails.
        EXPECT_DOUBLE_EQ(state[key].toDouble(-1), c.value) << key.toStdString();

        // Shown only while both the sensor and the gateway are online.
        EXPECT_EQ(config["availability_mode"].toString(), "all");
        const QJsonArray availability = config["availability"].toArray();
        // ASSERT before indexing entries 0 and 1.
        ASSERT_EQ(availability.size(), 2);
        EXPECT_EQ(availability[0].toObject()["topic"].toString().toStdString(),
                  topics.Availability(1));
        EXPECT_EQ(availability[1].toObject()["topic"].toString().toStdString(), topics.Status());

        const QJsonObject device = config["device"].toObject();
        EXPECT_EQ(device["identifiers"].toArray()[0].toString().toStdString(),
                  DeviceId(topics.Gateway(), 1));
        EXPECT_EQ(device["model"].toString(), "PX95R72");
        // The name is the model, the address, "on", then the gateway name exactly as given.
        EXPECT_EQ(device["name"].toString().toStdString(), R"(PX95R72 1 on hall "B"\1)");
    }
}

} // namespace
