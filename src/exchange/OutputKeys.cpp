/*
 * Maps a register number to its output key by its position in a ten-entry table; a number outside
 * 0 to 9 gives an empty view.
 */
#include "exchange/OutputKeys.h"

#include <array>

std::string_view RegisterKey(int number) {
    static constexpr std::array<std::string_view, 10> kKeys{
        keys::kIlluminance, keys::kCurrent,     keys::kRange, keys::kOffset,
        keys::kUnused,      keys::kDaMin,       keys::kDaMax, keys::kDisplayMin,
        keys::kDisplayMax,  keys::kDecimalPoint};
    return number >= 0 && number < static_cast<int>(kKeys.size())
               ? kKeys[static_cast<std::size_t>(number)]
               : std::string_view();
}
