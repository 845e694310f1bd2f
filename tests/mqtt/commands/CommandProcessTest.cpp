// Commands through the broker, end to end: px95r72-cli watch --mqtt-commands against the
// simulator's sensors on one line and a mosquitto each test starts on a free loopback port, with
// a subscriber and a commander of the test's own. What a command did is read from the simulator
// (its registers and its log of frames), never from the companion's word alone.

#include "Broker.h"
#include "Commander.h"
#include "Companion.h"
#include "Subscriber.h"

#include "exchange/Sensor.h"
#include "mqtt/MqttTopics.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

namespace {

QJsonObject Json(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

// The simulated bus: a sensor for each address, their registers in a state file, a file that
// mutes sensors while it lists them, and the simulator's log of frames, read as it comes.
class SimBus {
public:
    explicit SimBus(const std::string& addresses)
        : m_state(TempPath("commands-state")), m_mute(TempPath("commands-mute")) {
        m_sim = std::make_unique<RunningSim>(std::vector<std::string>{
            "--paced", "--address", addresses, "--state-file", m_state, "--mute-file", m_mute});
        m_reader = std::thread([this] {
            while (!m_stop) {
                auto line = m_sim->process.ReadLine(50ms);
                if (!line)
                    continue;
                std::lock_guard lock(m_mutex);
                m_log.push_back(*line);
            }
        });
    }
    ~SimBus() {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        m_sim.reset();
        std::remove(m_state.c_str());
        std::remove(m_mute.c_str());
    }
    const std::string& Device() const { return m_sim->device; }
    // Register `number` of the sensor at `address`, as the simulator holds it; -1 when unknown.
    long Register(int address, int number) const {
        for (const SimState& s : ReadStates(m_state).value_or(std::vector<SimState>{}))
            if (s.address == address && static_cast<std::size_t>(number) < s.registers.size())
                return s.registers[static_cast<std::size_t>(number)];
        return -1;
    }
    void Mute(const std::string& addresses) { WriteFileWhole(m_mute, addresses + "\n"); }
    // The frames the simulator received that start with `start` ("rx 02 06": writes to 2).
    int Received(const std::string& start) const {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const std::string& line : m_log)
            n += line.rfind(start, 0) == 0 ? 1 : 0;
        return n;
    }

private:
    std::string m_state;
    std::string m_mute;
    std::unique_ptr<RunningSim> m_sim;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

std::vector<std::string> WatchArgs(const SimBus& bus, const std::string& addresses,
                                   const std::string& url, const std::string& gateway,
                                   std::vector<std::string> more = {}) {
    std::vector<std::string> args{"watch",   "--port",         bus.Device(), "--addresses",
                                  addresses, "--interval",     "300",        "--mqtt",
                                  url,       "--mqtt-gateway", gateway};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

constexpr const char* kTaking = "MQTT: taking commands on ";
// The write of a parameter to the sensor at 2 (function 06), as the simulator logs it.
constexpr const char* kWriteTo2 = "rx 02 06 ";

// Waits for `count` answers on `topic` and gives the last.
std::optional<QJsonObject> Answers(Subscriber& subscriber, const std::string& topic,
                                   std::size_t count) {
    if (!subscriber.WaitFor([&](const auto& m) { return OnTopic(m, topic).size() >= count; }, 30s))
        return std::nullopt;
    return Json(subscriber.On(topic).back().payload);
}

TEST(CommandProcess, ACommandIsAppliedReadBackAndAnsweredThenFoundAlreadySo) {
    SimBus bus("1,2");
    ASSERT_FALSE(bus.Device().empty());
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "cmd-gw");
    Subscriber subscriber(broker.Port(), {"px95r72/cmd-gw/#", "homeassistant/#"});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    Companion watch(
        WatchArgs(bus, "1,2", broker.Url(), "cmd-gw", {"--mqtt-commands", "--ha-discovery"}));
    ASSERT_TRUE(watch.WaitErr(kTaking + topics.AllSets(), 20s)) << watch.Err();
    ASSERT_EQ(bus.Register(2, kDisplayMaxRegister), 30000); // the simulator's own
    // The parameter's state follows the polls: what the sensor holds before any command.
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        const auto states = OnTopic(m, topics.ParameterState(2, "display-max"));
        return !states.empty() && states.back().payload == "30000";
    })) << watch.Err();

    Commander commander(broker.Port());
    ASSERT_TRUE(commander.Publish(topics.Set(2, "display-max"), "25000"));
    auto answer = Answers(subscriber, topics.Result(2, "display-max"), 1);
    ASSERT_TRUE(answer) << watch.Err();
    EXPECT_EQ((*answer)["result"].toString(), "applied");
    EXPECT_EQ((*answer)["address"].toInt(), 2);
    EXPECT_EQ((*answer)["parameter"].toString(), "display-max");
    EXPECT_EQ((*answer)["read_back"].toInt(), 25000);
    EXPECT_EQ(bus.Register(2, kDisplayMaxRegister), 25000);
    EXPECT_EQ(bus.Register(1, kDisplayMaxRegister), 30000); // the other sensor untouched
    EXPECT_EQ(bus.Received(kWriteTo2), 1);
    EXPECT_TRUE(
        watch.WaitErr("address 2: MQTT set display-max 25000: applied, read back 25000", 5s))
        << watch.Err();
    const auto state = Retained(broker.Port(), topics.ParameterState(2, "display-max"));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->payload, "25000");

    // The same again: read, found so, not written.
    ASSERT_TRUE(commander.Publish(topics.Set(2, "display-max"), "25000"));
    answer = Answers(subscriber, topics.Result(2, "display-max"), 2);
    ASSERT_TRUE(answer) << watch.Err();
    EXPECT_EQ((*answer)["result"].toString(), "already_so");
    EXPECT_EQ(bus.Received(kWriteTo2), 1);

    // Home Assistant's number for each parameter of each sensor, retained.
    for (const int address : {1, 2}) {
        const auto number = Retained(
            broker.Port(), NumberDiscoveryTopic("cmd-gw", static_cast<std::uint8_t>(address),
                                                FindRegister("range")->number));
        ASSERT_TRUE(number) << address;
        EXPECT_EQ(Json(number->payload)["command_topic"].toString().toStdString(),
                  topics.Set(static_cast<std::uint8_t>(address), "range"));
    }

    ASSERT_TRUE(watch.WaitLines(3, 20s)) << watch.Err(); // the header, a reading of each
    watch.Process().Signal(SIGTERM);
    EXPECT_EQ(watch.Status(), 0) << watch.Err();
    EXPECT_NE(watch.Err().find("MQTT commands: 1 applied, 1 already so;"), std::string::npos)
        << watch.Err();
}

