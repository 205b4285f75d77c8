// The broker-fed display's source without a broker: the client's events are handed to it as
// the client's thread would hand them, and the board behind a plain host shows what it makes
// of them - the router model filled from the hub's topics, the subscriptions that follow the
// routing, and the liveness rules from end to end.
#include <gtest/gtest.h>

#include <string>

#include "image/board_host.h"
#include "mqtt/broker_source.h"

namespace {

using namespace std::chrono_literals;

class BrokerSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        MqttSourceSettings settings;
        settings.connection.strHost = "127.0.0.1";
        settings.strPrefix = "hub";
        m_pSource = std::make_unique<CBrokerSource>(settings);
        std::string error;
        ASSERT_TRUE(m_pSource->Start(m_host, &error, false)) << error;
        m_pSource->OnMqttConnected();
    }
    // One batch from the client's thread.
    void Deliver(std::initializer_list<std::pair<std::string, std::string>> messages,
                 bool bRetained = false) {
        for (const auto& [rest, payload] : messages) {
            m_pSource->OnMqttMessage("hub/" + rest, payload, bRetained);
        }
        m_pSource->OnMqttMessagesTaken();
    }
    void Beat() {
        Deliver({{"link", R"({"state":"live","live":true,"seq":)" + std::to_string(++m_nSeq) +
                              "}"}});
    }
    bool Subscribed(const std::string& rest) const {
        return m_pSource->Subscribed().count("hub/" + rest) == 1;
    }
    const CrosspointModel& Main() const { return m_host.Board().Main(); }

    CBoardHost m_host;
    std::unique_ptr<CBrokerSource> m_pSource;
    int m_nSeq = 0;
};

TEST_F(BrokerSourceTest, RoutesFollowTheHubAndSubscriptionsFollowTheWatches) {
    // The crosspoint, every source's name and its group's tallies: a new route never waits
    // for a subscription to be answered.
    for (const char* rest : {"status", "link", "xpt/1/1", "source/+", "tally/1/+"}) {
        EXPECT_TRUE(Subscribed(rest)) << rest;
    }
    EXPECT_FALSE(m_host.Board().HasTruth());

    Deliver({{"status", "online"},
             {"xpt/1/1", "7"},
             {"source/7", R"({"name":"CAM007","description":null})"},
             {"tally/1/7", "2"},
             {"source/9", R"({"name":"VTR009","description":"Replay 9"})"},
             {"tally/1/9", "1"},
             {"tally/4/9", "3"}},
            true);
    EXPECT_TRUE(m_host.Board().HasTruth());
    EXPECT_EQ(Main().Text(), "CAM007");
    EXPECT_EQ(Main().Tally(), 2);
    EXPECT_FALSE(m_host.Board().Live()) << "no heartbeat of the hub on this session yet";
    Beat();
    EXPECT_TRUE(m_host.Board().Live());

    // A route to a source whose name and tally are held: live at once, with its own values.
    Deliver({{"xpt/1/1", "9"}});
    EXPECT_EQ(Main().Text(), "VTR009");
    EXPECT_EQ(Main().Tally(), 1);
    EXPECT_TRUE(m_host.Board().Live());
    // A route to a source the hub has not described (its topics never came): not live until
    // they arrive, never the previous source.
    Deliver({{"xpt/1/1", "12"}});
    EXPECT_EQ(Main().Source(), 12);
    EXPECT_NE(Main().Text(), "VTR009");
    EXPECT_FALSE(m_host.Board().Live());
    Deliver({{"source/12", R"({"name":"GFX012","description":null})"}, {"tally/1/12", "0"}});
    EXPECT_TRUE(m_host.Board().Live());
    EXPECT_EQ(Main().Text(), "GFX012");
    // A tally of a group no watch reads is not taken (not subscribed).
    EXPECT_FALSE(Subscribed("tally/4/+"));

    // The setup moves the main crosspoint to another group: its topics replace the old ones;
    // the group-4 tally that came before it was followed is not trusted.
    m_host.SetMain(CrosspointWatch{2, 3, 4, true});
    m_pSource->RestartFeed();
    EXPECT_FALSE(Subscribed("xpt/1/1"));
    EXPECT_FALSE(Subscribed("tally/1/+"));
    EXPECT_TRUE(Subscribed("xpt/3/2"));
    EXPECT_TRUE(Subscribed("tally/4/+"));
    EXPECT_TRUE(Subscribed("source/+"));
    EXPECT_FALSE(m_host.Board().Live());
    Deliver({{"xpt/3/2", "9"}});
    EXPECT_FALSE(m_host.Board().Live()) << "group 4's tallies are on their way";
    Deliver({{"tally/4/9", "3"}}, true);
    EXPECT_EQ(Main().Text(), "Replay 9");
    EXPECT_EQ(Main().Tally(), 3);
    EXPECT_TRUE(m_host.Board().Live());
    // A description whose first byte is zero is an empty one (the hub says ""): shown empty,
    // as through the gateway, and live.
    Deliver({{"source/9", R"({"name":"VTR009","description":""})"}});
    EXPECT_EQ(Main().Text(), "");
    EXPECT_TRUE(m_host.Board().Live());
}

