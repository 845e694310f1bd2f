#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The PX95R72 as a MODBUS RTU slave, without any line: a request frame goes in, a reply frame
// or silence comes out. Time enters only as an argument (seconds since the simulator started),
// so the illuminance curve is repeatable and tests can choose the moment.
//
// Registers 0..9 (function 3), as the tool's value rows show them:
//   0 illuminance (raw; the decimal point in register 9 places the point)
//   1 output current, in hundredths of a milliampere (400 = 4.00 mA .. 2000 = 20.00 mA), computed
//     from the illuminance and the display span, so it is never stored
//   2 range coefficient   3 offset   4 unused   5 DA minimum   6 DA maximum
//   7 display minimum     8 display maximum     9 decimal point
// Function 6 writes registers 2..9 at 0x0A01..0x0A08 and the bus address at 0x0B00.
class SensorModel {
public:
    static constexpr std::size_t kRegisterCount = 10;
    using Registers = std::array<std::uint16_t, kRegisterCount>;

    // Every sensor answers a request to 250 whatever its own address, with its own address in
    // byte 0 of the reply (the tool reads the address that way).
    static constexpr std::uint8_t kAnyAddress = 250;
    static constexpr std::uint8_t kBroadcast = 0;
    static constexpr std::uint16_t kFirstParameter = 0x0A01; // register 2
    static constexpr std::uint16_t kLastParameter = 0x0A08;  // register 9
    static constexpr std::uint16_t kAddressRegister = 0x0B00;
    static constexpr std::uint16_t kHighestAddress = 250; // the tool accepts 1..250

    enum Reg : std::size_t {
        Illuminance = 0,
        Current = 1,
        RangeCoefficient = 2,
        Offset = 3,
        Unused = 4,
        DaMinimum = 5,
        DaMaximum = 6,
        DisplayMinimum = 7,
        DisplayMaximum = 8,
        DecimalPoint = 9,
    };

    // MODBUS exception codes.
    static constexpr std::uint8_t kIllegalFunction = 0x01;
    static constexpr std::uint8_t kIllegalAddress = 0x02;
    static constexpr std::uint8_t kIllegalValue = 0x03;

    enum class Outcome {
        Answered,     // normal reply (read data or write echo)
        Exception,    // MODBUS exception reply
        BadFrame,     // silence: too short, or no CRC that checks out
        OtherAddress, // silence: addressed to another device
        Broadcast,    // silence: address 0; a write is carried out all the same
    };

    struct Result {
        Outcome outcome = Outcome::BadFrame;
        std::vector<std::uint8_t> reply; // empty for silence
        bool stateChanged = false;       // a parameter or the address was written
    };

    explicit SensorModel(std::uint8_t address = 1);

    // Handles one frame as delimited by silence on the line. A frame whose first 8 bytes are a
    // request with a valid CRC is taken as that request and any bytes after them are ignored: the
    // tool's poll is 8 MODBUS bytes followed by a 0x00 in the same burst. Otherwise the whole
    // frame must end in its CRC.
    Result Handle(std::span<const std::uint8_t> frame, double seconds);

    std::uint8_t Address() const { return m_address; }
    // The block as a read at this moment returns it (illuminance and current included).
    Registers RegistersAt(double seconds) const;

    // Fixes the illuminance register at `raw` instead of following the curve.
    void FixIlluminance(std::optional<std::uint16_t> raw) { m_fixedLux = raw; }
    // Adds `offset` to the illuminance (curve or fixed, capped at 65535), so that sensors sharing
    // a line read differently.
    void OffsetIlluminance(std::uint16_t offset) { m_luxOffset = offset; }
    void SetRegister(std::size_t index, std::uint16_t value); // for the parameters 2..9

    // The slow, repeatable curve: 12345 at 0 s, a 60 s swing of +-2000 with a 9 s ripple of
    // +-250 on top, so it stays within 10095..14595.
    static std::uint16_t IlluminanceCurve(double seconds);
    // 4..20 mA over the display span, in hundredths of a milliampere, clamped to 400..2000;
    // 400 when the span is not positive.
    static std::uint16_t CurrentFor(const Registers& registers);

    // The request a frame carries by the rule of Handle(); none when the frame holds none.
    static std::optional<std::span<const std::uint8_t>>
    RequestIn(std::span<const std::uint8_t> frame);

    static std::vector<std::uint8_t> ExceptionReply(std::uint8_t address, std::uint8_t function,
                                                    std::uint8_t code);

private:
    Result Read(std::span<const std::uint8_t> request, double seconds) const;
    Result Write(std::span<const std::uint8_t> request, bool answer);

    std::uint8_t m_address;
    Registers m_registers{};
    std::optional<std::uint16_t> m_fixedLux;
    std::uint16_t m_luxOffset = 0;
};

// "address 1 registers 12345 466 10000 ...": the form of the state file and log lines.
std::string StateText(std::uint8_t address, const SensorModel::Registers& registers);
