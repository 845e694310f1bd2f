#pragma once

#include "rtu/Frames.h"
#include "exchange/FormContext.h"

#include <cstdint>
#include <optional>
#include <span>

// Steps that every request takes in the same way.

// A device on the bus has an address from 1 to 250; 0 would be a broadcast that every device
// carries out and none answers, 251 to 255 are reserved.
inline constexpr std::uint8_t kLowestBusAddress = 1;
inline constexpr std::uint8_t kHighestBusAddress = 250;
inline constexpr const char* kStationOutOfRange = "你输入的设备地址有误，应该为1-250!";

// The converted txtStationID when it names one device on the bus; none otherwise.
std::optional<std::uint8_t> BusAddress(std::optional<std::uint8_t> converted);

// The request goes out, and the line is taken until its reply of `replyBytes` is in or overdue.
// False when the port refused it. The caller has recorded the frame in SentRequest, which the
// reply is checked against.
bool SendRequest(FormContext& form, std::span<const std::uint8_t> frame, int replyBytes);

// Drops unread bytes, reads everything as a byte array, and raises no receive events while the
// request is built. A refused write is skipped.
void ReceiveSetUp(CommControl& comm);

// The tail of the parameter write, the address read and the address change: the send log, the
// receive threshold, the log shown, then Connected and the bytes written, or NotConnected and
// nothing sent, without a message, when the port is closed. `threshold` is the whole reply.
void LogAndSend(FormContext& form, const RequestBytes& frame, int threshold);
