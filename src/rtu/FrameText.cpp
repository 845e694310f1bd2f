/*
 * Renders bytes as uppercase hex text for the send and receive logs from one digit table. The
 * three single-byte renderings differ only in how values below 0x10 are padded.
 */
#include "rtu/FrameText.h"

namespace {
// Every index used is a nibble from 0 to 15, so the literal's terminating zero is never read.
constexpr char kDigits[] = "0123456789ABCDEF";
}

std::string HexText(std::uint8_t value) {
    if (value < 0x10) {
        return std::string(1, kDigits[value]);
    }
    return std::string{kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string FormatHex(std::uint8_t bb) { return std::string{kDigits[bb >> 4], kDigits[bb & 0x0F]}; }

std::string PlainHex(std::uint8_t value) {
    // Below 0x0A a 0 is put in front of the digit; 0x0A..0x0F stay single letters.
    if (value < 0x0A) {
        // Example: 0x07 gives "07", while 0x0C falls through to HexText and gives "C".
        return std::string{'0', kDigits[value]};
    }
    return HexText(value);
}

std::string SendLogText(std::span<const std::uint8_t> frame, Rendering rendering) {
    std::string text;
    // At most two digits and a blank per byte, so the text never has to grow.
    text.reserve(frame.size() * 3);
    for (const std::uint8_t b : frame) {
        text += (rendering == Rendering::PlainHex) ? PlainHex(b) : FormatHex(b);
        text += ' ';
    }
    return text;
}

std::string ReceiveLogText(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t b : bytes) {
        text += ' ';
        text += FormatHex(b);
    }
    return text;
}
