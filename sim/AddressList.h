#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Bus addresses as a person writes them: "1,2,5-9". Entries are separated by commas or white
// space (newlines included, so a file may hold one entry a line; empty entries are skipped); an
// entry is an address or a range LOW-HIGH, each within 1..250. Overlaps are merged.
struct AddressList {
    std::vector<std::uint8_t> addresses; // ascending, each once
    std::string error;                   // non-empty when the text is wrong; then no addresses
};

AddressList ParseAddressList(std::string_view text);

// The addresses listed in the file at `path`. A missing or empty file lists none; a file that
// cannot be parsed gives the parser's error.
AddressList ReadAddressFile(const std::string& path);
