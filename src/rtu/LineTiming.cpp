#include "rtu/LineTiming.h"

#include <algorithm>

namespace {
constexpr long long kBitsPerCharacter = 10;
constexpr int kFixedGapAbove = 19200;
constexpr std::chrono::microseconds kFixedGap{1750};
} // namespace

std::chrono::microseconds CharacterTime(int baud, std::size_t characters) {
    const long long rate = std::max(baud, 1);
    // Rounded up: a wait computed from it never ends before the bytes have gone.
    const long long bits = kBitsPerCharacter * static_cast<long long>(characters);
    return std::chrono::microseconds((bits * 1'000'000 + rate - 1) / rate);
}

std::chrono::microseconds FrameGap(int baud) {
    if (baud > kFixedGapAbove)
        return kFixedGap;
    const long long rate = std::max(baud, 1);
    // 3.5 characters are 35 bits.
    return std::chrono::microseconds((35LL * 1'000'000 + rate - 1) / rate);
}
