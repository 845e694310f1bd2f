#pragma once

#include "exchange/FormContext.h"

#include <cstdint>
#include <span>
#include <string>

// Lays a poll reply's registers onto txtValue(0..9) and computes the reference current into
// txtValue(1).
void DecodeMeasureReply(FormContext& form, std::span<const std::uint8_t> bytes);

// "#00.00": at least two digits before the point, two after, halves away from zero.
std::string FormatCurrent(double value);
