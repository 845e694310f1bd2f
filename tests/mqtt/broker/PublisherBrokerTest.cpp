// The publisher against a real mosquitto started by each test, checked by a subscriber of the
// test's own: what arrives, availability, the last will, a broker that goes away and comes
// back, a full queue, and a refused login.

#include "Broker.h"
#include "PublisherEvents.h"
#include "Subscriber.h"
#include "WaitUntil.h"

#include "exchange/IsoTime.h"
#include "mqtt/MqttPayloads.h"
#include "mqtt/MqttPublisher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

MqttOptions Options(const Broker& broker, const std::string& gateway) {
    MqttOptions options;
    options.broker = *ParseBrokerUrl(broker.Url());
    options.gateway = gateway;
    return options;
}

// Reading number `index` of sensor `address`: the number is register 0.
Measurement Reading(std::uint8_t address, int index) {
    Measurement m;
    m.at = std::chrono::system_clock::now();
    m.address = address;
    m.registers = {static_cast<std::uint16_t>(index), 466, 10000, 0, 20000, 813, 4065, 0, 30000, 1};
    m.illuminance = ShownValue{index / 10.0, std::to_string(index / 10.0)};
    m.current = ShownValue{4.66, "04.66"};
    return m;
}

QJsonObject Json(const std::string& payload) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

// Register 0 of each state message: the numbers of the readings, in the order received.
std::vector<int> ReadingNumbers(const std::vector<Subscriber::Message>& messages) {
    std::vector<int> numbers;
    for (const Subscriber::Message& m : messages)
        if (m.topic.ends_with("/state"))
            numbers.push_back(Json(m.payload)["registers"].toArray()[0].toInt());
    return numbers;
}

std::size_t Distinct(const std::vector<int>& numbers) {
    return std::set<int>(numbers.begin(), numbers.end()).size();
}

Broker::Config Stored() {
    Broker::Config config;
    config.persistence = true;
    return config;
}

TEST(MqttBroker, StateMessagesCarryWhatWasPublished) {
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    Subscriber subscriber(broker.Port(), {"px95r72/state-gw/#", "homeassistant/#"});
    ASSERT_TRUE(subscriber.WaitSubscribed());

    MqttOptions options = Options(broker, "state-gw");
    options.haDiscovery = true;
    MqttPublisher publisher(options);
    std::string error;
    ASSERT_TRUE(publisher.Start(&error)) << error;

    Measurement noCurrent = Reading(2, 77);
    noCurrent.registers = {77, 466};
    noCurrent.current.reset();
    Measurement noIlluminance; // registers 5 to 9 of sensor 250
    noIlluminance.address = 250;
    noIlluminance.firstRegister = 5;
    noIlluminance.registers = {813, 4065, 0, 30000, 1};
    std::vector<Measurement> sent{Reading(1, 12345), noCurrent, noIlluminance};
    // Each message carries its reply's time, not the time it was sent: a day apart here.
    const auto yesterday = std::chrono::system_clock::now() - std::chrono::hours(24);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i].at = yesterday + std::chrono::milliseconds(7 * i);
    for (const Measurement& m : sent)
        publisher.Publish(m);

    const MqttTopics topics("px95r72", "state-gw");
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return !OnTopic(m, topics.State(250)).empty();
    })) << broker.Log();
    for (const Measurement& m : sent) {
        const auto states = subscriber.On(topics.State(m.address));
        ASSERT_EQ(states.size(), 1U) << int(m.address);
        EXPECT_EQ(states[0].payload, StatePayload(m));
        EXPECT_EQ(states[0].qos, 1);
        const QJsonObject state = Json(states[0].payload);
        EXPECT_EQ(state["address"].toInt(), m.address);
        EXPECT_EQ(state["registers"].toArray().size(), static_cast<qsizetype>(m.registers.size()));
        EXPECT_EQ(state["time"].toString().toStdString(), IsoTime(m.at));
    }

    // Retained: what a subscriber that comes later gets at once.
    for (const auto& [topic, payload] : std::vector<std::pair<std::string, std::string>>{
             {topics.Status(), "online"},
             {topics.Availability(1), "online"},
             {topics.Availability(250), "online"},
             {topics.Dropped(), ""},
             {DiscoveryTopic("state-gw", 2, Quantity::Illuminance),
              DiscoveryPayload(topics, 2, Quantity::Illuminance)},
             {DiscoveryTopic("state-gw", 250, Quantity::Current),
              DiscoveryPayload(topics, 250, Quantity::Current)}}) {
        const auto retained = Retained(broker.Port(), topic);
        ASSERT_TRUE(retained) << topic;
        EXPECT_TRUE(retained->retain) << topic;
        if (!payload.empty()) {
            EXPECT_EQ(retained->payload, payload) << topic;
        }
    }
    EXPECT_EQ(Json(Retained(broker.Port(), topics.Dropped())->payload)["dropped"].toInt(-1), 0);

    // A clean stop: "offline" on the status topic, then a disconnect, not a dropped connection.
    publisher.Stop();
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        const auto status = OnTopic(m, topics.Status());
        return !status.empty() && status.back().payload == "offline";
    }));
    const std::string goodbye =
        "Client px95r72-state-gw-" + std::to_string(::getpid()) + " disconnected.";
    EXPECT_TRUE(WaitUntil([&] { return broker.Log().find(goodbye) != std::string::npos; }))
        << broker.Log();
}

