// The TSL output as a consumer of the router state, against sockets on 127.0.0.1: nothing
// before the first download, everything when the link goes live, then only the displays a read
// changed, the periodic refresh, the main window's crosspoint followed, tallies off while the
// link is not live, one display a packet when asked, and a stalled TCP receiver that gets the
// latest state of each display once, never a history.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "outputs/tsl_output.h"
#include "tests/support/test_support.h"
#include "tests/tsl/demo_image.h"

namespace {

using namespace std::chrono_literals;

struct Dmsg {
    int nIndex;
    int nControl;
    std::string strText;
    bool operator==(const Dmsg&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Dmsg& d) {
    return os << d.nIndex << ":" << d.strText << "/" << std::hex << d.nControl << std::dec;
}

// The display messages of each 5.0 packet waiting on fd (processing events meanwhile).
std::vector<std::vector<Dmsg>> ReceivePackets(int fd, std::chrono::milliseconds wait) {
    std::vector<std::vector<Dmsg>> packets;
    testing_support::SpinFor(wait);
    std::uint8_t buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        std::vector<Dmsg> list;
        for (std::size_t off = 6; off + 6 <= std::size_t(n);) {
            const std::size_t len = std::size_t(buf[off + 4] | buf[off + 5] << 8);
            list.push_back({buf[off] | buf[off + 1] << 8, buf[off + 2] | buf[off + 3] << 8,
                            std::string(reinterpret_cast<char*>(buf) + off + 6, len)});
            off += 6 + len;
        }
        packets.push_back(list);
    }
    return packets;
}

// Control words: brightness 3 and the tallies for each lamp value.
constexpr int kDark = 0xC0, kGreen = 0xCA, kRed = 0xD4, kBoth = 0xDE;

class TslOutputTest : public testing::Test {
protected:
    void SetUp() override {
        Load();
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_config.strHost = "127.0.0.1";
        m_config.nPort = ntohs(a.sin_port);
        m_config.nRefreshMs = 60000;
        // Demo router, level 1: destination d shows CAMd (d = 1-4); tallies in group 1 are
        // (source + 1) % 4.
        m_config.displays = {{0, {1, 1, 1, false}}, {1, {2, 1, 1, false}}, {7, {}}};
        m_config.nMainDisplay = 2;
        // The policy of a display with extension sections.
        m_board.SetStalePolicy(EStaleTally::DIM);
    }
    void TearDown() override { ::close(m_fd); }

    void Load() {
        const std::vector<std::uint8_t> data = DemoImage(m_tallies);
        m_image.StoreBytes(0, 0, data.data(), 16384);
        m_image.StoreBytes(1, 0, data.data() + 16384, 16384);
    }
    // A live memory write of the whole image, as one read.
    void Changed() {
        Load();
        m_board.OnMemoryWrite(m_image, m_descriptions);
        m_board.EndRead();
    }
    // The download completes and the link is live, as the window tells the board.
    void Downloaded(CWatchBoard& board, const DescriptionTable& descriptions) {
        Load();
        board.OnDownloadComplete(m_image, descriptions);
        board.EndRead();
        board.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
    }
    void Downloaded() { Downloaded(m_board, m_descriptions); }

