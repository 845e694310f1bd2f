/*
 * Turns each reply from the sensor model into what the simulator puts on the line. It counts every
 * reply it is given and applies, in a fixed order, hangup, drop, exception, CRC corruption, delay
 * and splitting. Each fault that is applied adds a word to the note for the log.
 */
#include "FaultInjector.h"

#include "RtuBytes.h"

#include <algorithm>

ShapedReply FaultInjector::Shape(std::vector<std::uint8_t> reply) {
    ShapedReply shaped;
    // This test runs before the count is raised. With hangupAfter 3, replies 1 to 3 pass; the
    // fourth call sees a count of 3 and hangs up. The count then stays at 3, so every later call
    // hangs up as well.
    if (m_options.hangupAfter && m_count >= *m_options.hangupAfter) {
        shaped.action = ShapedReply::Action::Hangup;
        shaped.note = "hangup";
        return shaped;
    }
    const unsigned n = ++m_count;
    auto note = [&shaped](const std::string& what) {
        shaped.note += shaped.note.empty() ? what : " " + what;
    };

    if (Hits(m_options.dropEvery, n)) {
        shaped.action = ShapedReply::Action::Drop;
        note("dropped");
        return shaped;
    }
    if (m_options.exceptionCode && Hits(m_options.exceptionEvery, n) && reply.size() >= 2) {
        // The reply becomes address, function with the top bit set, and the code, followed by a
        // fresh CRC (five bytes). The check of two bytes makes sure both source bytes exist.
        reply = {reply[0], static_cast<std::uint8_t>(reply[1] | 0x80), *m_options.exceptionCode};
        AppendCrc(reply);
        note("exception");
    }
    // This runs after the exception step, so with both faults set an exception reply goes out with
    // a broken CRC.
    if (Hits(m_options.corruptEvery, n) && !reply.empty()) {
        reply.back() ^= 0xFF;
        note("corrupt-crc");
    }

    const std::chrono::microseconds delay = m_options.delay;
    if (delay.count() > 0)
        note("delayed");
    // Splitting needs a pause above zero. The piece count is kept between 1 and the reply's
    // length, so no piece is empty, except for an empty reply, which goes out as one empty piece.
    const std::size_t pieces = m_options.splitPause.count() > 0
                                   ? std::clamp<std::size_t>(m_options.splitPieces, 1,
                                                             std::max<std::size_t>(reply.size(), 1))
                                   : 1;
    if (pieces > 1)
        note("split");
    // Pieces as even as possible, the longer ones first.
    const std::size_t base = reply.size() / pieces;
    // For example, 7 bytes in 3 pieces gives a base of 2 with 1 extra, so pieces of 3, 2 and 2.
    const std::size_t extra = reply.size() % pieces;
    std::size_t at = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t length = base + (i < extra ? 1 : 0);
        ReplyPiece piece;
        // Only the first piece waits for the delay; each later piece waits for the split pause.
        piece.pause = i == 0 ? delay : std::chrono::microseconds(m_options.splitPause);
        piece.bytes.assign(reply.begin() + static_cast<std::ptrdiff_t>(at),
                           reply.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
        shaped.pieces.push_back(std::move(piece));
    }
    return shaped;
}