// Names are taken as the hub shows them: routes through sources of twenty different prefixes
// all show, with no limit of the gateway's image format.
TEST_F(BrokerSourceTest, SourcesOfManyPrefixesAllShow) {
    Deliver({{"status", "online"}});
    Beat();
    for (int i = 1; i <= 20; ++i) {
        const std::string name = std::string(1, static_cast<char>('A' + i)) + "X" +
                                 std::to_string(100 + i);
        // The source's topics arrive once they are subscribed to.
        Deliver({{"xpt/1/1", std::to_string(i)}});
        Deliver({{"source/" + std::to_string(i), R"({"name":")" + name + "\"}"},
                 {"tally/1/" + std::to_string(i), std::to_string(i % 4)}});
        EXPECT_EQ(Main().Text(), name) << i;
        EXPECT_EQ(Main().Tally(), i % 4) << i;
        EXPECT_TRUE(m_host.Board().Live()) << i;
    }
}

TEST_F(BrokerSourceTest, OnlyAFreshHeartbeatIsASignOfLife) {
    Deliver({{"status", "online"}, {"link", R"({"state":"live","live":true,"seq":5})"},
             {"xpt/1/1", "3"}},
            true);
    Deliver({{"source/3", R"({"name":"CAM003"})"}, {"tally/1/3", "2"}}, true);
    EXPECT_TRUE(m_host.Board().HasTruth());
    EXPECT_FALSE(m_host.Board().Live()) << "a retained link from the broker's store is no beat";

    Deliver({{"link", R"({"state":"live","live":true,"seq":6})"}});
    EXPECT_TRUE(m_host.Board().Live());
    const auto now = CBrokerSource::Clock::now();
    m_pSource->CheckHub(now + 2s);
    EXPECT_TRUE(m_host.Board().Live());
    m_pSource->CheckHub(now + 3500ms);
    EXPECT_FALSE(m_host.Board().Live()) << "silent for three periods: a stuck hub or a frozen broker";
    Deliver({{"link", R"({"state":"live","live":true,"seq":6})"}});
    m_pSource->CheckHub(now + 3600ms);
    EXPECT_FALSE(m_host.Board().Live()) << "the same heartbeat again does not advance";

    // The broker connection drops: nothing held about the hub is trusted on the next one.
    Beat();
    EXPECT_TRUE(m_host.Board().Live());
    m_pSource->OnMqttDown("the connection was lost");
    EXPECT_FALSE(m_host.Board().Live());
    m_pSource->OnMqttConnected();
    Deliver({{"status", "online"}, {"link", R"({"state":"live","live":true,"seq":99})"}}, true);
    EXPECT_FALSE(m_host.Board().Live()) << "a persisted store's online and live, no hub behind";
    Beat();
    EXPECT_TRUE(m_host.Board().Live());

    // The hub says its own link is down, or that it is gone.
    Deliver({{"link", R"({"state":"error","live":false,"seq":500})"}});
    EXPECT_FALSE(m_host.Board().Live());
    Beat();
    Deliver({{"status", "offline"}});
    EXPECT_FALSE(m_host.Board().Live());
}