TEST(CommandProcess, BadCommandsAreRefusedWithNothingOnTheLine) {
    SimBus bus("1,2");
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "bad-gw");
    Subscriber subscriber(broker.Port(), {"px95r72/bad-gw/+/+/result"});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    Companion watch(WatchArgs(bus, "1,2", broker.Url(), "bad-gw", {"--mqtt-commands"}));
    ASSERT_TRUE(watch.WaitErr(kTaking, 20s)) << watch.Err();
    Commander commander(broker.Port());

    struct Bad {
        std::string topic;
        std::string payload;
        bool retain;
        std::string reason;
    };
    const std::string dm = topics.Set(2, "display-max");
    const std::vector<Bad> bad{
        {dm, "50001", false, "display-max takes 0 to 50000, not 50001"},
        {dm, "bright", false, "is not a number"},
        {dm, "2.5", false, "is not a whole number"},
        {dm, "", false, "the value is empty"},
        {dm, std::string(70000, '9'), false, "70000 bytes long"},
        {dm, "2\xff", false, "not UTF-8"},
        {topics.Set(2, "gain"), "1", false, "unknown parameter 'gain'"},
        {topics.Set(2, "address"), "9", false, "never through the broker"},
        {topics.Set(7, "range"), "12000", false, "no sensor this gateway watches"},
        {topics.Set(250, "range"), "12000", false, "address 250"},
        {dm, "20000", true, "retained message is never acted on"},
    };
    for (const Bad& b : bad)
        ASSERT_TRUE(commander.Publish(b.topic, b.payload, b.retain));
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return m.size() >= bad.size(); }, 20s))
        << watch.Err();
    const auto answers = subscriber.Messages();
    ASSERT_EQ(answers.size(), bad.size());
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(bad[i].reason);
        const QJsonObject answer = Json(answers[i].payload);
        EXPECT_EQ(answers[i].topic, bad[i].topic.substr(0, bad[i].topic.size() - 4) + "/result");
        EXPECT_EQ(answer["result"].toString(), "refused");
        EXPECT_NE(answer["reason"].toString().toStdString().find(bad[i].reason), std::string::npos)
            << answers[i].payload;
    }
    // Nothing but polls went to the line, and the sensors hold what they held.
    EXPECT_EQ(bus.Received("rx 02 06 "), 0);
    EXPECT_EQ(bus.Received("rx 01 06 "), 0);
    EXPECT_EQ(bus.Received("rx FA "), 0);
    EXPECT_EQ(bus.Register(2, kDisplayMaxRegister), 30000);
    EXPECT_EQ(Occurrences(watch.Err(), ": refused: "), static_cast<int>(bad.size())) << watch.Err();

    // The retained command stays on the broker; a gateway that connects again is not given it.
    ASSERT_TRUE(watch.WaitLines(3, 20s)) << watch.Err(); // the header, a reading of each
    watch.Process().Signal(SIGTERM);
    ASSERT_EQ(watch.Status(), 0) << watch.Err();
    Companion again(WatchArgs(bus, "1,2", broker.Url(), "bad-gw", {"--mqtt-commands"}));
    ASSERT_TRUE(again.WaitErr(kTaking, 20s)) << again.Err();
    // A command after it shows that the gateway reads its set topics: only this one comes.
    ASSERT_TRUE(commander.Publish(topics.Set(1, "decimal-point"), "2"));
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) { return m.size() >= bad.size() + 1; }))
        << again.Err();
    EXPECT_EQ(subscriber.Messages().back().topic, topics.Result(1, "decimal-point"));
    EXPECT_EQ(subscriber.Messages().size(), bad.size() + 1);
    EXPECT_EQ(bus.Register(2, kDisplayMaxRegister), 30000);
    EXPECT_EQ(bus.Received("rx 02 06 "), 0);
}

