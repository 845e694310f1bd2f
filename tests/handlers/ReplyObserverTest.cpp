// The reply observer: code that makes requests of its own is told each checked reply's verdict
// and each frame that came when nothing awaited it, and the window's handling stays as it is.

#include "HexBytes.h"
#include "TestForm.h"
#include "exchange/ReplyDispatch.h"
#include "exchange/Transaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Heard : ReplyObserver {
    struct Checked {
        Bytes request;
        Bytes reply;
        ReplyCheck check;
    };
    std::vector<Checked> checked;
    std::vector<Bytes> unawaited;

    void ReplyChecked(const Transaction& transaction, std::span<const std::uint8_t> reply,
                      const ReplyCheck& check) override {
        checked.push_back({transaction.frame, Bytes(reply.begin(), reply.end()), check});
    }
    void FrameUnawaited(std::span<const std::uint8_t> bytes) override {
        unawaited.emplace_back(bytes.begin(), bytes.end());
    }
};

const Bytes kPollOne = Hex("01 03 00 00 00 01 84 0A 00");
const Bytes kGood = Hex("01 03 02 00 07 F9 86");

class ReplyObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.form.replies = &heard;
        t.comm.SetOnComm([this] { HandleOnComm(t.form); });
        t.comm.SetPortOpen(true);
    }

    void Awaiting(const Bytes& poll) {
        t.line.awaited = PollTransaction(t.comm, poll, PollSource::Click);
    }

    void Arrive(const Bytes& bytes) {
        t.comm.SetRThreshold(static_cast<int>(bytes.size()));
        t.comm.Deliver(bytes);
    }

    TestForm t;
    Heard heard;
};

TEST_F(ReplyObserverTest, IsToldTheVerdictOfEachFrameCheckedAgainstTheRequest) {
    const struct {
        const char* name;
        Bytes reply;
        ReplyVerdict verdict;
        std::uint8_t exceptionCode;
        bool ends; // the transaction is over
    } cases[] = {
        {"good", kGood, ReplyVerdict::Good, 0, true},
        {"bad CRC", Hex("01 03 02 00 07 F9 87"), ReplyVerdict::BadCrc, 0, false},
        {"another device", Hex("02 03 02 00 07 BD 86"), ReplyVerdict::WrongDevice, 0, false},
        {"exception", Hex("01 83 02 C0 F1"), ReplyVerdict::Exception, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        heard.checked.clear();
        Awaiting(kPollOne);

        Arrive(c.reply);

        ASSERT_EQ(heard.checked.size(), 1u);
        EXPECT_EQ(heard.checked[0].request, kPollOne);
        EXPECT_EQ(heard.checked[0].reply, c.reply);
        EXPECT_EQ(heard.checked[0].check.verdict, c.verdict);
        EXPECT_EQ(heard.checked[0].check.exceptionCode, c.exceptionCode);
        EXPECT_EQ(t.line.awaited.has_value(), !c.ends);
        EXPECT_TRUE(heard.unawaited.empty());
    }
}

// A second copy of a reply already taken, and bytes when nothing was asked: the window only logs
// them, and the observer hears of them as frames nothing awaited.
TEST_F(ReplyObserverTest, IsToldOfFramesThatCameWhenNothingAwaitedThem) {
    Arrive(Hex("0F"));
    Awaiting(kPollOne);
    Arrive(kGood);
    Arrive(kGood);

    ASSERT_EQ(heard.checked.size(), 1u);
    EXPECT_EQ(heard.unawaited, (std::vector<Bytes>{Hex("0F"), kGood}));
    // The window's own handling is unchanged: the last frame is logged, the field holds the
    // first reply's value.
    EXPECT_EQ(t.view.Text(Field::txtState), " 01 03 02 00 07 F9 86");
    EXPECT_EQ(t.view.Text(Field::txtValue0), "7");
}

} // namespace