// A message that is not what the hub publishes is ignored and leaves its value unknown: it
// never shows, and never pins the previous source as live.
TEST_F(BrokerSourceTest, GarbageNeverShowsAndNeverPinsThePreviousSource) {
    Deliver({{"status", "online"}, {"xpt/1/1", "3"}});
    Deliver({{"source/3", R"({"name":"CAM003"})"}, {"tally/1/3", "2"}});
    Beat();
    ASSERT_TRUE(m_host.Board().Live());
    const struct {
        const char* rest;
        std::string payload;
    } bad[] = {
        {"source/3", "not json"},
        {"source/3", R"({"name":"CAM003","name":"CAM004"})"}, // a key twice
        {"source/3", R"({"name":""})"},
        {"source/3", R"({"name":"TOOLONGNAME"})"},
        {"source/3", R"({"name":"CAM003","description":"seventeen chars!!"})"},
        {"source/3", R"({"name":"CAM003","description":5})"},
        {"source/3", std::string(70 * 1024, ' ') + R"({"name":"CAM003"})"}, // over 64 KB
        {"tally/1/3", "4"},
        {"tally/1/3", "02"},
        {"xpt/1/1", "-1"},
        {"xpt/1/1", "4096"},
    };
    for (const auto& b : bad) {
        Deliver({{b.rest, b.payload}});
        EXPECT_FALSE(m_host.Board().Live()) << b.rest << " " << b.payload.substr(0, 60);
        // The hub's next good message makes it whole again.
        Deliver({{"xpt/1/1", "3"}, {"source/3", R"({"name":"CAM003"})"}, {"tally/1/3", "2"}});
        EXPECT_TRUE(m_host.Board().Live()) << b.rest << " " << b.payload.substr(0, 60);
        EXPECT_EQ(Main().Text(), "CAM003");
    }
    for (const char* link : {"[]", R"({"state":"live"})", R"({"state":"fine","live":true})",
                             R"({"state":"live","live":true,"live":false})"}) {
        Deliver({{"link", link}});
        EXPECT_FALSE(m_host.Board().Live()) << link;
        Beat();
        EXPECT_TRUE(m_host.Board().Live()) << link;
    }
}

// An output that shows the whole router (a router overview) has the whole router followed:
// rows no watch needs arrive and stay, and rows not arrived yet are known to be unknown.
TEST_F(BrokerSourceTest, AWholeRouterOutputHasTheWholeRouterFollowed) {
    EXPECT_FALSE(Subscribed("xpt/#"));
    m_host.Board().KeepRouterView();
    m_pSource->RestartFeed();
    EXPECT_TRUE(Subscribed("xpt/#"));
    EXPECT_TRUE(Subscribed("source/#"));
    EXPECT_TRUE(Subscribed("tally/#"));
    const CRouterModel& model = *m_host.Board().Router();
    EXPECT_FALSE(model.CrosspointKnown(3, 400));
    Deliver({{"xpt/3/400", "17"}, {"source/17", R"({"name":"GFX017"})"}, {"tally/5/17", "3"}},
            true);
    EXPECT_EQ(model.Crosspoint(3, 400), 17);
    EXPECT_EQ(model.Name(17), "GFX017");
    EXPECT_EQ(model.Tally(5, 17), 3);
    EXPECT_TRUE(model.CrosspointKnown(3, 400));
    EXPECT_FALSE(model.CrosspointKnown(3, 401));

    // The main crosspoint moving away from a source keeps what the whole router holds of it.
    Deliver({{"xpt/1/1", "17"}});
    Deliver({{"xpt/1/1", "18"}});
    EXPECT_TRUE(model.SourceKnown(17));
    EXPECT_EQ(model.Name(17), "GFX017");
}

} // namespace