TEST(CommandProcess, WithoutTheOptionNothingIsSubscribedAndTheNumbersGo) {
    SimBus bus("2");
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "off-gw");
    const std::string number = NumberDiscoveryTopic("off-gw", 2, FindRegister("range")->number);
    Subscriber subscriber(broker.Port(), {"px95r72/off-gw/#", number});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    {
        // A run with commands leaves its numbers in Home Assistant.
        Companion with(WatchArgs(bus, "2", broker.Url(), "off-gw",
                                 {"--mqtt-commands", "--ha-discovery", "--count", "2"}));
        ASSERT_EQ(with.Status(), 0) << with.Err();
        ASSERT_TRUE(Retained(broker.Port(), number));
    }
    const std::string subscribedBefore = broker.Log();
    ASSERT_NE(subscribedBefore.find(topics.AllSets()), std::string::npos) << subscribedBefore;

    Companion without(WatchArgs(bus, "2", broker.Url(), "off-gw", {"--ha-discovery"}));
    // Removed: an empty retained message on the number's discovery topic.
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        const auto on = OnTopic(m, number);
        return !on.empty() && on.back().payload.empty();
    })) << without.Err();
    EXPECT_FALSE(Retained(broker.Port(), number));
    Commander commander(broker.Port());
    ASSERT_TRUE(commander.Publish(topics.Set(2, "display-max"), "25000"));
    // Its readings go on; the command, which nobody took, is neither answered nor carried out.
    const std::size_t states = subscriber.On(topics.State(2)).size();
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return OnTopic(m, topics.State(2)).size() >= states + 3;
    })) << without.Err();
    EXPECT_TRUE(subscriber.On(topics.Result(2, "display-max")).empty());
    EXPECT_EQ(bus.Received(kWriteTo2), 0);
    EXPECT_EQ(bus.Register(2, kDisplayMaxRegister), 30000);
    // The broker saw the first run subscribe to the set topics, and this one subscribe to none.
    EXPECT_EQ(Occurrences(broker.Log(), topics.AllSets()),
              Occurrences(subscribedBefore, topics.AllSets()))
        << broker.Log();
    EXPECT_EQ(without.Err().find(kTaking), std::string::npos);
}

