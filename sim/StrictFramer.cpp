/*
 * Splits timestamped request bytes into RTU frames by the length each function code fixes, ending
 * a frame on silence only when the code fixes no length. Feed() queues bytes, Next() works through
 * those whose moment has come, and at each step a silence that expired first (Expiry(), Expire())
 * is settled before the next byte (Accept()). The state moves from Idle to Frame to Idle on a good
 * frame, or to Skip after a drop, AwaitReply() or Collide(), until t3.5 of silence. m_bytes and
 * m_last hold the frame or the skipped bytes and the moment the current silence is counted from.
 */
#include "StrictFramer.h"

#include "RtuBytes.h"
#include "SilenceFramer.h"

#include <algorithm>

namespace {

// ExpectedLength() before the bytes that fix the length are in, and for functions whose length
// the sensor does not know.
constexpr std::size_t kNotYet = 0;
// Distinct from any real length, so a comparison with the byte count never completes such a frame.
constexpr std::size_t kBySilence = SIZE_MAX;
// Address, function and CRC: nothing shorter is a MODBUS RTU frame.
constexpr std::size_t kShortestFrame = 4;

// Function 16 with a byte count of 4 in byte 6 gives 4 + 9 = 13 bytes.
std::size_t ExpectedLength(const std::vector<std::uint8_t>& frame) {
    if (frame.size() < 2)
        return kNotYet;
    switch (frame[1]) {
    case 3: // read holding registers
    case 4: // read input registers
    case 6: // write single register: address, function, two words, CRC
        return 8;
    case 16: // write multiple registers: address, function, start, count, byte count, data, CRC
        // Bytes 2 to 5 (start, count) do not fix the length, so a frame of 6 bytes still waits.
        return frame.size() < 7 ? kNotYet : frame[6] + 9u;
    default: return kBySilence;
    }
}

} // namespace

// Rounds up: at 9600 baud, 15,000,000 / 9600 = 1562.5 gives 1563 µs, which the floor then raises
// if the floor is larger.
std::chrono::microseconds StrictFramer::CharTimeoutFor(int baud) {
    if (baud <= 0)
        return SilenceFramer::kFloor;
    // 1.5 characters x 10 bits = 15 bit times.
    const std::chrono::microseconds timeout{(15LL * 1'000'000 + baud - 1) / baud};
    return std::max(timeout, SilenceFramer::kFloor);
}

void StrictFramer::Feed(std::span<const std::uint8_t> bytes, Clock::time_point first,
                        Clock::duration spacing) {
    // A byte fed earlier than one still queued is moved up to it, so the queue stays in time order
    // and Next() can stop at the first byte not yet due.
    Clock::time_point at = first;
    for (std::uint8_t value : bytes) {
        if (!m_queue.empty())
            at = std::max(at, m_queue.back().at); // never ahead of a byte fed earlier
        m_queue.push_back({at, value});
        at += spacing;
    }
}

std::optional<StrictFramer::Clock::time_point> StrictFramer::Deadline() const {
    const std::optional<Clock::time_point> expiry = Expiry();
    if (m_queue.empty())
        return expiry;
    // Next() needs a call at whichever comes first: a silence running out or a queued byte falling
    // due.
    return expiry ? std::min(*expiry, m_queue.front().at) : m_queue.front().at;
}

std::optional<StrictFramer::Event> StrictFramer::Next(Clock::time_point now) {
    for (;;) {
        // Each turn either changes state or takes one byte, so the loop ends once nothing is due
        // by `now`.
        const bool byteDue = !m_queue.empty() && m_queue.front().at <= now;
        // A silence that runs out before the next byte (or by now) acts first.
        const Clock::time_point horizon = byteDue ? m_queue.front().at : now;
        if (const auto expiry = Expiry(); expiry && *expiry <= horizon) {
            // A skip with no bytes ends quietly and returns to Idle; the loop then goes on with
            // the next byte.
            if (auto event = Expire())
                return event;
            continue;
        }
        if (!byteDue)
            return std::nullopt;
        const Byte byte = m_queue.front();
        m_queue.pop_front();
        if (auto event = Accept(byte))
            return event;
    }
}

