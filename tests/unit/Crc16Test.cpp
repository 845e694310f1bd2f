/*
 * Checks the CRC-16 that the request frames carry, and the builders that append it. Crc16(bytes,
 * j) is compared against two reference implementations written here, a bit-at-a-time loop and a
 * lookup table, on fixed requests, random data and every two-byte input. Crc16 returns its result
 * as two bytes, which Combined joins into one 16-bit value for comparison. The frame tests then
 * check that each builder lays out six leading bytes and follows them with the CRC, low-order byte
 * first, and that a poll adds one more byte after that.
 */
#include "rtu/Crc16.h"
#include "rtu/Frames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Independent CRC-16/MODBUS, bitwise: reflected polynomial 0xA001, initial 0xFFFF, no final xor.
std::uint16_t BitwiseModbusCrc(const std::vector<std::uint8_t>& bytes) {
    // Each input byte is xored into the low end of the register. Eight right shifts follow, and
    // each one xors in 0xA001 when the bit shifted out was 1. Starting from 0xFFFF means that
    // leading zero bytes still change the result.
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                             : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// Independent CRC-16/MODBUS, table-driven (the form libmodbus uses, built here at run time).
std::uint16_t TableModbusCrc(const std::vector<std::uint8_t>& bytes) {
    // Built once, on the first call, as a function-local static. Entry n is what eight bitwise
    // steps do to the register for byte n, so one lookup replaces the inner loop of the bitwise
    // form.
    static const auto table = [] {
        std::array<std::uint16_t, 256> t{};
        for (unsigned n = 0; n < 256; ++n) {
            unsigned c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? (c >> 1) ^ 0xA001u : c >> 1;
            t[n] = static_cast<std::uint16_t>(c);
        }
        return t;
    }();
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t b : bytes)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ b) & 0xFF]);
    return crc;
}

// Crc16's HiByte holds the low-order byte and LoByte the high-order one, so LoByte goes into bits
// 8..15 to rebuild the value the reference functions return. Example: HiByte 0x37 with LoByte 0x4B
// gives 0x4B37.
std::uint16_t Combined(const CrcResult& r) {
    return static_cast<std::uint16_t>(r.HiByte | (r.LoByte << 8));
}

TEST(Crc16, CheckValueOf123456789) {
    const std::string text = "123456789";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The second argument is the index of the last byte covered, so size() - 1 covers all nine
    // characters. 0x4B37 is the standard CRC-16/MODBUS check value for these digits.
    const CrcResult r = Crc16(bytes, bytes.size() - 1);
    EXPECT_EQ(Combined(r), 0x4B37);
    EXPECT_EQ(r.HiByte, 0x37); // low-order byte
    EXPECT_EQ(r.LoByte, 0x4B); // high-order byte
}

// One request: the six bytes the CRC covers, plus the two bytes expected right after them, byte6
// being the value's low-order byte.
struct CrcCase {
    std::vector<std::uint8_t> head; // bytes 0..5
    std::uint8_t byte6;
    std::uint8_t byte7;
};

class Crc16Worked : public ::testing::TestWithParam<CrcCase> {};

TEST_P(Crc16Worked, PlacesLowOrderByteFirst) {
    const CrcCase& c = GetParam();
    // Index 5 covers exactly bytes 0..5, the part of a request before its CRC.
    const CrcResult r = Crc16(c.head, 5);
    EXPECT_EQ(r.HiByte, c.byte6);
    EXPECT_EQ(r.LoByte, c.byte7);
    EXPECT_GE(r.HiByte, 0);
    EXPECT_LE(r.HiByte, 255);
}

// The request frames the tool sends, as the sensor checks them.
INSTANTIATE_TEST_SUITE_P(
    Requests, Crc16Worked,
    ::testing::Values(CrcCase{{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 0xC5, 0xCD},
                      CrcCase{{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}, 0x84, 0x0A},
                      CrcCase{{0xFA, 0x03, 0x00, 0x00, 0x00, 0x01}, 0x91, 0x81},
                      CrcCase{{0x01, 0x06, 0x0A, 0x01, 0x4E, 0x20}, 0xEF, 0xAA},
                      CrcCase{{0x01, 0x06, 0x0A, 0x01, 0x27, 0x10}, 0xC1, 0xEE},
                      CrcCase{{0x01, 0x06, 0x0B, 0x00, 0x00, 0x02}, 0x0A, 0x2F}));

TEST(Crc16, CoversOnlyBytesUpToJInclusive) {
    // Bytes after index j must not affect the result. With the trailing 0x55, 0x66, 0x77, the CRC
    // is the same as for the six-byte request in the table above, and j = 0 covers only the first
    // byte.
    const std::vector<std::uint8_t> frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0x55, 0x66, 0x77};
    const CrcResult r = Crc16(frame, 5);
    EXPECT_EQ(r.HiByte, 0xC5);
    EXPECT_EQ(r.LoByte, 0xCD);
    const CrcResult first = Crc16(frame, 0);
    EXPECT_EQ(Combined(first), BitwiseModbusCrc({0x01}));
}

TEST(Crc16, MatchesIndependentImplementationsOnRandomData) {
    // A fixed seed makes every run see the same 2000 inputs, so any failure repeats.
    std::mt19937 rng(20240613u);
    std::uniform_int_distribution<int> byte(0, 255);
    // Lengths start at 1, so size() - 1 below is always a valid last index.
    std::uniform_int_distribution<int> length(1, 300);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(length(rng)));
        for (auto& b : data)
            b = static_cast<std::uint8_t>(byte(rng));
        const std::uint16_t bitwise = BitwiseModbusCrc(data);
        // The two references must agree with each other first, so a mismatch on the next line
        // points at Crc16 and not at a reference.
        ASSERT_EQ(bitwise, TableModbusCrc(data));
        const CrcResult r = Crc16(data, data.size() - 1);
        ASSERT_EQ(Combined(r), bitwise) << "round " << round;
    }
}