TEST(CommandProcess, OverTlsOnlyTheUserTheAclNamesMayCommand) {
    SimBus bus("2");
    Broker::Config config;
    config.tls = true;
    config.user = "hall-gw";
    config.password = "gw-secret";
    config.moreUsers = {{"commissioner", "c-secret"}, {"viewer", "v-secret"}};
    // The ACL of the README: the gateway publishes its topics and reads its set topics, the
    // commissioner publishes commands and reads answers, everyone else only reads.
    config.acl = "user hall-gw\n"
                 "topic write px95r72/hall-gw/#\n"
                 "topic read px95r72/hall-gw/+/+/set\n"
                 "topic write homeassistant/#\n"
                 "\n"
                 "user commissioner\n"
                 "topic write px95r72/+/+/+/set\n"
                 "topic read px95r72/#\n"
                 "\n"
                 "user viewer\n"
                 "topic read px95r72/#\n"
                 "topic read homeassistant/#\n";
    Broker broker(config);
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "hall-gw");
    Subscriber subscriber(broker.Port(), {"px95r72/hall-gw/#"}, {}, "viewer", "v-secret");
    ASSERT_TRUE(subscriber.WaitSubscribed());
    Companion watch(
        WatchArgs(bus, "2", "mqtts://127.0.0.1:" + std::to_string(broker.TlsPort()), "hall-gw",
                  {"--mqtt-ca", broker.CaFile(), "--mqtt-user", "hall-gw", "--mqtt-commands"}),
        {"PX95R72_MQTT_PASSWORD=gw-secret"});
    ASSERT_TRUE(watch.WaitErr(kTaking + topics.AllSets(), 20s)) << watch.Err() << broker.Log();

    // The viewer's command is taken by the broker and passed to no one.
    Commander viewer(broker.Port(), "viewer", "v-secret");
    ASSERT_TRUE(viewer.Publish(topics.Set(2, "display-max"), "11111"));
    Commander commissioner(broker.Port(), "commissioner", "c-secret");
    ASSERT_TRUE(commissioner.Publish(topics.Set(2, "display-max"), "22222"));
    const auto answer = Answers(subscriber, topics.Result(2, "display-max"), 1);
    ASSERT_TRUE(answer) << watch.Err();
    EXPECT_EQ((*answer)["result"].toString(), "applied");
    EXPECT_EQ((*answer)["value"].toString(), "22222");
    EXPECT_EQ(bus.Register(2, kDisplayMaxRegister), 22222);
    EXPECT_EQ(bus.Received(kWriteTo2), 1);
    EXPECT_EQ(subscriber.On(topics.Result(2, "display-max")).size(), 1u);
    EXPECT_EQ(Occurrences(watch.Err(), "MQTT set"), 1) << watch.Err();
    EXPECT_EQ(watch.Err().find("11111"), std::string::npos) << watch.Err();
}

