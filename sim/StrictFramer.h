#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Delimits request frames as a standard MODBUS RTU slave does (--strict-framing): by the length
// the function code implies, not by silence. It forgives none of what SilenceFramer forgives: the
// byte after a complete request starts the next frame, so the 0x00 that trails the tool's poll
// costs the next request unless the line stays silent for t3.5 in between. With t1.5 the
// character timeout and t3.5 the frame gap:
//  - Functions 3, 4 and 6 are 8 bytes; 16 is 9 + its byte count (byte 6). Any other function has
//    no length the sensor knows, and its frame ends after t3.5 of silence as in the default mode
//    (so it still reaches the sensor, which answers exception 01).
//  - A frame not yet complete (its length still unknown counts) that gets no byte for t1.5 is
//    dropped, "cut short". A complete frame whose CRC fails is dropped, "bad CRC"; one of more
//    than 256 bytes, "too long"; a silence-ended one of fewer than 4 bytes, "cut short".
//  - After a dropped frame the slave resynchronises: bytes are skipped until the line has been
//    silent for t3.5 after the last byte; only a byte after that starts a frame ("resync").
//  - AwaitReply(): after a request for another device the line carries that device's reply; bytes
//    are skipped in the same way, until t3.5 of silence after the request or after the last
//    skipped byte. A reply that starts later than t3.5 is framed like a request.
//  - Collide(): on a half-duplex line the bytes under way met a reply; skipped in the same way.
// Skipped bytes are reported once the silence ends the skipping, so every byte received is in
// exactly one event (up to 256 bytes a skip).
//
// Each byte carries the moment it was complete on the line. The framer works through them in
// that order and only up to the moment Next() is given, so bytes fed ahead of their time (half
// duplex) wait, and a decision on one frame (AwaitReply) comes before the bytes after it.
class StrictFramer {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kMaxFrame = 256; // MODBUS RTU's largest frame

    StrictFramer(std::chrono::microseconds charTimeout, std::chrono::microseconds gap)
        : m_charTimeout(charTimeout), m_gap(gap) {}

    // 1.5 characters of 10 bits at the baud rate, with the frame gap's floor of 2 ms and for
    // the same reason (SilenceFramer::GapFor).
    static std::chrono::microseconds CharTimeoutFor(int baud);

    // `bytes` complete on the line at first, first + spacing, first + 2 x spacing, ...
    void Feed(std::span<const std::uint8_t> bytes, Clock::time_point first,
              Clock::duration spacing = Clock::duration::zero());

    struct Event {
        std::vector<std::uint8_t> bytes;
        std::string dropped; // "": a frame for the sensors; otherwise why the bytes went nowhere
    };
    // The next frame or drop that is settled by `now`; none when nothing is.
    std::optional<Event> Next(Clock::time_point now);
    // When Next() may have something without more bytes fed; none when nothing is pending.
    std::optional<Clock::time_point> Deadline() const;

    // Right after a frame from Next(): it was a request for `address`, which is not ours.
    void AwaitReply(std::uint8_t address);
    // The frame under way and every byte fed so far collided with a reply. Returns the bytes fed
    // and not yet worked through (those still arriving).
    std::vector<std::uint8_t> Collide();
    // Drops everything (the sender went away).
    void Clear();

private:
    enum class State { Idle, Frame, Skip };
    struct Byte {
        Clock::time_point at;
        std::uint8_t value;
    };

    std::optional<Clock::time_point> Expiry() const;
    std::optional<Event> Expire();
    std::optional<Event> Accept(const Byte& byte);
    Event Finish(); // the frame in m_bytes, checked
    Event Drop(const char* why);
    void Skip(std::string why, Clock::time_point since);
    bool LengthBySilence() const;

    std::chrono::microseconds m_charTimeout;
    std::chrono::microseconds m_gap;
    std::deque<Byte> m_queue; // fed, not yet worked through
    State m_state = State::Idle;
    // The frame under way, or the bytes skipped (the first 256 of them: only for the log).
    std::vector<std::uint8_t> m_bytes;
    // The last byte of m_bytes, or when the skipping started; when idle, the last frame's end.
    Clock::time_point m_last{};
    std::string m_skipping; // why, while skipping
};
