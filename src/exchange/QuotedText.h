#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from a file in a message, the companion's and the window's alike. A message is one line
// on a terminal and one sentence in a box: what would end it, move the cursor, recolour the
// terminal or hide in plain sight is shown by name instead.

// The length in bytes of the well-formed UTF-8 character at `at`; 0 where none starts: a stray
// continuation byte, an overlong form, a surrogate (D800-DFFF), a lead byte above F4 (beyond
// U+10FFFF), or a sequence cut short.
std::size_t Utf8CharLength(std::string_view text, std::size_t at);

// Where the first byte is that starts no well-formed UTF-8 character; npos when there is none.
std::size_t FirstNonUtf8(std::string_view text);

// `text` as a message shows it: a backslash as \\, a line feed, carriage return and tab as \n, \r
// and \t, other control characters and every byte that is no UTF-8 as \xhh, and the characters
// that cannot be told from a space or from nothing, or that reorder the line (C1 controls,
// no-break and other spaces, zero-width and direction marks, line and paragraph separators,
// byte-order marks) as U+HHHH.
std::string EscapedText(std::string_view text);

// How much of a line a message quotes: enough to find it in the file.
inline constexpr std::size_t kQuotedCharacters = 40;

// The first `characters` characters of `text` (a byte that is no UTF-8 counts as one), and "…"
// after them when there is more: a message quotes a line by its start, never a long line whole.
std::string QuotedPrefix(std::string_view text, std::size_t characters = kQuotedCharacters);
