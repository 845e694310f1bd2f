#pragma once

#include "exchange/Language.h"
#include "exchange/LineSession.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// What the tool says about the line, written once in each language it speaks: the window's
// Chinese and the companion's English. Every surface (the window's messages, the companion's
// errors, the report, the broker) takes its words from here.
// A MODBUS exception code and what it means.
struct ExceptionWords {
    std::uint8_t code;
    std::string_view english;
    std::string_view chinese;
};
// The codes the protocol defines, in order.
std::span<const ExceptionWords> ExceptionTable();
// Its meaning; "unknown exception code" for any other.
std::string_view ExceptionMeaning(std::uint8_t code, Language language);

// How a request ended, in words: "no reply (timeout)", "the sensor refused the request: exception
// 02 (illegal data address)", "the reply failed its check: bad CRC: 01 03 …". A frame set aside
// as the late reply to the request before is named too: on a virtual line it was this one's.
std::string ExchangeReason(const ExchangeResult& result, Language language);

// Why the reply failed its check (Rejected), with the frame's bytes where the language's surface
// quotes them: "bad CRC: 01 03 14 …".
std::string VerdictText(const ExchangeResult& result, Language language);
