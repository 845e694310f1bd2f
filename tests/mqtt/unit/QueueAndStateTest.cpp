#include "mqtt/ReadingQueue.h"
#include "mqtt/ReconnectBackoff.h"
#include "mqtt/RetainedTopics.h"
#include "mqtt/SensorAvailability.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using State = SensorAvailability::State;

// A poll history: 'A' answered, 'M' missed, 'U' a turn that could not be polled (the port away);
// what is published after each ('-': nothing, 'on', 'off').
struct AvailabilityCase {
    const char* polls;
    std::vector<std::string> published;
};

std::string Published(const std::optional<State>& change) {
    if (!change)
        return "-";
    return *change == State::Online ? "on" : "off";
}

TEST(SensorAvailability, OfflineAfterThreeMissesInARowOnlineAtTheNextGoodReply) {
    for (const AvailabilityCase& c : {
             AvailabilityCase{"A", {"on"}},
             AvailabilityCase{"AA", {"on", "-"}},
             AvailabilityCase{"AMMA", {"on", "-", "-", "-"}},
             AvailabilityCase{"AMMMA", {"on", "-", "-", "off", "on"}},
             AvailabilityCase{"AMMMMMMA", {"on", "-", "-", "off", "-", "-", "-", "on"}},
             AvailabilityCase{"AMMAMMA", {"on", "-", "-", "-", "-", "-", "-"}},
             AvailabilityCase{"MMM", {"-", "-", "off"}}, // never heard: offline all the same
             AvailabilityCase{"MMMA", {"-", "-", "off", "on"}},
             AvailabilityCase{"MAMMM", {"-", "on", "-", "-", "off"}},
             // The port away: offline at once, and once however long it stays away.
             AvailabilityCase{"AU", {"on", "off"}},
             AvailabilityCase{"UUUU", {"off", "-", "-", "-"}},
             AvailabilityCase{"AUUA", {"on", "off", "-", "on"}},
             AvailabilityCase{"AMMU", {"on", "-", "-", "off"}},
             AvailabilityCase{"AMMMU", {"on", "-", "-", "off", "-"}}, // offline already
             AvailabilityCase{"AUMMMA", {"on", "off", "-", "-", "-", "on"}},
         }) {
        SensorAvailability sensor;
        std::vector<std::string> published;
        for (const char* p = c.polls; *p != '\0'; ++p)
            published.push_back(Published(*p == 'A'   ? sensor.Answered()
                                          : *p == 'M' ? sensor.Missed()
                                                      : sensor.Unreachable()));
        EXPECT_EQ(published, c.published) << c.polls;
    }
}

TEST(ReadingQueue, AFullQueueDropsTheOldestAndCountsThem) {
    ReadingQueue queue(3);
    std::vector<bool> full;
    for (int i = 0; i < 5; ++i)
        full.push_back(queue.Push({static_cast<std::uint8_t>(i), "r" + std::to_string(i)}));
    EXPECT_EQ(full, (std::vector<bool>{false, false, false, true, true}));
    EXPECT_EQ(queue.Dropped(), 2U);
    std::vector<std::string> left;
    while (!queue.Empty()) {
        left.push_back(queue.Front().payload);
        queue.Pop();
    }
    EXPECT_EQ(left, (std::vector<std::string>{"r2", "r3", "r4"}));
    // Room again: nothing more is dropped, and the count stays.
    EXPECT_FALSE(queue.Push({1, "r5"}));
    EXPECT_EQ(queue.Dropped(), 2U);
}

std::vector<std::string> TakeAll(RetainedTopics& retained) {
    std::vector<std::string> out;
    while (auto message = retained.TakeDue())
        out.push_back(message->topic + "=" + message->payload);
    return out;
}

TEST(RetainedTopics, OneValueATopicTheLatestOnlyWhenItChanged) {
    RetainedTopics retained;
    retained.Set("status", "online");
    retained.Set("1/availability", "online");
    EXPECT_EQ(TakeAll(retained),
              (std::vector<std::string>{"status=online", "1/availability=online"}));

    retained.Set("1/availability", "online"); // unchanged: not sent again
    EXPECT_FALSE(retained.AnyDue());

    // Changed twice while waiting: sent once, with the latest value.
    retained.Set("1/availability", "offline");
    retained.Set("2/availability", "offline");
    retained.Set("1/availability", "online");
    EXPECT_EQ(TakeAll(retained),
              (std::vector<std::string>{"1/availability=online", "2/availability=offline"}));

    // After a reconnect every topic again, in the order first set.
    retained.AllDue();
    EXPECT_EQ(TakeAll(retained), (std::vector<std::string>{"status=online", "1/availability=online",
                                                           "2/availability=offline"}));
    EXPECT_EQ(retained.Size(), 3U);
}

TEST(ReconnectBackoff, DoublesFromOneSecondToHalfAMinute) {
    ReconnectBackoff backoff;
    std::vector<long> waits;
    for (int i = 0; i < 8; ++i)
        waits.push_back(static_cast<long>(backoff.Next().count()));
    EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
    backoff.Reset();
    EXPECT_EQ(backoff.Next().count(), 1);
}

} // namespace
