// tavrin-bench-tsl: figures of the TSL UMD output.
//
//   tavrin-bench-tsl latency DISPLAY_EXE [SAMPLES] [DISPLAYS] [MAIN_DST]
//     A minimal gateway and a TSL 5.0 UDP receiver in one process, on 127.0.0.1. It starts the
//     display (with -f on a loopback settings file whose [TSL] section sends DISPLAYS displays
//     to the receiver), downloads the demo router's image, then SAMPLES times changes the
//     tally of the source on display index 0 (destination 1, level 1) with one live memory
//     write and measures the time
//     from that write to the arrival of the TSL packet that carries the new tally. Prints
//     "tsl-latency: samples=N displays=D p50_us=.. p99_us=.. max_us=..". The main window
//     monitors destination MAIN_DST (default 1: it repaints its lamps on every change too).
//
//   tavrin-bench-tsl sink SECONDS
//     Binds a UDP port on 127.0.0.1, prints "listening PORT" and reads and drops datagrams
//     for SECONDS: the receiver for throughput runs with TSL on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "link/protocol.h"
#include "tools/gateway/demo_router.h"
#include "tools/gateway/frame_cutter.h"
#include "tools/gateway/gateway_constants.h"
#include "tools/gateway/gateway_frames.h"
#include "tools/gateway/gateway_router.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int Bound(int type, int* pPort) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *pPort = ntohs(a.sin_port);
    return fd;
}

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

int Sink(double seconds) {
    int port = 0;
    const int fd = Bound(SOCK_DGRAM, &port);
    if (fd < 0) {
        return 1;
    }
    std::printf("listening %d\n", port);
    std::fflush(stdout);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::uint8_t buf[4096];
    while (Clock::now() < end) {
        if (Readable(fd, 100)) {
            ::recv(fd, buf, sizeof buf, 0);
        }
    }
    return 0;
}

// The display's side of the link: acknowledges its heartbeats, drops its other frames, and
// remembers whether it asked for the image.
struct Link {
    int fd = -1;
    CFrameCutter cutter;
    bool bImageRequested = false;

    bool Pump(int timeoutMs) {
        if (!Readable(fd, timeoutMs)) {
            return true;
        }
        std::uint8_t buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
            return n < 0;
        }
        cutter.Feed(buf, std::size_t(n));
        Frame frame;
        while (cutter.Next(frame) == CFrameCutter::EResult::Frame) {
            if (frame.size() > 4 && frame[4] == CMD_HEARTBEAT) {
                Send(BuildCommandFrame(CMD_ACK));
            } else if (frame.size() > 4 && frame[4] == CMD_IMAGE_REQUEST) {
                bImageRequested = true;
            }
        }
        return true;
    }
    void Send(const Frame& frame) const { ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL); }
};

// Index 0's control word in a 5.0 packet, or -1 when the packet does not carry index 0.
int Index0Control(const std::uint8_t* p, std::size_t n) {
    for (std::size_t off = 6; off + 6 <= n;) {
        const int index = p[off] | p[off + 1] << 8;
        const int control = p[off + 2] | p[off + 3] << 8;
        const std::size_t length = std::size_t(p[off + 4] | p[off + 5] << 8);
        if (index == 0) {
            return control;
        }
        off += 6 + length;
    }
    return -1;
}

