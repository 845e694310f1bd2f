/*
 * Turns whitespace-separated hexadecimal pairs into a byte vector, so test frames can be written
 * as they read on a wire.
 */
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// "01 03 0A" -> {0x01, 0x03, 0x0A}.
inline Bytes Hex(const std::string& text) {
    Bytes bytes;
    std::istringstream in(text);
    std::string pair;
    while (in >> pair)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
    return bytes;
}
