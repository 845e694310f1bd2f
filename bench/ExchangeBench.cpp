// What one poll costs the window thread: building the request, and handling its 25-byte reply.
// Run: cmake -B build-bench -DPX_BUILD_BENCHMARKS=ON -DPX_BUILD_TESTS=OFF &&
// build-bench/bench/px_bench

#include "TestForm.h"
#include "control/SinglePoll.h"
#include "rtu/Crc16.h"
#include "rtu/Frames.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const std::vector<std::uint8_t> kReply = {0x01, 0x03, 0x14, 0x30, 0x39, 0x04, 0xD2, 0x27, 0x10,
                                          0x00, 0x00, 0x00, 0x00, 0x03, 0x20, 0x0F, 0xA0, 0x00,
                                          0x00, 0x75, 0x30, 0x00, 0x01, 0xD2, 0x03};

void Crc16OfReply(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc16(kReply, kReply.size() - 1));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kReply.size()));
}
BENCHMARK(Crc16OfReply);

void BuildPollFrame(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(PollFrame(1, 3, 0, 10));
}
BENCHMARK(BuildPollFrame);

// A whole exchange against the doubles: the poll handler, then the reply handler with decoding.
void PollAndReply(benchmark::State& state) {
    TestForm t;
    t.view.SetText(Field::txtStationID, "1");
    t.view.SetText(Field::txtDataLength, "10");
    t.comm.SetPortOpen(true);
    t.comm.SetOnComm([&] { t.session.OnComm(); });
    for (auto _ : state) {
        t.view.SetCaption(Label::lblCounter, "0");
        t.view.SetCaption(Label::lblErrCounter, "0");
        SinglePoll(t.form);
        t.comm.Deliver(kReply);
        t.FreeLine(); // the line falls silent after the reply: the next poll goes out at once
        t.comm.sent.clear();
        t.comm.calls.clear();
    }
    benchmark::DoNotOptimize(t.view.Text(Field::txtValue1));
}
BENCHMARK(PollAndReply);

} // namespace
