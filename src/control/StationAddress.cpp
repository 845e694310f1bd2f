/*
 * Accepts the address text only as a whole number from kLowestBusAddress to kHighestBusAddress; a
 * fraction such as 1.6, an out-of-range value or non-numeric text gives none.
 */
#include "control/StationAddress.h"

#include "form/FieldText.h"
#include "rtu/Frames.h"

#include <cmath>

std::optional<std::uint8_t> StationAddress(std::string_view text) {
    const auto number = TextToNumber(text);
    if (!IsNumberText(text) || !number || *number != std::floor(*number) ||
        *number < kLowestBusAddress || *number > kHighestBusAddress)
        return std::nullopt;
    return static_cast<std::uint8_t>(*number);
}
