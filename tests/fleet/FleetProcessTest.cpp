// px95r72-cli watch as a process, several sensors on one simulated bus (the simulator's
// --address LIST: one line, a sensor of its own for each address), publishing to a mosquitto
// each test starts on a free loopback port, checked by a subscriber of the test's own: the state
// messages against the simulator's registers, availability when a sensor goes silent (muted in
// the simulator) and comes back, the last will of a killed companion, a broker away for 10 s,
// a refused login or certificate, a port that is away, and a device server that restarts.

#include "Broker.h"
#include "Companion.h"
#include "Subscriber.h"

#include "mqtt/MqttTopics.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace {

QJsonObject Json(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

std::vector<long> Registers(const QJsonObject& state) {
    std::vector<long> registers;
    for (const QJsonValue v : state["registers"].toArray())
        registers.push_back(v.toInteger());
    return registers;
}

// The simulated bus: a sensor for each address, the illuminance register of sensor A at
// 12345 + 100 (A - 1), its state in a file, and a file that mutes sensors while it lists them.
// Its log (a line a frame) is read as it comes, on a thread of its own: a simulator whose
// output pipe is full stops answering.
class Bus {
public:
    explicit Bus(const std::string& addresses, std::vector<std::string> more = {})
        : m_state(TempPath("fleet-state")), m_mute(TempPath("fleet-mute")) {
        std::vector<std::string> args{"--paced",   "--lux",       "12345",
                                      "--address", addresses,     "--state-file",
                                      m_state,     "--mute-file", m_mute};
        args.insert(args.end(), more.begin(), more.end());
        m_sim = std::make_unique<RunningSim>(args);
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
    ~Bus() { Kill(); }
    // Ends the simulator (SIGKILL, by its pid), as a device that loses its power.
    void Kill() {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        m_sim.reset();
        std::remove(m_state.c_str());
        std::remove(m_mute.c_str());
    }
    const std::string& Device() const { return m_sim->device; }
    // Sensor address -> its registers, as the simulator holds them.
    std::map<int, std::vector<long>> Registers() const {
        std::map<int, std::vector<long>> out;
        for (const SimState& s : ReadStates(m_state).value_or(std::vector<SimState>{}))
            out[s.address] = s.registers;
        return out;
    }
    void Mute(const std::string& addresses) { std::ofstream(m_mute) << addresses << "\n"; }
    // Waits until the log holds `times` lines that start with `start` and contain `part`.
    bool WaitLog(const std::string& start, const std::string& part, int times,
                 std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const auto count = [&] {
            std::lock_guard lock(m_mutex);
            int n = 0;
            for (const std::string& line : m_log)
                n += line.rfind(start, 0) == 0 && line.find(part) != std::string::npos ? 1 : 0;
            return n;
        };
        while (count() < times) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

private:
    std::string m_state;
    std::string m_mute;
    std::unique_ptr<RunningSim> m_sim;
    std::mutex m_mutex;
    std::vector<std::string> m_log;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

std::vector<std::string> WatchArgs(const std::string& device, const std::string& addresses,
                                   int intervalMs, const Broker& broker,
                                   const std::string& gateway) {
    return {"watch",
            "--port",
            device,
            "--addresses",
            addresses,
            "--interval",
            std::to_string(intervalMs),
            "--mqtt",
            broker.Url(),
            "--mqtt-gateway",
            gateway};
}

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

bool LastIs(const std::vector<Subscriber::Message>& messages, const std::string& topic,
            const std::string& payload) {
    const auto on = OnTopic(messages, topic);
    return !on.empty() && on.back().payload == payload;
}

TEST(FleetProcess, EveryStateMessageCarriesTheSimulatorsRegisters) {
    Bus bus("1-3");
    ASSERT_FALSE(bus.Device().empty());
    const auto registers = bus.Registers();
    ASSERT_EQ(registers.size(), 3u);
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "fleet-gw");
    Subscriber subscriber(broker.Port(), {"px95r72/fleet-gw/#", "homeassistant/#"});
    ASSERT_TRUE(subscriber.WaitSubscribed());

    std::vector<std::string> args = WatchArgs(bus.Device(), "1-3", 200, broker, "fleet-gw");
    args.insert(args.end(), {"--count", "4", "--ha-discovery"});
    Companion watch(args);
    ASSERT_EQ(watch.Status(), 0) << watch.Err();

    // Standard output: the header, then a recording line for each reply, each with its address.
    std::map<int, int> linesOf;
    const std::vector<std::string> lines = watch.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "time,address,illuminance_lx,current_ma,registers\r");
    for (const std::string& line : std::vector<std::string>(lines.begin() + 1, lines.end())) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, std::regex(R"([^,]+,(\d+),[^,]+,[^,]+,[0-9 ]+\r)")))
            << line;
        ++linesOf[std::stoi(m[1])];
    }
    EXPECT_EQ(linesOf, (std::map<int, int>{{1, 4}, {2, 4}, {3, 4}}));
    EXPECT_NE(watch.Err().find("all 3 sensors: polls 12, decoded 12, rejected 0, timed out 0"),
              std::string::npos)
        << watch.Err();

    // The state messages: each sensor's registers as the simulator holds them, the value as
    // the window shows it, QoS 1, in the order polled.
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return LastIs(m, topics.Status(), "offline") && OnTopic(m, topics.State(3)).size() == 4;
    })) << broker.Log();
    const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
    for (const int address : {1, 2, 3}) {
        SCOPED_TRACE(address);
        const auto states = subscriber.On(topics.State(static_cast<std::uint8_t>(address)));
        ASSERT_EQ(states.size(), 4u);
        std::string previous;
        for (const Subscriber::Message& message : states) {
            const QJsonObject state = Json(message.payload);
            EXPECT_EQ(message.qos, 1);
            EXPECT_FALSE(message.retain);
            EXPECT_EQ(state["address"].toInt(), address);
            EXPECT_EQ(state["first_register"].toInt(-1), 0);
            EXPECT_EQ(Registers(state), registers.at(address)) << message.payload;
            EXPECT_DOUBLE_EQ(state["illuminance_lx"].toDouble(),
                             registers.at(address)[0] / 10.0); // decimal point 1
            EXPECT_NEAR(state["current_ma"].toDouble(), registers.at(address)[1] / 100.0, 0.011);
            const std::string stamp = state["time"].toString().toStdString();
            EXPECT_TRUE(std::regex_match(stamp, time)) << stamp;
            EXPECT_GT(stamp, previous);
            previous = stamp;
        }
        const auto availability = Retained(broker.Port(), topics.Availability(address));
        ASSERT_TRUE(availability);
        EXPECT_EQ(availability->payload, "online");
        for (const Quantity quantity : {Quantity::Illuminance, Quantity::Current}) {
            const auto discovery =
                Retained(broker.Port(),
                         DiscoveryTopic("fleet-gw", static_cast<std::uint8_t>(address), quantity));
            ASSERT_TRUE(discovery);
            EXPECT_TRUE(discovery->retain);
            EXPECT_EQ(Json(discovery->payload)["state_topic"].toString().toStdString(),
                      topics.State(static_cast<std::uint8_t>(address)));
        }
    }
    // A clean end: "offline" on the status topic, retained.
    const auto status = Retained(broker.Port(), topics.Status());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->payload, "offline");
}

