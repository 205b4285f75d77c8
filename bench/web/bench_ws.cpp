// tavrin-bench-ws PORT PAGES MEASURE_S HOLD_S GATEWAY_LOG [PATH]
//
// Opens PAGES WebSocket pages of display 1 (/ws/1, or PATH) on 127.0.0.1:PORT, as a browser's page
// would, from loopback source addresses 127.0.0.2 and up (30 pages each, under the server's
// per-address cap); prints "ready" once every page has its first state, follows them for
// MEASURE_S seconds, and prints for every tally flip the gateway logged meanwhile (GATEWAY_LOG,
// "flip: n=K value=V t_us=T" on the monotonic clock) the time it took to reach each page:
//   "ws: pages=N flips=F samples=K missed=M p50_ms=A p99_ms=B max_ms=C"
// Then it keeps the pages open for HOLD_S seconds more (reading everything) and ends.
// With PATH /ws/router?...: router overview pages; a page is ready once it holds every row,
// and a flip has reached it when every row shows the flip's tally (the whole table changed).
// Plain sockets and one epoll loop: the client side must cost far less than the server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

struct Page {
    int fd = -1;
    bool bOpen = false;  // the upgrade was answered
    bool bReady = false; // the first state arrived
    std::string in;
    int nTally = -1;
    std::vector<std::pair<std::int64_t, int>> changes; // (time, tally)
    // Router pages: each destination's tally (-1: no row yet), and how many rows there are.
    std::vector<int> rowTally;
    int nRows = 0;
};

// Destinations a router overview shows.
constexpr int ROUTER_ROWS = 1024;

// Router rows {"d":12,...,"t":2} of a message into the page's table; the table's tally when
// every row shows the same one, else -1.
int TakeRows(Page& page, const std::string& text) {
    if (page.rowTally.empty()) {
        page.rowTally.assign(ROUTER_ROWS + 1, -1);
    }
    for (std::size_t at = text.find("{\"d\":"); at != std::string::npos;
         at = text.find("{\"d\":", at + 1)) {
        const int dst = std::atoi(text.c_str() + at + 5);
        const auto t = text.find(",\"t\":", at);
        if (dst < 1 || dst > ROUTER_ROWS || t == std::string::npos) {
            continue;
        }
        if (page.rowTally[dst] < 0) {
            ++page.nRows;
        }
        page.rowTally[dst] = std::atoi(text.c_str() + t + 5);
    }
    if (page.nRows < ROUTER_ROWS) {
        return -1;
    }
    for (int d = 2; d <= ROUTER_ROWS; ++d) {
        if (page.rowTally[d] != page.rowTally[1]) {
            return -1;
        }
    }
    return page.rowTally[1];
}

bool g_bRouter = false;

// The tally of display 1 in a state or update message, -1 when there is none.
int TallyOf(const std::string& text) {
    const auto at = text.find("\"tally\":");
    if (at == std::string::npos) {
        return -1;
    }
    return std::atoi(text.c_str() + at + 8);
}

// Takes the complete server frames out of page.in (servers do not mask).
void TakeFrames(Page& page, std::int64_t now) {
    std::size_t at = 0;
    while (page.in.size() - at >= 2) {
        const auto* p = reinterpret_cast<const unsigned char*>(page.in.data() + at);
        std::size_t len = p[1] & 0x7f;
        std::size_t head = 2;
        if (len == 126) {
            if (page.in.size() - at < 4) {
                break;
            }
            len = (std::size_t(p[2]) << 8) | p[3];
            head = 4;
        } else if (len == 127) {
            if (page.in.size() - at < 10) {
                break;
            }
            len = 0;
            for (int i = 0; i < 8; ++i) {
                len = (len << 8) | p[2 + i];
            }
            head = 10;
        }
        if (page.in.size() - at < head + len) {
            break;
        }
        const std::string payload = page.in.substr(at + head, len);
        at += head + len;
        const int tally = g_bRouter ? TakeRows(page, payload) : TallyOf(payload);
        page.bReady = !g_bRouter || page.nRows == ROUTER_ROWS;
        if (tally >= 0 && tally != page.nTally) {
            page.nTally = tally;
            page.changes.emplace_back(now, tally);
        }
    }
    page.in.erase(0, at);
}

int Open(int port, int index) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(0x7f000002u + static_cast<unsigned>(index / 30));
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

