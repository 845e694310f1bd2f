#include "rtu/ReplyFraming.h"
#include "HexBytes.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

struct Case {
    const char* bytes;
    HeaderFit fit;
    std::size_t length; // with Whole
};

// What a reply's first bytes say of its length, as a master frames a confirmation.
TEST(ReplyFraming, TheHeaderNamesTheLength) {
    const Case cases[] = {
        {"", HeaderFit::Partial, 0},
        {"01", HeaderFit::Partial, 0},
        {"01 03", HeaderFit::Partial, 0},                   // the byte count is still to come
        {"01 03 14", HeaderFit::Whole, 25},                 // ten registers
        {"FA 03 02", HeaderFit::Whole, 7},                  // the address read's reply, from 250
        {"11 04 02 00", HeaderFit::Whole, 7},               // input registers
        {"01 01 03", HeaderFit::Whole, 8},                  // coils: any byte count
        {"01 06", HeaderFit::Whole, 8},                     // a write's echo
        {"01 10", HeaderFit::Whole, 8},                     // multiple registers' echo
        {"01 83", HeaderFit::Whole, 5},                     // an exception reply
        {"01 86 02 C3 A1", HeaderFit::Whole, 5},            //
        {"01 03 FA", HeaderFit::Whole, 255},                // 125 registers, the most a read holds
        {"00 03 14", HeaderFit::None, 0},                   // address 0 answers nothing
        {"FB 03 14", HeaderFit::None, 0},                   // reserved addresses
        {"01 41", HeaderFit::None, 0},                      // no function the tool knows
        {"01 C1", HeaderFit::None, 0},                      // nor its exception
        {"01 03 00", HeaderFit::None, 0},                   // a read of nothing
        {"01 03 13", HeaderFit::None, 0},                   // registers come in pairs of bytes
        {"01 03 FC", HeaderFit::None, 0},                   // more than 125 registers
        {"01 03 00 00 00 0A C5 CD 00", HeaderFit::None, 0}, // a poll heard back: no reply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const FrameSize size = ReplyFrameSize(Hex(c.bytes));
        EXPECT_EQ(size.fit, c.fit);
        if (c.fit == HeaderFit::Whole) {
            EXPECT_EQ(size.length, c.length);
        }
    }
}

TEST(ReplyFraming, AFrameIsCompleteByItsHeaderOrElseByTheThreshold) {
    // By the header, whatever the threshold: sooner for an exception reply, later for a reply
    // longer than asked for.
    EXPECT_TRUE(FrameComplete(Hex("01 83 02 C0 F1"), 25));
    EXPECT_FALSE(FrameComplete(Hex("01 83 02 C0"), 1));
    EXPECT_FALSE(FrameComplete(Hex("01 03 04 00 00 00"), 7));
    EXPECT_TRUE(FrameComplete(Hex("01 03 04 00 00 00 00 FA 33"), 7));
    // No length named (yet): the threshold, 1 on a port opened and not asked anything yet.
    EXPECT_TRUE(FrameComplete(Hex("01"), 1));
    EXPECT_FALSE(FrameComplete(Hex("01 03"), 25));
    EXPECT_TRUE(FrameComplete(Hex("00 11 22"), 3));
    EXPECT_FALSE(FrameComplete(Hex("00 11 22"), 0));

    // Silence ends only what fits no header.
    EXPECT_TRUE(SilenceEndsFrame(Hex("00 FF 13")));
    EXPECT_FALSE(SilenceEndsFrame(Hex("01 03 14 30 39")));
    EXPECT_FALSE(SilenceEndsFrame(Hex("01 03")));
    EXPECT_FALSE(SilenceEndsFrame({}));
}

} // namespace
