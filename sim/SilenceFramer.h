#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Delimits RTU frames as a real device does: by silence, not by counting bytes. A frame ends
// once no byte has arrived for the inter-frame gap after its last byte. Counting bytes would
// break on the tool's poll, whose trailing 0x00 arrives in the same burst as the 8 request bytes
// and would be taken as the start of the next request.
class SilenceFramer {
public:
    using Clock = std::chrono::steady_clock;

    // MODBUS RTU frames allow at most 256 bytes; bytes beyond that are dropped (the frame is
    // garbage then and fails its CRC anyway).
    static constexpr std::size_t kMaxFrame = 256;

    explicit SilenceFramer(std::chrono::microseconds gap) : m_gap(gap) {}

    // 3.5 characters of 10 bits (start, 8 data, stop) at the baud rate, but at least kFloor:
    // 9600 baud gives 3.65 ms; at high rates the 2 ms floor keeps a burst that the pseudo-terminal
    // hands over in two reads from being cut in two.
    static std::chrono::microseconds GapFor(int baud);
    static constexpr std::chrono::microseconds kFloor{2000};

    void Feed(std::span<const std::uint8_t> bytes, Clock::time_point now);
    // When the pending frame will be complete if nothing more arrives; none without pending bytes.
    std::optional<Clock::time_point> Deadline() const;
    // The pending frame once the gap has passed since its last byte; none before that.
    std::optional<std::vector<std::uint8_t>> Take(Clock::time_point now);
    bool Pending() const { return !m_buffer.empty(); }
    // Drops the pending bytes (the sender went away mid-frame).
    void Clear() { m_buffer.clear(); }
    std::chrono::microseconds Gap() const { return m_gap; }

private:
    std::chrono::microseconds m_gap;
    std::vector<std::uint8_t> m_buffer;
    Clock::time_point m_lastByte{};
};
