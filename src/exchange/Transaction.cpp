#include "exchange/Transaction.h"

#include "form/FieldText.h"
#include "rtu/Frames.h"
#include "serial/CommControl.h"

#include <cmath>

namespace {

Transaction Made(const CommControl& comm, std::span<const std::uint8_t> frame, ReplyKind kind,
                 ReplyShape shape, int replyLength) {
    Transaction transaction;
    transaction.kind = kind;
    transaction.shape = shape;
    transaction.frame.assign(frame.begin(), frame.end());
    transaction.replyLength = replyLength;
    transaction.port = comm.CommPort();
    transaction.settings = comm.Settings();
    return transaction;
}

} // namespace

Transaction PollTransaction(const CommControl& comm, std::span<const std::uint8_t> frame,
                            PollSource source) {
    // Bytes 3 and 5 of the poll: first register and count.
    Transaction transaction =
        Made(comm, frame, ReplyKind::MeasureReply, ReplyShape::Read, PollReplyLength(frame[5]));
    transaction.rendering = Rendering::PlainHex;
    transaction.firstRegister = frame[3];
    transaction.count = frame[5];
    transaction.source = source;
    return transaction;
}

Transaction WriteTransaction(const CommControl& comm, std::span<const std::uint8_t> frame) {
    return Made(comm, frame, ReplyKind::StationReply, ReplyShape::Echo, kEchoLength);
}

Transaction AddressReadTransaction(const CommControl& comm, std::span<const std::uint8_t> frame) {
    return Made(comm, frame, ReplyKind::StationReply, ReplyShape::AddressRead, kAddressReplyLength);
}

Transaction AddressChangeTransaction(const CommControl& comm, std::span<const std::uint8_t> frame) {
    return Made(comm, frame, ReplyKind::ChangeIdReply, ReplyShape::Echo, kEchoLength);
}

bool MadeFor(const Transaction& transaction, const CommControl& comm) {
    return transaction.port == comm.CommPort() && transaction.settings == comm.Settings();
}

ReplyCheck CheckReply(const Transaction& transaction, std::span<const std::uint8_t> reply) {
    switch (transaction.shape) {
    case ReplyShape::Read: return CheckReadReply(transaction.frame, reply);
    case ReplyShape::AddressRead: return CheckAddressReply(reply);
    case ReplyShape::Echo: return CheckEcho(transaction.frame, reply);
    }
    return {ReplyVerdict::WrongReply};
}

std::optional<std::uint8_t> StationAddress(std::string_view text) {
    const auto number = TextToNumber(text);
    if (!IsNumberText(text) || !number || *number != std::floor(*number) ||
        *number < kLowestBusAddress || *number > kHighestBusAddress)
        return std::nullopt;
    return static_cast<std::uint8_t>(*number);
}
