// The hub's topics as an independent client sees them: after a download, a route change, a
// tally change, a link loss, a killed hub; and, with the publisher in this process, a clean
// stop and a broker that disappears while the router keeps changing.
#include <nlohmann/json.hpp>

#include <set>

#include "image/watch_board.h"
#include "mqtt/mqtt_publisher.h"
#include "tests/mqtt/broker_fixture.h"

namespace broker_test {
namespace {

// The hub's display 1 agrees with its own router topics: the crosspoint, the source's name
// and its tally in group 1.
bool DisplayMatchesRouter(const CBrokerTest& t,
                          const std::function<std::string(const std::string&)>& last,
                          std::string* pWhy) {
    const auto display = ParseFlatJson(last("t/hub/display/1")).value_or(Json());
    const std::string source = Text(display, "source");
    const int tally = std::atoi(last("t/hub/tally/1/" + source).c_str());
    const auto name = ParseFlatJson(last("t/hub/source/" + source)).value_or(Json());
    *pWhy = "display " + last("t/hub/display/1") + " xpt " + last("t/hub/xpt/1/1") + " name " +
            Text(name, "name") + " tally " + std::to_string(tally);
    (void)t;
    return Flag(display, "live") && last("t/hub/xpt/1/1") == source &&
           Text(name, "name") == Text(display, "text") &&
           Flag(display, "red") == ((tally & 2) != 0) &&
           Flag(display, "green") == ((tally & 1) != 0);
}

TEST_F(CBrokerTest, HubPublishesRouterDisplaysAndLinkAndTheWillSaysOffline) {
    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(StartGateway({"--demo", "--demo-interval", "0.8"}));
    ASSERT_TRUE(Subscribe({"t/hub/#"}));
    e2e::CChildProcess hub;
    ASSERT_TRUE(StartDisplay(hub, "hub", 1, false,
                             "[MQTT]\nBroker=127.0.0.1:" + std::to_string(m_nBrokerPort) +
                                 "\nPrefix=t/hub\n"));
    const auto last = [this](const std::string& topic) { return Last(topic); };
    std::string why;
    ASSERT_TRUE(WaitFor([&] { return Last("t/hub/status") == "online"; }));
    ASSERT_TRUE(WaitFor([&] { return DisplayMatchesRouter(*this, last, &why); })) << why;

    // The whole router after the download: every crosspoint, source and tally.
    std::map<std::string, std::set<std::string>> seen;
    EXPECT_TRUE(WaitFor([&] {
        seen.clear();
        for (const auto& [topic, payload] : Lines()) {
            seen[topic.substr(0, topic.find('/', 6))].insert(topic);
        }
        return seen["t/hub/xpt"].size() == std::size_t(LEVELS * MAX_NUMBER) &&
               seen["t/hub/source"].size() == std::size_t(ROUTER_SOURCES) &&
               seen["t/hub/tally"].size() == std::size_t(TALLY_GROUPS * MAX_NUMBER);
    })) << seen["t/hub/xpt"].size()
        << " " << seen["t/hub/source"].size() << " " << seen["t/hub/tally"].size();
    EXPECT_EQ(Text(LastJson("t/hub/source/1"), "name"), "CAM001");
    EXPECT_EQ(Text(LastJson("t/hub/source/1"), "description"), "Camera 1 Stage A");
    EXPECT_EQ(Text(LastJson("t/hub/link"), "state"), "live");

    // Routes and tallies change live; each time the display and the router topics agree.
    const std::string first = Text(LastJson("t/hub/display/1"), "source");
    ASSERT_TRUE(WaitFor([&] {
        return Text(LastJson("t/hub/display/1"), "source") != first &&
               DisplayMatchesRouter(*this, last, &why);
    })) << why;
    // Some source's tally in group 1 changes, and goes out as it happens.
    ASSERT_TRUE(WaitFor(
        [&] {
            std::map<std::string, std::set<std::string>> values;
            for (const auto& [topic, payload] : Lines()) {
                if (topic.rfind("t/hub/tally/1/", 0) == 0 && values[topic].insert(payload).second &&
                    values[topic].size() >= 2) {
                    return true;
                }
            }
            return false;
        },
        20s));

    // The gateway goes: the link is not live and every display's lamps are off (stale).
    m_gateway.Stop();
    ASSERT_TRUE(WaitFor([&] {
        const Json d = LastJson("t/hub/display/1");
        return !Flag(LastJson("t/hub/link"), "live") && !Flag(d, "live") && !Flag(d, "red") &&
               !Flag(d, "green") && Text(d, "text") != "";
    })) << Last("t/hub/display/1");

    // A hub killed without a goodbye: the broker's last will says offline.
    Kill(hub);
    EXPECT_TRUE(WaitFor([&] { return Last("t/hub/status") == "offline"; },
                        std::chrono::seconds(MQTT_KEEPALIVE_S * 2)));
}

TEST_F(CBrokerTest, CleanStopSaysOfflineAndABrokerAwayCostsOneEntryPerTopic) {
    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(Subscribe({"t/in/#", "homeassistant/#"}));
    CBoardFeed feed;
    MqttPublishSettings settings;
    settings.connection.strHost = "127.0.0.1";
    settings.connection.nPort = m_nBrokerPort;
    settings.connection.strClientId = "tavrin-in-process";
    settings.connection.strWillTopic = "t/in/status";
    settings.connection.strWillPayload = "offline";
    settings.strPrefix = "t/in";
    settings.bHomeAssistant = true;
    auto publisher = std::make_unique<CMqttPublisher>(settings);
    publisher->SetSoftwareVersion("9.8.7");
    std::string error;
    ASSERT_TRUE(publisher->Start(feed.board, {}, &error)) << error;
    feed.board.OnDownloadComplete(feed.image, feed.desc);
    feed.board.EndRead();
    feed.board.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
    feed.Route(1, 7);
    ASSERT_TRUE(WaitFor([&] { return Last("t/in/xpt/1/1") == "7"; }));
    // Discovery: display 1's lamps as binary sensors and its source's name as a sensor, of a
    // device that names the software, available while the hub is online and its link live.
    ASSERT_TRUE(
        WaitFor([&] { return !Last("homeassistant/sensor/t_in/display1_source/config").empty(); }));
    for (const char* object : {"binary_sensor/t_in/display1_red", "sensor/t_in/display1_source"}) {
        const auto config = nlohmann::json::parse(
            Last(std::string("homeassistant/") + object + "/config"), nullptr, false);
        ASSERT_TRUE(config.is_object()) << object;
        EXPECT_EQ(config.value("state_topic", ""), "t/in/display/1");
        EXPECT_EQ(config["device"].value("sw_version", ""), "9.8.7");
        EXPECT_EQ(config["device"].value("model", ""), "tavrin hub");
        EXPECT_EQ(config.value("availability_mode", ""), "all");
        std::set<std::string> availability;
        for (const auto& a : config["availability"]) {
            availability.insert(a.value("topic", ""));
        }
        EXPECT_EQ(availability, (std::set<std::string>{"t/in/status", "t/in/link"})) << object;
    }
    EXPECT_NE(Last("homeassistant/binary_sensor/t_in/display1_red/config").find("value_json.red"),
              std::string::npos);
    EXPECT_NE(Last("homeassistant/sensor/t_in/display1_source/config").find("value_json.text"),
              std::string::npos);
    const std::size_t topics = publisher->StoredTopics();

    // The broker disappears while every crosspoint of level 1 keeps moving.
    KillBroker();
    for (int round = 0; round < 20; ++round) {
        for (int dst = 1; dst <= MAX_NUMBER; ++dst) {
            feed.Route(dst, 1 + (dst + round) % 900);
        }
        testing_support::SpinFor(5ms);
    }
    EXPECT_EQ(publisher->StoredTopics(), topics);
    EXPECT_LE(publisher->WaitingTopics(), topics);

    // Back again (empty, no persistence): everything goes out, each with its latest value.
    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(Subscribe({"t/in/#"}));
    ASSERT_TRUE(WaitFor(
        [&] {
            return Last("t/in/status") == "online" &&
                   Last("t/in/xpt/1/1") == std::to_string(1 + 20) &&
                   Last("t/in/xpt/1/1024") == std::to_string(1 + (1024 + 19) % 900) &&
                   Last("t/in/tally/8/1024") == "0";
        },
        30s));

    // A clean stop publishes offline itself and says goodbye, within a bounded wait.
    const auto start = std::chrono::steady_clock::now();
    publisher.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(WaitFor([&] { return Last("t/in/status") == "offline"; }, 5s));
    EXPECT_TRUE(BrokerLogged("Received DISCONNECT from tavrin-in-process", 5s));
}

} // namespace
} // namespace broker_test