void StrictFramer::AwaitReply(std::uint8_t address) {
    // Starts from the end of the request, so t3.5 of silence after it ends the skip even if no
    // reply comes.
    if (m_state == State::Idle)
        Skip("waiting for the reply of " + std::to_string(address), m_last);
}

std::vector<std::uint8_t> StrictFramer::Collide() {
    // While framing, the bytes under way are kept and the queued ones join them, so the skip
    // reports both.
    if (m_state == State::Idle)
        m_bytes.clear();
    std::vector<std::uint8_t> arriving;
    for (const Byte& byte : m_queue) {
        arriving.push_back(byte.value);
        if (m_bytes.size() < kMaxFrame)
            m_bytes.push_back(byte.value);
        m_last = std::max(m_last, byte.at);
    }
    m_queue.clear();
    m_state = State::Skip;
    m_skipping = "collision";
    return arriving;
}

void StrictFramer::Clear() {
    m_queue.clear();
    m_bytes.clear();
    m_skipping.clear();
    m_state = State::Idle;
}

std::optional<StrictFramer::Clock::time_point> StrictFramer::Expiry() const {
    switch (m_state) {
    case State::Idle: return std::nullopt;
    // A frame of one byte (length not yet known) still gets only t1.5.
    case State::Frame: return m_last + (LengthBySilence() ? m_gap : m_charTimeout);
    case State::Skip: return m_last + m_gap;
    }
    return std::nullopt;
}

std::optional<StrictFramer::Event> StrictFramer::Expire() {
    switch (m_state) {
    case State::Idle: return std::nullopt;
    case State::Frame:
        if (!LengthBySilence())
            return Drop("cut short");
        // Ended by t3.5 of silence: the line is in step again whatever the frame held.
        m_state = State::Idle;
        return Finish();
    case State::Skip: {
        m_state = State::Idle;
        if (m_bytes.empty())
            return std::nullopt;
        Event event{std::move(m_bytes), std::move(m_skipping)};
        m_bytes.clear();
        m_skipping.clear();
        return event;
    }
    }
    return std::nullopt;
}

std::optional<StrictFramer::Event> StrictFramer::Accept(const Byte& byte) {
    switch (m_state) {
    case State::Idle:
        m_state = State::Frame;
        m_bytes.assign(1, byte.value);
        m_last = byte.at;
        return std::nullopt;
    case State::Skip:
        if (m_bytes.size() < kMaxFrame)
            m_bytes.push_back(byte.value);
        m_last = byte.at;
        return std::nullopt;
    case State::Frame: break;
    }
    m_bytes.push_back(byte.value);
    m_last = byte.at;
    const std::size_t expected = ExpectedLength(m_bytes);
    // Function 16 with a byte count of 250 expects 259 bytes, and is dropped as soon as byte 6 is
    // in.
    if (m_bytes.size() > kMaxFrame || (expected != kBySilence && expected > kMaxFrame))
        return Drop("too long");
    if (expected == kNotYet || expected == kBySilence || m_bytes.size() < expected)
        return std::nullopt;
    Event event = Finish();
    // A bad frame still arrived whole, but the slave cannot trust where it ended, so it
    // resynchronises.
    if (event.dropped.empty())
        m_state = State::Idle;
    else
        Skip("resync", byte.at);
    return event;
}

StrictFramer::Event StrictFramer::Finish() {
    Event event{std::move(m_bytes), {}};
    m_bytes.clear();
    if (event.bytes.size() < kShortestFrame)
        event.dropped = "cut short";
    else if (!HasValidCrc(event.bytes, event.bytes.size()))
        event.dropped = "bad CRC";
    return event;
}

StrictFramer::Event StrictFramer::Drop(const char* why) {
    Event event{std::move(m_bytes), why};
    m_bytes.clear();
    // The silence is counted from the last byte received, not from the drop.
    Skip("resync", m_last);
    return event;
}

void StrictFramer::Skip(std::string why, Clock::time_point since) {
    m_state = State::Skip;
    m_bytes.clear();
    m_skipping = std::move(why);
    m_last = since;
}

bool StrictFramer::LengthBySilence() const { return ExpectedLength(m_bytes) == kBySilence; }