// All 65536 two-byte inputs, checked exhaustively against the bitwise reference.
TEST(Crc16, EveryTwoByteInputMatches) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::vector<std::uint8_t> data{static_cast<std::uint8_t>(a),
                                                 static_cast<std::uint8_t>(b)};
            ASSERT_EQ(Combined(Crc16(data, 1)), BitwiseModbusCrc(data)) << a << "," << b;
        }
    }
}

// Frame builders: bytes 0..5, then the CRC, low-order byte at 6.
TEST(Frames, PollOfTenRegistersFromDeviceOne) {
    // A poll is nine bytes: the eight-byte request plus a trailing zero that the CRC does not
    // cover.
    const PollBytes expected{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD, 0x00};
    EXPECT_EQ(PollFrame(1, 3, 0, 10), expected);
    // The expected reply lengths fit five bytes plus two per register: 10 registers give 5 + 20 =
    // 25, and 0 registers give 5.
    EXPECT_EQ(PollReplyLength(10), 25);
    EXPECT_EQ(PollReplyLength(0), 5);
}

TEST(Frames, PollOfOneRegister) {
    const PollBytes expected{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A, 0x00};
    EXPECT_EQ(PollFrame(1, 3, 0, 1), expected);
}

// The standard read request: the poll's first eight bytes, with nothing after the CRC.
TEST(Frames, StandardReadRequests) {
    EXPECT_EQ(ReadFrame(1, 3, 0, 10),
              (RequestBytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    EXPECT_EQ(ReadFrame(7, 3, 2, 1),
              (RequestBytes{0x07, 0x03, 0x00, 0x02, 0x00, 0x01, 0x25, 0xAC}));
}

// For random inputs, the address and function go to bytes 0 and 1. The start and count are single
// bytes at positions 3 and 5, with zeros at 2 and 4. The CRC over bytes 0..5 follows, low-order
// byte first.
TEST(Frames, PollNinthByteIsZeroAndOutsideCrc) {
    std::mt19937 rng(7u);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        const auto a = static_cast<std::uint8_t>(byte(rng));
        const auto f = static_cast<std::uint8_t>(byte(rng));
        const auto s = static_cast<std::uint8_t>(byte(rng));
        const auto n = static_cast<std::uint8_t>(byte(rng));
        const PollBytes p = PollFrame(a, f, s, n);
        EXPECT_EQ(p[0], a);
        EXPECT_EQ(p[1], f);
        EXPECT_EQ(p[2], 0);
        EXPECT_EQ(p[3], s);
        EXPECT_EQ(p[4], 0);
        EXPECT_EQ(p[5], n);
        const std::uint16_t crc = BitwiseModbusCrc({p[0], p[1], p[2], p[3], p[4], p[5]});
        EXPECT_EQ(p[6], crc & 0xFF);
        EXPECT_EQ(p[7], crc >> 8);
        EXPECT_EQ(p[8], 0);
    }
}

// The address read takes no arguments and always asks address 250 (0xFA). Its reply and a write's
// echo are expected to be 7 and 8 bytes long.
TEST(Frames, AddressReadIsFixed) {
    const RequestBytes expected{0xFA, 0x03, 0x00, 0x00, 0x00, 0x01, 0x91, 0x81};
    EXPECT_EQ(AddressReadFrame(), expected);
    EXPECT_EQ(kAddressReadAddress, 250);
    EXPECT_EQ(kAddressReplyLength, 7);
    EXPECT_EQ(kEchoLength, 8);
}

// The value is passed as high and low bytes: 0x4E, 0x20 writes 20000, and 0xFF, 0xFF writes the
// pattern the test calls minus one. The second argument lands in byte 3, after the fixed 0x0A at
// byte 2.
TEST(Frames, ParameterWrite) {
    const RequestBytes write20000{0x01, 0x06, 0x0A, 0x01, 0x4E, 0x20, 0xEF, 0xAA};
    EXPECT_EQ(ParameterWriteFrame(1, 1, 0x4E, 0x20), write20000);
    const RequestBytes write10000{0x01, 0x06, 0x0A, 0x01, 0x27, 0x10, 0xC1, 0xEE};
    EXPECT_EQ(ParameterWriteFrame(1, 1, 0x27, 0x10), write10000);
    const RequestBytes minusOne = ParameterWriteFrame(1, 8, 0xFF, 0xFF);
    EXPECT_EQ(minusOne[3], 8);
    EXPECT_EQ(minusOne[4], 0xFF);
    EXPECT_EQ(minusOne[5], 0xFF);
    const std::uint16_t crc = BitwiseModbusCrc({0x01, 0x06, 0x0A, 0x08, 0xFF, 0xFF});
    EXPECT_EQ(minusOne[6], crc & 0xFF);
    EXPECT_EQ(minusOne[7], crc >> 8);
}

TEST(Frames, AddressChangeFromOneToTwo) {
    const RequestBytes expected{0x01, 0x06, 0x0B, 0x00, 0x00, 0x02, 0x0A, 0x2F};
    EXPECT_EQ(AddressChangeFrame(1, 2), expected);
}

} // namespace
