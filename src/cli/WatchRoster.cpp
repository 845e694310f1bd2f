#include "cli/WatchRoster.h"

#include <algorithm>
#include <cmath>

namespace {

// A sensor whose polls wait for the line on average more than this share of the interval is
// behind. Not zero: an exchange that took a few milliseconds longer once (a late reply, a
// retried frame) is no sign of a line that cannot keep up.
constexpr double kBehindShare = 0.02;

std::string Counts(long polls, long decoded, long rejected, long timedOut) {
    return "polls " + std::to_string(polls) + ", decoded " + std::to_string(decoded) +
           ", rejected " + std::to_string(rejected) + ", timed out " + std::to_string(timedOut);
}

// Polls that got no good reply explain why the sensors are read slower than asked: each holds
// the line for the whole allowance, and a few of them are enough to put a short interval behind.
bool MissesExplain(const WatchRoster::Sensor& s) { return s.timedOut + s.rejected > 0; }

// "16 of 20 polls timed out", "3 of 20 polls rejected", "16 of 20 polls timed out, 3 rejected".
std::string MissText(const WatchRoster::Sensor& s) {
    const std::string of = " of " + std::to_string(s.polls) + " polls ";
    if (s.rejected == 0)
        return std::to_string(s.timedOut) + of + "timed out";
    if (s.timedOut == 0)
        return std::to_string(s.rejected) + of + "rejected";
    return std::to_string(s.timedOut) + of + "timed out, " + std::to_string(s.rejected) +
           " rejected";
}

// Why a sensor that is behind is: its own polls that failed, the failed polls of another
// sensor that held the line, or else a line too slow for the interval.
std::string BehindReason(const WatchRoster& roster, std::size_t index) {
    const auto& sensors = roster.Sensors();
    if (MissesExplain(sensors[index]))
        return ": " + MissText(sensors[index]);
    const std::string asked = " (" + std::to_string(roster.Interval().count()) + " ms asked";
    for (const WatchRoster::Sensor& other : sensors) {
        if (MissesExplain(other))
            return asked + ": held up by address " + std::to_string(other.address) + ", " +
                   MissText(other) + ")";
    }
    return asked + ": the line cannot keep up)";
}

} // namespace

WatchRoster::WatchRoster(const std::vector<int>& addresses, std::chrono::milliseconds interval,
                         TimePoint start)
    : m_interval(interval) {
    for (const int address : addresses) {
        Sensor sensor;
        sensor.address = address;
        sensor.due = start;
        m_sensors.push_back(sensor);
    }
}

std::optional<std::size_t> WatchRoster::Next(TimePoint now) const {
    for (std::size_t i = 0; i < m_sensors.size(); ++i) {
        const std::size_t index = (m_turn + i) % m_sensors.size();
        if (m_sensors[index].due <= now)
            return index;
    }
    return std::nullopt;
}

WatchRoster::TimePoint WatchRoster::NextDue() const {
    TimePoint earliest = TimePoint::max();
    for (const Sensor& sensor : m_sensors)
        earliest = std::min(earliest, sensor.due);
    return earliest;
}

void WatchRoster::Started(std::size_t index, TimePoint now, TimePoint lineFree) {
    Sensor& sensor = m_sensors.at(index);
    m_beforeStart = sensor;
    // Every sensor is due at the start, so the first round waits for the line by design.
    if (sensor.polls > 0 && lineFree > sensor.due)
        sensor.held += lineFree - sensor.due;
    if (sensor.polls == 0)
        sensor.firstPoll = now;
    sensor.lastPoll = now;
    ++sensor.polls;
    sensor.due = now + m_interval;
    m_turn = (index + 1) % m_sensors.size();
}

void WatchRoster::Ended(std::size_t index, Outcome outcome) {
    Sensor& sensor = m_sensors.at(index);
    if (outcome == Outcome::NotSent) {
        // As if the turn had passed unsent: no poll, no time on the line; due as polled.
        if (m_beforeStart.address == sensor.address) {
            const TimePoint due = sensor.due;
            sensor = m_beforeStart;
            sensor.due = due;
        }
        ++sensor.unsent;
        ++sensor.unsentRun;
        return;
    }
    switch (outcome) {
    case Outcome::Decoded: ++sensor.decoded; break;
    case Outcome::Refused: ++sensor.rejected; break;
    case Outcome::Rejected: ++sensor.rejected; break;
    case Outcome::TimedOut: ++sensor.timedOut; break;
    case Outcome::NotSent: break;
    }
    if (outcome == Outcome::Decoded || outcome == Outcome::Refused) {
        sensor.missedRun = 0;
        sensor.unsentRun = 0;
    } else {
        ++sensor.missedRun;
    }
}

void WatchRoster::Unsent(std::size_t index, TimePoint now) {
    Sensor& sensor = m_sensors.at(index);
    ++sensor.unsent;
    ++sensor.unsentRun;
    sensor.due = now + m_interval;
    m_turn = (index + 1) % m_sensors.size();
}

bool WatchRoster::Done(long polls) const {
    return std::all_of(m_sensors.begin(), m_sensors.end(),
                       [polls](const Sensor& sensor) { return sensor.polls >= polls; });
}

std::optional<WatchRoster::Clock::duration> WatchRoster::Period(std::size_t index) const {
    const Sensor& sensor = m_sensors.at(index);
    if (sensor.polls < 2)
        return std::nullopt;
    return (sensor.lastPoll - sensor.firstPoll) / (sensor.polls - 1);
}

bool WatchRoster::Behind(std::size_t index) const {
    const Sensor& sensor = m_sensors.at(index);
    if (sensor.polls < 2)
        return false;
    const double heldEach =
        std::chrono::duration<double>(sensor.held).count() / static_cast<double>(sensor.polls - 1);
    return heldEach > kBehindShare * std::chrono::duration<double>(m_interval).count();
}

std::vector<std::string> WatchSummary(const WatchRoster& roster) {
    const auto& sensors = roster.Sensors();
    std::vector<std::string> lines;
    long polls = 0, decoded = 0, rejected = 0, timedOut = 0, unsent = 0;
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        const WatchRoster::Sensor& s = sensors[i];
        polls += s.polls;
        decoded += s.decoded;
        rejected += s.rejected;
        timedOut += s.timedOut;
        unsent += s.unsent;
        std::string line = Counts(s.polls, s.decoded, s.rejected, s.timedOut);
        if (roster.Behind(i)) {
            const double ms = std::chrono::duration<double, std::milli>(*roster.Period(i)).count();
            line += ", every " + std::to_string(std::lround(ms)) + " ms" + BehindReason(roster, i);
        }
        if (s.unsent > 0)
            line += ", not sent " + std::to_string(s.unsent) + " (port away)";
        lines.push_back(sensors.size() > 1 ? "address " + std::to_string(s.address) + ": " + line
                                           : line);
    }
    if (sensors.size() > 1) {
        std::string all = Counts(polls, decoded, rejected, timedOut);
        if (unsent > 0)
            all += ", not sent " + std::to_string(unsent) + " (port away)";
        lines.push_back("all " + std::to_string(sensors.size()) + " sensors: " + all);
    }
    return lines;
}
