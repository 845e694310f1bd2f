#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The sensors of `watch` on one line: which one is polled next, and what each one's polls came
// to. One request is on the line at a time, so the sensors take turns: a sensor is due
// `interval` after its last poll began, and of the sensors due, the next in turn after the one
// polled last goes first. A sensor that does not answer costs the line its own reply timeout at
// each of its turns and is asked again at its next one; it holds no other sensor up beyond that.
// No clock or event loop of its own: the caller gives the times.
class WatchRoster {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    // How one poll ended.
    enum class Outcome {
        Decoded,  // the reply was good and decoded
        Refused,  // an exception reply: the sensor is there, counted as rejected
        Rejected, // only replies that failed their check
        TimedOut, // no reply
        NotSent,  // the port was away before the request went out: a turn, not a poll
    };

    struct Sensor {
        int address = 0;
        long polls = 0; // requests that went out
        long decoded = 0;
        long rejected = 0;
        long timedOut = 0;
        long unsent = 0;    // turns that came while the port was away
        long missedRun = 0; // polls without a good reply since the last one (an exception
                            // reply counts as an answer); turns while the port was away are none
        long unsentRun = 0; // turns while the port was away since the last good reply
        TimePoint due{};
        TimePoint firstPoll{};
        TimePoint lastPoll{};
        // From its second poll on: how long its polls waited for the line after they were due.
        Clock::duration held{};
    };

    WatchRoster(const std::vector<int>& addresses, std::chrono::milliseconds interval,
                TimePoint start);

    // The sensor to poll at `now` (an index into Sensors()); none when none is due.
    std::optional<std::size_t> Next(TimePoint now) const;
    // When the earliest sensor is due.
    TimePoint NextDue() const;

    // A poll of sensor `index` goes out at `now`; the line has been free since `lineFree` (the
    // end of the poll before).
    void Started(std::size_t index, TimePoint now, TimePoint lineFree);
    // How the poll started last ended. NotSent takes it back: the turn counts as Unsent().
    void Ended(std::size_t index, Outcome outcome);
    // The sensor's turn came at `now` while the port was away: nothing went out.
    void Unsent(std::size_t index, TimePoint now);

    // Every sensor has had `polls` polls.
    bool Done(long polls) const;

    // The time between the starts of the sensor's polls, on average; none before two polls.
    std::optional<Clock::duration> Period(std::size_t index) const;
    // Its polls waited for the line noticeably (on average more than 2 % of the interval):
    // the line could not poll every sensor every interval.
    bool Behind(std::size_t index) const;

    const std::vector<Sensor>& Sensors() const { return m_sensors; }
    std::chrono::milliseconds Interval() const { return m_interval; }

private:
    std::vector<Sensor> m_sensors;
    std::chrono::milliseconds m_interval;
    std::size_t m_turn = 0; // the sensor whose turn is next
    Sensor m_beforeStart;   // the sensor polled last, as it was before Started()
};

// What `watch` prints on standard error at its end. One sensor:
//   polls 5, decoded 5, rejected 0, timed out 0
// Several: a line for each sensor ("address 2: polls 5, ...") and one of their sums. A sensor
// whose polls had to wait for the line gets ", every 213 ms (50 ms asked: the line cannot keep
// up)"; turns while the port was away, ", not sent 4 (port away)".
std::vector<std::string> WatchSummary(const WatchRoster& roster);