    std::vector<TallySetting> m_tallies;
    RouterImage m_image;
    DescriptionTable m_descriptions;
    CWatchBoard m_board;
    int m_fd = -1;
    TslConfig m_config;
};

TEST_F(TslOutputTest, SendsAllWhenLiveThenOnlyWhatAReadChangedAndTalliesOffWhileNotLive) {
    m_board.SetMainWatch({3, 1, 1, false});
    CTslOutput out(m_config);
    out.Start(m_board);
    m_board.SetLinkStatus(LinkStatus{LinkState::DOWNLOADING, 100, 0});
    m_board.SetLinkStatus(LinkStatus{LinkState::DOWNLOADING, 200, 0});
    EXPECT_TRUE(ReceivePackets(m_fd, 50ms).empty()) << "sent before the download completed";

    Downloaded();
    const std::vector<std::vector<Dmsg>> all = ReceivePackets(m_fd, 50ms);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0],
              (std::vector<Dmsg>{{0, kRed, "CAM001"}, {1, kBoth, "CAM002"}, {7, kDark, "CAM003"}}));

    m_tallies.push_back({1, 1, 1});
    Changed();
    EXPECT_EQ(ReceivePackets(m_fd, 50ms),
              (std::vector<std::vector<Dmsg>>{{{0, kGreen, "CAM001"}}}));
    m_tallies.push_back({600, 1, 3}); // a source no display shows
    Changed();
    EXPECT_TRUE(ReceivePackets(m_fd, 50ms).empty());

    // Two heartbeat periods unanswered: the link is not live; every tally goes off at once,
    // the names stay. A change meanwhile goes out with its tally off too.
    m_board.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 1});
    EXPECT_TRUE(ReceivePackets(m_fd, 50ms).empty());
    m_board.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 2});
    EXPECT_EQ(ReceivePackets(m_fd, 50ms),
              (std::vector<std::vector<Dmsg>>{
                  {{0, kDark, "CAM001"}, {1, kDark, "CAM002"}, {7, kDark, "CAM003"}}}));

    // The setup dialog moved the main window to destination 4; the link restarts, and the
    // next download follows it and sends the true state at once.
    m_board.SetMainWatch({4, 1, 1, false});
    m_board.EndRead();
    m_board.SetLinkStatus(LinkStatus{LinkState::WAITING, 0, 0});
    const std::vector<std::vector<Dmsg>> moved = ReceivePackets(m_fd, 50ms);
    for (const std::vector<Dmsg>& p : moved) {
        for (const Dmsg& m : p) {
            EXPECT_EQ(m.nControl, kDark) << "not live: no tally";
        }
    }
    Downloaded();
    const std::vector<std::vector<Dmsg>> again = ReceivePackets(m_fd, 50ms);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.back(),
              (std::vector<Dmsg>{{0, kGreen, "CAM001"}, {1, kBoth, "CAM002"}, {7, kGreen, "CAM004"}}));
    EXPECT_EQ(out.Stats().nDropped, 0u);
}

// What every refresh carries while the link is down, by stale policy.
struct StaleCase {
    EStaleTally eStale;
    int nControl; // display 1's control word (both lamps while live)
};

class TslStaleTest : public TslOutputTest, public testing::WithParamInterface<StaleCase> {};

