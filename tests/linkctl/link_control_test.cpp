// Connecting, reconnecting and the heartbeat watchdog.
#include <chrono>

#include "tests/linkctl/link_fixture.h"

namespace {

using namespace std::chrono_literals;
using testing_support::SpinFor;
using testing_support::SpinUntil;
using Clock = std::chrono::steady_clock;

class LinkControl : public LinkFixture {
protected:
    int HeartbeatsSeen() {
        m_peer.Poll();
        return m_peer.Heartbeats();
    }
};

TEST_F(LinkControl, ConnectsAfterTheConnectInterval) {
    const auto start = Clock::now();
    StartDisplay();
    EXPECT_GE(Clock::now() - start, 45ms);
    EXPECT_FALSE(m_pDlg->IsTimerArmed(TIMER_CONNECT));
}

TEST_F(LinkControl, UnansweredHeartbeatsForceAReset) {
    StartDisplay();
    Download();
    // Five heartbeats, then "Connect...", bank 0 cleared, bank 1 kept, and a new connection
    // one connect interval later.
    ASSERT_TRUE(SpinUntil([&] { return PanelText() == "Connect..."; }, 3s));
    EXPECT_EQ(HeartbeatsSeen(), 5);
    const RouterImage& image = *m_pDlg->m_pImage;
    EXPECT_EQ(image.CrosspointSource(1, 1), 0);
    EXPECT_EQ(image.Data()[0x6000], 0xAB);
    EXPECT_FALSE(m_pDlg->m_bInitialized);
    EXPECT_TRUE(m_pDlg->m_pWatchdog == nullptr);
    EXPECT_TRUE(m_pDlg->IsTimerArmed(TIMER_CONNECT));
    ASSERT_TRUE(m_peer.Accept());
    // The new connection starts with nothing unanswered: after its download, its first
    // silent period is one period unanswered, not the sixth.
    EXPECT_EQ(g_nMissedHeartbeats.load(), 0);
    Download();
    ASSERT_TRUE(SpinUntil([&] { return m_pDlg->CurrentLinkStatus().nUnanswered > 0; }, 3s));
    EXPECT_EQ(m_pDlg->CurrentLinkStatus().nUnanswered, 1);
}

// The watchdog of a connection gave its verdict (five periods unanswered), and a new
// connection is made before the reset it asked for happens: the verdict still posted, or
// the reconnect timer it armed, must not touch the new connection.
struct LateVerdictCase {
    const char* name;
    bool bHandledFirst; // the verdict armed TIMER_RECONNECT before the new connection
};

class LateWatchdogVerdict : public LinkFixture,
                            public testing::WithParamInterface<LateVerdictCase> {};

TEST_P(LateWatchdogVerdict, LeavesTheNewConnectionAlone) {
    StartDisplay();
    Download();
    const unsigned old = m_pDlg->m_nConnection.load();
    m_pDlg->PostMessage(WM_LINK_WATCHDOG, static_cast<WPARAM>(old), 0);
    m_pDlg->PostMessage(WM_LINK_HEARTBEAT, 4, static_cast<LPARAM>(old));
    if (GetParam().bHandledFirst) {
        ASSERT_TRUE(SpinUntil([&] { return m_pDlg->IsTimerArmed(TIMER_RECONNECT); }, 1s));
    }
    // A setup confirmation restarts the link (a socket error does the same, paced).
    m_pDlg->RestartLink(nullptr);
    ASSERT_NE(m_pDlg->m_nConnection.load(), old);
    ASSERT_TRUE(m_peer.Accept(1s));
    Download();
    // Ten reconnect intervals and more, heartbeats answered: the new connection stays.
    const auto until = std::chrono::steady_clock::now() + 300ms;
    int seen = 0;
    while (std::chrono::steady_clock::now() < until) {
        SpinFor(5ms);
        m_peer.Poll();
        for (; seen < m_peer.Heartbeats(); ++seen) {
            m_peer.Send(Frame(CMD_ACK));
        }
    }
    EXPECT_FALSE(m_peer.PeerClosed());
    EXPECT_FALSE(m_pDlg->IsTimerArmed(TIMER_RECONNECT));
    EXPECT_EQ(PanelText(), "VTR234");
    EXPECT_TRUE(m_pDlg->m_bInitialized);
    EXPECT_LE(m_pDlg->CurrentLinkStatus().nUnanswered, 1);
}

INSTANTIATE_TEST_SUITE_P(Sequences, LateWatchdogVerdict,
                         testing::Values(LateVerdictCase{"still_posted", false},
                                         LateVerdictCase{"reconnect_timer_armed", true}),
                         [](const testing::TestParamInfo<LateVerdictCase>& info) {
                             return info.param.name;
                         });

TEST_F(LinkControl, AcknowledgedHeartbeatsKeepTheLink) {
    StartDisplay();
    Download();
    m_peer.Clear();
    const auto until = Clock::now() + 1500ms; // fifteen periods
    int seen = 0;
    while (Clock::now() < until) {
        SpinFor(5ms);
        m_peer.Poll();
        for (; seen < m_peer.Heartbeats(); ++seen) {
            m_peer.Send(Frame(CMD_ACK));
        }
    }
    EXPECT_EQ(PanelText(), "VTR234");
    EXPECT_TRUE(m_pDlg->m_bInitialized);
    EXPECT_GE(HeartbeatsSeen(), 10);
}

TEST_F(LinkControl, ResetByThePeerReconnectsWithConnectErr) {
    // Heartbeats 2 s apart: one sent into the reset before the display reads would take the
    // reset's error, and the read would then see a clean close.
    StartDisplay("", LinkTiming{50, 25, 2000, 50});
    Download();
    m_peer.Reset();
    ASSERT_TRUE(SpinUntil([&] { return PanelText() == "Connect Err"; }));
    ASSERT_TRUE(m_peer.Accept());
    EXPECT_FALSE(m_pDlg->m_bInitialized);
    EXPECT_EQ(m_pDlg->m_nDownloadCount, 0);
    // A restart after an error clears nothing of the image.
    EXPECT_EQ(m_pDlg->m_pImage->CrosspointSource(1, 1), 5);
    Handshake();
}

TEST_F(LinkControl, CleanCloseDuringTheDownloadRecoversThroughTheWatchdog) {
    StartDisplay();
    Handshake();
    const auto frames = DownloadFrames(TestImage());
    m_peer.Clear();
    m_peer.Send(Concat({frames.begin(), frames.begin() + 100}));
    ASSERT_TRUE(m_peer.WaitFrames(100)); // read them all, so the close is a clean one
    m_peer.Close();
    ASSERT_TRUE(SpinUntil([&] { return m_pDlg->m_pSocket == nullptr; }));
    // The watchdog counts the silence; nothing connects within its first periods.
    EXPECT_TRUE(m_pDlg->m_pWatchdog != nullptr);
    SpinFor(300ms);
    EXPECT_EQ(m_peer.AcceptAndCountPending(), 0);
    EXPECT_EQ(PanelText(), "Initialize 25%");
    EXPECT_FALSE(m_pDlg->IsTimerArmed(TIMER_CONNECT));
    // Five periods on: "Connect...", bank 0 cleared, and a connection that downloads again.
    ASSERT_TRUE(SpinUntil([&] { return PanelText() == "Connect..."; }, 3s));
    EXPECT_EQ(m_pDlg->m_pImage->CrosspointSource(1, 1), 0);
    ASSERT_TRUE(m_peer.Accept());
    Download();
    EXPECT_EQ(PanelText(), "VTR234");
}

// A gateway that falls silent in the middle of the download (a half-open connection): no
// watchdog runs yet, so only the download guard notices, five periods after the last
// counted message, and resets the link as the watchdog would.
TEST_F(LinkControl, SilentGatewayDuringTheDownloadResetsTheLink) {
    StartDisplay();
    Handshake();
    const auto frames = DownloadFrames(TestImage());
    m_peer.Clear();
    m_peer.Send(Concat({frames.begin(), frames.begin() + 100}));
    ASSERT_TRUE(m_peer.WaitFrames(100));
    const auto silent = Clock::now();
    EXPECT_EQ(PanelText(), "Initialize 25%");
    ASSERT_TRUE(SpinUntil([&] { return PanelText() == "Connect..."; }, 3s));
    EXPECT_GE(Clock::now() - silent, 500ms);
    EXPECT_TRUE((m_peer.Poll(), m_peer.PeerClosed()));
    EXPECT_EQ(m_peer.Heartbeats(), 0);
    EXPECT_EQ(m_pDlg->m_pImage->CrosspointSource(1, 1), 0);
    EXPECT_EQ(m_pDlg->LinkCounters().resets[static_cast<int>(LinkReset::WATCHDOG)].load(), 1u);
    ASSERT_TRUE(m_peer.Accept());
    Download();
    EXPECT_EQ(PanelText(), "VTR234");
}

// Only a counted message is progress: a slow download is left alone, while a gateway that
// sends nothing but uncounted messages is as stuck as a silent one.
struct SlowDownloadCase {
    const char* name;
    std::uint8_t type;             // message type of every write sent
    std::chrono::milliseconds gap; // between two writes
    bool bReset;
};

class SlowDownload : public LinkFixture, public testing::WithParamInterface<SlowDownloadCase> {};

TEST_P(SlowDownload, ResetsOnlyWithoutCountedMessages) {
    StartDisplay(); // five periods: 500 ms
    Handshake();
    const auto until = Clock::now() + 1200ms;
    int address = 0;
    while (Clock::now() < until && !(m_peer.Poll(), m_peer.PeerClosed())) {
        m_peer.Send(WriteFrame(GetParam().type, address, Bytes(16, 0x11)));
        address += 16;
        SpinFor(GetParam().gap);
    }
    EXPECT_EQ(m_peer.PeerClosed(), GetParam().bReset);
    EXPECT_EQ(m_pDlg->m_pSocket == nullptr || PanelText() == "Connect...", GetParam().bReset);
}

INSTANTIATE_TEST_SUITE_P(
    Progress, SlowDownload,
    testing::Values(SlowDownloadCase{"counted_every_one_and_a_half_periods", 0xC4, 150ms, false},
                    SlowDownloadCase{"uncounted_only", 0x84, 50ms, true}),
    [](const testing::TestParamInfo<SlowDownloadCase>& info) { return info.param.name; });

TEST_F(LinkControl, CleanCloseUnderWatchWaitsForTheWatchdog) {
    StartDisplay();
    Download();
    // The watchdog's first heartbeat leaves as the download completes; a close with it unread
    // would be a reset, not a clean close.
    ASSERT_TRUE(SpinUntil([&] { return HeartbeatsSeen() >= 1; }));
    m_peer.Close();
    ASSERT_TRUE(SpinUntil([&] { return m_pDlg->m_pSocket == nullptr; }));
    EXPECT_EQ(PanelText(), "VTR234");
    EXPECT_TRUE(m_pDlg->m_pWatchdog != nullptr);
    ASSERT_TRUE(SpinUntil([&] { return PanelText() == "Connect..."; }, 3s));
    ASSERT_TRUE(m_peer.Accept());
}

TEST_F(LinkControl, RefusedConnectsArePaced) {
    const int port = m_peer.Port();
    m_peer.StopListening(); // nothing listens: every connect is refused at once
    LinkTiming timing = FastTiming();
    timing.nErrorRetryGapMs = 200;
    m_iniPath.clear();
    StartDisplay("", timing, false);
    ASSERT_TRUE(SpinUntil([&] { return PanelText() == "Connect Err"; }));
    // A paced retry waits on its own timer rather than connecting again at once.
    ASSERT_TRUE(SpinUntil([&] { return m_pDlg->IsTimerArmed(TIMER_RETRY); }));
    EXPECT_FALSE(m_pDlg->IsTimerArmed(TIMER_CONNECT));
    // Once the gateway is back, the display connects within one gap.
    ASSERT_EQ(m_peer.Listen(port), port);
    const auto start = Clock::now();
    ASSERT_TRUE(m_peer.Accept(2s));
    EXPECT_LE(Clock::now() - start, 400ms);
}

TEST_F(LinkControl, ConnectAttemptsAfterErrorsAreAtMostOnePerGap) {
    // Every connection is accepted and reset at once: each one ends in a link error.
    LinkTiming timing = FastTiming();
    timing.nErrorRetryGapMs = 100;
    StartDisplay("", timing, false);
    int attempts = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < 1000ms) {
        SpinFor(2ms);
        if (m_peer.Accept(0ms)) {
            ++attempts;
            m_peer.Reset();
        }
    }
    EXPECT_GE(attempts, 5);
    EXPECT_LE(attempts, 12);
}

