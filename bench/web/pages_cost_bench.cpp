// What one router message costs the display's router thread with the web pages on, with no
// page open (Arg 0) and with 8 router overviews (levels 1-8, group 1) and 1000 list pages open
// (Arg 1), side by side in one run: the board's read, the pages' noting of what it touched and
// their coalesced sends (one per frame interval), per message, the event loop turning once per
// MESSAGES_PER_TURN messages. The pages are real WebSocket
// connections on 127.0.0.1, read to the end by a thread of their own so that none falls behind.
//   BM_WriteNobodyReads  bytes no display and no overview shows (a bank-1 name);
//   BM_RouteChange       a level-1 crosspoint: one row of one overview;
//   BM_TallyFlip         the tallies of sources 1-4 in group 1: the rows they are routed to
//                        (32 of each overview).
// "cpu" is the router thread's time; "process_us" adds the server's thread, which writes each
// coalesced send to every page.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/image_layout.h"
#include "web/web_pages.h"

namespace {

constexpr int OVERVIEWS = 8;
constexpr int PAGES = 1000;
// Messages handled in one turn of the event loop: under a flood the link's read hands over
// several at once. A turn per message would measure mostly the loop itself (some 2.7 us here).
constexpr int MESSAGES_PER_TURN = 16;

double ProcessSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void Spin(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Pages on plain sockets: each sends its upgrade, and a thread reads everything they get.
class CPages {
public:
    CPages(int port, const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                if (fd >= 0) {
                    close(fd);
                }
                continue;
            }
            const std::string request =
                "GET " + path +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                "Connection: Upgrade\r\nSec-WebSocket-Key: "
                "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
            if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(request.size())) {
                close(fd);
                continue;
            }
            m_fds.push_back(fd);
        }
        m_epoll = epoll_create1(0);
        for (const int fd : m_fds) {
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.fd = fd;
            epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &e);
        }
        m_reader = std::thread([this] { Read(); });
    }
    ~CPages() {
        m_bStop = true;
        m_reader.join();
        for (const int fd : m_fds) {
            close(fd);
        }
        close(m_epoll);
    }
    CPages(const CPages&) = delete;
    CPages& operator=(const CPages&) = delete;
    int Open() const { return static_cast<int>(m_fds.size()) - m_nClosed.load(); }
    std::int64_t Bytes() const { return m_nBytes.load(); }

private:
    void Read() {
        std::vector<char> buffer(1 << 16);
        epoll_event events[64];
        while (!m_bStop) {
            const int n = epoll_wait(m_epoll, events, 64, 50);
            for (int i = 0; i < n; ++i) {
                const ssize_t got = recv(events[i].data.fd, buffer.data(), buffer.size(), 0);
                if (got > 0) {
                    m_nBytes += got;
                } else {
                    epoll_ctl(m_epoll, EPOLL_CTL_DEL, events[i].data.fd, nullptr);
                    ++m_nClosed;
                }
            }
        }
    }

    std::vector<int> m_fds;
    int m_epoll = -1;
    std::thread m_reader;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nClosed{0};
    std::atomic<std::int64_t> m_nBytes{0};
};

// A downloaded router: on every level destination d of bank 0 shows source (d - 1) % 64 + 1,
// sources 1-64 carry tallies in group 1; the link is live.
struct CFixture {
    explicit CFixture(bool bOpen) {
        for (int level = 1; level <= LEVELS; ++level) {
            for (int d = 1; d <= BANK_NUMBERS; ++d) {
                const int source = (d - 1) % 64 + 1;
                const std::uint8_t route[] = {0, static_cast<std::uint8_t>(source)};
                image.StoreBytes(
                    0, XPT_TABLES + XPT_TABLE_SIZE * (level - 1) + XPT_ENTRY_SIZE * (d - 1), route,
                    2);
            }
        }
        const std::uint8_t mask[2] = {0xFF, 0xFF};
        image.StoreBytes(0, TALLY_GROUPS_1_4, mask, 2);
        web::CWebOptions options;
        options.nPort = 0;
        options.nPerAddress = web::MAX_CONNECTIONS;
        std::string error;
        pPages = web::CWebPages::Start(board, nullptr, options, &error);
        board.OnDownloadComplete(image, descriptions);
        board.EndRead();
        board.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
        if (bOpen && pPages) {
            std::vector<std::string> paths;
            for (int level = 1; level <= OVERVIEWS; ++level) {
                paths.push_back("/ws/router?level=" + std::to_string(level) + "&group=1");
            }
            for (int i = 0; i < PAGES; ++i) {
                paths.push_back("/ws");
            }
            pClients = std::make_unique<CPages>(pPages->Port(), paths);
        }
        // Every page has its snapshot and every overview its rows before the measurement.
        Spin(std::chrono::milliseconds(bOpen ? 2000 : 50));
    }
    void Write(int at, std::uint8_t value) {
        image.StoreBytes(0, at, &value, 1);
        board.OnMemoryWrite(image, descriptions, at, at + 1);
        board.EndRead();
        if (++nMessages % MESSAGES_PER_TURN == 0) {
            QCoreApplication::processEvents();
        }
    }

    RouterImage image;
    DescriptionTable descriptions;
    CWatchBoard board;
    std::unique_ptr<web::CWebPages> pPages;
    std::unique_ptr<CPages> pClients;
    int nMessages = 0;
};

template <class F> void Measure(benchmark::State& state, F message) {
    CFixture f(state.range(0) != 0);
    const std::int64_t bytes = f.pClients ? f.pClients->Bytes() : 0;
    const double start = ProcessSeconds();
    std::uint8_t n = 0;
    for (auto _ : state) {
        message(f, ++n);
    }
    state.counters["process_us"] =
        benchmark::Counter((ProcessSeconds() - start) * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["entries"] = f.board.Entries();
    state.counters["pages"] = f.pClients ? f.pClients->Open() : 0;
    state.counters["sent_MB"] = double((f.pClients ? f.pClients->Bytes() : 0) - bytes) / 1e6;
}

void BM_WriteNobodyReads(benchmark::State& state) {
    // A name byte of source 600 (bank 1): no display, and no overview row routes it.
    Measure(state, [](CFixture& f, std::uint8_t n) {
        f.Write(BANK_SIZE + NAME_TABLE + NAME_ENTRY_SIZE * 87 + 1,
                static_cast<std::uint8_t>(n & 0x0F));
    });
}
BENCHMARK(BM_WriteNobodyReads)->Arg(0)->Arg(1)->MinTime(2.0);

void BM_RouteChange(benchmark::State& state) {
    // Destination 300 of level 1 between sources 7 and 8.
    Measure(state, [](CFixture& f, std::uint8_t n) {
        f.Write(XPT_TABLES + XPT_ENTRY_SIZE * 299 + 1, static_cast<std::uint8_t>(7 + (n & 1)));
    });
}
BENCHMARK(BM_RouteChange)->Arg(0)->Arg(1)->MinTime(2.0);

void BM_TallyFlip(benchmark::State& state) {
    // Sources 1-4 between red and dark: 32 rows of each overview of group 1.
    Measure(state, [](CFixture& f, std::uint8_t n) {
        f.Write(TALLY_GROUPS_1_4 + TALLY_MASK_SIZE, static_cast<std::uint8_t>((n & 1) ? 0xAA : 0));
    });
}
BENCHMARK(BM_TallyFlip)->Arg(0)->Arg(1)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    // A thousand pages and their server side in one process.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