TEST_P(TslStaleTest, RefreshesEveryDisplayPeriodicallyWhileTheLinkIsDown) {
    m_config.nRefreshMs = 40;
    m_board.SetStalePolicy(GetParam().eStale);
    CTslOutput out(m_config);
    out.Start(m_board);
    Downloaded();
    EXPECT_EQ(ReceivePackets(m_fd, 0ms)[0][1], (Dmsg{1, kBoth, "CAM002"}));
    m_board.SetLinkStatus(LinkStatus{LinkState::ERROR, 254, 0});
    const std::vector<std::vector<Dmsg>> packets = ReceivePackets(m_fd, 300ms);
    ASSERT_GE(packets.size(), 3u);
    for (const std::vector<Dmsg>& p : packets) {
        ASSERT_EQ(p.size(), 3u);
        EXPECT_EQ(p[1], (Dmsg{1, GetParam().nControl, "CAM002"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, TslStaleTest,
                         testing::Values(StaleCase{EStaleTally::KEEP, kBoth},
                                         StaleCase{EStaleTally::DIM, kDark},
                                         StaleCase{EStaleTally::OFF, kDark}));

TEST_F(TslOutputTest, OneDisplayAPacketWhenAskedInIndexOrder) {
    m_config.bOnePerPacket = true;
    m_config.displays = {{5, {3, 1, 1, false}}, {0, {1, 1, 1, false}}, {2, {2, 1, 1, false}}};
    m_config.nMainDisplay = -1;
    CTslOutput out(m_config);
    out.Start(m_board);
    Downloaded();
    EXPECT_EQ(ReceivePackets(m_fd, 50ms),
              (std::vector<std::vector<Dmsg>>{
                  {{0, kRed, "CAM001"}}, {{2, kBoth, "CAM002"}}, {{5, kDark, "CAM003"}}}));
}

// A lone change leaves during the read that made it; changes that follow it within the
// interval wait for its end and leave together, as their latest state.
TEST_F(TslOutputTest, AFloodOfChangesLeavesOnceAnIntervalAsItsLatestState) {
    m_config.nChangeIntervalMs = 1000; // far longer than the reads below take
    m_config.displays = {{0, {1, 1, 1, false}}, {1, {2, 1, 1, false}}};
    m_config.nMainDisplay = -1;
    CTslOutput out(m_config);
    out.Start(m_board);
    Downloaded();
    ReceivePackets(m_fd, 50ms);

    const auto pending = [this] { return ReceivePackets(m_fd, 0ms); };
    m_tallies.push_back({1, 1, 1});
    Changed();
    EXPECT_EQ(pending(), (std::vector<std::vector<Dmsg>>{{{0, kGreen, "CAM001"}}}));

    // Display 0 goes through every lamp and ends with both, display 1 ends dark.
    for (int value : {0, 2, 3, 1, 0, 2, 3}) {
        m_tallies.push_back({1, 1, value});
        m_tallies.push_back({2, 1, value == 3 ? 0 : value});
        Changed();
    }
    m_tallies.push_back({2, 1, 0});
    Changed();
    EXPECT_TRUE(pending().empty()) << "changes within the interval left before its end";
    EXPECT_EQ(out.PendingDisplays(), 2u);
    EXPECT_EQ(ReceivePackets(m_fd, 1500ms),
              (std::vector<std::vector<Dmsg>>{{{0, kBoth, "CAM001"}, {1, kDark, "CAM002"}}}));

    // Losing the link does not wait: the tallies go off at once.
    m_tallies.push_back({1, 1, 1});
    Changed();
    m_board.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 2});
    const std::vector<std::vector<Dmsg>> lost = pending();
    ASSERT_FALSE(lost.empty());
    for (const Dmsg& m : lost.back()) {
        EXPECT_EQ(m.nControl, kDark) << m;
    }
}

TEST_F(TslOutputTest, ADescriptionDisplayWaitsForItsDescriptionAfterTheDownload) {
    m_config.displays = {{0, {1, 1, 1, false}}, {1, {2, 1, 1, true}}};
    m_config.nMainDisplay = -1;
    m_config.nDescriptionWaitMs = 150;
    CTslOutput out(m_config);
    out.Start(m_board);
    m_board.SetLinkStatus(LinkStatus{LinkState::DOWNLOADING, 0, 0});
    Downloaded();
    EXPECT_EQ(ReceivePackets(m_fd, 30ms), (std::vector<std::vector<Dmsg>>{{{0, kRed, "CAM001"}}}));

    // Its description arrives: it goes out as itself, never as sixteen dots.
    const std::uint8_t text[16] = {'C', 'a', 'm', 'e', 'r', 'a', ' ', '2',
                                   ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    m_descriptions.StoreDescription(0, 2, text);
    m_board.OnExtWrite(m_image, m_descriptions);
    m_board.EndRead();
    EXPECT_EQ(ReceivePackets(m_fd, 30ms),
              (std::vector<std::vector<Dmsg>>{{{1, kBoth, "Camera 2        "}}}));

    // A description that never comes is sent as the window shows it once the wait is over.
    m_config.displays = {{3, {3, 1, 1, true}}};
    // The board outlives the output that watches it, as the window outlives its outputs.
    DescriptionTable none;
    CWatchBoard lateBoard;
    CTslOutput late(m_config);
    late.Start(lateBoard);
    Downloaded(lateBoard, none);
    EXPECT_TRUE(ReceivePackets(m_fd, 30ms).empty());
    EXPECT_EQ(ReceivePackets(m_fd, 300ms),
              (std::vector<std::vector<Dmsg>>{{{3, kDark, "................"}}}));
}

// 5.0 display messages from a TCP stream: DLE STX starts a packet, DLE DLE is one DLE.
std::vector<Dmsg> DecodeStream(const std::vector<std::uint8_t>& stream) {
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (stream[i] == 0xFE && i + 1 < stream.size()) {
            ++i;
            if (stream[i] == 0x02) {
                packets.emplace_back();
                continue;
            }
        }
        if (!packets.empty()) {
            packets.back().push_back(stream[i]);
        }
    }
    std::vector<Dmsg> list;
    for (const std::vector<std::uint8_t>& p : packets) {
        for (std::size_t off = 6; off + 6 <= p.size();) {
            const std::size_t len = std::size_t(p[off + 4] | p[off + 5] << 8);
            if (off + 6 + len > p.size()) {
                ADD_FAILURE() << "a message runs past its packet";
                break;
            }
            list.push_back({p[off] | p[off + 1] << 8, p[off + 2] | p[off + 3] << 8,
                            std::string(reinterpret_cast<const char*>(p.data()) + off + 6, len)});
            off += 6 + len;
        }
    }
    return list;
}

// The receiver's kernel buffer, small or large: whatever it holds when it stalls is delivered
// first; after it, each display's latest state once, in index order, and nothing older.
class TslStalledReceiverTest : public TslOutputTest, public testing::WithParamInterface<int> {};

TEST_P(TslStalledReceiverTest, GetsEachDisplaysCurrentStateOnceAndNothingOlder) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int rcvbuf = GetParam();
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    constexpr int kDisplays = 100;
    m_config.eTransport = OutputTransport::TCP;
    m_config.nPort = ntohs(a.sin_port);
    m_config.nMainDisplay = -1;
    m_config.displays.clear();
    for (int i = kDisplays - 1; i >= 0; --i) { // listed backwards: the wire is in index order
        m_config.displays.push_back({i, {i + 1, 1, 1, false}});
    }
    CTslOutput out(m_config);
    out.Start(m_board);
    Downloaded();
    int conn = -1;
    ASSERT_TRUE(testing_support::SpinUntil(
        [&] {
            if (conn < 0) {
                conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            }
            return conn >= 0 && out.Stats().nConnects == 1;
        },
        3000ms));
    int effective = 0;
    len = sizeof effective;
    ::getsockopt(conn, SOL_SOCKET, SO_RCVBUF, &effective, &len);

    // The receiver reads nothing. Every display is routed source after source (sources 1-24
    // have names of their own) until the output is behind, then for a while longer; the
    // last route (source 25, LIVE001) is the current state.
    auto routeAll = [&](int source) {
        for (int d = 1; d <= kDisplays; ++d) {
            m_board.OnCrosspointRecord(d, source, m_image, m_descriptions);
        }
        m_board.EndRead();
    };
    int step = 0;
    while (out.PendingDisplays() == 0 && step < 100000) {
        routeAll(1 + step++ % 24);
    }
    ASSERT_GT(out.PendingDisplays(), 0u) << "the receiver never fell behind";
    for (int i = 0; i < 200; ++i) {
        routeAll(1 + step++ % 24);
        testing_support::SpinFor(1ms);
        // Memory is the latest state per display, however long the stall.
        ASSERT_LE(out.PendingDisplays(), std::size_t(kDisplays));
    }
    routeAll(25);
    testing_support::SpinFor(20ms);

    // The receiver resumes.
    const auto resumed = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> stream;
    std::uint8_t buf[65536];
    testing_support::SpinUntil(
        [&] {
            ssize_t n;
            while ((n = ::recv(conn, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
                stream.insert(stream.end(), buf, buf + n);
            }
            return out.PendingDisplays() == 0 && n < 0 && !stream.empty() &&
                   DecodeStream(stream).back().nIndex == kDisplays - 1 &&
                   DecodeStream(stream).back().strText == "LIVE001";
        },
        10000ms);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - resumed)
            .count();
    const std::vector<Dmsg> got = DecodeStream(stream);
    ASSERT_GE(got.size(), std::size_t(kDisplays));
    // The end is the current state, each display once, in index order ...
    const std::size_t first = got.size() - kDisplays;
    for (int i = 0; i < kDisplays; ++i) {
        EXPECT_EQ(got[first + i].nIndex, i);
        EXPECT_EQ(got[first + i].strText, "LIVE001");
    }
    // ... and before it only what the kernel's buffers held when the receiver stalled: never
    // the current state twice, never more than the receiver's buffer, the output's small send
    // buffer and one packet.
    for (std::size_t k = 0; k < first; ++k) {
        ASSERT_NE(got[k].strText, "LIVE001") << "message " << k;
    }
    std::size_t before = 0;
    for (std::size_t k = 0; k < first; ++k) {
        before += 6 + got[k].strText.size();
    }
    const std::size_t bound = std::size_t(effective) + 4 * TSL_SEND_BUFFER_BYTES + 2048;
    EXPECT_LE(before, bound);
    std::printf("stalled receiver (SO_RCVBUF %d): %d routes, %zu history bytes delivered before "
                "the current state (bound %zu); current state complete %.1f ms after resuming\n",
                effective, step + 1, before, bound, ms);
    ::close(conn);
    ::close(listener);
}

INSTANTIATE_TEST_SUITE_P(ReceiveBuffers, TslStalledReceiverTest, testing::Values(4096, 1 << 20));

} // namespace