TEST_F(LinkControl, SetupCommandWhileRefusedConnectsAreRetriedEndsWithADownload) {
    TestPeer refusing;
    const int deadPort = refusing.Listen();
    refusing.StopListening();
    LinkTiming timing = FastTiming();
    timing.nErrorRetryGapMs = 200;
    StartDisplay("", timing, false);
    m_pDlg->m_nPort = deadPort; // before the first connect tick
    ASSERT_TRUE(SpinUntil([&] { return m_pDlg->IsTimerArmed(TIMER_RETRY); }));
    // The user corrects the port and confirms: the setup command connects at once.
    m_pDlg->m_nPort = m_peer.Port();
    m_pDlg->RestartLink(nullptr);
    ASSERT_TRUE(m_peer.Accept(200ms));
    // The retry that was pending must not replace this connection.
    SpinFor(300ms);
    EXPECT_EQ(m_peer.AcceptAndCountPending(), 0);
    m_peer.Poll();
    ASSERT_FALSE(m_peer.PeerClosed());
    Download();
    EXPECT_EQ(PanelText(), "VTR234");
}

// The connect tick that fires after a setup command has connected replaces that connection
// (one socket at a time); the new one must not inherit anything of the old one.
class ReplacedByTheTick : public LinkControl {
protected:
    void SetUp() override {
        LinkControl::SetUp();
        StartDisplay("", LinkTiming{400, 25, 20, 50}, false);
        m_pDlg->RestartLink(nullptr);
        ASSERT_TRUE(m_peer.Accept(200ms));
    }
    // Waits for the tick to close the connection and for its new one.
    void AcceptReplacement() {
        ASSERT_TRUE(SpinUntil([&] { return m_peer.Poll(), m_peer.PeerClosed(); }, 1s));
        ASSERT_TRUE(m_peer.Accept(1s));
        ASSERT_FALSE(m_pDlg->IsTimerArmed(TIMER_CONNECT));
    }
};

