// The turns of watch's sensors on one line, on a clock of the test's own: who is polled when,
// a line too slow for the interval, a sensor that does not answer, and the summary.

#include "cli/WatchRoster.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = WatchRoster::Clock;

const Clock::time_point kStart{std::chrono::hours(1)};

// 9600 baud, 10 bits a character: the poll's 8 bytes and the reply's 25 take 34.4 ms on the
// wire; with the sensor's turnaround and the gaps between frames about 43 ms an exchange.
constexpr auto kExchange = 43ms;

struct Poll {
    int address;
    Clock::duration at; // since the start
};

// Runs the roster as watch does for `polls` polls: the next sensor due goes out once the line
// is free, and `exchange` says how long its poll holds the line and how it ends.
std::vector<Poll>
Simulate(WatchRoster& roster, int polls,
         const std::function<std::pair<Clock::duration, WatchRoster::Outcome>(int)>& exchange) {
    std::vector<Poll> done;
    auto now = kStart;
    auto lineFree = kStart;
    while (static_cast<int>(done.size()) < polls) {
        const auto index = roster.Next(now);
        if (!index) {
            if (roster.NextDue() <= now) {
                ADD_FAILURE() << "no sensor due, and none due later";
                break;
            }
            now = roster.NextDue();
            continue;
        }
        const int address = roster.Sensors()[*index].address;
        roster.Started(*index, now, lineFree);
        done.push_back({address, now - kStart});
        const auto [takes, outcome] = exchange(address);
        now += takes;
        roster.Ended(*index, outcome);
        lineFree = now;
    }
    return done;
}

std::pair<Clock::duration, WatchRoster::Outcome> Answers(int) {
    return {kExchange, WatchRoster::Outcome::Decoded};
}

TEST(WatchRoster, SensorsTakeTurnsEachEveryInterval) {
    WatchRoster roster({1, 2, 5}, 1000ms, kStart);
    const std::vector<Poll> polls = Simulate(roster, 9, Answers);
    // Each in turn, one after the other on the line, and each again an interval after its last.
    const std::vector<std::pair<int, Clock::duration>> expected{
        {1, 0ms},    {2, 43ms},   {5, 86ms},   {1, 1000ms}, {2, 1043ms},
        {5, 1086ms}, {1, 2000ms}, {2, 2043ms}, {5, 2086ms}};
    ASSERT_EQ(polls.size(), expected.size());
    for (std::size_t i = 0; i < polls.size(); ++i) {
        EXPECT_EQ(polls[i].address, expected[i].first) << i;
        EXPECT_EQ(polls[i].at, expected[i].second) << i;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(roster.Period(i), Clock::duration(1000ms)) << i;
        EXPECT_FALSE(roster.Behind(i)) << i;
    }
    EXPECT_TRUE(roster.Done(3));
    EXPECT_FALSE(roster.Done(4));
    EXPECT_EQ(WatchSummary(roster),
              (std::vector<std::string>{"address 1: polls 3, decoded 3, rejected 0, timed out 0",
                                        "address 2: polls 3, decoded 3, rejected 0, timed out 0",
                                        "address 5: polls 3, decoded 3, rejected 0, timed out 0",
                                        "all 3 sensors: polls 9, decoded 9, rejected 0, timed out "
                                        "0"}));
}

