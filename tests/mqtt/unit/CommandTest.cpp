/*
 * Follows a set command from its topic to its answer. MqttTopics builds the set, result and state
 * topics. CheckCommand turns a received message into a CheckedCommand that is either accepted,
 * with an address, a parameter and a word, or refused with a reason. AnswerOfRun maps what the
 * serial exchanges reported onto one CommandResult. CommandLine and ResultPayload then render a
 * CheckedCommand and its answer for the journal and for the result topic. The discovery payloads
 * for writable registers are checked against the keys the consumer documents and against the
 * sensor's own entities.
 */
#include "exchange/Sensor.h"
#include "mqtt/MqttCommand.h"
#include "mqtt/MqttPayloads.h"
#include "mqtt/MqttTopics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <set>

namespace {

// Topics are built as prefix/gateway/address/parameter/kind, for example
// px95r72/hall-gw/2/display-max/set.
const MqttTopics kTopics("px95r72", "hall-gw");
// The gateway watches these; 250 among them, which no command may reach.
const std::vector<int> kAddresses{1, 2, 5, 250};

// A parse error is recorded as a test failure and an empty object is returned, so the later key
// checks fail rather than crash.
QJsonObject Parse(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return doc.object();
}

// Mirrors a received message. size keeps the true length while payload is cut to kLongestCommand +
// 1 bytes. An oversize payload therefore stays recognisable as too long, and its real length can
// still be reported, as the 100000-byte case expects.
MqttCommandMessage Message(const std::string& topic, const std::string& payload,
                           bool retained = false) {
    MqttCommandMessage message;
    message.topic = topic;
    message.size = payload.size();
    message.payload = payload.substr(0, kLongestCommand + 1);
    message.retained = retained;
    return message;
}

TEST(CommandTopics, OneSetResultAndStateTopicPerSensorAndParameter) {
    EXPECT_EQ(kTopics.Set(2, "display-max"), "px95r72/hall-gw/2/display-max/set");
    EXPECT_EQ(kTopics.Result(2, "display-max"), "px95r72/hall-gw/2/display-max/result");
    EXPECT_EQ(kTopics.ParameterState(2, "display-max"), "px95r72/hall-gw/2/display-max/state");
    EXPECT_EQ(kTopics.AllSets(), "px95r72/hall-gw/+/+/set");
    // The object id joins px95r72, the gateway, the address and the register name, with '.' and
    // '-' turned into '_': "hall.gw" and display-max become hall_gw and display_max.
    EXPECT_EQ(NumberDiscoveryTopic("hall.gw", 3, kDisplayMaxRegister),
              "homeassistant/number/px95r72_hall_gw_3_display_max/config");
}

// What an accepted command must yield: the address and parameter read from the topic, and the
// 16-bit word to write.
struct Accepted {
    std::string topic;
    std::string payload;
    int address;
    std::string_view parameter;
    std::uint16_t word;
};

// The edges of the register table's ranges, a sign and the blanks a shell leaves.
TEST(CheckCommand, AWholeNumberWithinTheTablesRangeIsTaken) {
    // The cases cover the lowest and highest values range takes, a leading '+', the trailing
    // newline a shell's echo leaves, and zero.
    const std::vector<Accepted> cases{
        {kTopics.Set(2, "display-max"), "25000", 2, "display-max", 25000},
        {kTopics.Set(1, "range"), "2000", 1, "range", 2000},
        {kTopics.Set(1, "range"), "60000", 1, "range", 60000},
        {kTopics.Set(5, "decimal-point"), "+4", 5, "decimal-point", 4},
        {kTopics.Set(5, "da-max"), "4000\n", 5, "da-max", 4000},
        {kTopics.Set(5, "offset"), "0", 5, "offset", 0},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.topic + " " + c.payload);
        const CheckedCommand command =
            CheckCommand(kTopics, Message(c.topic, c.payload), kAddresses);
        // An ASSERT, because the checks below dereference parameter and word, which only an
        // accepted command sets.
        ASSERT_TRUE(command.Accepted()) << command.refusal;
        EXPECT_TRUE(command.refusal.empty());
        EXPECT_EQ(command.address, c.address);
        ASSERT_NE(command.parameter, nullptr);
        EXPECT_EQ(command.parameter->name, c.parameter);
        EXPECT_EQ(*command.word, c.word);
        // value is the canonical decimal of the word, so "+4" is quoted as "4" and "4000\n" as
        // "4000".
        EXPECT_EQ(command.value, std::to_string(c.word));
        EXPECT_EQ(command.resultTopic,
                  kTopics.Result(static_cast<std::uint8_t>(c.address), c.parameter));
    }
}