int Latency(const std::string& display, int samples, int displays, int mainDst) {
    int udpPort = 0;
    int gwPort = 0;
    const int udp = Bound(SOCK_DGRAM, &udpPort);
    const int listener = Bound(SOCK_STREAM, &gwPort);
    if (udp < 0 || listener < 0 || ::listen(listener, 1) != 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    char dir[] = "/tmp/tavrin-bench-tsl-XXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        return 1;
    }
    const std::string ini = std::string(dir) + "/tsl.ini";
    {
        // Loopback only: the display must not reach any other machine.
        std::ofstream out(ini);
        out << "[Setup]\nIP=127.0.0.1\nIPPort=" << gwPort << "\nDst=" << mainDst
            << "\nID=1\nLV=1\nTALLY=1\nDESCRIPTION=0\n\n[TSL]\nProtocol=5.0\n"
            << "Transport=udp\nAddress=127.0.0.1:" << udpPort << "\nDisplays=";
        for (int i = 0; i < displays; ++i) {
            out << (i ? ", " : "") << i << "=" << (i + 1) << "/1/1";
        }
        out << "\n";
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    pid_t pid = -1;
    const char* argv[] = {display.c_str(), "-f", ini.c_str(), nullptr};
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return 1;
    }
    int rc = 1;
    Link link;
    if (Readable(listener, 10000)) {
        link.fd = ::accept(listener, nullptr, nullptr);
        const int one = 1;
        ::setsockopt(link.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    CGatewayRouter router;
    FillDemoRouter(router);
    std::vector<long> us;
    if (link.fd >= 0) {
        link.Send(BuildCommandFrame(CMD_PRIMARY_OK));
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!link.bImageRequested && Clock::now() < deadline) {
            link.Pump(50);
        }
        for (const Frame& f : BuildDownload(router.Data())) {
            link.Send(f);
        }
        // The full state goes out once the download is in.
        std::uint8_t buf[4096];
        bool bState = false;
        while (!bState && Clock::now() < deadline + std::chrono::seconds(10)) {
            link.Pump(0);
            if (Readable(udp, 20)) {
                bState = ::recv(udp, buf, sizeof buf, 0) > 0;
            }
        }
        // Source 1 is on index 0 (destination 1, level 1); its tally in group 1 steps 0-3.
        const int source = router.Crosspoint(1, 1);
        for (int i = 0; bState && i < samples; ++i) {
            const int tally = (router.Tally(source, 1) + 1) % 4;
            router.SetTally(source, 1, tally);
            const std::size_t block = CGatewayRouter::TallyBlockOffset(source, 1);
            const Frame write = BuildImageWrite(TYPE_LIVE_WRITE, TYPE_LIVE_EXT, block,
                                                router.Data() + block, TALLY_BLOCK_SIZE);
            // The control word 5.0 sends for it (lh, text, rh, brightness).
            const bool red = tally & 2, green = tally & 1;
            const int want = (green ? 2 : 0) |
                             (red && green ? 3
                              : red        ? 1
                              : green      ? 2
                                           : 0)
                                 << 2 |
                             (red ? 1 : 0) << 4 | 3 << 6;
            const auto t0 = Clock::now();
            link.Send(write);
            bool bSeen = false;
            while (!bSeen && Clock::now() - t0 < std::chrono::seconds(2)) {
                if (!Readable(udp, 100)) {
                    continue;
                }
                const ssize_t n = ::recv(udp, buf, sizeof buf, 0);
                if (n > 0 && Index0Control(buf, std::size_t(n)) == want) {
                    us.push_back(
                        long(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0)
                                 .count() /
                             1000));
                    bSeen = true;
                }
            }
            // Acknowledgements and heartbeats; then a pause so samples stay apart.
            const auto pause = Clock::now() + std::chrono::milliseconds(2);
            while (Clock::now() < pause) {
                link.Pump(1);
            }
        }
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::string cleanup = std::string("rm -rf ") + dir;
    [[maybe_unused]] const int r = std::system(cleanup.c_str());
    if (!us.empty()) {
        std::sort(us.begin(), us.end());
        const auto at = [&](double q) { return us[std::size_t(q * double(us.size() - 1))]; };
        std::printf("tsl-latency: samples=%zu displays=%d p50_us=%ld p99_us=%ld max_us=%ld\n",
                    us.size(), displays, at(0.5), at(0.99), us.back());
        rc = int(us.size()) == samples ? 0 : 1;
    } else {
        std::fprintf(stderr, "no TSL packet carried a change\n");
    }
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sink" && argc > 2) {
        return Sink(std::atof(argv[2]));
    }
    if (mode == "latency" && argc > 2) {
        return Latency(argv[2], argc > 3 ? std::atoi(argv[3]) : 2000,
                       argc > 4 ? std::atoi(argv[4]) : 64, argc > 5 ? std::atoi(argv[5]) : 1);
    }
    std::fprintf(stderr,
                 "usage: tavrin-bench-tsl latency DISPLAY_EXE [SAMPLES] [DISPLAYS] [MAIN_DST]\n"
                 "       tavrin-bench-tsl sink SECONDS\n");
    return 2;
}
