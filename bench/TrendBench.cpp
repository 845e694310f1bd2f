// What the trend costs the window thread: taking one reading in, and one redraw of the chart
// with the buffer full (an hour at 50 ms), which the window does at most four times a second.
// Run: cmake -B build-bench -DPX_BUILD_BENCHMARKS=ON -DPX_BUILD_TESTS=OFF &&
// build-bench/bench/px_trend_bench

#include "FakeView.h"
#include "trend/CsvFormat.h"
#include "trend/SpanStatistics.h"
#include "trend/TrendBuffer.h"
#include "trend/TrendDecimation.h"
#include "trendchart/TrendChartWindow.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace {

constexpr std::int64_t kStart = 1'800'000'000'000;

TrendBuffer FullBuffer() {
    TrendBuffer buffer;
    for (std::size_t i = 0; i < buffer.Capacity(); ++i) {
        const double lux = 1200 + 200 * std::sin(static_cast<double>(i) / 500);
        buffer.Append({kStart + static_cast<std::int64_t>(i) * 50, lux, 4 + lux / 30000 * 16});
    }
    return buffer;
}

// Per reply, into a full buffer: the eviction of the oldest point included.
void AppendToFullBuffer(benchmark::State& state) {
    TrendBuffer buffer = FullBuffer();
    std::int64_t t = buffer.Newest().time;
    for (auto _ : state)
        buffer.Append({t += 50, 1234.5, 4.66});
}
BENCHMARK(AppendToFullBuffer);

// Per reply while recording: the line as text (the write itself is the system's).
void FormatCsvLine(benchmark::State& state) {
    Measurement m;
    m.address = 1;
    m.registers = {12345, 0, 10000, 0, 20000, 813, 4065, 0, 30000, 1};
    m.illuminance = ShownValue{1234.5, "1234.5"};
    m.current = ShownValue{4.66, "04.66"};
    m.at = std::chrono::system_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(CsvLine(m));
}
BENCHMARK(FormatCsvLine);

// Per redraw, the 60-minute span of a full buffer: statistics and both lines cut to the plot.
void SpanOfFullBuffer(benchmark::State& state) {
    const TrendBuffer buffer = FullBuffer();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComputeSpanStatistics(buffer, 0, buffer.Size()));
        benchmark::DoNotOptimize(Decimate(buffer, 0, buffer.Size(), 800, &TrendPoint::illuminance));
        benchmark::DoNotOptimize(Decimate(buffer, 0, buffer.Size(), 800, &TrendPoint::current));
    }
}
BENCHMARK(SpanOfFullBuffer)->Unit(benchmark::kMicrosecond);

// A whole redraw of the shown window, offscreen: the data above, the series handed to Qt
// Charts and the chart painted.
void RedrawFullSpan(benchmark::State& state) {
    const TrendBuffer buffer = FullBuffer();
    FakeBoxes boxes;
    TrendChartWindow window(
        buffer, [&] { return buffer.Newest().time; }, boxes);
    window.SetSpanMinutes(60);
    window.show();
    for (auto _ : state) {
        window.Redraw();
        window.repaint();
        QApplication::processEvents();
    }
}
BENCHMARK(RedrawFullSpan)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
