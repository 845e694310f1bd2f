// Fault shaping of replies, and the command line that asks for it.

#include "FaultInjector.h"
#include "RtuBytes.h"
#include "SimOptions.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Exercises FaultInjector::Shape, which turns one reply frame into a ShapedReply: an action (send,
// drop or hang up), pieces that each carry a pause before their bytes, and a note. The "every Nth"
// and "after N" faults depend on how many calls came before, so each test makes its calls in order
// on one injector. The SimOptions tests check the defaults, that every fault and line option
// parses into its field, which values are refused, and that the help text names every option.
const Bytes kReply = Hex("01 03 02 30 39 6C 56");

// Concatenates the pieces in order, giving the bytes as they reach the line, so a test can compare
// them with a whole frame whatever the split.
Bytes Joined(const ShapedReply& shaped) {
    Bytes all;
    for (const ReplyPiece& piece : shaped.pieces)
        all.insert(all.end(), piece.bytes.begin(), piece.bytes.end());
    return all;
}

// A default-constructed injector sends one piece with zero pause and no note.
TEST(FaultInjector, WithoutFaultsTheReplyGoesOutWholeAndAtOnce) {
    FaultInjector faults;
    const ShapedReply shaped = faults.Shape(kReply);
    EXPECT_EQ(shaped.action, ShapedReply::Action::Send);
    ASSERT_EQ(shaped.pieces.size(), 1u);
    EXPECT_EQ(shaped.pieces[0].pause.count(), 0);
    EXPECT_EQ(shaped.pieces[0].bytes, kReply);
    EXPECT_EQ(shaped.note, "");
}

TEST(FaultInjector, DropEveryNth) {
    FaultOptions options;
    options.dropEvery = 3;
    FaultInjector faults(options);
    std::vector<ShapedReply::Action> actions;
    // With dropEvery 3, seven calls drop the third and sixth replies; counting starts at one, so
    // the first reply is sent.
    for (int i = 0; i < 7; ++i)
        actions.push_back(faults.Shape(kReply).action);
    using A = ShapedReply::Action;
    EXPECT_EQ(actions,
              (std::vector<A>{A::Send, A::Send, A::Drop, A::Send, A::Send, A::Drop, A::Send}));
}

TEST(FaultInjector, CorruptCrc) {
    FaultOptions options;
    options.corruptEvery = 1;
    FaultInjector faults(options);
    const Bytes sent = Joined(faults.Shape(kReply));
    ASSERT_EQ(sent.size(), kReply.size());
    // Only the last byte changes here, 56 becoming A9, its bitwise complement; the length stays at
    // seven bytes, and the CRC check must fail.
    EXPECT_EQ(ToHex(sent), "01 03 02 30 39 6C A9");
    EXPECT_FALSE(HasValidCrc(sent, sent.size()));
}

TEST(FaultInjector, ExceptionReplacesTheReply) {
    FaultOptions options;
    options.exceptionCode = 4;
    // With exceptionEvery 2, the first and third calls pass unchanged while the second and fourth
    // become exceptions. An exception frame is the address, the function code with its high bit
    // set (03 becomes 83), exception code 04 and two CRC bytes.
    options.exceptionEvery = 2;
    FaultInjector faults(options);
    EXPECT_EQ(Joined(faults.Shape(kReply)), kReply);
    EXPECT_EQ(ToHex(Joined(faults.Shape(kReply))), "01 83 04 40 F3");
    // An echo of a write becomes the write's exception.
    EXPECT_EQ(Joined(faults.Shape(Hex("01 06 0A 01 27 10 C1 EE"))), Hex("01 06 0A 01 27 10 C1 EE"));
    // Only the first three bytes, "01 86 04", are compared, so the CRC of the write's exception is
    // left unchecked.
    EXPECT_EQ(ToHex(Joined(faults.Shape(Hex("01 06 0A 01 27 10 C1 EE")))).substr(0, 8), "01 86 04");
}

TEST(FaultInjector, SplitIntoPiecesWithPauses) {
    FaultOptions options;
    options.splitPause = 40ms;
    options.splitPieces = 3;
    options.delay = 10ms;
    FaultInjector faults(options);
    // Seven bytes in three pieces split as 3, 2 and 2, the first piece taking the remainder. The
    // first pause is the delay, 10 ms, and the later pauses are splitPause, 40 ms, given in
    // microseconds.
    const ShapedReply shaped = faults.Shape(kReply);
    ASSERT_EQ(shaped.pieces.size(), 3u);
    EXPECT_EQ(ToHex(shaped.pieces[0].bytes), "01 03 02");
    EXPECT_EQ(ToHex(shaped.pieces[1].bytes), "30 39");
    EXPECT_EQ(ToHex(shaped.pieces[2].bytes), "6C 56");
    EXPECT_EQ(shaped.pieces[0].pause, std::chrono::microseconds(10000)); // the delay
    EXPECT_EQ(shaped.pieces[1].pause, std::chrono::microseconds(40000));
    EXPECT_EQ(shaped.pieces[2].pause, std::chrono::microseconds(40000));
    EXPECT_EQ(Joined(shaped), kReply);
}