// Ten sensors behind the simulator's MODBUS TCP gateway, one connection for all of them: every
// poll decoded and published with each sensor's registers; a sensor muted on the gateway's line
// gets the gateway's 0B, which counts as no answer, and goes offline.
TEST(FleetProcess, TenSensorsBehindAModbusTcpGateway) {
    Bus bus("1-10", {"--modbus-tcp", "0"});
    ASSERT_EQ(bus.Device().rfind("modbus-tcp://127.0.0.1:", 0), 0u) << bus.Device();
    const auto registers = bus.Registers();
    ASSERT_EQ(registers.size(), 10u);
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "gateway-gw");
    Subscriber subscriber(broker.Port(), {"px95r72/gateway-gw/#"});
    ASSERT_TRUE(subscriber.WaitSubscribed());

    std::vector<std::string> args = WatchArgs(bus.Device(), "1-10", 1000, broker, "gateway-gw");
    args.insert(args.end(), {"--count", "3", "--reply-timeout", "1000"});
    Companion watch(args);
    ASSERT_EQ(watch.Status(), 0) << watch.Err();
    EXPECT_NE(watch.Err().find("all 10 sensors: polls 30, decoded 30, rejected 0, timed out 0"),
              std::string::npos)
        << watch.Err();
    EXPECT_TRUE(bus.WaitLog("tcp connected", "", 1, 1s));
    EXPECT_FALSE(bus.WaitLog("tcp connected", "", 2, 100ms)) << "one connection for all";
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return OnTopic(m, topics.State(10)).size() == 3;
    })) << broker.Log();
    for (int address = 1; address <= 10; ++address) {
        SCOPED_TRACE(address);
        const auto states = subscriber.On(topics.State(static_cast<std::uint8_t>(address)));
        ASSERT_EQ(states.size(), 3u);
        EXPECT_EQ(Registers(Json(states.back().payload)), registers.at(address));
    }

    // Sensor 4 leaves the gateway's line: the gateway answers for it with 0B, which counts as no
    // reply, and it goes offline while the others stay online.
    const std::size_t before4 = subscriber.On(topics.State(4)).size();
    std::vector<std::string> again = WatchArgs(bus.Device(), "3-5", 200, broker, "gateway-gw");
    again.insert(again.end(), {"--reply-timeout", "1000"});
    Companion watching(again);
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return OnTopic(m, topics.State(4)).size() > before4;
    })) << watching.Err();
    bus.Mute("4");
    ASSERT_TRUE(subscriber.WaitFor(
        [&](const auto& m) { return LastIs(m, topics.Availability(4), "offline"); }, 20s))
        << watching.Err();
    ASSERT_TRUE(watching.WaitErr("address 4: no reply to 3 polls in a row: offline", 5s))
        << watching.Err();
    EXPECT_NE(watching.Err().find("exception 0B (gateway target device failed to respond)"),
              std::string::npos)
        << watching.Err();
    EXPECT_TRUE(LastIs(subscriber.Messages(), topics.Availability(3), "online"));
    EXPECT_TRUE(LastIs(subscriber.Messages(), topics.Availability(5), "online"));
    watching.Process().Signal(SIGTERM);
    EXPECT_EQ(watching.Status(), 0) << watching.Err();
}