TEST(CommandProcess, ASensorThatDoesNotAnswerIsAnsweredNoReplyAndTheOthersGoOn) {
    SimBus bus("1,2");
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "mute-gw");
    Subscriber subscriber(broker.Port(), {"px95r72/mute-gw/#"});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    Companion watch(WatchArgs(bus, "1,2", broker.Url(), "mute-gw", {"--mqtt-commands"}));
    ASSERT_TRUE(watch.WaitErr(kTaking, 20s)) << watch.Err();
    bus.Mute("2");
    Commander commander(broker.Port());
    ASSERT_TRUE(commander.Publish(topics.Set(2, "display-max"), "25000"));
    const auto answer = Answers(subscriber, topics.Result(2, "display-max"), 1);
    ASSERT_TRUE(answer) << watch.Err();
    EXPECT_EQ((*answer)["result"].toString(), "no_reply");
    EXPECT_NE((*answer)["reason"].toString().toStdString().find("nothing was written"),
              std::string::npos);
    EXPECT_EQ(bus.Received(kWriteTo2), 0);
    // Sensor 1 is read on meanwhile.
    const std::size_t before = subscriber.On(topics.State(1)).size();
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return OnTopic(m, topics.State(1)).size() >= before + 3;
    })) << watch.Err();
    bus.Mute("");
    ASSERT_TRUE(commander.Publish(topics.Set(2, "display-max"), "25000"));
    const auto back = Answers(subscriber, topics.Result(2, "display-max"), 2);
    ASSERT_TRUE(back) << watch.Err();
    EXPECT_EQ((*back)["result"].toString(), "applied");
    EXPECT_EQ(bus.Register(2, kDisplayMaxRegister), 25000);
}

TEST(CommandProcess, AFloodOfCommandsLeavesPollingOnTimeAndTheLastValueApplied) {
    SimBus bus("1,2");
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "flood-gw");
    Subscriber subscriber(broker.Port(), {"px95r72/flood-gw/#"});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    Companion watch(WatchArgs(bus, "1,2", broker.Url(), "flood-gw", {"--mqtt-commands"}));
    ASSERT_TRUE(watch.WaitErr(kTaking, 20s)) << watch.Err();

    constexpr int kCommands = 1000;
    std::vector<std::pair<std::string, std::string>> flood;
    for (int i = 1; i <= kCommands; ++i)
        flood.emplace_back(topics.Set(2, "display-max"), std::to_string(20000 + i));
    Commander commander(broker.Port());
    ASSERT_TRUE(commander.PublishAll(flood));
    const std::string result = topics.Result(2, "display-max");
    ASSERT_TRUE(subscriber.WaitFor(
        [&](const auto& m) { return OnTopic(m, result).size() >= kCommands; }, 120s))
        << watch.Err();
    std::map<std::string, int> results;
    for (const Subscriber::Message& m : subscriber.On(result))
        ++results[Json(m.payload)["result"].toString().toStdString()];
    // Each answered once: carried out, or replaced by a newer one while it waited.
    EXPECT_EQ(subscriber.On(result).size(), static_cast<std::size_t>(kCommands));
    EXPECT_EQ(results["applied"] + results["replaced"], kCommands) << watch.Err();
    EXPECT_GE(results["applied"], 1);
    // The newest wins: the last command was carried out, and the sensor holds it.
    const QJsonObject last = Json(subscriber.On(result).back().payload);
    EXPECT_EQ(last["value"].toString().toStdString(), std::to_string(20000 + kCommands));
    EXPECT_EQ(last["result"].toString(), "applied");
    EXPECT_EQ(bus.Register(2, kDisplayMaxRegister), 20000 + kCommands);
    // Only commands that were carried out reached the line, one write each.
    EXPECT_EQ(bus.Received(kWriteTo2), results["applied"]);

    // Polling goes on after the flood: a few more rounds before the end.
    const std::size_t lines = watch.Lines().size();
    ASSERT_TRUE(watch.WaitLines(lines + 4, 20s)) << watch.Err();
    watch.Process().Signal(SIGTERM);
    ASSERT_EQ(watch.Status(), 0) << watch.Err();
    // Polling went on: no poll missed, and a poll waited for one command at most (each sensor's
    // next poll goes before the next command), so no more polls waited than commands ran,
    // times the two sensors.
    const std::string err = watch.Err();
    EXPECT_NE(err.find("all 2 sensors: polls"), std::string::npos) << err;
    EXPECT_NE(err.find("rejected 0, timed out 0\n"), std::string::npos) << err;
    std::smatch waited;
    ASSERT_TRUE(std::regex_search(err, waited, std::regex(R"(; (\d+) polls waited for a command)")))
        << err;
    EXPECT_LE(std::stoi(waited[1]), 2 * results["applied"]) << err;
}

} // namespace