TEST(FaultInjector, MorePiecesThanBytesGiveOneByteEach) {
    FaultOptions options;
    options.splitPause = 5ms;
    options.splitPieces = 50;
    FaultInjector faults(options);
    // Asking for 50 pieces of a seven-byte reply yields seven pieces, one byte each.
    EXPECT_EQ(faults.Shape(kReply).pieces.size(), kReply.size());
}

TEST(FaultInjector, HangupAfterNReplies) {
    FaultOptions options;
    // With hangupAfter 2, two replies are sent and the third call hangs up instead.
    options.hangupAfter = 2;
    FaultInjector faults(options);
    EXPECT_EQ(faults.Shape(kReply).action, ShapedReply::Action::Send);
    EXPECT_EQ(faults.Shape(kReply).action, ShapedReply::Action::Send);
    EXPECT_EQ(faults.Shape(kReply).action, ShapedReply::Action::Hangup);
}

TEST(SimOptions, Defaults) {
    // Defaults with no arguments: 9600 baud, address 1, unpaced, no lux, no link and no help.
    const ParsedOptions parsed = ParseSimOptions({});
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.baud, 9600);
    EXPECT_EQ(parsed.options.address, 1);
    EXPECT_FALSE(parsed.options.paced);
    EXPECT_FALSE(parsed.options.lux);
    EXPECT_TRUE(parsed.options.link.empty());
    EXPECT_FALSE(parsed.options.help);
}

TEST(SimOptions, EveryOption) {
    // Both the "--option value" and "--option=value" forms appear, as with --baud=19200.
    // Millisecond arguments become durations, so --turnaround 8 gives 8 ms.
    const ParsedOptions parsed = ParseSimOptions({"--link",
                                                  "/tmp/x",
                                                  "--baud=19200",
                                                  "--address",
                                                  "7",
                                                  "--paced",
                                                  "--turnaround",
                                                  "8",
                                                  "--lux",
                                                  "500",
                                                  "--state-file",
                                                  "/tmp/s",
                                                  "--drop",
                                                  "3",
                                                  "--corrupt-crc",
                                                  "4",
                                                  "--exception",
                                                  "6",
                                                  "--exception-every",
                                                  "2",
                                                  "--split",
                                                  "30",
                                                  "--split-pieces",
                                                  "3",
                                                  "--delay",
                                                  "100",
                                                  "--hangup-after",
                                                  "5",
                                                  "--latency-timer",
                                                  "16"});
    ASSERT_EQ(parsed.error, "");
    const SimOptions& o = parsed.options;
    EXPECT_EQ(o.link, "/tmp/x");
    EXPECT_EQ(o.baud, 19200);
    EXPECT_EQ(o.address, 7);
    EXPECT_TRUE(o.paced);
    EXPECT_EQ(o.turnaround, 8ms);
    EXPECT_EQ(o.lux, 500);
    EXPECT_EQ(o.stateFile, "/tmp/s");
    EXPECT_EQ(o.faults.dropEvery, 3u);
    EXPECT_EQ(o.faults.corruptEvery, 4u);
    EXPECT_EQ(o.faults.exceptionCode, 6);
    EXPECT_EQ(o.faults.exceptionEvery, 2u);
    EXPECT_EQ(o.faults.splitPause, 30ms);
    EXPECT_EQ(o.faults.splitPieces, 3u);
    EXPECT_EQ(o.faults.delay, 100ms);
    EXPECT_EQ(o.faults.hangupAfter, 5u);
    EXPECT_EQ(o.latencyTimer, 16ms);
}

// A latency timer turns pacing on without --paced, and it stays unset by default.
TEST(SimOptions, ALatencyTimerPacesTheLine) {
    const ParsedOptions parsed = ParseSimOptions({"--latency-timer", "16"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.options.paced);
    EXPECT_FALSE(ParseSimOptions({}).options.latencyTimer);
}

// Covers an address outside 1 to 250, a baud rate that is not a number, lux outside 0 to 65535,
// exception code 0, --link without a value, an unknown option, trailing characters after a number,
// and a zero latency timer.
TEST(SimOptions, BadCommandLines) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--address", "0"},
                                               {"--address", "251"},
                                               {"--baud", "fast"},
                                               {"--lux", "65536"},
                                               {"--lux", "-1"},
                                               {"--exception", "0"},
                                               {"--link"},
                                               {"--frobnicate"},
                                               {"--drop", "1x"},
                                               {"--latency-timer", "0"}}) {
        EXPECT_NE(ParseSimOptions(args).error, "") << args[0];
    }
}

// Both --help and -h set help, and the usage text must name each long option.
TEST(SimOptions, HelpNamesEveryOption) {
    EXPECT_TRUE(ParseSimOptions({"--help"}).options.help);
    EXPECT_TRUE(ParseSimOptions({"-h"}).options.help);
    const std::string usage = SimUsage();
    for (const char* option :
         {"--link", "--baud", "--address", "--paced", "--turnaround", "--lux", "--state-file",
          "--drop", "--corrupt-crc", "--exception", "--exception-every", "--split",
          "--split-pieces", "--delay", "--hangup-after", "--latency-timer", "--help"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

} // namespace
