// Throughput of the frame cutter on a stream of mixed frame sizes, next to a plain memcpy of
// the same bytes in the same reads: the floor any receive path has to pay.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "link/frame_assembler.h"

namespace {

constexpr int kStreamFrames = 2000;

// Valid frames of 8 to 264 bytes, sizes uniformly mixed, fixed seed.
const std::vector<std::uint8_t>& Stream() {
    static const std::vector<std::uint8_t> s = [] {
        std::mt19937 rng(42);
        std::vector<std::uint8_t> out;
        for (int i = 0; i < kStreamFrames; ++i) {
            const int size = std::uniform_int_distribution<int>(8, FRAME_MAX_SIZE)(rng);
            out.push_back(static_cast<std::uint8_t>((size - 2) >> 8));
            out.push_back(static_cast<std::uint8_t>((size - 2) & 0xFF));
            for (int k = 2; k < size; ++k) {
                out.push_back(static_cast<std::uint8_t>(rng()));
            }
        }
        return out;
    }();
    return s;
}

// Feeds the stream in reads of read_size bytes, as the receive handler does.
void BM_Feed(benchmark::State& state) {
    const auto& s = Stream();
    const int readSize = static_cast<int>(state.range(0));
    FrameAssembler assembler;
    if (!assembler.Allocate()) {
        state.SkipWithError("allocation failed");
        return;
    }
    std::int64_t frames = 0;
    for (auto _ : state) {
        assembler.Reset();
        for (std::size_t pos = 0; pos < s.size(); pos += static_cast<std::size_t>(readSize)) {
            const int n = static_cast<int>(std::min<std::size_t>(readSize, s.size() - pos));
            const int got = assembler.Feed(s.data() + pos, n);
            benchmark::DoNotOptimize(assembler.m_pFrames[0][0]);
            frames += got;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.size()));
    // Every frame of the stream must come out, or the figure measures something else.
    state.counters["frames_per_pass"] =
        static_cast<double>(frames) / static_cast<double>(state.iterations());
}

// The same bytes in the same reads, copied into one read-sized buffer.
void BM_Memcpy(benchmark::State& state) {
    const auto& s = Stream();
    const int readSize = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(readSize));
    for (auto _ : state) {
        for (std::size_t pos = 0; pos < s.size(); pos += static_cast<std::size_t>(readSize)) {
            const std::size_t n = std::min<std::size_t>(readSize, s.size() - pos);
            std::memcpy(dst.data(), s.data() + pos, n);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.size()));
}

} // namespace

BENCHMARK(BM_Feed)->Arg(1024)->Arg(97);
BENCHMARK(BM_Memcpy)->Arg(1024)->Arg(97);

BENCHMARK_MAIN();
