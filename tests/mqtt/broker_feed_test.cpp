// A hub and a display fed by the broker: the broker-fed display shows what the hub shows (its
// window's crosspoint, published by each as display 1) through a download, route and tally
// changes, description mode, a hub restart and a broker restart, and is stale while the hub
// is gone.
#include "tests/mqtt/broker_fixture.h"

namespace broker_test {
namespace {

class CFeedTest : public CBrokerTest {
protected:
    std::string HubSections() const {
        return "[MQTT]\nBroker=127.0.0.1:" + std::to_string(m_nBrokerPort) + "\nPrefix=t/hub\n";
    }
    std::string FeedSections() const {
        return "[Source]\nMQTT=127.0.0.1:" + std::to_string(m_nBrokerPort) +
               "\nPrefix=t/hub\n[MQTT]\nBroker=127.0.0.1:" + std::to_string(m_nBrokerPort) +
               "\nPrefix=t/feed\n";
    }
    // Both live and showing the same source, text and lamps.
    bool Agree(std::string* pWhy) const {
        const Json hub = LastJson("t/hub/display/1");
        const Json feed = LastJson("t/feed/display/1");
        *pWhy = "hub " + Last("t/hub/display/1") + "\nfeed " + Last("t/feed/display/1");
        return Flag(hub, "live") && Flag(feed, "live") && !Text(hub, "text").empty() &&
               Text(hub, "source") == Text(feed, "source") &&
               Text(hub, "text") == Text(feed, "text") && Flag(hub, "red") == Flag(feed, "red") &&
               Flag(hub, "green") == Flag(feed, "green");
    }
    // Agreement after count more changes of the hub's display.
    void AgreeThroughChanges(int count) {
        std::string why;
        for (int i = 0; i < count; ++i) {
            const std::string before = Last("t/hub/display/1");
            ASSERT_TRUE(WaitFor([&] { return Last("t/hub/display/1") != before; })) << i;
            ASSERT_TRUE(WaitFor([&] { return Agree(&why); }, 5s)) << i << "\n" << why;
        }
    }

    e2e::CChildProcess m_hub;
    e2e::CChildProcess m_feed;
};

TEST_F(CFeedTest, BrokerFedDisplayShowsWhatTheHubShows) {
    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(StartGateway({"--demo", "--demo-interval", "1.0"}));
    ASSERT_TRUE(Subscribe({"t/+/display/1", "t/+/status", "t/+/link", "t/feed/xpt/#",
                           "t/feed/tally/#"}));
    // The broker-fed display starts first: it waits, without a gateway link, for the hub.
    ASSERT_TRUE(StartDisplay(m_feed, "feed", 1, false, FeedSections()));
    // Before it knows the router's state it publishes its link, not live, and no display.
    ASSERT_TRUE(WaitFor([&] { return Text(LastJson("t/feed/link"), "state") == "connecting"; }));
    EXPECT_FALSE(Flag(LastJson("t/feed/link"), "live"));
    EXPECT_EQ(Last("t/feed/display/1"), "");
    ASSERT_TRUE(StartDisplay(m_hub, "hub", 1, false, HubSections()));
    std::string why;
    ASSERT_TRUE(WaitFor([&] { return Agree(&why); })) << why;
    AgreeThroughChanges(4);
    // It relays its own displays, never the rest of a router it does not hold.
    for (const auto& [topic, payload] : Lines()) {
        EXPECT_EQ(topic.rfind("t/feed/xpt/", 0), std::string::npos) << topic;
        EXPECT_EQ(topic.rfind("t/feed/tally/", 0), std::string::npos) << topic;
    }
    EXPECT_FALSE(m_feed.WaitForOutput("connecting to 127.0.0.1", 0ms)) << "a gateway link";

    // The hub goes: the broker-fed display keeps its text and goes stale.
    Kill(m_hub);
    ASSERT_TRUE(WaitFor([&] {
        const Json feed = LastJson("t/feed/display/1");
        return !Flag(feed, "live") && !Flag(feed, "red") && !Flag(feed, "green") &&
               !Text(feed, "text").empty();
    })) << Last("t/feed/display/1");

    // Back in description mode, both: the same descriptions.
    Kill(m_feed);
    ASSERT_TRUE(StartDisplay(m_hub, "hub", 1, true, HubSections()));
    ASSERT_TRUE(StartDisplay(m_feed, "feed", 1, true, FeedSections()));
    ASSERT_TRUE(WaitFor([&] {
        return Agree(&why) && Flag(LastJson("t/feed/display/1"), "description");
    })) << why;
    AgreeThroughChanges(3);

    // The broker restarts empty: both come back and agree again.
    KillBroker();
    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(Subscribe({"t/+/display/1", "t/+/status", "t/+/link", "t/feed/xpt/#",
                           "t/feed/tally/#"}));
    ASSERT_TRUE(WaitFor([&] { return Agree(&why); }, 30s)) << why;
    AgreeThroughChanges(2);
}

} // namespace
} // namespace broker_test