TEST(FleetProcess, ASilentSensorGoesOfflineAfterThreeMissesAndOnlineWhenItAnswers) {
    Bus bus("1,2,5");
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "mute-gw");
    Subscriber subscriber(broker.Port(), {"px95r72/mute-gw/#"});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    Companion watch(WatchArgs(bus.Device(), "1,2,5", 100, broker, "mute-gw"));
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return LastIs(m, topics.Availability(2), "online") &&
               LastIs(m, topics.Availability(5), "online");
    })) << watch.Err();

    // Sensor 2 leaves the line: it neither hears nor answers.
    bus.Mute("2");
    ASSERT_TRUE(subscriber.WaitFor(
        [&](const auto& m) { return LastIs(m, topics.Availability(2), "offline"); }, 20s))
        << watch.Err();
    ASSERT_TRUE(watch.WaitErr("address 2: no reply to 3 polls in a row: offline", 5s))
        << watch.Err();
    // The others go on meanwhile, and keep going while sensor 2 is asked at each turn.
    const std::size_t before5 = subscriber.On(topics.State(5)).size();
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return OnTopic(m, topics.State(5)).size() >= before5 + 5;
    })) << watch.Err();
    ASSERT_TRUE(bus.WaitLog("rx 02 03 00 00 00 0A", "silent (muted)", 5, 20s))
        << "asked again at its turns:\n"
        << watch.Err();
    // Three misses reported, each once; the later ones are not.
    EXPECT_EQ(Occurrences(watch.Err(), ": no reply (timeout)"), 3) << watch.Err();
    EXPECT_TRUE(LastIs(subscriber.Messages(), topics.Availability(1), "online"));
    EXPECT_TRUE(LastIs(subscriber.Messages(), topics.Availability(5), "online"));

    // Back on the line: online at its next good reply, and its readings again.
    const std::size_t before2 = subscriber.On(topics.State(2)).size();
    bus.Mute("");
    ASSERT_TRUE(subscriber.WaitFor(
        [&](const auto& m) {
            return LastIs(m, topics.Availability(2), "online") &&
                   OnTopic(m, topics.State(2)).size() > before2;
        },
        10s))
        << watch.Err();
    EXPECT_TRUE(watch.WaitErr("address 2 answers again after ", 5s)) << watch.Err();
    // Between the last reading before and the first after: offline, then online.
    std::vector<std::string> sensor2;
    for (const Subscriber::Message& m : subscriber.Messages())
        if (m.topic == topics.Availability(2))
            sensor2.push_back(m.payload);
    EXPECT_EQ(sensor2, (std::vector<std::string>{"online", "offline", "online"}));

    watch.Process().Signal(SIGTERM);
    EXPECT_EQ(watch.Status(), 0) << watch.Err();
    EXPECT_NE(watch.Err().find("address 2: polls "), std::string::npos) << watch.Err();
}