TEST(MqttBroker, AvailabilityGoesOfflineAfterThreeMissesOrThePortAwayAndOnlineAtTheNextReply) {
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    Subscriber subscriber(broker.Port(), {"px95r72/avail-gw/+/+"});
    ASSERT_TRUE(subscriber.WaitSubscribed());
    MqttPublisher publisher(Options(broker, "avail-gw"));
    std::string error;
    ASSERT_TRUE(publisher.Start(&error)) << error;
    // Connected, so that every change goes out as it comes (while the broker is away only the
    // latest availability is held).
    ASSERT_TRUE(WaitUntil([&] { return publisher.Status().connected; }));

    // Sensor 1 answers, misses twice, answers, misses three times and more, answers again.
    // Sensor 2 was never heard: three misses make it offline all the same.
    int n = 0;
    for (const char poll : std::string("AMMAMMMMA")) {
        if (poll == 'A')
            publisher.Publish(Reading(1, n++));
        else
            publisher.Missed(1);
    }
    for (int i = 0; i < 3; ++i)
        publisher.Missed(2);
    publisher.Answered(3); // an exception reply: the sensor is there
    // Sensor 4's port is away for three of its turns: offline at the first, once.
    publisher.Publish(Reading(4, 100));
    for (int i = 0; i < 3; ++i)
        publisher.Unreachable(4);
    publisher.Publish(Reading(4, 101));

    const MqttTopics topics("px95r72", "avail-gw");
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return !OnTopic(m, topics.Availability(2)).empty() &&
               !OnTopic(m, topics.Availability(3)).empty() &&
               OnTopic(m, topics.State(1)).size() == 3 && OnTopic(m, topics.State(4)).size() == 2;
    }));
    // One connection carries them in the order made: changes only, each before the reading
    // that brought it.
    std::vector<std::string> sensor1;
    for (const Subscriber::Message& m : subscriber.Messages()) {
        if (m.topic == topics.Availability(1))
            sensor1.push_back(m.payload);
        else if (m.topic == topics.State(1))
            sensor1.push_back("reading " + std::to_string(ReadingNumbers({m})[0]));
    }
    EXPECT_EQ(sensor1, (std::vector<std::string>{"online", "reading 0", "reading 1", "offline",
                                                 "online", "reading 2"}));
    std::vector<std::string> sensor4;
    for (const Subscriber::Message& m : subscriber.Messages()) {
        if (m.topic == topics.Availability(4))
            sensor4.push_back(m.payload);
        else if (m.topic == topics.State(4))
            sensor4.push_back("reading " + std::to_string(ReadingNumbers({m})[0]));
    }
    EXPECT_EQ(sensor4, (std::vector<std::string>{"online", "reading 100", "offline", "online",
                                                 "reading 101"}));
    EXPECT_EQ(subscriber.On(topics.Availability(2)).size(), 1U);
    EXPECT_EQ(subscriber.On(topics.Availability(2))[0].payload, "offline");
    EXPECT_EQ(subscriber.On(topics.Availability(3))[0].payload, "online");
    for (const std::uint8_t address : {1, 2}) {
        const auto retained = Retained(broker.Port(), topics.Availability(address));
        ASSERT_TRUE(retained);
        EXPECT_TRUE(retained->retain);
        EXPECT_EQ(retained->payload, address == 1 ? "online" : "offline");
    }
}