TEST_F(ReplacedByTheTick, NewConnectionRequestsTheImageAndReadsFromAFrameBoundary) {
    Handshake();
    // Three bytes of a frame the old connection never completes.
    m_peer.Send(Bytes{0x00, 0x2E, 0x00});
    ASSERT_TRUE(SpinUntil([&] { return m_pDlg->m_nFrameCount == 3; }));
    AcceptReplacement();
    Download();
    EXPECT_EQ(PanelText(), "VTR234");
}

// Under ThreadSanitizer this also checks the hand-over of the socket while a watchdog sends.
TEST_F(ReplacedByTheTick, WatchdogOfTheOldConnectionEndsBeforeTheNewOne) {
    Handshake();
    Exchange(Frame(CMD_PRIMARY_ERROR), 1);
    ASSERT_TRUE(m_pDlg->m_pWatchdog != nullptr);
    // Heartbeats are answered, so the watchdog runs until the tick closes its connection.
    int answered = 0;
    ASSERT_TRUE(SpinUntil([&] {
        for (; answered < HeartbeatsSeen(); ++answered) {
            m_peer.Send(Frame(CMD_ACK));
        }
        return m_peer.PeerClosed();
    }));
    EXPECT_GE(answered, 2);
    AcceptReplacement();
    EXPECT_TRUE(m_pDlg->m_pWatchdog == nullptr);
    // No heartbeat before this connection's own watchdog starts.
    SpinFor(60ms);
    EXPECT_EQ(HeartbeatsSeen(), 0);
    Download();
    ASSERT_TRUE(SpinUntil([&] { return HeartbeatsSeen() >= 1; }));
}