volatile std::sig_atomic_t g_bStop = 0;

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: %s PORT PAGES MEASURE_S HOLD_S GATEWAY_LOG [PATH]\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int nPages = std::atoi(argv[2]);
    const double measure = std::atof(argv[3]);
    const double hold = std::atof(argv[4]);
    const std::string gatewayLog = argv[5];
    const std::string path = argc == 7 ? argv[6] : "/ws/1";
    g_bRouter = path.rfind("/ws/router", 0) == 0;
    std::signal(SIGTERM, [](int) { g_bStop = 1; });
    std::signal(SIGINT, [](int) { g_bStop = 1; });
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);

    const int ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<Page> pages(static_cast<std::size_t>(nPages));
    const std::string upgrade = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
    for (int i = 0; i < nPages; ++i) {
        pages[i].fd = Open(port, i);
        if (pages[i].fd < 0) {
            std::fprintf(stderr, "page %d: cannot connect (%s)\n", i, std::strerror(errno));
            return 1;
        }
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT | EPOLLET;
        ev.data.u32 = static_cast<std::uint32_t>(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, pages[i].fd, &ev);
    }
    std::vector<bool> sent(pages.size(), false);
    const std::int64_t start = NowUs();
    std::int64_t readyAt = 0, measureEnd = 0, holdEnd = 0;
    int nReady = 0;
    std::vector<epoll_event> events(256);
    while (g_bStop == 0) {
        const std::int64_t now = NowUs();
        if (readyAt == 0 && now - start > 120'000'000) {
            std::fprintf(stderr, "only %d of %d pages ready\n", nReady, nPages);
            return 1;
        }
        if (holdEnd != 0 && now > holdEnd) {
            break;
        }
        if (measureEnd != 0 && now > measureEnd && holdEnd == 0) {
            holdEnd = now + static_cast<std::int64_t>(hold * 1e6);
            // Every flip of the gateway while measuring, against each page's changes.
            std::ifstream log(gatewayLog);
            std::string line;
            std::vector<std::int64_t> flips;
            while (std::getline(log, line)) {
                const auto at = line.find("t_us=");
                if (line.rfind("flip:", 0) == 0 && at != std::string::npos) {
                    const std::int64_t t = std::atoll(line.c_str() + at + 5);
                    if (t >= readyAt && t <= measureEnd - 1'000'000) {
                        flips.push_back(t);
                    }
                }
            }
            std::vector<double> ms;
            int missed = 0;
            for (const Page& page : pages) {
                for (const std::int64_t t : flips) {
                    const auto it = std::lower_bound(page.changes.begin(), page.changes.end(),
                                                     std::make_pair(t, -1));
                    if (it == page.changes.end()) {
                        ++missed;
                    } else {
                        ms.push_back(static_cast<double>(it->first - t) / 1000.0);
                    }
                }
            }
            std::printf("ws: pages=%d flips=%zu samples=%zu missed=%d p50_ms=%.1f p99_ms=%.1f "
                        "max_ms=%.1f\n",
                        nPages, flips.size(), ms.size(), missed, Percentile(ms, 0.5),
                        Percentile(ms, 0.99),
                        ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
            std::printf("hold\n");
            std::fflush(stdout);
        }
        const int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
        const std::int64_t at = NowUs();
        for (int k = 0; k < n; ++k) {
            const std::uint32_t i = events[k].data.u32;
            Page& page = pages[i];
            if ((events[k].events & EPOLLOUT) && !sent[i]) {
                sent[i] = send(page.fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(upgrade.size());
            }
            char buf[16384];
            for (;;) {
                const ssize_t got = recv(page.fd, buf, sizeof buf, 0);
                if (got <= 0) {
                    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                        std::fprintf(stderr, "page %u: closed by the display\n", i);
                        return 1;
                    }
                    break;
                }
                page.in.append(buf, static_cast<std::size_t>(got));
            }
            if (!page.bOpen) {
                const auto end = page.in.find("\r\n\r\n");
                if (end == std::string::npos) {
                    continue;
                }
                if (page.in.rfind("HTTP/1.1 101", 0) != 0) {
                    std::fprintf(stderr, "page %u: %s\n", i, page.in.substr(0, 40).c_str());
                    return 1;
                }
                page.in.erase(0, end + 4);
                page.bOpen = true;
            }
            const bool bWasReady = page.bReady;
            TakeFrames(page, at);
            if (!bWasReady && page.bReady && ++nReady == nPages) {
                readyAt = NowUs();
                measureEnd = readyAt + static_cast<std::int64_t>(measure * 1e6);
                std::printf("ready\n");
                std::fflush(stdout);
            }
        }
    }
    for (const Page& page : pages) {
        close(page.fd);
    }
    return 0;
}
