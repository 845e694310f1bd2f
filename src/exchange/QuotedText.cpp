/*
 * Checks UTF-8 and renders text from a file for one-line messages. Utf8CharLength decides whether
 * a well-formed character starts at a byte. FirstNonUtf8, EscapedText and QuotedPrefix all step
 * through text by its results. EscapedText decodes each character with CodeOf and picks its
 * escape; a byte starting no character is shown as \xhh and the walk moves on one byte.
 */
#include "exchange/QuotedText.h"

#include <algorithm>
#include <cstdio>

namespace {

// U+2026, one character, added by QuotedPrefix when it cuts text.
constexpr std::string_view kEllipsis = "\u2026";

// A character that shows as a space, as nothing, or moves the text around it: in a quoted name it
// would make "range" of a line that does not say range.
bool Invisible(char32_t code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0xA0 || code == 0xAD || code == 0x061C ||
           code == 0x180E || (code >= 0x2000 && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202F) || (code >= 0x205F && code <= 0x206F) ||
           code == 0x3000 || code == 0xFEFF || (code >= 0xFFF9 && code <= 0xFFFB) ||
           (code >= 0xE0000 && code <= 0xE007F);
}

// The caller passes a nonzero length from Utf8CharLength. 0x7F >> length keeps the lead's payload
// bits: 0x1F for 2, 0x0F for 3, 0x07 for 4. E4 B8 AD gives 4, then 0x138, then 0x4E2D.
char32_t CodeOf(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (length == 1)
        return byte(0);
    char32_t code = byte(0) & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i)
        code = (code << 6) | (byte(i) & 0x3Fu);
    return code;
}

std::string Hex(const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// `at` must be inside `text`. Only the second byte's range varies by lead; later continuation
// bytes are always 80..BF.
std::size_t Utf8CharLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80; // the second byte's range, narrower after some leads
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2; // C0 and C1 would be overlong forms of ASCII
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;   // overlong
        high = lead == 0xED ? 0x9F : high; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;   // overlong
        high = lead == 0xF4 ? 0x8F : high; // beyond U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is not a character.
    if (length > text.size() - at)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        // ED A0 80 would be the surrogate D800; A0 is above 9F, so it is refused.
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

std::size_t FirstNonUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8CharLength(text, at);
        if (length == 0)
            return at;
        at += length;
    }
    return std::string_view::npos;
}

std::string EscapedText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    // A bad byte advances by one, so the byte after it is examined afresh and may start a good
    // character.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8CharLength(text, at);
        const auto lead = static_cast<unsigned char>(text[at]);
        if (length == 0) {
            shown += Hex("\\x%02x", lead);
            ++at;
            continue;
        }
        const char32_t code = CodeOf(text, at, length);
        if (code == '\\')
            shown += "\\\\";
        else if (code == '\n')
            shown += "\\n";
        else if (code == '\r')
            shown += "\\r";
        else if (code == '\t')
            shown += "\\t";
        else if (code < 0x20 || code == 0x7F)
            shown += Hex("\\x%02x", lead);
        else if (Invisible(code))
            shown += Hex("U+%04X", static_cast<unsigned>(code));
        else
            shown.append(text, at, length);
        at += length;
    }
    return shown;
}

// A byte that starts no character counts as one. Text of exactly `characters` characters gets no
// ellipsis, and empty text gives empty text.
std::string QuotedPrefix(std::string_view text, std::size_t characters) {
    std::size_t at = 0;
    for (std::size_t taken = 0; at < text.size() && taken < characters; ++taken)
        at += std::max<std::size_t>(Utf8CharLength(text, at), 1);
    std::string quoted(text.substr(0, at));
    if (at < text.size())
        quoted += kEllipsis;
    return quoted;
}
