/*
 * Tests the hex text of single bytes and of whole logged frames. HexText writes a byte with no
 * leading zero, FormatHex always with two digits, and PlainHex with two digits except for 0A to
 * 0F, which lose their zero. SendLogText follows each byte with a blank, in the rendering asked
 * for. ReceiveLogText puts a blank before each two-digit pair. The poll and address-read frames
 * come from the frame builders.
 */
#include "rtu/FrameText.h"
#include "rtu/Frames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

TEST(HexText, NoLeadingZeros) {
    EXPECT_EQ(HexText(0x00), "0");
    EXPECT_EQ(HexText(0x0A), "A");
    EXPECT_EQ(HexText(0x0F), "F");
    EXPECT_EQ(HexText(0x1F), "1F");
    EXPECT_EQ(HexText(0xFF), "FF");
}

struct HexCase {
    std::uint8_t byte;
    const char* format;
    const char* plain;
};

class HexRendering : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexRendering, FormatAndPlain) {
    EXPECT_EQ(FormatHex(GetParam().byte), GetParam().format);
    EXPECT_EQ(PlainHex(GetParam().byte), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(Bytes, HexRendering,
                         ::testing::Values(HexCase{0x00, "00", "00"}, HexCase{0x05, "05", "05"},
                                           HexCase{0x09, "09", "09"}, HexCase{0x0A, "0A", "A"},
                                           HexCase{0x0F, "0F", "F"}, HexCase{0x10, "10", "10"},
                                           HexCase{0x1F, "1F", "1F"}, HexCase{0xFA, "FA", "FA"},
                                           HexCase{0xFF, "FF", "FF"}));

// Checks all 256 bytes. The expected FormatHex text is built from the high nibble (v >> 4) and the
// low nibble (v & 15), so 0x1F gives digits[1] and digits[15], "1F".
TEST(HexRendering, PlainDiffersFromFormatOnlyFor0AThrough0F) {
    const std::string digits = "0123456789ABCDEF";
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint8_t>(v);
        const std::string expectedFormat{digits[static_cast<std::size_t>(v >> 4)],
                                         digits[static_cast<std::size_t>(v & 15)]};
        EXPECT_EQ(FormatHex(b), expectedFormat) << v;
        // Only 0x0A to 0x0F have a leading zero that PlainHex drops; 0x00 to 0x09 keep theirs, as
        // FormatHex does.
        if (v >= 0x0A && v <= 0x0F)
            EXPECT_EQ(PlainHex(b), std::string(1, digits[static_cast<std::size_t>(v)])) << v;
        else
            EXPECT_EQ(PlainHex(b), FormatHex(b)) << v;
    }
}

TEST(SendLogText, PollInPlainHex) {
    const PollBytes poll = PollFrame(1, 3, 0, 10);
    // The poll's count of 10 shows as a lone "A", while the ninth byte, 00, stays two digits; the
    // last byte still gets its trailing blank.
    EXPECT_EQ(SendLogText(poll, Rendering::PlainHex), "01 03 00 00 00 A C5 CD 00 ");
}

TEST(SendLogText, AddressReadInFormatHex) {
    const RequestBytes read = AddressReadFrame();
    EXPECT_EQ(SendLogText(read, Rendering::FormatHex), "FA 03 00 00 00 01 91 81 ");
}

TEST(SendLogText, SameBytesDifferentRenderings) {
    const std::vector<std::uint8_t> bytes{0x0A, 0x0F, 0x00, 0x10};
    EXPECT_EQ(SendLogText(bytes, Rendering::PlainHex), "A F 00 10 ");
    EXPECT_EQ(SendLogText(bytes, Rendering::FormatHex), "0A 0F 00 10 ");
    // No bytes give an empty string, with no blank at all.
    EXPECT_EQ(SendLogText(std::vector<std::uint8_t>{}, Rendering::FormatHex), "");
}

TEST(ReceiveLogText, BlankBeforeEachPair) {
    const std::vector<std::uint8_t> reply{0x01, 0x03, 0x02, 0x00, 0x7B, 0xF8, 0x67};
    // The blank leads each pair, so the text starts with one and has none at the end.
    EXPECT_EQ(ReceiveLogText(reply), " 01 03 02 00 7B F8 67");
    EXPECT_EQ(ReceiveLogText(std::vector<std::uint8_t>{0x0F}), " 0F");
    EXPECT_EQ(ReceiveLogText(std::vector<std::uint8_t>{}), "");
}

} // namespace
