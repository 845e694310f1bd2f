/*
 * Holds the sensor's register table and builds each of its requests as a Transaction. A
 * Transaction carries the frame, the reply shape and length it is checked against, and the port it
 * was made for. Made fills the fields common to all requests. PollRequest adds the register span
 * that the read reply lacks, and ParameterWriteRequest adds the register and value that its echo
 * confirms. ParameterWord turns a typed value into the 16-bit word that a write sends.
 */
#include "exchange/Sensor.h"

#include "form/FieldText.h"

#include <cstdint>

const std::array<SensorRegister, kSensorRegisterCount>& SensorRegisters() {
    // Built once, on the first call; each entry sits at the index equal to its number, and
    // FindRegister's pointers into it stay valid for the program's lifetime.
    static const std::array<SensorRegister, kSensorRegisterCount> registers{{
        {0, "illuminance", "光照度", "lx", std::nullopt, std::nullopt},
        {1, "current", "电流值", "mA", std::nullopt, std::nullopt},
        {2, "range", "量程系数", "", 2000, 60000},
        {3, "offset", "偏移量", "", 0, 20000},
        // Hidden in the window, whose 设置 beside it still writes it.
        {4, "unused", "未使用", "", 0, 20000},
        {5, "da-min", "DA输出最小值", "", 700, 900},
        {6, "da-max", "DA输出最大值", "", 4000, 4095},
        {7, "display-min", "显示最小值", "", 0, 2000},
        {8, "display-max", "显示最大值", "", 0, 50000},
        {9, "decimal-point", "小数点", "", 1, 4},
    }};
    return registers;
}

// Compares the command line's name exactly, case included, with a linear search; nullptr when no
// register has that name.
const SensorRegister* FindRegister(std::string_view name) {
    for (const SensorRegister& reg : SensorRegisters())
        if (reg.name == name)
            return &reg;
    return nullptr;
}

namespace {

// Added to a negative value so that it goes out as its 16-bit two's complement: -5 becomes 65531.
constexpr double kTwosComplement = 65536;

Transaction Made(const LinePort& port, std::span<const std::uint8_t> frame, ReplyKind kind,
                 ReplyShape shape, int replyLength) {
    Transaction transaction;
    transaction.kind = kind;
    transaction.shape = shape;
    transaction.frame.assign(frame.begin(), frame.end());
    transaction.replyLength = replyLength;
    transaction.port = port;
    return transaction;
}

} // namespace

// Example: 1234.6 rounds to 1235, which is in range and is sent as 04 D3; -5 rounds to -5, becomes
// 65531 and is sent as FF FB; 70000 fails this first check and gives none.
std::optional<std::uint16_t> ParameterWord(float value) {
    const auto rounded = NumberToInt32(static_cast<double>(value));
    if (!rounded || *rounded < kLowestValue || *rounded > kHighestValue)
        return std::nullopt;
    std::optional<float> v = value;
    // The adjustment is done in single precision, as NumberToSingle gives it, and gives none if
    // that conversion fails.
    if (*v < 0) {
        v = NumberToSingle(static_cast<double>(*v) + kTwosComplement);
        if (!v)
            return std::nullopt;
    }
    // Example: -5.4 becomes 65530.6, which rounds to 65531, the same word as the rounded -5.
    auto n = NumberToInt32(static_cast<double>(*v));
    if (!n)
        return std::nullopt;
    // A negative value just below 0 comes to 65536 after the adjustment, one past the register;
    // it goes out as its own rounded value: -0.3 as 0, -0.5001 as -1 (FF FF).
    if (*n > kHighestValue)
        n = *rounded < 0 ? *rounded + static_cast<std::int32_t>(kTwosComplement) : *rounded;
    return static_cast<std::uint16_t>(*n);
}

Transaction PollRequest(const LinePort& port, std::uint8_t address, std::uint8_t function,
                        std::uint8_t first, std::uint8_t count, PollFraming framing,
                        PollSource source) {
    // Both framings expect the same reply length, which depends only on the count; only the
    // request frame differs.
    const int replyLength = PollReplyLength(count);
    Transaction transaction = framing == PollFraming::Standard
                                  ? Made(port, ReadFrame(address, function, first, count),
                                         ReplyKind::MeasureReply, ReplyShape::Read, replyLength)
                                  : Made(port, PollFrame(address, function, first, count),
                                         ReplyKind::MeasureReply, ReplyShape::Read, replyLength);
    // Polls log as plain hex, while the other requests keep the default FormatHex.
    transaction.rendering = Rendering::PlainHex;
    transaction.firstRegister = first;
    transaction.count = count;
    transaction.source = source;
    return transaction;
}

Transaction ReadRequest(const LinePort& port, std::uint8_t address, std::uint8_t first,
                        std::uint8_t count) {
    // Always the standard 8-byte frame, with the read-holding-registers function and a Click
    // source.
    return PollRequest(port, address, kReadHoldingRegisters, first, count, PollFraming::Standard);
}

Transaction ParameterWriteRequest(const LinePort& port, std::uint8_t address, int index,
                                  std::uint16_t word) {
    // The parameter byte is index + 1, so index 0 (register 2) writes parameter 1. The word goes
    // high byte first: 1235 is sent as 04 D3.
    const RequestBytes frame =
        ParameterWriteFrame(address, static_cast<std::uint8_t>(index + 1),
                            static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word));
    Transaction transaction =
        Made(port, frame, ReplyKind::StationReply, ReplyShape::Echo, kEchoLength);
    // Numbered as a read numbers it, so the echoed value can be stored beside polled values: index
    // 7 is register 9.
    transaction.writtenRegister = kFirstParameterRegister + index;
    transaction.writtenValue = word;
    return transaction;
}

Transaction AddressReadRequest(const LinePort& port) {
    // Takes no address, because AddressReadFrame needs none. The reply is checked with the
    // AddressRead shape, so the answer may come from any bus address.
    return Made(port, AddressReadFrame(), ReplyKind::StationReply, ReplyShape::AddressRead,
                kAddressReplyLength);
}

Transaction AddressChangeRequest(const LinePort& port, std::uint8_t present, std::uint8_t next) {
    // Checked as an echo, like the parameter write, but ChangeIdReply sets it apart from that
    // write's StationReply.
    return Made(port, AddressChangeFrame(present, next), ReplyKind::ChangeIdReply, ReplyShape::Echo,
                kEchoLength);
}
