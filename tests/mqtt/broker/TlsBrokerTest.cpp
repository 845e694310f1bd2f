// mqtts://: the publisher checks the broker's certificate against the CA file it is given. A
// certificate that fails the check is final; a broker that is away or does not speak TLS is
// tried again.

#include "Broker.h"
#include "PublisherEvents.h"
#include "Subscriber.h"
#include "WaitUntil.h"

#include "mqtt/MqttPublisher.h"
#include "mqtt/MqttTopics.h"

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <thread>

namespace {

MqttOptions TlsOptions(int port, const std::string& caFile) {
    MqttOptions options;
    // The certificate names 127.0.0.1: the name checked is the one in the URL.
    options.broker = *ParseBrokerUrl("mqtts://127.0.0.1:" + std::to_string(port));
    options.caFile = caFile;
    options.gateway = "tls-gw";
    return options;
}

TEST(MqttTls, TheBrokerIsCheckedAgainstTheGivenCa) {
    Broker::Config config;
    config.tls = true;
    Broker broker(config);
    ASSERT_TRUE(broker.Start()) << broker.Log();
    const MqttTopics topics("px95r72", "tls-gw");
    Subscriber subscriber(broker.Port(), {topics.AllStates()});
    ASSERT_TRUE(subscriber.WaitSubscribed());

    MqttPublisher publisher(TlsOptions(broker.TlsPort(), broker.CaFile()));
    std::string error;
    ASSERT_TRUE(publisher.Start(&error)) << error;
    Measurement m;
    m.at = std::chrono::system_clock::now();
    m.address = 4;
    m.registers = {4321};
    publisher.Publish(m);
    ASSERT_TRUE(subscriber.WaitFor([](const auto& messages) { return !messages.empty(); }))
        << broker.Log();
    EXPECT_EQ(subscriber.Messages()[0].topic, topics.State(4));

    // A CA file that cannot be read is a start-up error that names it and the reason.
    MqttPublisher missing(TlsOptions(broker.TlsPort(), broker.CaFile() + ".missing"));
    EXPECT_FALSE(missing.Start(&error));
    EXPECT_NE(error.find(broker.CaFile() + ".missing: cannot read: No such file or directory"),
              std::string::npos)
        << error;
}

// A broker whose certificate another CA signed is not spoken to, and not tried again: it would
// fail the check at every attempt. One message names the reason and the broker.
TEST(MqttTls, ACertificateThatFailsTheCheckEndsTheAttempts) {
    Broker::Config config;
    config.tls = true;
    Broker broker(config);
    ASSERT_TRUE(broker.Start()) << broker.Log();
    Events events;
    MqttPublisher stranger(TlsOptions(broker.TlsPort(), broker.OtherCaFile()), events.Handler());
    std::string error;
    ASSERT_TRUE(stranger.Start(&error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return !stranger.Status().running; })) << "no loop";
    const MqttStatus status = stranger.Status();
    EXPECT_EQ(status.fault, MqttEvent::Kind::Untrusted);
    EXPECT_NE(
        status.faultText.find("the MQTT broker 127.0.0.1:" + std::to_string(broker.TlsPort()) +
                              " is not trusted: certificate verify failed"),
        std::string::npos)
        << status.faultText;
    EXPECT_NE(status.faultText.find(broker.OtherCaFile()), std::string::npos) << status.faultText;
    EXPECT_EQ(status.connections, 0);
    EXPECT_EQ(events.Of(MqttEvent::Kind::Untrusted).size(), 1U);
    EXPECT_TRUE(events.Of(MqttEvent::Kind::AttemptFailed).empty());
}

// What is not the certificate's fault may be gone at the next attempt: a broker that is away
// (nothing listens) or a port that speaks plain MQTT. Attempts go on, and the broker that
// comes back is connected to.
TEST(MqttTls, ABrokerAwayOrWithoutTlsIsTriedAgain) {
    Broker::Config config;
    config.tls = true;
    Broker broker(config);
    ASSERT_TRUE(broker.Start()) << broker.Log();
    Broker away(config);
    ASSERT_TRUE(away.Start()) << away.Log();
    ASSERT_TRUE(away.Stop(SIGTERM)); // it keeps its ports for the restart below

    const struct {
        const char* what;
        int port;
    } cases[] = {{"nothing listens", away.TlsPort()}, {"plain MQTT", broker.Port()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Events events;
        MqttPublisher publisher(TlsOptions(c.port, broker.CaFile()), events.Handler());
        std::string error;
        ASSERT_TRUE(publisher.Start(&error)) << error;
        // Two attempts, a second after the first: tried again, not given up.
        ASSERT_TRUE(WaitUntil([&] {
            return events.Of(MqttEvent::Kind::AttemptFailed).size() >= 2;
        })) << broker.Log();
        const std::string failed = events.Of(MqttEvent::Kind::AttemptFailed)[0].text;
        EXPECT_NE(failed.find("cannot connect to 127.0.0.1:" + std::to_string(c.port)),
                  std::string::npos)
            << failed;
        EXPECT_TRUE(publisher.Status().running);
        EXPECT_FALSE(publisher.Status().fault);
    }

    // The broker that was away is back: the attempts that go on reach it.
    Events events;
    MqttPublisher publisher(TlsOptions(away.TlsPort(), away.CaFile()), events.Handler());
    std::string error;
    ASSERT_TRUE(publisher.Start(&error)) << error;
    ASSERT_TRUE(WaitUntil([&] { return !events.Of(MqttEvent::Kind::AttemptFailed).empty(); }));
    ASSERT_TRUE(away.Start()) << away.Log();
    EXPECT_TRUE(WaitUntil([&] { return publisher.Status().connected; }, std::chrono::seconds(20)))
        << away.Log();
}

} // namespace
