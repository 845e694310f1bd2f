// mqtts://: the publisher checks the broker's certificate against the CA file it is given.

#include "Broker.h"
#include "Subscriber.h"
#include "WaitUntil.h"

#include "mqtt/MqttPublisher.h"
#include "mqtt/MqttTopics.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

MqttOptions TlsOptions(const Broker& broker, const std::string& caFile) {
    MqttOptions options;
    // The certificate names 127.0.0.1: the name checked is the one in the URL.
    options.broker = *ParseBrokerUrl("mqtts://127.0.0.1:" + std::to_string(broker.TlsPort()));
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

    MqttPublisher publisher(TlsOptions(broker, broker.CaFile()));
    std::string error;
    ASSERT_TRUE(publisher.Start(&error)) << error;
    Measurement m;
    m.address = 4;
    m.registers = {4321};
    publisher.Publish(QDateTime::currentDateTime(), m);
    ASSERT_TRUE(subscriber.WaitFor([](const auto& messages) { return !messages.empty(); }))
        << broker.Log();
    EXPECT_EQ(subscriber.Messages()[0].topic, topics.State(4));

    // A broker whose certificate another CA signed is not spoken to; attempts go on.
    std::mutex mutex;
    std::vector<MqttEvent> failures;
    MqttPublisher stranger(TlsOptions(broker, broker.OtherCaFile()), [&](const MqttEvent& e) {
        std::lock_guard lock(mutex);
        if (e.kind == MqttEvent::Kind::AttemptFailed)
            failures.push_back(e);
    });
    ASSERT_TRUE(stranger.Start(&error)) << error;
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return !failures.empty();
    }));
    {
        std::lock_guard lock(mutex);
        EXPECT_NE(failures[0].text.find("TLS"), std::string::npos) << failures[0].text;
    }
    EXPECT_FALSE(stranger.Status().connected);
    EXPECT_EQ(stranger.Status().connections, 0);

    // A CA file that cannot be read is a start-up error that names it.
    MqttPublisher missing(TlsOptions(broker, broker.CaFile() + ".missing"));
    EXPECT_FALSE(missing.Start(&error));
    EXPECT_NE(error.find(broker.CaFile() + ".missing"), std::string::npos) << error;
}

} // namespace