TEST(MqttBroker, AKilledPublisherLeavesItsLastWill) {
    Broker broker;
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "will-gw");
    Subscriber subscriber(broker.Port(), {topics.Status(), topics.AllStates()});
    ASSERT_TRUE(subscriber.WaitSubscribed());

    // A program of its own, on QCoreApplication as the companion is, polling every 100 ms.
    ChildProcess helper({BuiltBinary("PX95R72_MQTT_HELPER", "tests/px_mqtt_publish_helper"),
                         "--url", broker.Url(), "--gateway", "will-gw"});
    ASSERT_TRUE(helper.WaitForLine("connected", 10s)) << broker.Log();
    ASSERT_TRUE(
        subscriber.WaitFor([&](const auto& m) { return OnTopic(m, topics.State(1)).size() >= 2; }));
    ASSERT_EQ(subscriber.On(topics.Status()).back().payload, "online");

    helper.Signal(SIGKILL);
    ASSERT_TRUE(helper.WaitExit(5s));
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return OnTopic(m, topics.Status()).back().payload == "offline";
    })) << broker.Log();
    const auto retained = Retained(broker.Port(), topics.Status());
    ASSERT_TRUE(retained);
    EXPECT_TRUE(retained->retain);
    EXPECT_EQ(retained->payload, "offline");
}

TEST(MqttBroker, ABrokerAwayForAWhileGetsEveryReadingInOrder) {
    Broker broker(Stored());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // A session the broker keeps, so that the restarted broker holds the readings for this
    // subscriber until it is back too.
    const MqttTopics topics("px95r72", "outage-gw");
    Subscriber subscriber(broker.Port(), {topics.AllStates()}, "outage-subscriber");
    ASSERT_TRUE(subscriber.WaitSubscribed());
    Events events;
    MqttPublisher publisher(Options(broker, "outage-gw"), events.Handler());
    std::string error;
    ASSERT_TRUE(publisher.Start(&error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return publisher.Status().connected; }));

    int next = 0;
    const auto publish = [&](int count) {
        for (int i = 0; i < count; ++i)
            publisher.Publish(Reading(1, next++));
    };
    publish(50);
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadingNumbers(m).size() >= 50; }));
    // The store takes the subscriber's session now (SIGUSR1), as the broker is killed below.
    broker.Signal(SIGUSR1);
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(broker.StorePath()); }));

    // A broker that hangs and then dies: the readings sent to it meanwhile are never
    // acknowledged, and have to go again.
    broker.Signal(SIGSTOP);
    publish(10);
    ASSERT_TRUE(broker.Stop(SIGKILL));
    ASSERT_TRUE(WaitUntil([&] { return !publisher.Status().connected; }));

    // Two seconds without a broker, a reading every 20 ms, as a poller makes them.
    const int outageFirst = next;
    for (int i = 0; i < 100; ++i) {
        publish(1);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(publisher.Status().queued, 100U);
    ASSERT_TRUE(broker.Start()) << broker.Log();
    publish(50);

    const int total = next;
    ASSERT_TRUE(subscriber.WaitFor(
        [&](const auto& m) { return Distinct(ReadingNumbers(m)) == std::size_t(total); }, 30s))
        << Distinct(ReadingNumbers(subscriber.Messages())) << " of " << total << "\n"
        << broker.Log();

    // In order; a reading twice only where QoS 1 allows it: one that was unacknowledged when a
    // connection broke (before the broker died), never one held while it was away.
    const std::vector<int> received = ReadingNumbers(subscriber.Messages());
    std::vector<int> firsts;
    std::map<int, int> copies;
    for (int n : received)
        if (++copies[n] == 1)
            firsts.push_back(n);
    std::vector<int> expected(static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i)
        expected[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(firsts, expected);
    for (const auto& [n, count] : copies) {
        EXPECT_LE(count, 2) << n;
        if (n >= outageFirst) {
            EXPECT_EQ(count, 1) << n;
        }
    }
    // Every reading acknowledged once (the subscriber may be a step ahead of the last PUBACK).
    EXPECT_TRUE(WaitUntil([&] { return publisher.Status().published >= std::uint64_t(total); }));
    const MqttStatus status = publisher.Status();
    EXPECT_EQ(status.published, std::uint64_t(total));
    EXPECT_EQ(status.dropped, 0U);
    EXPECT_EQ(status.connections, 2);
    EXPECT_EQ(events.Of(MqttEvent::Kind::ConnectionLost).size(), 1U);
    EXPECT_FALSE(events.Of(MqttEvent::Kind::AttemptFailed).empty());
}

TEST(MqttBroker, AFullQueueDropsTheOldestAndPublishesTheCount) {
    Broker broker(Stored());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "drop-gw");
    Subscriber subscriber(broker.Port(), {topics.AllStates(), topics.Dropped()}, "drop-subscriber");
    ASSERT_TRUE(subscriber.WaitSubscribed());
    Events events;
    MqttOptions options = Options(broker, "drop-gw");
    options.queueBound = 20;
    MqttPublisher publisher(options, events.Handler());
    std::string error;
    ASSERT_TRUE(publisher.Start(&error)) << error;
    ASSERT_TRUE(
        subscriber.WaitFor([&](const auto& m) { return !OnTopic(m, topics.Dropped()).empty(); }));

    // A clean stop: the broker writes its store, the subscriber's session with it.
    ASSERT_TRUE(broker.Stop(SIGTERM));
    ASSERT_TRUE(WaitUntil([&] { return !publisher.Status().connected; }));
    for (int i = 0; i < 50; ++i)
        publisher.Publish(Reading(1, i));
    EXPECT_EQ(publisher.Status().dropped, 30U);
    EXPECT_EQ(publisher.Status().queued, 20U);
    EXPECT_EQ(events.Of(MqttEvent::Kind::ReadingsDropped).size(), 1U); // once, not 30 times

    ASSERT_TRUE(broker.Start()) << broker.Log();
    ASSERT_TRUE(subscriber.WaitFor([](const auto& m) { return ReadingNumbers(m).size() >= 20; }))
        << broker.Log();
    std::vector<int> newest(20);
    for (int i = 0; i < 20; ++i)
        newest[static_cast<std::size_t>(i)] = 30 + i;
    EXPECT_EQ(ReadingNumbers(subscriber.Messages()), newest);
    ASSERT_TRUE(subscriber.WaitFor([&](const auto& m) {
        return Json(OnTopic(m, topics.Dropped()).back().payload)["dropped"].toInt() == 30;
    }));
    const auto connected = events.Of(MqttEvent::Kind::Connected);
    ASSERT_EQ(connected.size(), 2U);
    EXPECT_NE(connected[1].text.find("30 dropped"), std::string::npos) << connected[1].text;
}

