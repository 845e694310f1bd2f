/*
 * Parses address lists such as "1,5-9 12" into a sorted list of bus addresses without repeats, or
 * into an error naming the first bad entry. Entries are cut at separators, each end of an entry is
 * checked by Address, and the covered addresses are marked in a table indexed by address.
 * Collecting the marks in index order then sorts the result and drops duplicates in the same step.
 */
#include "AddressList.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

constexpr int kLowest = 1;
constexpr int kHighest = 250; // the highest address the tool accepts

std::optional<int> Address(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars fails on empty text, and ptr != end rejects trailing text, so "5x" and "1-2-3"
    // (whose high part is "2-3") are refused.
    if (text.empty() || ec != std::errc() || ptr != end || value < kLowest || value > kHighest)
        return std::nullopt;
    return value;
}

bool IsSeparator(char c) { return c == ',' || std::isspace(static_cast<unsigned char>(c)) != 0; }

} // namespace

AddressList ParseAddressList(std::string_view text) {
    AddressList list;
    // Indexed by address with 0 unused, so marking an address twice merges overlaps such as
    // "1-5,3-7".
    std::vector<bool> listed(kHighest + 1, false);
    std::size_t at = 0;
    while (at < text.size()) {
        if (IsSeparator(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        const std::string_view entry = text.substr(at, end - at);
        const std::size_t dash = entry.find('-');
        const auto low = Address(entry.substr(0, dash));
        // Without a dash the entry is a single address, so low and high are equal. "-5" and "5-"
        // leave one side empty and are refused, as is "9-5" because low is above high.
        const auto high = dash == std::string_view::npos ? low : Address(entry.substr(dash + 1));
        if (!low || !high || *low > *high)
            return {{}, "bad address or range \"" + std::string(entry) + "\" (1..250)"};
        for (int a = *low; a <= *high; ++a)
            listed[static_cast<std::size_t>(a)] = true;
        at = end;
    }
    for (int a = kLowest; a <= kHighest; ++a)
        if (listed[static_cast<std::size_t>(a)])
            list.addresses.push_back(static_cast<std::uint8_t>(a));
    return list;
}

AddressList ReadAddressFile(const std::string& path) {
    std::ifstream in(path);
    // A file that cannot be opened gives an empty list with no error, the same as an empty file.
    if (!in)
        return {};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ParseAddressList(text);
}
