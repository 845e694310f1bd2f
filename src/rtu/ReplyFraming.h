#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// A reply framed by its own header, as a MODBUS master frames a confirmation: once the address
// and function code are in, an exception reply is 5 bytes, a read reply 5 plus its byte count and
// a write's echo 8. A reply that comes in pieces, with pauses between them, is one frame all the
// same; only bytes that fit no header are ended by the silence after them.
enum class HeaderFit {
    Partial, // too few bytes to tell the length yet, and a header so far
    Whole,   // the header names the frame's length
    None,    // no reply starts like this: noise, a cut frame, a frame of another kind
};

struct FrameSize {
    HeaderFit fit = HeaderFit::Partial;
    std::size_t length = 0; // with Whole
};

FrameSize ReplyFrameSize(std::span<const std::uint8_t> bytes);

// Whether the bytes waiting are a frame to report now: as many as their header names or, when
// they name no length (yet), at least `threshold`.
bool FrameComplete(std::span<const std::uint8_t> bytes, std::size_t threshold);

// Whether the line falling silent after these bytes ends them as a frame: only when they fit no
// header. The rest of a frame whose header is in may still come; the line gives up on it when the
// reply is overdue.
bool SilenceEndsFrame(std::span<const std::uint8_t> bytes);
