// The link's lines in the event log over connect, download, primary states, watchdog reset,
// clean close and refused connects.

#include "platform/event_log.h"
#include "tests/linkctl/link_fixture.h"

namespace {

using namespace std::chrono_literals;
using testing_support::SpinFor;
using testing_support::SpinUntil;

// Collects the event log's lines through a sink and compares them, in order and number, with
// patterns. The sink and the test share m_lines, so both take m_mutex; Lines hands out a copy,
// which stays the same while more lines arrive.
class LinkLog : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        // Flushed before the sink is set, so that lines pending from an earlier test don't end up
        // in this one's list.
        CEventLog::Global().Flush();
        CEventLog::Global().SetSink([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The marker is 9 characters long, and the length leaves out one more, the last of the
            // line. With the marker at 20 in a line of 40, characters 29 to 38 are kept.
            const std::size_t text = line.find(" tavrin: ");
            m_lines.push_back(line.substr(text + 9, line.size() - text - 10));
        });
    }
    void TearDown() override {
        // The window goes first, while the sink can still take what closing it logs. The sink must
        // then go before the fixture does, since it holds this.
        LinkFixture::TearDown();
        CEventLog::Global().SetSink(nullptr);
    }
    // The link's lines: the three the display writes when it reads its settings (the file, the
    // gateway, the crosspoint; the start-up test checks them) are left out.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> lines = m_lines;
        // Both the first and the third line must fit; with fewer than three lines nothing is
        // removed.
        if (lines.size() >= 3 && lines[0].rfind("settings: ", 0) == 0 &&
            lines[2].rfind("watching: ", 0) == 0) {
            lines.erase(lines.begin(), lines.begin() + 3);
        }
        return lines;
    }
    // The lines, each matched against a pattern in which PEER stands for the peer's address
    // and # for a number.
    void ExpectLines(const std::vector<std::string>& patterns, int port) {
        const std::vector<std::string> lines = Lines();
        ASSERT_EQ(lines.size(), patterns.size()) << ::testing::PrintToString(lines);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(Matches(lines[i], patterns[i], "127.0.0.1:" + std::to_string(port)))
                << lines[i] << " / " << patterns[i];
        }
    }
    // Walks line and pattern together without backtracking: "# ms" against "37 ms" takes 37 for
    // the #, then compares the rest character by character. The position in the line never passes
    // its end, where compare would throw.
    static bool Matches(const std::string& line, const std::string& pattern,
                        const std::string& peer) {
        std::size_t at = 0;
        for (std::size_t p = 0; p < pattern.size();) {
            if (pattern.compare(p, 4, "PEER") == 0) {
                if (line.compare(at, peer.size(), peer) != 0) {
                    return false;
                }
                at += peer.size();
                p += 4;
            } else if (pattern[p] == '#') {
                const std::size_t digits = line.find_first_not_of("0123456789", at);
                const std::size_t end = digits == std::string::npos ? line.size() : digits;
                // A # needs at least one digit; at the end of the line it fails here as well.
                if (end == at) {
                    return false;
                }
                at = end;
                ++p;
            } else if (at < line.size() && line[at] == pattern[p]) {
                ++at;
                ++p;
            } else {
                return false;
            }
        }
        // Text left over after the pattern has ended is a mismatch.
        return at == line.size();
    }

    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

TEST_F(LinkLog, ConnectDownloadPrimaryStatesWatchdogResetAndCleanClose) {
    StartDisplay("", LinkTiming{50, 25, 200, 50}); // a second before the watchdog resets
    Download();
    Exchange(Frame(CMD_PRIMARY_ERROR), 1);
    Exchange(Frame(CMD_PRIMARY_ERROR), 1); // no change: no line
    Exchange(Frame(CMD_PRIMARY_OK), 1);
    ASSERT_TRUE(SpinUntil([&] { return PanelText() == "Connect..."; }, 3s));
    ASSERT_TRUE(m_peer.Accept());
    Handshake();
    // Handshake has read both answers; left unread, they would turn this clean close into a reset.
    m_peer.Close();
    ASSERT_TRUE(SpinUntil([&] { return m_pDlg->m_pSocket == nullptr; }));
    ExpectLines(
        {
            "connecting to PEER",
            "connected to PEER",
            "download started: image requested from PEER",
            "download complete: 254 messages in # ms",
            "gateway reports a primary error",
            "gateway: primary error cleared",
            "watchdog: 5 heartbeat periods unanswered, link reset",
            "connecting to PEER",
            "connected to PEER",
            "download started: image requested from PEER",
            "PEER closed the connection; the watchdog resets the link after 5 periods",
        },
        m_peer.Port());
}

TEST_F(LinkLog, StalledDownloadResetIsNamed) {
    StartDisplay(); // five periods of 100 ms
    Handshake();
    // The reset is followed by a new connect, which logs again, so the lines are compared as soon
    // as the fourth is there.
    ASSERT_TRUE(SpinUntil([&] { return Lines().size() >= 4; }, 3s));
    ExpectLines(
        {
            "connecting to PEER",
            "connected to PEER",
            "download started: image requested from PEER",
            "watchdog: the download made no progress for 500 ms, link reset",
        },
        m_peer.Port());
}

TEST_F(LinkLog, RefusedConnectsFoldIntoOneLine) {
    // Kept because the listener is reopened on the same port, which PEER must match in every line.
    const int port = m_peer.Port();
    m_peer.StopListening();
    LinkTiming timing = FastTiming();
    timing.nErrorRetryGapMs = 20;
    StartDisplay("", timing, false);
    SpinFor(300ms); // about fifteen refusals
    ASSERT_EQ(m_peer.Listen(port), port);
    // The peer listens again before this, or the immediate connect would be refused like the
    // others. The restart also ends the run of refusals, whose count is expected ahead of the
    // settings line.
    m_pDlg->RestartLink(nullptr);
    ASSERT_TRUE(m_peer.Accept());
    // The peer can accept before the display has handled and logged its side of the connection, so
    // the sixth line is waited for.
    ASSERT_TRUE(SpinUntil([&] { return Lines().size() >= 6; }));
    ExpectLines(
        {
            "connecting to PEER",
            "connect to PEER failed: refused",
            "connect to PEER failed: refused, # more times in the last # s",
            "settings applied: restarting the link",
            "connecting to PEER",
            "connected to PEER",
        },
        port);
}

} // namespace