// One command that must be refused, the text its refusal must contain, and whether a result topic
// is still set for it.
struct Refused {
    const char* what;
    std::string topic;
    std::string payload;
    bool retained;
    std::string reason; // a part of the refusal
    bool answered;      // it has a result topic
};

TEST(CheckCommand, EveryBadCommandIsRefusedWithItsReason) {
    const std::string dm = kTopics.Set(2, "display-max");
    // Only plain decimal integers are numbers. A value beyond 64 bits is still range-checked and
    // quoted in full rather than wrapped. The address register and measured quantities cannot be
    // set. The address level must be a watched address written without leading zeros, and 250 is
    // refused although it is watched. Only a topic in this gateway's exact set shape gets a result
    // topic; another gateway's topic or an extra level gets none.
    const std::vector<Refused> cases{
        {"empty", dm, "", false, "the value is empty", true},
        {"blank", dm, " \n", false, "the value is empty", true},
        {"not a number", dm, "abc", false, "'abc' is not a number", true},
        {"hex", dm, "0x10", false, "is not a number", true},
        {"a float", dm, "12.5", false, "'12.5' is not a whole number", true},
        {"a whole float", dm, "25000.0", false, "is not a whole number", true},
        {"exponent", dm, "2e4", false, "is not a whole number", true},
        {"above", dm, "50001", false, "display-max takes 0 to 50000, not 50001", true},
        {"negative", dm, "-1", false, "display-max takes 0 to 50000, not -1", true},
        {"below", kTopics.Set(1, "da-min"), "699", false, "da-min takes 700 to 900, not 699", true},
        {"beyond 64 bits", dm, "99999999999999999999", false,
         "display-max takes 0 to 50000, not 99999999999999999999", true},
        {"huge", dm, std::string(100000, '1'), false, "100000 bytes long", true},
        {"not UTF-8", dm, "25\xc1\xfa", false, "not UTF-8", true},
        {"retained", dm, "25000", true, "retained message is never acted on", true},
        {"unknown parameter", kTopics.Set(2, "gain"), "1", false, "unknown parameter 'gain'", true},
        {"measured", kTopics.Set(2, "illuminance"), "1", false, "measured by the sensor", true},
        {"the address", kTopics.Set(2, "address"), "7", false, "never through the broker", true},
        {"a sensor not watched", kTopics.Set(9, "range"), "12000", false,
         "'9' is no sensor this gateway watches", true},
        {"address 250", kTopics.Set(250, "range"), "12000", false, "address 250", true},
        {"a leading zero", kTopics.Base() + "02/range/set", "12000", false, "'02' is no sensor",
         true},
        {"a name for an address", kTopics.Base() + "hall/range/set", "12000", false,
         "'hall' is no sensor", true},
        {"another gateway", "px95r72/other-gw/2/range/set", "12000", false,
         "not a set topic of this gateway", false},
        {"too many levels", kTopics.Base() + "2/range/x/set", "12000", false,
         "not a set topic of this gateway", false},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckedCommand command =
            CheckCommand(kTopics, Message(c.topic, c.payload, c.retained), kAddresses);
        EXPECT_FALSE(command.Accepted());
        EXPECT_NE(command.refusal.find(c.reason), std::string::npos) << command.refusal;
        // answered decides whether a refusal can be published back: the result topic is empty
        // exactly when the topic did not fit this gateway's set pattern.
        EXPECT_EQ(!command.resultTopic.empty(), c.answered) << command.resultTopic;
        // What the answer and the journal quote is one line of UTF-8 text, never long.
        EXPECT_EQ(command.value.find('\n'), std::string::npos);
        EXPECT_LE(command.value.size(), 4 * 41u);
    }
}