TEST_F(LinkControl, SetupRestartDuringConnectTimerLeavesOneSocket) {
    StartDisplay("", LinkTiming{300, 25, 100, 50}, false);
    m_pDlg->RestartLink(nullptr); // as the setup commands do: connect at once
    ASSERT_TRUE(m_peer.Accept(200ms));
    // The pending tick closes that socket and connects once more.
    ASSERT_TRUE(m_peer.Accept(1s));
    SpinFor(50ms);
    EXPECT_EQ(m_peer.AcceptAndCountPending(), 0);
}

TEST_F(LinkControl, TeardownJoinsTheWatchdogPromptly) {
    StartDisplay("", LinkTiming{50, 25, 2000, 50});
    Handshake();
    Exchange(Frame(CMD_PRIMARY_ERROR), 1);
    ASSERT_TRUE(m_pDlg->m_pWatchdog != nullptr);
    const auto start = Clock::now();
    m_pDlg->DestroyWindow();
    EXPECT_LT(Clock::now() - start, 500ms); // the stop cuts the 2000 ms pause short
    EXPECT_TRUE(m_pDlg->m_pWatchdog == nullptr);
    EXPECT_TRUE(m_pDlg->m_pSocket == nullptr);
    EXPECT_TRUE(m_pDlg->m_pImage == nullptr);
}

TEST_F(LinkControl, ReceiveErrorShowsItsBoxBeforeReconnecting) {
    StartDisplay();
    // Sent as the socket would: the box first, then the error.
    m_pDlg->m_pSocket->OnReceive(104);
    ASSERT_EQ(m_boxes.Texts(), std::vector<std::string>{"Rcv err"});
    EXPECT_EQ(PanelText(), "Connect Err");
    ASSERT_TRUE(m_peer.Accept());
}

// The real intervals: a heartbeat every 2000 ms.
TEST_F(LinkControl, RealHeartbeatPeriod) {
    StartDisplay("", LinkTiming{});
    Handshake();
    Exchange(Frame(CMD_PRIMARY_ERROR), 1);
    m_peer.Clear();
    std::vector<Clock::time_point> beats;
    int seen = m_peer.Heartbeats();
    ASSERT_TRUE(SpinUntil(
        [&] {
            m_peer.Poll();
            for (; seen < m_peer.Heartbeats(); ++seen) {
                beats.push_back(Clock::now());
                m_peer.Send(Frame(CMD_ACK));
            }
            return beats.size() >= 2;
        },
        6s));
    const auto period = beats[1] - beats[0];
    EXPECT_GE(period, 1900ms);
    EXPECT_LE(period, 2200ms);
}

} // namespace