TEST(FleetProcess, AKilledCompanionLeavesTheGatewaysLastWill) {
    Bus bus("1,2");
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "will-gw");
    Subscriber subscriber(broker.Port(), {topics.Status(), topics.AllStates()});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    Companion watch(WatchArgs(bus.Device(), "1,2", 100, broker, "will-gw"));
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return LastIs(m, topics.Status(), "online") && OnTopic(m, topics.State(2)).size() >= 2;
    })) << watch.Err();

    watch.Process().Signal(SIGKILL);
    ASSERT_TRUE(watch.Process().WaitExit(5s));
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return LastIs(m, topics.Status(), "offline");
    })) << broker.Log();
    const auto retained = Retained(broker.Port(), topics.Status());
    ASSERT_TRUE(retained);
    EXPECT_TRUE(retained->retain);
    EXPECT_EQ(retained->payload, "offline");
}

// (address, time) of each reading: what a recording line and a state message both carry.
using Reading = std::pair<int, std::string>;

TEST(FleetProcess, ABrokerAwayForTenSecondsGetsEveryReadingOfThemInOrder) {
    Bus bus("1,2");
    Broker::Config stored;
    stored.persistence = true; // the subscriber's session survives the restart
    Broker broker(stored);
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "outage-gw");
    Subscriber subscriber(broker.Port(), {topics.AllStates()}, "fleet-outage-subscriber");
    ASSERT_TRUE(subscriber.WaitSubscribed());
    std::vector<std::string> args = WatchArgs(bus.Device(), "1,2", 250, broker, "outage-gw");
    args.insert(args.end(), {"--format", "json"});
    Companion watch(args);
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return OnTopic(m, topics.State(2)).size() >= 4;
    })) << watch.Err();

    // A clean stop: the broker writes the subscriber's session to its store.
    ASSERT_TRUE(broker.Stop(SIGTERM));
    ASSERT_TRUE(watch.WaitErr("MQTT: the connection to ", 10s)) << watch.Err();
    const auto awayFrom = std::chrono::steady_clock::now();
    // Ten seconds of readings, each a line on standard output as it is taken.
    const std::size_t linesBefore = watch.Lines().size();
    while (std::chrono::steady_clock::now() - awayFrom < 10s)
        watch.Lines(100ms);
    const std::size_t linesAway = watch.Lines().size() - linesBefore;
    EXPECT_GE(linesAway, 60u) << "8 readings a second for 10 s";
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // Attempts after 1, 2, 4 and 8 s: the fifth finds it.
    ASSERT_TRUE(watch.WaitErr("MQTT: connected to ", 40s, 2)) << watch.Err();

    const auto taken = [&] {
        std::vector<Reading> out;
        for (const std::string& line : watch.Lines()) {
            const QJsonObject reading = Json(line);
            out.emplace_back(reading["address"].toInt(), reading["time"].toString().toStdString());
        }
        return out;
    };
    const auto readings = [](const std::vector<Subscriber::Message>& messages) {
        std::vector<Reading> out;
        for (const Subscriber::Message& m : messages) {
            const QJsonObject state = Json(m.payload);
            out.emplace_back(state["address"].toInt(), state["time"].toString().toStdString());
        }
        return out;
    };
    const auto received = [&] { return readings(subscriber.Messages()); };
    // Every reading taken until now reaches the subscriber.
    const auto allThere = [&] {
        const auto expected = taken();
        return subscriber.WaitFor(
            [&](const auto& messages) {
                const auto r = readings(messages);
                const std::set<Reading> got(r.begin(), r.end());
                return std::all_of(expected.begin(), expected.end(),
                                   [&](const Reading& e) { return got.count(e) > 0; });
            },
            30s);
    };
    // The ten seconds' readings, then those taken until the companion is stopped.
    watch.Lines(100ms);
    ASSERT_TRUE(allThere()) << received().size() << " of " << taken().size() << "\n" << watch.Err();
    watch.Process().Signal(SIGTERM);
    ASSERT_EQ(watch.Status(), 0) << watch.Err();
    ASSERT_TRUE(allThere()) << received().size() << " of " << taken().size() << "\n" << watch.Err();

    // In the order taken; a reading twice only where QoS 1 allows it (unacknowledged when the
    // connection broke), never one of those held while the broker was away.
    std::vector<Reading> firsts;
    std::map<Reading, int> copies;
    for (const Reading& r : received())
        if (++copies[r] == 1)
            firsts.push_back(r);
    EXPECT_EQ(firsts, taken());
    // Those taken while the broker was away: the first few after the connection was found lost
    // left out, as they may have been handed over while it was going.
    const auto all = taken();
    const auto from = all.begin() + static_cast<std::ptrdiff_t>(linesBefore + 4);
    const std::set<Reading> away(from, from + static_cast<std::ptrdiff_t>(linesAway - 4));
    for (const auto& [reading, count] : copies) {
        EXPECT_LE(count, 2) << reading.first << " " << reading.second;
        if (away.count(reading) > 0) {
            EXPECT_EQ(count, 1) << reading.first << " " << reading.second;
        }
    }
    EXPECT_NE(watch.Err().find(" readings published, 0 dropped from a full queue"),
              std::string::npos)
        << watch.Err();
}