// The gateway's prefix may hold several levels; the parameter level is the one before "set".
TEST(CheckCommand, APrefixOfSeveralLevels) {
    const MqttTopics topics("site1/light", "gw");
    // With the two-level prefix site1/light the topic has six levels, and the address and
    // parameter are still found just before "set".
    const CheckedCommand command =
        CheckCommand(topics, Message("site1/light/gw/1/range/set", "12000"), {1});
    ASSERT_TRUE(command.Accepted()) << command.refusal;
    EXPECT_EQ(command.resultTopic, "site1/light/gw/1/range/result");
}

// A result with only its end set and no measurement, which is enough for the cases where nothing
// is read back.
ExchangeResult Ended(ExchangeEnd end) {
    ExchangeResult result;
    result.end = end;
    return result;
}

TEST(AnswerOfRun, EachEndOfTheRunIsNamed) {
    const SensorRegister& dm = *FindRegister("display-max");
    const ExchangeResult answered = Ended(ExchangeEnd::Answered);
    // held reads the asked 25000 back and other reads 24000, so the two read-backs give the
    // matching and the mismatching case.
    Measurement held;
    held.registers = {25000};
    ExchangeResult readBack = answered;
    readBack.measurement = held;
    Measurement other = held;
    other.registers = {24000};
    ExchangeResult readOther = answered;
    readOther.measurement = other;

    struct Case {
        const char* what;
        std::optional<ExchangeResult> heldReadFailed;
        std::vector<ParameterOutcome> outcomes;
        CommandResult result;
        std::optional<std::uint16_t> readBack;
        std::string reason;
    };
    // heldReadFailed is an exchange that failed before anything was written: TimedOut gives
    // NoReply and NotSent gives NotSent, both with "nothing was written". A write whose echo timed
    // out is Unknown, and so is an answered write with no read-back (nullptr). A read-back of
    // 24000 gives ReadsOther and reports 24000.
    const std::vector<Case> cases{
        {"applied",
         std::nullopt,
         {WriteOutcome(dm, "25000", 25000, answered, &readBack)},
         CommandResult::Applied,
         25000,
         ""},
        {"already so",
         std::nullopt,
         {NotWritten(dm, "25000", ParameterFate::AlreadySo)},
         CommandResult::AlreadySo,
         25000,
         ""},
        {"no reply before the write",
         Ended(ExchangeEnd::TimedOut),
         {},
         CommandResult::NoReply,
         std::nullopt,
         "nothing was written"},
        {"port gone before the write",
         Ended(ExchangeEnd::NotSent),
         {},
         CommandResult::NotSent,
         std::nullopt,
         "nothing was written"},
        {"echo lost",
         std::nullopt,
         {WriteOutcome(dm, "25000", 25000, Ended(ExchangeEnd::TimedOut), nullptr)},
         CommandResult::Unknown,
         std::nullopt,
         "may have been taken"},
        {"read-back lost",
         std::nullopt,
         {WriteOutcome(dm, "25000", 25000, answered, nullptr)},
         CommandResult::Unknown,
         std::nullopt,
         "reading it back"},
        {"reads another value",
         std::nullopt,
         {WriteOutcome(dm, "25000", 25000, answered, &readOther)},
         CommandResult::ReadsOther,
         24000,
         "it reads 24000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument is the value asked for; the AlreadySo case expects it, 25000, as its
        // read-back although no exchange supplied one.
        const CommandAnswer answer = AnswerOfRun(c.heldReadFailed, c.outcomes, 25000);
        EXPECT_EQ(answer.result, c.result);
        EXPECT_EQ(answer.readBack, c.readBack);
        if (c.reason.empty())
            EXPECT_TRUE(answer.reason.empty()) << answer.reason;
        else
            EXPECT_NE(answer.reason.find(c.reason), std::string::npos) << answer.reason;
    }
}

TEST(CommandLine, OneLineForTheJournal) {
    const CheckedCommand applied =
        CheckCommand(kTopics, Message(kTopics.Set(2, "display-max"), "25000"), kAddresses);
    // An accepted command names its address and parameter plainly and ends with the result and
    // read-back.
    EXPECT_EQ(CommandLine(applied, {CommandResult::Applied, "", 25000}),
              "address 2: MQTT set display-max 25000: applied, read back 25000");
    const CheckedCommand unknown =
        CheckCommand(kTopics, Message(kTopics.Set(9, "range"), "12000"), kAddresses);
    // A refused command quotes its address level and parameter as they stood in the topic, joined
    // by '/', and quotes the value as given.
    EXPECT_EQ(CommandLine(unknown, {CommandResult::Refused, unknown.refusal, std::nullopt}),
              "MQTT set 9/range '12000': refused: '9' is no sensor this gateway watches");
    const CheckedCommand retained =
        CheckCommand(kTopics, Message(kTopics.Set(2, "range"), "1\x1b[2J", true), kAddresses);
    // The value holds an ESC byte; the journal line must carry the four-character text \x1b
    // instead of the raw byte.
    const std::string line =
        CommandLine(retained, {CommandResult::Refused, retained.refusal, std::nullopt});
    EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    EXPECT_NE(line.find("\\x1b"), std::string::npos) << line;
}

TEST(ResultPayload, TheAnswerWithItsKeys) {
    // A fixed local time at +08:00, so the expected timestamp, with its milliseconds and offset,
    // is exact.
    const QDateTime time(QDate(2026, 12, 13), QTime(16, 58, 3, 412), QTimeZone(8 * 3600));
    const CheckedCommand command =
        CheckCommand(kTopics, Message(kTopics.Set(2, "display-max"), "25000"), kAddresses);
    const QJsonObject applied =
        Parse(ResultPayload(time, command, {CommandResult::Applied, "", 25000}));
    EXPECT_EQ(applied["time"].toString(), "2026-12-13T16:58:03.412+08:00");
    EXPECT_EQ(applied["address"].toInt(), 2);
    EXPECT_EQ(applied["parameter"].toString(), "display-max");
    EXPECT_EQ(applied["value"].toString(), "25000");
    EXPECT_EQ(applied["result"].toString(), "applied");
    // Keys with nothing to say are present as JSON null rather than left out.
    EXPECT_TRUE(applied["reason"].isNull());
    EXPECT_EQ(applied["read_back"].toInt(), 25000);

    const CheckedCommand bad =
        CheckCommand(kTopics, Message(kTopics.Base() + "x/gain/set", "\xff"), kAddresses);
    const QJsonObject refused =
        Parse(ResultPayload(time, bad, {CommandResult::Refused, bad.refusal, std::nullopt}));
    EXPECT_TRUE(refused["address"].isNull());
    EXPECT_EQ(refused["parameter"].toString(), "gain");
    EXPECT_EQ(refused["value"].toString(), "\\xff");
    EXPECT_EQ(refused["result"].toString(), "refused");
    EXPECT_EQ(refused["reason"].toString().toStdString(), bad.refusal);
    EXPECT_TRUE(refused["read_back"].isNull());

    std::set<std::string> names;
    // Each of the eight results must have its own snake_case name; a duplicate would shrink the
    // set and fail the comparison.
    for (const CommandResult result :
         {CommandResult::Applied, CommandResult::AlreadySo, CommandResult::Refused,
          CommandResult::Replaced, CommandResult::NotSent, CommandResult::NoReply,
          CommandResult::Unknown, CommandResult::ReadsOther})
        names.insert(std::string(ResultName(result)));
    EXPECT_EQ(names, (std::set<std::string>{"applied", "already_so", "refused", "replaced",
                                            "not_sent", "no_reply", "unknown", "reads_other"}));
}

// Home Assistant's MQTT number (https://www.home-assistant.io/integrations/number.mqtt/): the
// configuration variables it documents, and what each of ours must hold.
TEST(NumberDiscovery, EachKeyIsOneHomeAssistantDocumentsForANumber) {
    // Every key the generated payload holds must appear in this set.
    const std::set<QString> documented{"availability",
                                       "availability_mode",
                                       "availability_template",
                                       "availability_topic",
                                       "command_template",
                                       "command_topic",
                                       "device",
                                       "device_class",
                                       "enabled_by_default",
                                       "encoding",
                                       "entity_category",
                                       "entity_picture",
                                       "icon",
                                       "json_attributes_template",
                                       "json_attributes_topic",
                                       "max",
                                       "min",
                                       "mode",
                                       "name",
                                       "object_id",
                                       "optimistic",
                                       "payload_available",
                                       "payload_not_available",
                                       "payload_reset",
                                       "platform",
                                       "qos",
                                       "retain",
                                       "state_topic",
                                       "step",
                                       "unique_id",
                                       "unit_of_measurement",
                                       "value_template",
                                       "default_entity_id"};
    std::set<std::string> uniqueIds;
    for (const SensorRegister& reg : SensorRegisters()) {
        // Only registers that can be written get a number entity; the others are skipped.
        if (!reg.Writable())
            continue;
        SCOPED_TRACE(std::string(reg.name));
        const QJsonObject number = Parse(NumberDiscoveryPayload(kTopics, 2, reg));
        for (const QString& key : number.keys())
            EXPECT_TRUE(documented.count(key)) << key.toStdString();
        EXPECT_EQ(number["command_topic"].toString().toStdString(), kTopics.Set(2, reg.name));
        EXPECT_EQ(number["state_topic"].toString().toStdString(),
                  kTopics.ParameterState(2, reg.name));
        // The defaults -1 and 0 make a missing or non-numeric key fail instead of passing by
        // accident.
        EXPECT_EQ(number["min"].toInt(-1), *reg.lowest);
        EXPECT_EQ(number["max"].toInt(-1), *reg.highest);
        EXPECT_EQ(number["step"].toInt(0), 1);
        EXPECT_EQ(number["mode"].toString(), "box"); // of auto, box, slider
        EXPECT_EQ(number["entity_category"].toString(), "config");
        // Home Assistant retains nothing it sends: the gateway would refuse it.
        ASSERT_TRUE(number["retain"].isBool());
        EXPECT_FALSE(number["retain"].toBool());
        // A QoS of 1.
        EXPECT_EQ(number["qos"].toInt(-1), 1);
        // Available as the sensor's other entities are: its availability and the gateway's.
        const QJsonObject sensor = Parse(DiscoveryPayload(kTopics, 2, Quantity::Illuminance));
        EXPECT_EQ(number["availability"], sensor["availability"]);
        EXPECT_EQ(number["availability_mode"], sensor["availability_mode"]);
        EXPECT_EQ(number["device"], sensor["device"]);
        EXPECT_FALSE(number["name"].toString().isEmpty());
        const std::string id = number["unique_id"].toString().toStdString();
        EXPECT_EQ(id, NumberUniqueId("hall-gw", 2, reg.number));
        // insert returns false for an id already seen, which would make two registers collide.
        EXPECT_TRUE(uniqueIds.insert(id).second) << id;
    }
    // One unique id for each writable register, kParameterCount in all.
    EXPECT_EQ(uniqueIds.size(), static_cast<std::size_t>(kParameterCount));
}

} // namespace
