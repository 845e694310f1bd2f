#pragma once

#include <array>
#include <cstdint>

// The four requests the tool sends. Each builder sets bytes 0..5, computes Crc16 over them and
// places HiByte in byte 6 and LoByte in byte 7 (low-order CRC byte first).

using PollBytes = std::array<std::uint8_t, 9>;
using RequestBytes = std::array<std::uint8_t, 8>;

// Read request of `count` registers from `firstRegister`, followed by one 0x00 outside the CRC:
// 9 bytes go out, and the sensor relies on that.
PollBytes PollFrame(std::uint8_t address, std::uint8_t function, std::uint8_t firstRegister,
                    std::uint8_t count);

// The same read request as a standard MODBUS master sends it: 8 bytes, nothing after the CRC.
// A slave that frames by length takes a ninth byte for the start of the next request, so this is
// the frame for a bus shared with other devices.
RequestBytes ReadFrame(std::uint8_t address, std::uint8_t function, std::uint8_t firstRegister,
                       std::uint8_t count);

// FA 03 00 00 00 01 91 81: one register from register 0 of the broadcast-like address 250,
// which the sensor answers whatever its own address.
RequestBytes AddressReadFrame();

// Write single register 0x0A00 + parameter (parameter 1..8).
RequestBytes ParameterWriteFrame(std::uint8_t address, std::uint8_t parameter, std::uint8_t high,
                                 std::uint8_t low);

// Write single register 0x0B00 of the device at `present` with the new address.
RequestBytes AddressChangeFrame(std::uint8_t present, std::uint8_t next);

// Receive thresholds: a read reply of n registers is address, function, byte count, 2n data
// bytes and two CRC bytes.
constexpr int PollReplyLength(std::uint8_t count) { return 2 * count + 5; }
// The address read's reply is a one-register read reply: 7 bytes. A write is answered by the echo
// of its 8 bytes.
inline constexpr int kAddressReplyLength = PollReplyLength(1);
inline constexpr int kEchoLength = 8;

// A device on the bus has an address from 1 to 250; 0 would be a broadcast that every device
// carries out and none answers, 251 to 255 are reserved. The sensor answers a read of 250 from
// its own address, whatever that is: the address read.
inline constexpr std::uint8_t kLowestBusAddress = 1;
inline constexpr std::uint8_t kHighestBusAddress = 250;
inline constexpr std::uint8_t kAddressReadAddress = kHighestBusAddress;

// The two function codes the sensor knows.
inline constexpr std::uint8_t kReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t kWriteSingleRegister = 0x06;
// The registers written: the eight parameters at 0x0A01 to 0x0A08, the bus address at 0x0B00.
inline constexpr std::uint8_t kParameterBlock = 0x0A;
inline constexpr std::uint8_t kAddressRegister = 0x0B;
