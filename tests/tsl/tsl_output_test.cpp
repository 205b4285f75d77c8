// The TSL output as a consumer of the router state, against a UDP socket on 127.0.0.1: nothing
// before the first download, everything when the link goes live, then only the displays a read
// changed, the periodic refresh, and the main window's crosspoint followed.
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
    }
    void TearDown() override { ::close(m_fd); }

    void Load() {
        const std::vector<std::uint8_t> data = DemoImage(m_tallies);
        m_image.StoreBytes(0, 0, data.data(), 16384);
        m_image.StoreBytes(1, 0, data.data() + 16384, 16384);
    }
    // A live memory write of the whole image.
    void Changed() {
        Load();
        m_board.OnMemoryWrite(m_image, m_descriptions);
        m_board.EndRead();
    }
    void Downloaded() {
        Load();
        m_board.OnDownloadComplete(m_image, m_descriptions);
        m_board.EndRead();
        m_board.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
    }

    std::vector<TallySetting> m_tallies;
    RouterImage m_image;
    DescriptionTable m_descriptions;
    CWatchBoard m_board;
    int m_fd = -1;
    TslConfig m_config;
};

TEST_F(TslOutputTest, SendsAllWhenLiveThenOnlyWhatAReadChanged) {
    m_board.SetMainWatch({3, 1, 1, false});
    CTslOutput out(m_config);
    out.Start(m_board);
    m_board.SetLinkStatus(LinkStatus{LinkState::DOWNLOADING, 100, 0});
    EXPECT_TRUE(ReceivePackets(m_fd, 50ms).empty()) << "sent before the download completed";

    Downloaded();
    const std::vector<std::vector<Dmsg>> all = ReceivePackets(m_fd, 50ms);
    ASSERT_GE(all.size(), 1u);
    EXPECT_EQ(all[0],
              (std::vector<Dmsg>{{0, kRed, "CAM001"}, {1, kBoth, "CAM002"}, {7, kDark, "CAM003"}}));

    m_tallies.push_back({1, 1, 1});
    Changed();
    EXPECT_EQ(ReceivePackets(m_fd, 50ms),
              (std::vector<std::vector<Dmsg>>{{{0, kGreen, "CAM001"}}}));
    m_tallies.push_back({600, 1, 3}); // a source no display shows
    Changed();
    EXPECT_TRUE(ReceivePackets(m_fd, 50ms).empty());

    // The setup dialog moved the main window to destination 4: the next message reads it.
    m_board.SetMainWatch({4, 1, 1, false});
    m_board.EndRead();
    Changed();
    const std::vector<std::vector<Dmsg>> again = ReceivePackets(m_fd, 50ms);
    ASSERT_GE(again.size(), 1u);
    EXPECT_EQ(again.back().back(), (Dmsg{7, kGreen, "CAM004"}));
    EXPECT_EQ(out.Stats().nDropped, 0u);
}

// While the link is not live every refresh sends the names with the tallies off, unless the
// policy keeps them; the true state goes out as soon as it is live again.
TEST_F(TslOutputTest, RefreshesEveryDisplayAndSendsNoTallyWhileTheLinkIsDown) {
    for (const EStaleTally eStale : {EStaleTally::KEEP, EStaleTally::DIM, EStaleTally::OFF}) {
        SCOPED_TRACE(static_cast<int>(eStale));
        CWatchBoard board;
        board.SetStalePolicy(eStale);
        m_config.nRefreshMs = 40;
        CTslOutput out(m_config);
        out.Start(board);
        Load();
        board.OnDownloadComplete(m_image, m_descriptions);
        board.EndRead();
        board.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
        ReceivePackets(m_fd, 20ms);
        board.SetLinkStatus(LinkStatus{LinkState::ERROR, 254, 0});
        const std::vector<std::vector<Dmsg>> packets = ReceivePackets(m_fd, 300ms);
        ASSERT_GE(packets.size(), 3u);
        for (const std::vector<Dmsg>& p : packets) {
            ASSERT_EQ(p.size(), 3u);
            EXPECT_EQ(p[1], (Dmsg{1, eStale == EStaleTally::KEEP ? kBoth : kDark, "CAM002"}));
        }
        board.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
        const std::vector<std::vector<Dmsg>> live = ReceivePackets(m_fd, 20ms);
        ASSERT_GE(live.size(), 1u);
        EXPECT_EQ(live[0][1], (Dmsg{1, kBoth, "CAM002"}));
    }
}

} // namespace
