// CPU of one read with a wall of 64 tiles on the board of watches: a memory write that changes
// every tile's tally and a crosspoint record (only the entries of its destination); the repaint,
// the event loop's at most once a frame interval, is measured on its own.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "wall/wall_wnd.h"

namespace {

struct CWallFixture {
    CWallFixture() {
        // Destinations 1-64 on level 1, routed to sources 1-64 with names and tallies.
        const std::uint8_t prefix[] = {'C', 'A', 'M', 0};
        image.StoreBytes(0, 8, prefix, 4);
        std::string tiles;
        for (int d = 1; d <= 64; ++d) {
            const std::uint8_t name[] = {0x10, static_cast<std::uint8_t>(d), 0, 0};
            image.StoreBytes(0, 0x0100 + 4 * (d - 1), name, 4);
            const std::uint8_t route[] = {0, static_cast<std::uint8_t>(d)};
            image.StoreBytes(0, 0x2000 + 2 * (d - 1), route, 2);
            tiles += std::to_string(d) + "/1/1" + (d % 2 ? "" : "/d") + ",";
        }
        const std::uint8_t mask[2] = {0xFF, 0xFF};
        image.StoreBytes(0, 0x17C0, mask, 2);
        WallOptions options;
        options.tiles = ParseTileList(tiles, nullptr);
        wall = std::make_unique<CWallWnd>(options);
        wall->Open(nullptr, board);
        board.OnDownloadComplete(image, descriptions);
        board.EndRead();
        board.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
        wall->GetWidget()->resize(1920, 1080);
    }
    RouterImage image;
    DescriptionTable descriptions;
    CWatchBoard board;
    std::unique_ptr<CWallWnd> wall;
};

CWallFixture& Fixture() {
    static CWallFixture fixture;
    return fixture;
}

void BM_WallMemoryWrite64(benchmark::State& state) {
    CWallFixture& f = Fixture();
    std::uint8_t data = 0;
    for (auto _ : state) {
        // Every other write changes the tallies of all 64 tiles.
        data ^= 0xFF;
        f.image.StoreBytes(0, 0x17C0 + 16, &data, 1);
        f.board.OnMemoryWrite(f.image, f.descriptions, 0x17C0 + 16, 0x17C0 + 17);
        f.board.EndRead();
    }
    state.SetItemsProcessed(state.iterations());
    QCoreApplication::processEvents();
}
BENCHMARK(BM_WallMemoryWrite64);

void BM_WallCrosspointRecord64(benchmark::State& state) {
    CWallFixture& f = Fixture();
    int n = 0;
    for (auto _ : state) {
        f.board.OnCrosspointRecord(1 + n % 64, 1 + (n * 7) % 64, f.image, f.descriptions);
        ++n;
        f.board.EndRead();
    }
    state.SetItemsProcessed(state.iterations());
    QCoreApplication::processEvents();
}
BENCHMARK(BM_WallCrosspointRecord64);

// Drawing the whole wall once with every tile changed: what one frame of a flood that changes
// every tile costs, 64 tiles on 1920 x 1080 (drawn into an image, not sent to a screen).
void BM_WallPaintAll64(benchmark::State& state) {
    CWallFixture& f = Fixture();
    QImage frame(1920, 1080, QImage::Format_RGB32);
    std::uint8_t data = 0;
    for (auto _ : state) {
        data ^= 0xFF;
        f.image.StoreBytes(0, 0x17C0 + 16, &data, 1);
        f.board.OnMemoryWrite(f.image, f.descriptions, 0x17C0 + 16, 0x17C0 + 17);
        f.board.EndRead();
        f.wall->GetWidget()->render(&frame);
    }
    state.SetItemsProcessed(state.iterations());
    QCoreApplication::processEvents();
}
BENCHMARK(BM_WallPaintAll64)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
