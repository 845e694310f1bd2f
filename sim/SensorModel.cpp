/*
 * Models one sensor as a MODBUS RTU slave. Handle finds the request with RequestIn and filters it
 * by address, function and length. It then hands reads to Read and writes to Write, which build
 * CRC-terminated replies or exception replies. Stored registers hold only the parameters;
 * RegistersAt fills in illuminance, from the fixed value or the curve plus the offset, and current
 * from CurrentFor on every read. Write changes m_registers or m_address, so later requests see the
 * new state.
 */
#include "SensorModel.h"

#include "RtuBytes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Big-endian: the bytes 0x0A, 0x01 read as 0x0A01.
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// Functions 3 and 6 are 8 bytes on the line: address, function, two words, CRC.
constexpr std::size_t kFixedRequestLength = 8;
// Address, function and CRC: nothing shorter is a MODBUS RTU frame.
constexpr std::size_t kShortestFrame = 4;
constexpr std::uint8_t kRead = 3;
constexpr std::uint8_t kWriteSingle = 6;
// MODBUS caps a read at 125 registers; beyond that the count itself is the bad value.
constexpr std::uint16_t kMaxReadCount = 125;

} // namespace

SensorModel::SensorModel(std::uint8_t address) : m_address(address) {
    // The defaults the tool's range hints name, a non-zero display span and decimal point 1.
    m_registers[RangeCoefficient] = 10000;
    // Registers 0 and 1 stay 0 here; RegistersAt overwrites both on every read.
    m_registers[Offset] = 0;
    m_registers[Unused] = 20000;
    m_registers[DaMinimum] = 813;
    m_registers[DaMaximum] = 4065;
    m_registers[DisplayMinimum] = 0;
    m_registers[DisplayMaximum] = 30000;
    m_registers[DecimalPoint] = 1;
}

void SensorModel::SetRegister(std::size_t index, std::uint16_t value) {
    // Only the stored parameters 2..9 can be set; illuminance, current and indices out of range
    // are ignored.
    if (index >= RangeCoefficient && index < kRegisterCount)
        m_registers[index] = value;
}

std::uint16_t SensorModel::IlluminanceCurve(double seconds) {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    // At 0 s both sines are 0, giving 12345; at 15 s the slow term is +2000 and the ripple, at 240
    // degrees, about -217, near 14128.
    const double value = 12345.0 + 2000.0 * std::sin(kTwoPi * seconds / 60.0) +
                         250.0 * std::sin(kTwoPi * seconds / 9.0);
    return static_cast<std::uint16_t>(std::clamp(std::lround(value), 0L, 65535L));
}

std::uint16_t SensorModel::CurrentFor(const Registers& registers) {
    const double span = static_cast<double>(registers[DisplayMaximum]) -
                        static_cast<double>(registers[DisplayMinimum]);
    // A zero or inverted span cannot be scaled, so the current rests at 4 mA.
    if (span <= 0.0)
        return 400;
    // A decimal point above 4 counts as 0.
    const unsigned point = registers[DecimalPoint] <= 4 ? registers[DecimalPoint] : 0;
    const double lux = registers[Illuminance] / std::pow(10.0, point);
    // With the defaults and illuminance 12345: 1234.5 lux, 400 + 1600 x 1234.5 / 30000 = 465.84,
    // rounded to 466.
    const double hundredths = 400.0 + 1600.0 * (lux - registers[DisplayMinimum]) / span;
    return static_cast<std::uint16_t>(std::clamp(std::lround(hundredths), 400L, 2000L));
}

SensorModel::Registers SensorModel::RegistersAt(double seconds) const {
    Registers block = m_registers;
    // Both terms are promoted to int, so the offset cannot wrap, and the cap then holds: 65000 +
    // 1000 reads 65535.
    const int lux = (m_fixedLux ? *m_fixedLux : IlluminanceCurve(seconds)) + m_luxOffset;
    block[Illuminance] = static_cast<std::uint16_t>(std::min(lux, 65535));
    block[Current] = CurrentFor(block);
    return block;
}

std::vector<std::uint8_t> SensorModel::ExceptionReply(std::uint8_t address, std::uint8_t function,
                                                      std::uint8_t code) {
    // Bit 7 of the function marks an exception: address 1, function 3, code 2 gives 01 83 02 and
    // the CRC.
    std::vector<std::uint8_t> reply{address, static_cast<std::uint8_t>(function | 0x80), code};
    AppendCrc(reply);
    return reply;
}

std::optional<std::span<const std::uint8_t>>
SensorModel::RequestIn(std::span<const std::uint8_t> frame) {
    if (frame.size() < kShortestFrame)
        return std::nullopt;
    // A frame whose first 8 bytes fail the check falls through to the whole-frame check, so a
    // request of another length can still be found.
    if (frame.size() >= kFixedRequestLength && HasValidCrc(frame, kFixedRequestLength))
        return frame.first(kFixedRequestLength);
    if (HasValidCrc(frame, frame.size()))
        return frame;
    return std::nullopt;
}

