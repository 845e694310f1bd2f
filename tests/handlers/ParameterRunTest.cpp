// The commissioning verbs that the window's 全部设置 and the companion's write and profile apply
// share: each parameter written, its echo checked, read back and compared; what the sensor holds
// already is not written; a refusal does not stop the run, silence does, and what follows it is
// not sent.

#include "FakeComm.h"
#include "FakeView.h"
#include "HexBytes.h"
#include "ReadReply.h"
#include "commission/SensorVerbs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

class ParameterRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        comm.SetOnComm([this] { session.OnComm(); });
        ASSERT_TRUE(session.Open(1, 9600));
        link.ask = [this](Transaction transaction, LineSession::Completion done) {
            session.Submit(std::move(transaction), std::move(done));
        };
        link.port = PortOf(comm);
        link.address = 1;
    }

    // The run over `values`, one per register from `first` on.
    void Run(int first, const std::vector<std::uint16_t>& values, bool skipHeld) {
        items = values;
        run.emplace(link, items.size(), [this, first](std::size_t i) {
            const int number = first + static_cast<int>(i);
            return ParameterRun::Item{&SensorRegisters()[static_cast<std::size_t>(number)],
                                      std::to_string(items[i]), items[i]};
        });
        run->SkipHeld(skipHeld);
        run->Start([this](const ParameterRun::End& e) { end = e; });
    }

    // The last request sent, answered by `reply`; then the line left free for the next.
    void Answer(const Bytes& reply) {
        comm.Deliver(reply);
        comm.EndFrame();
        Free();
    }
    void Echo() { Answer(comm.sent.back()); }
    // Nothing answers: the reply is overdue, and the line free again.
    void Silence() {
        while (timer.wake && !end) {
            timer.now = *timer.wake;
            timer.wake.reset();
            session.LineFree();
        }
    }
    void Free() {
        timer.Advance(2s);
        session.LineFree();
    }

    FakeComm comm;
    FakeLineTimer timer;
    LineSession session{comm, timer};
    SensorLink link;
    std::vector<std::uint16_t> items;
    std::optional<ParameterRun> run;
    std::optional<ParameterRun::End> end;
};

TEST_F(ParameterRunTest, WritesOnlyWhatDiffersAndReadsEachBack) {
    Run(7, {0, 30000}, true);
    // The parameters first, registers 2 to 9: display-min 0 already, display-max 20000.
    ASSERT_EQ(comm.sent.size(), 1u);
    EXPECT_EQ(comm.sent[0], ReadRequest(PortOf(comm), 1, 2, 8).frame);
    Answer(ReadReply(1, {10000, 1, 0, 0, 0, 0, 20000, 1}));
    ASSERT_EQ(comm.sent.size(), 2u);
    EXPECT_EQ(comm.sent[1], ParameterWriteRequest(PortOf(comm), 1, 6, 30000).frame);
    Echo();
    ASSERT_EQ(comm.sent.size(), 3u);
    EXPECT_EQ(comm.sent[2], ReadRequest(PortOf(comm), 1, 8, 1).frame); // and read back
    ASSERT_FALSE(end);
    Answer(ReadReply(1, {30000}));

    ASSERT_TRUE(end);
    EXPECT_FALSE(end->heldReadFailed);
    ASSERT_EQ(end->outcomes.size(), 2u);
    EXPECT_EQ(end->outcomes[0].fate, ParameterFate::AlreadySo);
    EXPECT_EQ(end->outcomes[1].fate, ParameterFate::Applied);
    EXPECT_EQ(comm.sent.size(), 3u);
    EXPECT_FALSE(run->Running());
}

TEST_F(ParameterRunTest, ARefusalGoesOnAndSilenceEndsTheRun) {
    Run(6, {5, 7, 30000, 2}, false);
    Answer(ExceptionReply(1, 0x06, 0x03)); // register 6 refused
    ASSERT_EQ(comm.sent.size(), 2u);
    Echo(); // register 7 echoed,
    ASSERT_EQ(comm.sent.size(), 3u);
    Answer(ReadReply(1, {8})); // but read back as another value
    ASSERT_EQ(comm.sent.size(), 4u);
    Silence(); // register 8's echo never comes: it may have been taken

    ASSERT_TRUE(end);
    ASSERT_EQ(end->outcomes.size(), 4u);
    EXPECT_EQ(end->outcomes[0].fate, ParameterFate::Refused);
    EXPECT_EQ(end->outcomes[0].exchange.check.exceptionCode, 0x03);
    EXPECT_EQ(end->outcomes[1].fate, ParameterFate::ReadsOther);
    EXPECT_EQ(end->outcomes[1].held, 8);
    EXPECT_EQ(end->outcomes[2].fate, ParameterFate::Unconfirmed);
    EXPECT_EQ(end->outcomes[3].fate, ParameterFate::NotSent);
    EXPECT_EQ(comm.sent.size(), 4u) << "nothing after the silence";
}

// A sensor whose parameters cannot be read is written nothing.
TEST_F(ParameterRunTest, NothingIsWrittenWhenTheParametersCannotBeRead) {
    Run(7, {0}, true);
    Silence();
    ASSERT_TRUE(end);
    ASSERT_TRUE(end->heldReadFailed);
    EXPECT_EQ(end->heldReadFailed->end, ExchangeEnd::TimedOut);
    EXPECT_TRUE(end->outcomes.empty());
    EXPECT_EQ(comm.sent.size(), 1u);
}

} // namespace
