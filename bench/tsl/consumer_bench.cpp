// CPU a read costs the TSL output, for N displays (5.0 over UDP to a socket on 127.0.0.1):
//   BM_ReadChangingNoDisplay  a live memory write of bytes no display reads (the flood of the
//                             throughput figure): the board's range tests, nothing is sent;
//   BM_ReadChangingOneDisplay the tally of display 0 changes: recompute, encode, one datagram.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "outputs/tsl_output.h"

namespace {

struct Fixture {
    RouterImage image;
    DescriptionTable descriptions;
    CWatchBoard board;
    int fd = -1;
    std::unique_ptr<CTslOutput> pOut;

    explicit Fixture(int displays) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        // Destinations 1..N routed to sources 1..N, every source with a tally entry in group 1.
        for (int d = 1; d <= displays; ++d) {
            const std::uint8_t entry[2] = {0, static_cast<std::uint8_t>(d)};
            image.StoreBytes(0, 0x2000 + 2 * (d - 1), entry, 2);
        }
        std::uint8_t block[32] = {};
        for (int i = 0; i < 16; ++i) {
            block[i / 8] |= std::uint8_t(1 << (i % 8));
            block[16 + i] = 0x1B;
        }
        image.StoreBytes(0, 0x17C0, block, sizeof block);
        TslConfig config;
        config.strHost = "127.0.0.1";
        config.nPort = ntohs(a.sin_port);
        config.nRefreshMs = 3600000;
        for (int i = 0; i < displays; ++i) {
            config.displays.push_back({i, {i + 1, 1, 1, false}});
        }
        pOut = std::make_unique<CTslOutput>(config);
        pOut->Start(board);
        board.OnDownloadComplete(image, descriptions);
        board.EndRead();
        board.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
    }
    ~Fixture() {
        pOut.reset();
        ::close(fd);
    }
    void Drain() const {
        std::uint8_t buf[4096];
        while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
    }
};

void BM_ReadChangingNoDisplay(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    std::uint8_t n = 0;
    for (auto _ : state) {
        f.image.StoreBytes(1, 0x3000, &++n, 1); // bytes no display reads
        f.board.OnMemoryWrite(f.image, f.descriptions, 0x7000, 0x7001);
        f.board.EndRead();
    }
}
BENCHMARK(BM_ReadChangingNoDisplay)->Arg(1)->Arg(16)->Arg(64);

void BM_ReadChangingOneDisplay(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    std::uint8_t tally = 0;
    int i = 0;
    for (auto _ : state) {
        tally ^= 0x03; // source 1's two bits in the first data byte
        const std::uint8_t data = std::uint8_t(0x18 | tally);
        f.image.StoreBytes(0, 0x17C0 + 16, &data, 1);
        f.board.OnMemoryWrite(f.image, f.descriptions, 0x17C0 + 16, 0x17C0 + 17);
        f.board.EndRead();
        if (++i % 256 == 0) {
            f.Drain();
        }
    }
}
BENCHMARK(BM_ReadChangingOneDisplay)->Arg(1)->Arg(64);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