TEST(WatchRoster, ALineThatCannotKeepUpPollsAsFastAsItAllowsAndSaysSo) {
    // Five sensors every 50 ms at 9600 baud: a round takes 5 x 43 ms = 215 ms.
    WatchRoster roster({1, 2, 3, 4, 5}, 50ms, kStart);
    const std::vector<Poll> polls = Simulate(roster, 50, Answers);
    for (std::size_t i = 0; i < polls.size(); ++i) {
        EXPECT_EQ(polls[i].address, 1 + static_cast<int>(i % 5)) << i;
        EXPECT_EQ(polls[i].at, i * kExchange) << "back to back, no time lost: " << i;
    }
    const std::vector<std::string> summary = WatchSummary(roster);
    ASSERT_EQ(summary.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(roster.Behind(i));
        EXPECT_EQ(roster.Period(i), Clock::duration(215ms));
        EXPECT_EQ(summary[i], "address " + std::to_string(i + 1) +
                                  ": polls 10, decoded 10, rejected 0, timed out 0, every 215 ms "
                                  "(50 ms asked: the line cannot keep up)");
    }

    // Polls that time out hold the line for their whole allowance: the summary says so, for the
    // sensor that fails and for those it holds up, instead of blaming the line.
    WatchRoster failing({1, 2}, 100ms, kStart);
    Simulate(failing, 20, [](int address) {
        return address == 2 ? std::pair{Clock::duration(235ms), WatchRoster::Outcome::TimedOut}
                            : Answers(address);
    });
    const std::vector<std::string> why = WatchSummary(failing);
    ASSERT_EQ(why.size(), 3u);
    EXPECT_EQ(why[0], "address 1: polls 10, decoded 10, rejected 0, timed out 0, every 278 ms "
                      "(100 ms asked: held up by address 2, 10 of 10 polls timed out)");
    EXPECT_EQ(why[1],
              "address 2: polls 10, decoded 0, rejected 0, timed out 10, every 278 ms: 10 of 10 "
              "polls timed out");

    // A few timeouts are enough to put a short interval behind: they are named, however few,
    // and so are rejections; the line is blamed only when every poll was answered.
    const struct {
        WatchRoster::Outcome outcome;
        const char* named;
    } misses[] = {{WatchRoster::Outcome::TimedOut, ": 5 of 50 polls timed out"},
                  {WatchRoster::Outcome::Rejected, ": 5 of 50 polls rejected"}};
    for (const auto& miss : misses) {
        SCOPED_TRACE(miss.named);
        WatchRoster some({1}, 100ms, kStart);
        int poll = 0;
        Simulate(some, 50, [&](int) {
            return ++poll % 10 == 0 ? std::pair{Clock::duration(1100ms), miss.outcome} : Answers(1);
        });
        ASSERT_TRUE(some.Behind(0));
        const std::string line = WatchSummary(some).at(0);
        EXPECT_NE(line.find(miss.named), std::string::npos) << line;
        EXPECT_EQ(line.find("cannot keep up"), std::string::npos) << line;
    }

    // One sensor the line keeps up with: nothing said about the period.
    WatchRoster alone({1}, 50ms, kStart);
    Simulate(alone, 20, Answers);
    EXPECT_FALSE(alone.Behind(0));
    EXPECT_EQ(WatchSummary(alone),
              (std::vector<std::string>{"polls 20, decoded 20, rejected 0, timed out 0"}));
}

TEST(WatchRoster, ASilentSensorHoldsTheOthersUpByItsOwnTimeoutOnly) {
    // Sensor 2 is gone: each of its polls holds the line for its whole allowance, 1 s at most
    // once the line has grown it. The others answer.
    WatchRoster roster({1, 2, 3}, 1000ms, kStart);
    const auto exchange = [](int address) -> std::pair<Clock::duration, WatchRoster::Outcome> {
        if (address == 2)
            return {1000ms + 10ms, WatchRoster::Outcome::TimedOut};
        return {kExchange, WatchRoster::Outcome::Decoded};
    };
    const std::vector<Poll> polls = Simulate(roster, 30, exchange);
    std::map<int, std::vector<Clock::duration>> starts;
    for (const Poll& poll : polls)
        starts[poll.address].push_back(poll.at);
    // Asked again at each of its turns, as often as the others, never more.
    EXPECT_EQ(starts[1].size(), 10u);
    EXPECT_EQ(starts[2].size(), 10u);
    EXPECT_EQ(starts[3].size(), 10u);
    // Between two polls of a sensor that answers: the others' exchanges, the silent one's
    // allowance and nothing more.
    for (const int address : {1, 3})
        for (std::size_t i = 1; i < starts[address].size(); ++i)
            EXPECT_LE(starts[address][i] - starts[address][i - 1], 1010ms + 2 * kExchange)
                << address << " " << i;
    const WatchRoster::Sensor& silent = roster.Sensors()[1];
    EXPECT_EQ(silent.timedOut, 10);
    EXPECT_EQ(silent.missedRun, 10);
    EXPECT_EQ(roster.Sensors()[0].missedRun, 0);
    EXPECT_EQ(WatchSummary(roster)[1].rfind("address 2: polls 10, decoded 0, rejected 0, "
                                            "timed out 10",
                                            0),
              0u)
        << WatchSummary(roster)[1];
}