TEST(MqttBroker, ARefusedLoginIsReportedOnceAndNotTriedAgain) {
    Broker broker({.user = "gateway", .password = "right"});
    ASSERT_TRUE(broker.Start()) << broker.Log();
    struct Case {
        const char* what;
        const char* user;
        const char* password;
        bool refused;
    };
    for (const Case& c :
         {Case{"wrong password", "gateway", "wrong", true},
          Case{"unknown user", "intruder", "right", true}, Case{"no login", "", "", true},
          Case{"right password", "gateway", "right", false}}) {
        MqttOptions options = Options(broker, "login-gw");
        options.user = c.user;
        options.password = c.password;
        Events events;
        MqttPublisher publisher(options, events.Handler());
        std::string error;
        ASSERT_TRUE(publisher.Start(&error)) << error;
        ASSERT_TRUE(WaitUntil([&] {
            const MqttStatus s = publisher.Status();
            return s.connected || s.fault.has_value();
        })) << c.what;
        const MqttStatus status = publisher.Status();
        if (!c.refused) {
            EXPECT_TRUE(status.connected) << c.what;
            EXPECT_FALSE(status.fault) << c.what;
            continue;
        }
        EXPECT_EQ(status.fault, MqttEvent::Kind::LoginRefused) << c.what;
        EXPECT_NE(status.faultText.find("refused the login"), std::string::npos)
            << status.faultText;
        // No loop: the thread that would try again has ended, with one message.
        ASSERT_TRUE(WaitUntil([&] { return !publisher.Status().running; })) << c.what;
        EXPECT_EQ(publisher.Status().connections, 0) << c.what;
        EXPECT_EQ(events.Of(MqttEvent::Kind::LoginRefused).size(), 1U) << c.what;
        EXPECT_TRUE(events.Of(MqttEvent::Kind::AttemptFailed).empty()) << c.what;
    }
}

} // namespace