SensorModel::Result SensorModel::Handle(std::span<const std::uint8_t> frame, double seconds) {
    const auto found = RequestIn(frame);
    if (!found)
        return {};
    const std::span<const std::uint8_t> request = *found;

    const std::uint8_t address = request[0];
    const std::uint8_t function = request[1];
    if (address == kBroadcast) {
        // MODBUS: a broadcast write is carried out and never answered.
        const bool changed = function == kWriteSingle && request.size() == kFixedRequestLength &&
                             Write(request, false).stateChanged;
        // A function 6 broadcast of another length, or any other broadcast function, is dropped
        // silently; changed tells whether the write took.
        return {Outcome::Broadcast, {}, changed};
    }
    // A request to 250 passes on to every sensor; any other foreign address gets silence.
    if (address != m_address && address != kAnyAddress)
        return {Outcome::OtherAddress, {}, false};

    // The function is checked before the length: an unknown function gets 01 whatever its size,
    // and a known one of the wrong length gets 03.
    if (function != kRead && function != kWriteSingle)
        return {Outcome::Exception, ExceptionReply(m_address, function, kIllegalFunction), false};
    if (request.size() != kFixedRequestLength)
        return {Outcome::Exception, ExceptionReply(m_address, function, kIllegalValue), false};
    return function == kRead ? Read(request, seconds) : Write(request, true);
}

SensorModel::Result SensorModel::Read(std::span<const std::uint8_t> request, double seconds) const {
    const std::uint16_t first = Word(request, 2);
    const std::uint16_t count = Word(request, 4);
    // The count is checked before the range: count 0 or 126 gives 03, while first 8 with count 3
    // passes here but gets 02, since 3 > 10 - 8.
    if (count == 0 || count > kMaxReadCount)
        return {Outcome::Exception, ExceptionReply(m_address, kRead, kIllegalValue), false};
    // The subtraction keeps first + count from overflowing the comparison.
    if (first >= kRegisterCount || count > kRegisterCount - first)
        return {Outcome::Exception, ExceptionReply(m_address, kRead, kIllegalAddress), false};

    const Registers block = RegistersAt(seconds);
    // Byte 0 is the sensor's own address also when the request went to 250.
    std::vector<std::uint8_t> reply{m_address, kRead, static_cast<std::uint8_t>(2 * count)};
    for (std::size_t r = first; r < first + count; ++r) {
        reply.push_back(static_cast<std::uint8_t>(block[r] >> 8));
        reply.push_back(static_cast<std::uint8_t>(block[r] & 0xFF));
    }
    AppendCrc(reply);
    return {Outcome::Answered, std::move(reply), false};
}

SensorModel::Result SensorModel::Write(std::span<const std::uint8_t> request, bool answer) {
    const std::uint16_t reg = Word(request, 2);
    const std::uint16_t value = Word(request, 4);
    const std::uint8_t replyAddress = m_address; // an address change answers from the old one

    // For example, 0x0A05 lands in register 2 + 4 = 6 (DA maximum); parameter values are stored
    // without a range check.
    if (reg >= kFirstParameter && reg <= kLastParameter) {
        m_registers[RangeCoefficient + (reg - kFirstParameter)] = value;
    } else if (reg == kAddressRegister) {
        // Address 0 and anything above 250 are refused, and nothing changes; 250 itself is
        // accepted.
        if (value == 0 || value > kHighestAddress)
            return {Outcome::Exception,
                    answer ? ExceptionReply(m_address, kWriteSingle, kIllegalValue)
                           : std::vector<std::uint8_t>{},
                    false};
        m_address = static_cast<std::uint8_t>(value);
    } else {
        return {Outcome::Exception,
                answer ? ExceptionReply(m_address, kWriteSingle, kIllegalAddress)
                       : std::vector<std::uint8_t>{},
                false};
    }
    // A broadcast write reports the change with no reply bytes.
    if (!answer)
        return {Outcome::Broadcast, {}, true};

    // The echo of the request; a request to 250 is echoed with the sensor's own address.
    std::vector<std::uint8_t> echo(request.begin(), request.begin() + 6);
    echo[0] = replyAddress;
    AppendCrc(echo);
    return {Outcome::Answered, std::move(echo), true};
}

std::string StateText(std::uint8_t address, const SensorModel::Registers& registers) {
    // All ten registers go on one line here, unlike the two lines per sensor of
    // SensorBus::StateFileText.
    std::string text = "address " + std::to_string(address) + " registers";
    for (std::uint16_t value : registers)
        text += ' ' + std::to_string(value);
    return text;
}