TEST(FleetProcess, ABrokerThatRefusesTheLoginEndsItWithThree) {
    Bus bus("1");
    Broker broker({.user = "gateway", .password = "right"});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const auto args = [&] {
        std::vector<std::string> a = WatchArgs(bus.Device(), "1", 200, broker, "login-gw");
        a.insert(a.end(), {"--mqtt-user", "gateway"});
        return a;
    };
    Companion wrong(args(), {"PX95R72_MQTT_PASSWORD=wrong"});
    EXPECT_EQ(wrong.Status(20s), 3) << wrong.Err();
    const std::string err = wrong.Err();
    const std::string refused = "refused the login of user gateway";
    ASSERT_NE(err.find(refused), std::string::npos) << err;
    EXPECT_EQ(err.find(refused), err.rfind(refused)) << "one message, no loop:\n" << err;
    EXPECT_NE(err.find("PX95R72_MQTT_PASSWORD"), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot connect"), std::string::npos) << err;

    // The right one in the environment: the readings go out and are acknowledged.
    std::vector<std::string> once = args();
    once.insert(once.end(), {"--count", "2"});
    Companion right(once, {"PX95R72_MQTT_PASSWORD=right"});
    EXPECT_EQ(right.Status(), 0) << right.Err();
    EXPECT_NE(right.Err().find("MQTT: 2 readings published"), std::string::npos) << right.Err();

    // A password without a user name is a usage error, found before anything is sent.
    Companion noUser(WatchArgs(bus.Device(), "1", 200, broker, "login-gw"),
                     {"PX95R72_MQTT_PASSWORD=right"});
    EXPECT_EQ(noUser.Status(), 2) << noUser.Err();
    EXPECT_NE(noUser.Err().find("a password needs a user name"), std::string::npos) << noUser.Err();
}

// mqtts:// to a broker whose certificate another CA signed: one message that names the reason
// and the broker, and the end with 3 at once, as for a refused login; the CA that signed it
// lets the readings through.
TEST(FleetProcess, ABrokerWhoseCertificateFailsTheCheckEndsItWithThree) {
    Bus bus("1");
    Broker::Config tls;
    tls.tls = true;
    Broker broker(tls);
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const std::string where = "127.0.0.1:" + std::to_string(broker.TlsPort());
    const auto args = [&](const std::string& ca) {
        return std::vector<std::string>{
            "watch",          "--port", bus.Device(), "--mqtt", "mqtts://" + where, "--mqtt-ca", ca,
            "--mqtt-gateway", "tls-gw", "--interval", "200"};
    };
    Companion stranger(args(broker.OtherCaFile()));
    // Attempts again would wait 1, 2, 4 s...: the end comes before the second.
    EXPECT_EQ(stranger.Status(5s), 3) << stranger.Err();
    const std::string err = stranger.Err();
    const std::string refused =
        "the MQTT broker " + where + " is not trusted: certificate verify failed";
    ASSERT_NE(err.find(refused), std::string::npos) << err;
    EXPECT_EQ(err.find(refused), err.rfind(refused)) << "one message, no loop:\n" << err;
    EXPECT_NE(err.find(broker.OtherCaFile()), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot connect"), std::string::npos) << err;

    std::vector<std::string> once = args(broker.CaFile());
    once.insert(once.end(), {"--count", "2"});
    Companion trusting(once);
    EXPECT_EQ(trusting.Status(), 0) << trusting.Err();
    EXPECT_NE(trusting.Err().find("MQTT: 2 readings published"), std::string::npos)
        << trusting.Err();
}

// A port that cannot be opened (no such device; a device server that takes no connection):
// nothing is sent, so nothing goes unanswered. Each sensor turns offline once, for the port,
// on standard error and at the broker, however many of its turns pass; the turns are counted
// as not sent, never as polls or timeouts.
TEST(FleetProcess, APortAwayTurnsEachSensorOfflineOnceWithoutPolls) {
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // A gateway each: the other's retained availability is not this one's.
    const struct {
        std::string device;
        std::string gateway;
    } cases[] = {{"/dev/px95r72-no-such-port", "missing-gw"},
                 {"tcp://127.0.0.1:" + std::to_string(FreePort()), "refusing-gw"}};
    for (const auto& [device, gateway] : cases) {
        SCOPED_TRACE(device);
        const MqttTopics topics("px95r72", gateway);
        Subscriber subscriber(broker.Port(), {"px95r72/" + gateway + "/+/availability"});
        ASSERT_TRUE(subscriber.WaitSubscribed());
        Companion watch(WatchArgs(device, "1,2,5", 100, broker, gateway));
        ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
            return LastIs(m, topics.Availability(1), "offline") &&
                   LastIs(m, topics.Availability(2), "offline") &&
                   LastIs(m, topics.Availability(5), "offline");
        })) << watch.Err();
        // Turns pass every 100 ms, and the port is tried again after 5 s.
        std::this_thread::sleep_for(6s);
        watch.Process().Signal(SIGINT);
        EXPECT_EQ(watch.Status(), 1) << "no reply decoded:\n" << watch.Err();
        const std::string err = watch.Err();
        for (const int address : {1, 2, 5}) {
            const std::string offline = "address " + std::to_string(address) +
                                        ": offline (port away): not polled until " + device +
                                        " is open again\n";
            EXPECT_EQ(Occurrences(err, offline), 1) << err;
            const auto availability =
                subscriber.On(topics.Availability(static_cast<std::uint8_t>(address)));
            ASSERT_EQ(availability.size(), 1U) << address;
            EXPECT_EQ(availability[0].payload, "offline");
        }
        EXPECT_EQ(err.find("no reply"), std::string::npos) << err;
        std::smatch all;
        ASSERT_TRUE(std::regex_search(
            err, all,
            std::regex(
                R"(all 3 sensors: polls 0, decoded 0, rejected 0, timed out 0, not sent (\d+) \(port away\))")))
            << err;
        EXPECT_GE(std::stoi(all[1]), 3 * 50) << "a turn every 100 ms for each, for over 5 s";
    }
}

