// The real display under every web flood at once, against the stand-in gateway flipping a
// tally every 0.1 s: the display's memory stays under the ceiling, its router link is not
// touched (no reconnect, no watchdog reset), and a page keeps following the flips meanwhile.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/child_process.h"
#include "tests/support/bin_dir.h"
#include "tests/support/free_port.h"
#include "tests/web/floods.h"
#include "tests/web/raw_client.h"

namespace {

using namespace std::chrono_literals;

// Bounds growth over the idle reading taken below, not the total size: 64 * 1024 * 1024 is
// 67108864 bytes.
constexpr std::int64_t MEMORY_CEILING = 64 * 1024 * 1024;

// The search resumes one character past each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

TEST(WebDisplayFlood, TheDisplaysLinkAndPagesCarryOnUnderEveryFlood) {
    char templ[] = "/tmp/tavrin-webflood-XXXXXX";
    // mkdtemp replaces the X's in place, so templ has to be a writable array and is copied only
    // afterwards.
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string dir = templ;
    const std::string bin = testing_support::BinDir();
    e2e::CChildProcess gateway, display;
    // Port 0 lets the system pick a free port, read back from the log below. 100000 flips at 0.1 s
    // would last 10000 s, so the 120 s limit comes first and the flips do not run out.
    ASSERT_TRUE(
        gateway.Start({bin + "/tavrin-gateway", "--listen", "127.0.0.1", "--port", "0",
                       "--tally-flips", "100000", "--flip-interval", "0.1", "--max-seconds", "120"},
                      dir + "/gateway.log"));
    ASSERT_TRUE(gateway.WaitForOutput("listening on 127.0.0.1:", 10s));
    const std::string out = gateway.Output();
    const std::string prefix = "listening on 127.0.0.1:";
    // The wait above guarantees the prefix is in the output; atoi then stops at the first
    // character after the digits.
    const int gatewayPort = std::atoi(out.c_str() + out.find(prefix) + prefix.size());
    const int webPort = testing_support::FreeLoopbackPort();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // display starts.
    std::ofstream(dir + "/web.ini") << "[Setup]\nIP=127.0.0.1\nIPPort=" << gatewayPort
                                    << "\nDst=1\nID=1\nLV=1\nTALLY=1\nDESCRIPTION=0\n"
                                    << "[Web]\nListen=127.0.0.1:" << webPort << "\n";
    ASSERT_TRUE(display.Start({bin + "/tavrin", "-f", dir + "/web.ini"}, dir + "/display.log",
                              {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", dir}}));
    ASSERT_TRUE(display.WaitForOutput("web: pages at", 15s));
    ASSERT_TRUE(gateway.WaitForOutput("flip: n=3 ", 15s)) << gateway.Output();

    web_test::CRawClient page(static_cast<std::uint16_t>(webPort));
    page.SendAll(web_test::UpgradeRequest("/ws/1"));
    ASSERT_NE(page.ReadUntil("\"t\":\"all\"", 3s).find("101"), std::string::npos);
    // Taken with the page already connected and sent its full state, so that cost is not charged
    // to the floods.
    const std::int64_t idle = web_test::ResidentBytes(display.Pid());

    std::int64_t peak = 0;
    std::string received, open;
    const auto floods = web_test::Floods();
    EXPECT_TRUE(web_test::RunFloods(
        static_cast<std::uint16_t>(webPort), floods, 4, 40s,
        [&] {
            peak = std::max(peak, web_test::ResidentBytes(display.Pid()));
            // Collects updates while the floods run; the zero timeout keeps the sampling from
            // waiting on the page.
            received += page.ReadUntil("", 0ms);
        },
        &open))
        << "still open: " << open;
    received += page.ReadUntil("", 1000ms);
    EXPECT_LT(peak - idle, MEMORY_CEILING);
    // The page went on following the flips (0 and 3 in turn) through the flood.
    EXPECT_GE(Count(received, "\"t\":\"upd\""), 5u);

    // Read before Stop, so nothing logged during shutdown is counted. The single "connecting to"
    // expected is the first connection.
    const std::string log = display.Output();
    EXPECT_EQ(Count(log, "connecting to"), 1u) << log;
    EXPECT_EQ(Count(log, "watchdog:"), 0u) << log;
    EXPECT_EQ(Count(gateway.Output(), "connection from"), 1u);
    display.Stop();
    gateway.Stop();
    // After a failure the directory stays, with both logs and the ini file to look into.
    if (!HasFailure()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

} // namespace
