// Failover between sources without a broker: each hub's source is handed the client's events
// as the client's thread would hand them, the gateway link's board is fed as the window feeds
// it, and a recorder on the shown board hears every state the outputs hear.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "mqtt/broker_source.h"
#include "mqtt/source_failover.h"
#include "tests/mqtt/failover_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using failover_test::CRecorder;
using failover_test::CTestHost;

class SourceFailoverTest : public ::testing::Test {
protected:
    void Start(bool bGateway, std::vector<std::string> prefixes, int failoverMs = 2500) {
        MqttSourceSettings settings;
        settings.connection.strHost = "127.0.0.1";
        settings.strPrefix = prefixes.front();
        settings.prefixes = prefixes;
        settings.bGateway = bGateway;
        settings.nFailoverMs = failoverMs;
        m_pFailover = std::make_unique<CSourceFailover>(settings, "/tmp/failover-test.ini");
        std::string error;
        ASSERT_TRUE(m_pFailover->Start(m_host, &error, false)) << error;
        for (int i = 0; i < m_pFailover->Sources(); ++i) {
            if (m_pFailover->Broker(i) != nullptr) {
                m_pFailover->Broker(i)->OnMqttConnected();
            }
        }
    }
    // One batch from hub source i's client thread.
    void Deliver(int i, std::initializer_list<std::pair<std::string, std::string>> messages) {
        CBrokerSource& s = *m_pFailover->Broker(i);
        const std::string prefix = m_pFailover->SourceName(i);
        for (const auto& [rest, payload] : messages) {
            s.OnMqttMessage(prefix + "/" + rest, payload, false);
        }
        s.OnMqttMessagesTaken();
    }
    void Beat(int i, bool bLive = true) {
        Deliver(i, {{"link", std::string(R"({"state":")") + (bLive ? "live" : "error") +
                                 R"(","live":)" + (bLive ? "true" : "false") +
                                 ",\"seq\":" + std::to_string(++m_nSeq) + "}"}});
    }
    // Hub i routes destination 1 to source 3 with the tally, and is live.
    void HubLive(int i, int tally) {
        Deliver(i, {{"status", "online"}, {"xpt/1/1", "3"}});
        // The source's topics are subscribed to once the route names it.
        Deliver(i, {{"source/3", R"({"name":"CAM003","description":null})"},
                    {"tally/1/3", std::to_string(tally)}});
        Beat(i);
    }
    // The gateway link downloads an image where destination 1 shows source 3 with the tally.
    void GatewayLive(int tally) {
        CWatchBoard& link = *m_host.pLink;
        m_image.StoreBytes(0, XPT_TABLES, std::array<std::uint8_t, 2>{0, 3}.data(), 2);
        SetGatewayTally(tally, false);
        link.OnDownloadComplete(m_image, m_desc);
        link.EndRead();
        link.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
        ++m_host.nFrames;
        m_pFailover->Check();
    }
    void SetGatewayTally(int tally, bool bTell = true) {
        // Group 1's block: the mask says the first data byte is there; source 3 is bits 4-5.
        const std::uint8_t mask = 0x01;
        const auto data = static_cast<std::uint8_t>(tally << 4);
        m_image.StoreBytes(0, 0x17C0, &mask, 1);
        m_image.StoreBytes(0, 0x17C0 + 16, &data, 1);
        if (bTell) {
            m_host.pLink->OnMemoryWrite(m_image, m_desc, 0x17C0, 0x17E0);
            m_host.pLink->EndRead();
            ++m_host.nFrames;
        }
    }
    // Runs for a while as the timers would, with hub i beating (none: -1) and the gateway's
    // frames coming (bGatewayHeard).
    void RunFor(std::chrono::milliseconds d, int beating, bool bGatewayHeard) {
        const auto end = Clock::now() + d;
        while (Clock::now() < end) {
            if (beating >= 0) {
                Beat(beating);
            }
            if (bGatewayHeard) {
                ++m_host.nFrames;
            }
            m_pFailover->Check();
            std::this_thread::sleep_for(25ms);
        }
    }
    const CrosspointModel& Shown() const { return m_host.Board().Main(); }

    CTestHost m_host;
    CRecorder m_recorder{m_host.Board()};
    std::unique_ptr<CSourceFailover> m_pFailover;
    RouterImage m_image;
    DescriptionTable m_desc;
    int m_nSeq = 0;
};

TEST_F(SourceFailoverTest, ALostHubHandsOverToTheNextWithoutAStaleMoment) {
    Start(false, {"studio-a/main", "studio-a/backup"});
    EXPECT_EQ(m_pFailover->FeedSource(), "via none yet");
    HubLive(0, 2);
    HubLive(1, 2);
    EXPECT_EQ(m_pFailover->Active(), 0);
    EXPECT_EQ(m_pFailover->FeedSource(), "via studio-a/main");
    EXPECT_TRUE(m_host.Board().Live());

    // The main hub's link goes down: the backup's state is shown in the same step.
    m_recorder.seen.clear();
    Beat(0, false);
    EXPECT_EQ(m_pFailover->Active(), 1);
    EXPECT_EQ(m_recorder.NotLive(), 0) << "no output saw a stale moment";
    EXPECT_EQ(m_pFailover->FeedSource(), "via studio-a/backup (standby)");

    // A change only the backup sees is shown, live.
    Deliver(1, {{"tally/1/3", "1"}});
    EXPECT_EQ(Shown().Tally(), 1);
    EXPECT_TRUE(m_host.Board().Live());

    // Both gone: stale, by the policy.
    Beat(1, false);
    EXPECT_FALSE(m_host.Board().Live());
    EXPECT_EQ(m_pFailover->Active(), 1);
    // The main one back: shown at once, with its own state.
    Beat(0);
    EXPECT_EQ(m_pFailover->Active(), 0);
    EXPECT_TRUE(m_host.Board().Live());
    EXPECT_EQ(Shown().Tally(), 2);
    EXPECT_EQ(m_pFailover->Switches(), 2) << "the first choice is no switch";
}