TEST(WatchRoster, AMissedRunEndsWithAnAnswerAnExceptionReplyIncluded) {
    WatchRoster roster({4}, 100ms, kStart);
    int n = 0;
    const std::string outcomes = "TRTTDTTTTXT";
    Simulate(roster, static_cast<int>(outcomes.size()),
             [&](int) -> std::pair<Clock::duration, WatchRoster::Outcome> {
                 switch (outcomes[static_cast<std::size_t>(n++)]) {
                 case 'D': return {kExchange, WatchRoster::Outcome::Decoded};
                 case 'X': return {kExchange, WatchRoster::Outcome::Refused};
                 case 'R': return {kExchange, WatchRoster::Outcome::Rejected};
                 default: return {kExchange, WatchRoster::Outcome::TimedOut};
                 }
             });
    const WatchRoster::Sensor& sensor = roster.Sensors()[0];
    EXPECT_EQ(sensor.missedRun, 1);
    EXPECT_EQ(sensor.decoded, 1);
    EXPECT_EQ(sensor.rejected, 2); // an exception reply is counted as rejected
    EXPECT_EQ(sensor.timedOut, 8);
}

// Nothing went out, so nothing went unanswered: the turns are counted apart from the polls and
// their misses, and end, as a miss run does, at the next answer.
TEST(WatchRoster, TurnsWhileThePortIsAwayAreNoPollsAndNoMisses) {
    WatchRoster roster({1, 2}, 1000ms, kStart);
    auto now = kStart;
    for (int round = 0; round < 3; ++round) {
        while (const auto index = roster.Next(now))
            roster.Unsent(*index, now);
        EXPECT_EQ(roster.NextDue(), now + 1000ms);
        now = roster.NextDue();
    }
    for (const WatchRoster::Sensor& sensor : roster.Sensors()) {
        EXPECT_EQ(sensor.polls, 0);
        EXPECT_EQ(sensor.timedOut, 0);
        EXPECT_EQ(sensor.unsent, 3);
        EXPECT_EQ(sensor.unsentRun, 3);
        EXPECT_EQ(sensor.missedRun, 0);
    }
    EXPECT_EQ(WatchSummary(roster).back(),
              "all 2 sensors: polls 0, decoded 0, rejected 0, timed out 0, not sent 6 (port away)");

    // The port is back: sensor 1 misses once, then answers; sensor 2 answers at once.
    roster.Started(0, now, now);
    roster.Ended(0, WatchRoster::Outcome::TimedOut);
    EXPECT_EQ(roster.Sensors()[0].missedRun, 1);
    EXPECT_EQ(roster.Sensors()[0].unsentRun, 3);
    roster.Started(1, now + kExchange, now + kExchange);
    roster.Ended(1, WatchRoster::Outcome::Decoded);
    EXPECT_EQ(roster.Sensors()[1].unsentRun, 0);
    now += 1000ms;
    roster.Started(0, now, now);
    roster.Ended(0, WatchRoster::Outcome::Decoded);
    EXPECT_EQ(roster.Sensors()[0].missedRun, 0);
    EXPECT_EQ(roster.Sensors()[0].unsentRun, 0);
    EXPECT_EQ(WatchSummary(roster).back(),
              "all 2 sensors: polls 3, decoded 2, rejected 0, timed out 1, not sent 6 (port away)");
}

// A poll handed to the line that never went out (the port went away first) is taken back: a
// turn not sent, neither a poll nor a timeout.
TEST(WatchRoster, APollThatNeverWentOutIsATurnNotSent) {
    WatchRoster roster({3}, 100ms, kStart);
    const std::string outcomes = "DDNNDT";
    int n = 0;
    Simulate(roster, static_cast<int>(outcomes.size()),
             [&](int) -> std::pair<Clock::duration, WatchRoster::Outcome> {
                 switch (outcomes[static_cast<std::size_t>(n++)]) {
                 case 'D': return {kExchange, WatchRoster::Outcome::Decoded};
                 case 'N': return {0ms, WatchRoster::Outcome::NotSent};
                 default: return {kExchange, WatchRoster::Outcome::TimedOut};
                 }
             });
    const WatchRoster::Sensor& sensor = roster.Sensors()[0];
    EXPECT_EQ(sensor.polls, 4);
    EXPECT_EQ(sensor.decoded, 3);
    EXPECT_EQ(sensor.timedOut, 1);
    EXPECT_EQ(sensor.unsent, 2);
    EXPECT_EQ(sensor.missedRun, 1);
    EXPECT_EQ(sensor.unsentRun, 0);
    EXPECT_EQ(WatchSummary(roster),
              (std::vector<std::string>{
                  "polls 4, decoded 3, rejected 0, timed out 1, not sent 2 (port away)"}));
}

} // namespace