TEST(FleetProcess, ADeviceServerThatRestartsIsPolledAgain) {
    // The sensors behind a serial device server (the simulator on TCP), which restarts.
    auto server = std::make_unique<Bus>("1,2", std::vector<std::string>{"--tcp", "0"});
    const std::string url = server->Device();
    ASSERT_EQ(url.rfind("tcp://127.0.0.1:", 0), 0u) << url;
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "server-gw");
    Subscriber subscriber(broker.Port(), {"px95r72/server-gw/#"});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    Companion watch(WatchArgs(url, "1,2", 200, broker, "server-gw"));
    // Both sensors' availability is `state`.
    const auto both = [&](const char* state) {
        return [&topics, state](const auto& m) {
            return LastIs(m, topics.Availability(1), state) &&
                   LastIs(m, topics.Availability(2), state);
        };
    };
    ASSERT_TRUE(subscriber.WaitFor(both("online"))) << watch.Err();

    server->Kill(); // its connection drops
    ASSERT_TRUE(subscriber.WaitFor(both("offline"), 15s)) << watch.Err();
    EXPECT_NE(watch.Err().find("went away"), std::string::npos) << watch.Err();
    EXPECT_FALSE(watch.Process().WaitExit(0ms)) << "still running:\n" << watch.Err();
    // Offline for the port, once each; no poll went out to miss.
    EXPECT_TRUE(watch.WaitErr(": offline (port away)", 5s, 2)) << watch.Err();
    EXPECT_EQ(watch.Err().find("no reply to 3 polls"), std::string::npos) << watch.Err();

    const std::string port = url.substr(url.rfind(':') + 1);
    Bus again("1,2", {"--tcp", port});
    ASSERT_EQ(again.Device(), url);
    ASSERT_TRUE(subscriber.WaitFor(both("online"), 20s)) << watch.Err();
    EXPECT_TRUE(watch.WaitErr(" is open again after ", 5s)) << watch.Err();
    EXPECT_TRUE(watch.WaitErr(" turns not sent (port away)", 5s, 2)) << "both back:\n"
                                                                     << watch.Err();
    watch.Process().Signal(SIGTERM);
    EXPECT_EQ(watch.Status(), 0) << watch.Err();
    EXPECT_EQ(Occurrences(watch.Err(), ": offline (port away)"), 2) << watch.Err();
    EXPECT_NE(watch.Err().find("(port away)"), std::string::npos) << watch.Err();
}

} // namespace