// A hub whose own gateway has gone quiet keeps beating, and says so: the display takes the
// gateway's silence behind the hub as the hub's, and hands over after Failover ms of it, long
// before the hub's link would call itself lost.
TEST_F(SourceFailoverTest, AHubsQuietGatewayCountsAsTheHubsSilence) {
    Start(false, {"studio-a/main", "studio-a/backup"});
    HubLive(0, 2);
    HubLive(1, 1);
    const auto heard = [this](int i, int ms) {
        Deliver(i, {{"link", R"({"state":"live","live":true,"seq":)" + std::to_string(++m_nSeq) +
                                 ",\"heard\":" + std::to_string(ms) + "}"}});
    };
    heard(0, 1900);
    heard(1, 100);
    m_pFailover->Check();
    EXPECT_EQ(m_pFailover->Active(), 0) << "quiet, but not for Failover ms";
    m_recorder.seen.clear();
    heard(0, 2600);
    m_pFailover->Check();
    EXPECT_EQ(m_pFailover->Active(), 1);
    EXPECT_EQ(Shown().Tally(), 1);
    EXPECT_EQ(m_recorder.NotLive(), 0);
    // A lie is bounded: a hub that claims its gateway quiet for ever is only silent.
    heard(1, -5);
    heard(1, 2147483647);
    m_pFailover->Check();
    EXPECT_EQ(m_pFailover->Active(), 1) << "no better source to go to";
}

TEST_F(SourceFailoverTest, ASilentGatewayHandsOverToTheStandbyAndTakesOverAgainOnceSteady) {
    Start(true, {"hub"}, 300);
    ASSERT_NE(m_host.pLink, nullptr) << "the link writes a board of its own";
    EXPECT_TRUE(m_pFailover->KeepsGateway());
    GatewayLive(2);
    HubLive(1, 2);
    EXPECT_EQ(m_pFailover->Active(), 0);
    EXPECT_TRUE(m_pFailover->ShowsGateway());
    EXPECT_EQ(m_pFailover->FeedSource(), "via gateway");

    // The gateway goes silent (its link still says live): within the failover time the
    // standby's state is shown, with no stale moment.
    m_recorder.seen.clear();
    const auto lost = Clock::now();
    RunFor(500ms, 1, false);
    EXPECT_EQ(m_pFailover->Active(), 1);
    EXPECT_LT(Clock::now() - lost, 800ms);
    EXPECT_EQ(m_recorder.NotLive(), 0);
    EXPECT_FALSE(m_pFailover->ShowsGateway());
    Deliver(1, {{"tally/1/3", "1"}});
    EXPECT_EQ(Shown().Tally(), 1) << "a change only the standby sees";

    // The gateway is heard again, with the router's newer state: once it has been heard for
    // the failover time it is shown again, its own state.
    SetGatewayTally(1);
    RunFor(150ms, 1, true);
    EXPECT_EQ(m_pFailover->Active(), 1) << "not before it is steady";
    RunFor(300ms, 1, true);
    EXPECT_EQ(m_pFailover->Active(), 0);
    EXPECT_EQ(Shown().Tally(), 1);
    EXPECT_EQ(m_recorder.NotLive(), 0);
    EXPECT_EQ(m_pFailover->Switches(), 2) << "the first choice is no switch";

    // A gateway change reaches the outputs while the gateway is shown.
    SetGatewayTally(3);
    EXPECT_EQ(Shown().Tally(), 3);
    EXPECT_TRUE(m_host.Board().Live());
}

TEST_F(SourceFailoverTest, AGatewayWithUnansweredHeartbeatsIsNotLiveAndHandsOver) {
    Start(true, {"hub"});
    GatewayLive(2);
    EXPECT_TRUE(m_host.Board().Live());
    // Connected, but two heartbeat periods unanswered: stale on every output, as without a
    // standby.
    m_host.pLink->SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 2});
    EXPECT_FALSE(m_host.Board().Live());
    m_host.pLink->SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
    EXPECT_TRUE(m_host.Board().Live());
    // With the standby live it takes over at once.
    HubLive(1, 1);
    m_recorder.seen.clear();
    m_host.pLink->SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 2});
    EXPECT_EQ(m_pFailover->Active(), 1);
    EXPECT_TRUE(m_host.Board().Live());
    EXPECT_EQ(Shown().Tally(), 1);
    EXPECT_EQ(m_recorder.NotLive(), 0);
}

TEST_F(SourceFailoverTest, OutputsAddedLaterAreFollowedByEverySource) {
    Start(true, {"hub"}, 300);
    // A watch the outputs add after the start (a page opening) is watched by each source.
    CRecorder other(m_host.Board());
    const int slot = m_host.Board().AddWatch(&other, CrosspointWatch{5, 2, 1, false});
    m_pFailover->Check();
    EXPECT_TRUE(m_pFailover->Broker(1)->Subscribed().count("hub/xpt/2/5") == 1);
    EXPECT_FALSE(m_pFailover->SourceBoard(1).EntriesAt(2, 5).empty());
    EXPECT_FALSE(m_pFailover->SourceBoard(0).EntriesAt(2, 5).empty());
    (void)slot;
}

} // namespace
