// CPU the board of watches costs one live memory write, with 256 watches of different
// crosspoints (destinations 1-256 on level 1, sources 1-256 with names and tallies in group 1)
// and as many more watches as the argument says (every destination of levels 2-8, then the
// description mode of each: what open router overviews would add):
//   BM_WriteChangingNoWatch   a write of bytes no watch reads (the flood of the throughput
//                             figure);
//   BM_WriteChangingOneWatch  a write of one source's tally byte, which changes one watch
//                             (the model's keys, one recompute, the output told).
// A message costs in proportion to what it changes: both stay flat as watches are added.
#include <benchmark/benchmark.h>

#include "image/watch_board.h"

namespace {

class CSink : public IWatchConsumer {
public:
    void OnWatchesChanged(const CWatchBoard&, std::span<const int> changed) override {
        n += static_cast<int>(changed.size());
    }
    void OnLinkChanged(const CWatchBoard&) override {}
    int n = 0;
};

struct CFixture {
    static constexpr int WATCHES = 256;
    explicit CFixture(int more = 0) {
        const std::uint8_t prefix[] = {'C', 'A', 'M', 0};
        image.StoreBytes(0, PREFIX_TABLE + 8, prefix, 4);
        for (int d = 1; d <= WATCHES; ++d) {
            const std::uint8_t name[] = {0x10, static_cast<std::uint8_t>(d), 0, 0};
            image.StoreBytes(0, NAME_TABLE + NAME_ENTRY_SIZE * (d - 1), name, 4);
            const std::uint8_t route[] = {static_cast<std::uint8_t>(d >> 8),
                                          static_cast<std::uint8_t>(d & 0xFF)};
            image.StoreBytes(0, XPT_TABLES + XPT_ENTRY_SIZE * (d - 1), route, 2);
            board.AddWatch(&sink, CrosspointWatch{d, 1, 1, false});
        }
        // Sources 1-64 have tally bytes in group 1.
        const std::uint8_t mask[2] = {0xFF, 0xFF};
        image.StoreBytes(0, TALLY_GROUPS_1_4, mask, 2);
        for (int i = 0; i < more; ++i) {
            const int level = 2 + i / MAX_NUMBER % 7;
            board.AddWatch(&sink, CrosspointWatch{1 + i % MAX_NUMBER, level, 1 + i % 8,
                                                  i / (7 * MAX_NUMBER) % 2 == 1});
        }
        board.AddConsumer(&sink);
        board.OnDownloadComplete(image, descriptions);
        board.EndRead();
    }
    RouterImage image;
    DescriptionTable descriptions;
    CWatchBoard board;
    CSink sink;
};

void BM_WriteChangingNoWatch(benchmark::State& state) {
    CFixture f(static_cast<int>(state.range(0)));
    std::uint8_t n = 0;
    const int at = BANK_SIZE + 0x1C00; // bank 1, between the tally blocks and the crosspoints: read by nothing
    for (auto _ : state) {
        ++n;
        f.image.StoreBytes(0, at, &n, 1);
        f.board.OnMemoryWrite(f.image, f.descriptions, at, at + 1);
        f.board.EndRead();
    }
    state.counters["entries"] = f.board.Entries();
}
BENCHMARK(BM_WriteChangingNoWatch)->Arg(0)->Arg(2048)->Arg(14336);

void BM_WriteChangingOneWatch(benchmark::State& state) {
    CFixture f(static_cast<int>(state.range(0)));
    std::uint8_t data = 0;
    const int at = TALLY_GROUPS_1_4 + TALLY_MASK_SIZE; // sources 1-4
    for (auto _ : state) {
        data ^= 0x03; // source 1's two bits
        f.image.StoreBytes(0, at, &data, 1);
        f.board.OnMemoryWrite(f.image, f.descriptions, at, at + 1);
        f.board.EndRead();
    }
    state.counters["told"] = benchmark::Counter(f.sink.n, benchmark::Counter::kAvgIterations);
    state.counters["entries"] = f.board.Entries();
}
BENCHMARK(BM_WriteChangingOneWatch)->Arg(0)->Arg(2048)->Arg(14336);

} // namespace

BENCHMARK_MAIN();
