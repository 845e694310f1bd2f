// Framing by silence, with a clock the test sets.

#include "SilenceFramer.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Clock = SilenceFramer::Clock;

TEST(SilenceFramer, TheGapIsThreeAndAHalfCharactersWithATwoMillisecondFloor) {
    // 35 bit times: 9600 baud 3.65 ms, 2400 baud 14.6 ms, 19200 baud 1.82 ms -> the 2 ms floor.
    EXPECT_EQ(SilenceFramer::GapFor(9600), std::chrono::microseconds(3646));
    // Gaps are rounded up to whole microseconds: 14583.3 gives 14584, and 3645.8 at 9600 gives
    // 3646.
    EXPECT_EQ(SilenceFramer::GapFor(2400), std::chrono::microseconds(14584));
    EXPECT_EQ(SilenceFramer::GapFor(4800), std::chrono::microseconds(7292));
    EXPECT_EQ(SilenceFramer::GapFor(19200), std::chrono::microseconds(2000));
    EXPECT_EQ(SilenceFramer::GapFor(115200), std::chrono::microseconds(2000));
}

TEST(SilenceFramer, AFrameEndsOnlyAfterTheGap) {
    SilenceFramer framer(std::chrono::microseconds(3646));
    const Clock::time_point t0{};
    const Bytes poll = Hex("01 03 00 00 00 0A C5 CD 00");
    // There is no deadline while no bytes are pending.
    EXPECT_FALSE(framer.Deadline());
    framer.Feed(poll, t0);
    ASSERT_TRUE(framer.Deadline());
    // The deadline is the time of the last byte plus the gap.
    EXPECT_EQ(*framer.Deadline(), t0 + std::chrono::microseconds(3646));
    // One microsecond early gives nothing; at exactly the deadline the frame is released.
    EXPECT_FALSE(framer.Take(t0 + std::chrono::microseconds(3645)));
    auto frame = framer.Take(t0 + std::chrono::microseconds(3646));
    ASSERT_TRUE(frame);
    // All nine bytes are one frame: the trailing 0x00 does not start the next request.
    EXPECT_EQ(*frame, poll);
    // Taking the frame empties the framer, so a later Take returns nothing.
    EXPECT_FALSE(framer.Pending());
    EXPECT_FALSE(framer.Take(t0 + std::chrono::seconds(1)));
}

TEST(SilenceFramer, BytesWithinTheGapJoinTheFrame) {
    SilenceFramer framer(std::chrono::microseconds(3646));
    const Clock::time_point t0{};
    framer.Feed(Hex("01 03 00 00"), t0);
    framer.Feed(Hex("00 0A C5"), t0 + 3ms);
    // The gap restarts at each Feed, so it runs from 3 ms, not from t0.
    EXPECT_FALSE(framer.Take(t0 + 6ms)); // 3 ms after the last byte: not yet
    framer.Feed(Hex("CD"), t0 + 6ms);
    auto frame = framer.Take(t0 + 10ms);
    ASSERT_TRUE(frame);
    EXPECT_EQ(ToHex(*frame), "01 03 00 00 00 0A C5 CD");
}

TEST(SilenceFramer, ASilenceSplitsTwoFrames) {
    SilenceFramer framer(std::chrono::microseconds(3646));
    const Clock::time_point t0{};
    framer.Feed(Hex("01 03 00 00"), t0);
    // 4 ms of silence exceeds the 3.646 ms gap, so the first four bytes close as a frame before
    // the rest arrive.
    auto first = framer.Take(t0 + 4ms);
    ASSERT_TRUE(first);
    EXPECT_EQ(ToHex(*first), "01 03 00 00");
    framer.Feed(Hex("00 0A C5 CD"), t0 + 4ms);
    auto second = framer.Take(t0 + 8ms);
    ASSERT_TRUE(second);
    EXPECT_EQ(ToHex(*second), "00 0A C5 CD");
}

TEST(SilenceFramer, AnEndlessStreamIsCappedAt256Bytes) {
    SilenceFramer framer(std::chrono::microseconds(2000));
    const Clock::time_point t0{};
    // Ten bytes every 100 us never leave a 2 ms gap, so without the cap the frame would grow to
    // 1000 bytes.
    for (int i = 0; i < 100; ++i)
        framer.Feed(Bytes(10, 0x55), t0 + std::chrono::microseconds(100 * i));
    auto frame = framer.Take(t0 + 1s);
    ASSERT_TRUE(frame);
    // Take returns exactly kMaxFrame bytes.
    EXPECT_EQ(frame->size(), SilenceFramer::kMaxFrame);
}

} // namespace
