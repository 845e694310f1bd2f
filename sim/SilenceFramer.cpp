/*
 * Implements the silence framer: bytes collect up to kMaxFrame, each non-empty feed restarts the
 * gap, and Take hands over the whole buffer once the gap has passed.
 */
#include "SilenceFramer.h"

#include <algorithm>

std::chrono::microseconds SilenceFramer::GapFor(int baud) {
    if (baud <= 0)
        return kFloor;
    // 3.5 characters x 10 bits = 35 bit times.
    const std::chrono::microseconds gap{(35LL * 1'000'000 + baud - 1) / baud};
    // Rounded up, 9600 baud gives 3646 µs; above 17500 baud the 2000 µs floor wins.
    return std::max(gap, kFloor);
}

void SilenceFramer::Feed(std::span<const std::uint8_t> bytes, Clock::time_point now) {
    if (bytes.empty())
        return;
    // Room is zero once the buffer is full, so extra bytes are dropped but still push the deadline
    // back.
    const std::size_t room = kMaxFrame - std::min(kMaxFrame, m_buffer.size());
    m_buffer.insert(m_buffer.end(), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(room, bytes.size())));
    m_lastByte = now;
}

std::optional<SilenceFramer::Clock::time_point> SilenceFramer::Deadline() const {
    if (m_buffer.empty())
        return std::nullopt;
    return m_lastByte + m_gap;
}

std::optional<std::vector<std::uint8_t>> SilenceFramer::Take(Clock::time_point now) {
    if (m_buffer.empty() || now < m_lastByte + m_gap)
        return std::nullopt;
    std::vector<std::uint8_t> frame;
    frame.swap(m_buffer);
    return frame;
}
