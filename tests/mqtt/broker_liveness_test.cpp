// The hub's liveness as a subscriber reads it, message by message: nothing but status and a
// link not live before the first download; after it every state, then live; not live ahead of
// anything after a loss; a heartbeat whose seq grows by one; a clean stop that leaves the
// displays not live; another client's status and link answered; what the last hub published
// and this one does not cleared. The publisher runs in this process on a board fed here.
#include <nlohmann/json.hpp>

#include <set>

#include "mqtt/mqtt_publisher.h"
#include "tests/mqtt/broker_fixture.h"

namespace broker_test {
namespace {

class CLivenessTest : public CBrokerTest {
protected:
    MqttPublishSettings Settings(const std::string& prefix) const {
        MqttPublishSettings settings;
        settings.connection.strHost = "127.0.0.1";
        settings.connection.nPort = m_nBrokerPort;
        settings.connection.strClientId = "tavrin-" + prefix;
        settings.connection.strWillTopic = prefix + "/status";
        settings.connection.strWillPayload = "offline";
        settings.strPrefix = prefix;
        return settings;
    }
    bool Publish(const std::string& topic, const std::string& payload, bool bRetain) const {
        const std::string command =
            "mosquitto_pub -h 127.0.0.1 -p " + std::to_string(m_nBrokerPort) + " -q 1" +
            (bRetain ? " -r" : "") + " -t '" + topic + "' -m '" + payload + "'";
        return std::system(command.c_str()) == 0;
    }
    // The index of the first line from `from` on that pred takes; Lines().size() when none.
    static std::size_t Find(const std::vector<std::pair<std::string, std::string>>& lines,
                            std::size_t from,
                            const std::function<bool(const std::string&, const Json&)>& pred) {
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (pred(lines[i].first, ParseFlatJson(lines[i].second).value_or(Json()))) {
                return i;
            }
        }
        return lines.size();
    }
};

bool IsLink(const std::string& topic, const Json& json, bool bLive) {
    return topic.ends_with("/link") && Flag(json, "live") == bLive;
}

bool IsRouter(const std::string& topic) {
    return topic.find("/xpt/") != std::string::npos ||
           topic.find("/source/") != std::string::npos ||
           topic.find("/tally/") != std::string::npos;
}

// "...T12:34:56.789Z" as milliseconds of the day.
long DayMs(const std::string& time) {
    const std::size_t t = time.find('T');
    if (t == std::string::npos || time.size() < t + 13) {
        return -1;
    }
    return std::stol(time.substr(t + 1, 2)) * 3600000 + std::stol(time.substr(t + 4, 2)) * 60000 +
           std::stol(time.substr(t + 7, 2)) * 1000 + std::stol(time.substr(t + 10, 3));
}

TEST_F(CLivenessTest, LiveComesLastNotLiveFirstAndNothingBeforeTheTruth) {
    ASSERT_TRUE(StartBroker());
    // What an earlier hub left: a new hub leaves it alone until it knows the router.
    ASSERT_TRUE(Publish("t/o/xpt/1/1", "999", true));
    ASSERT_TRUE(Publish("t/o/display/1", "{\"old\":true}", true));
    ASSERT_TRUE(Subscribe({"t/o/#"}));
    ASSERT_TRUE(WaitFor([&] { return Lines().size() == 2; }));
    CBoardFeed feed;
    feed.Route(1, 7, false);
    auto publisher = std::make_unique<CMqttPublisher>(Settings("t/o"));
    std::string error;
    ASSERT_TRUE(publisher->Start(feed.board, {}, &error)) << error;
    feed.board.SetLinkStatus(LinkStatus{LinkState::CONNECTING, 0, 0});
    testing_support::SpinFor(2500ms);
    auto lines = Lines();
    std::vector<long> seqs;
    std::vector<long> times;
    std::set<std::string> since;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const auto& [topic, payload] = lines[i];
        EXPECT_TRUE(topic == "t/o/status" || topic == "t/o/link") << topic << " " << payload;
        if (topic == "t/o/link") {
            const auto link = nlohmann::json::parse(payload, nullptr, false);
            ASSERT_TRUE(link.is_object()) << payload;
            EXPECT_FALSE(link.value("live", true)) << payload;
            seqs.push_back(link.value("seq", -1L));
            times.push_back(DayMs(link.value("time", "")));
            since.insert(std::to_string(link.value("since", -1L)) + link.value("state", ""));
        }
    }
    // The heartbeat: at least every second, seq one more each time, since only with a change.
    ASSERT_GE(seqs.size(), 3u);
    for (std::size_t i = 1; i < seqs.size(); ++i) {
        EXPECT_EQ(seqs[i], seqs[i - 1] + 1);
        EXPECT_GE(times[i], times[i - 1]);
        EXPECT_LE(times[i] - times[i - 1], 1000) << "link messages " << i - 1 << " and " << i;
    }
    EXPECT_EQ(seqs.front(), 1);
    EXPECT_LE(since.size(), 2u); // "waiting", then "connecting"

    // The first download: every state, the unchanged and the garbage ones too, then live.
    std::size_t from = Lines().size();
    feed.Download();
    ASSERT_TRUE(WaitFor([&] {
        lines = Lines();
        return Find(lines, from, [](auto& t, auto& j) { return IsLink(t, j, true); }) <
               lines.size();
    }));
    testing_support::SpinFor(300ms);
    lines = Lines();
    std::size_t live = Find(lines, from, [](auto& t, auto& j) { return IsLink(t, j, true); });
    std::size_t routerLines = 0;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (IsRouter(lines[i].first) || lines[i].first == "t/o/display/1") {
            EXPECT_LT(i, live) << lines[i].first << " after the live link";
            routerLines += IsRouter(lines[i].first) ? 1 : 0;
        }
    }
    EXPECT_EQ(routerLines,
              std::size_t(ROUTER_SOURCES + TALLY_GROUPS * MAX_NUMBER + LEVELS * MAX_NUMBER));
    EXPECT_EQ(Last("t/o/xpt/1/1"), "7");
    EXPECT_TRUE(Flag(LastJson("t/o/display/1"), "live"));

    // The link lost: not live is the first message after it.
    from = Lines().size();
    feed.board.SetLinkStatus(LinkStatus{LinkState::ERROR, 254, 0});
    ASSERT_TRUE(WaitFor([&] { return !Flag(LastJson("t/o/display/1"), "live"); }));
    lines = Lines();
    ASSERT_GT(lines.size(), from);
    EXPECT_TRUE(
        IsLink(lines[from].first, ParseFlatJson(lines[from].second).value_or(Json()), false))
        << lines[from].first << " " << lines[from].second;

    // It returns after the router changed: the new route and the display that shows it go
    // out before live.
    feed.Route(1, 9, false);
    from = Lines().size();
    feed.Download();
    ASSERT_TRUE(WaitFor([&] {
        lines = Lines();
        return Find(lines, from, [](auto& t, auto& j) { return IsLink(t, j, true); }) <
               lines.size();
    }));
    live = Find(lines, from, [](auto& t, auto& j) { return IsLink(t, j, true); });
    const std::size_t route = Find(lines, from, [](auto& t, auto&) { return t == "t/o/xpt/1/1"; });
    const std::size_t display = Find(lines, from, [](auto& t, auto& j) {
        return t == "t/o/display/1" && Text(j, "source") == "9" && Flag(j, "live");
    });
    EXPECT_LT(route, live);
    EXPECT_LT(display, live);
    EXPECT_EQ(lines[route].second, "9");

    // A clean stop: the display not live, then the link, then offline; within a second.
    from = Lines().size();
    const auto start = std::chrono::steady_clock::now();
    publisher.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    ASSERT_TRUE(WaitFor([&] { return Last("t/o/status") == "offline"; }, 5s));
    lines = Lines();
    std::vector<std::string> order;
    for (std::size_t i = from; i < lines.size(); ++i) {
        // Heartbeats still live before the stop are not part of it.
        if (!IsLink(lines[i].first, ParseFlatJson(lines[i].second).value_or(Json()), true)) {
            order.push_back(lines[i].first);
        }
    }
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()),
              (std::vector<std::string>{"t/o/display/1", "t/o/link", "t/o/status"}));
    const Json stopped = LastJson("t/o/display/1");
    EXPECT_FALSE(Flag(stopped, "live"));
    EXPECT_FALSE(Flag(stopped, "red")); // dark by the board's policy (dim)
    EXPECT_EQ(Text(stopped, "source"), "9");
    EXPECT_FALSE(Flag(LastJson("t/o/link"), "live"));
    EXPECT_EQ(Text(LastJson("t/o/link"), "state"), "stopped");
}

TEST_F(CLivenessTest, ARemovedDisplayIsClearedAndAnotherClientsStatusAndLinkAreAnswered) {
    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(Subscribe({"t/m/#", "homeassistant/#"}));
    MqttPublishSettings settings = Settings("t/m");
    settings.bRouter = false;
    settings.bHomeAssistant = true;
    const std::string config2 = "homeassistant/sensor/t_m/display2_source/config";
    {
        CBoardFeed feed;
        CMqttPublisher first(settings);
        std::string error;
        CRosterList two;
        two.displays = {{"Two", CrosspointWatch{2, 1, 1, false}}};
        ASSERT_TRUE(first.Start(feed.board, two, &error)) << error;
        feed.Download();
        ASSERT_TRUE(WaitFor([&] {
            return !Last("t/m/display/2").empty() && !Last(config2).empty() &&
                   !Last("t/m/manifest").empty();
        }));
    }
    // The next hub has one display: display 2 and its configs are cleared, display 1 stays.
    CBoardFeed feed;
    CMqttPublisher second(settings);
    std::string error;
    ASSERT_TRUE(second.Start(feed.board, {}, &error)) << error;
    testing_support::SpinFor(300ms);
    EXPECT_NE(Last("t/m/display/2"), "(null)") << "cleared before the first download";
    feed.Download();
    // mosquitto_sub shows an empty message, which clears a retained one, as "(null)".
    ASSERT_TRUE(
        WaitFor([&] { return Last("t/m/display/2") == "(null)" && Last(config2) == "(null)"; }));
    EXPECT_EQ(Last("homeassistant/binary_sensor/t_m/display2_red/config"), "(null)");
    for (const char* topic : {"t/m/display/1", "homeassistant/sensor/t_m/display1_source/config"}) {
        EXPECT_NE(Last(topic), "(null)") << topic;
        EXPECT_NE(Last(topic), "") << topic;
    }
    ASSERT_TRUE(WaitFor([&] {
        const auto manifest = nlohmann::json::parse(Last("t/m/manifest"), nullptr, false);
        return manifest.is_object() && manifest["displays"] == nlohmann::json::array({1});
    }));

    // Another client says the hub is offline, and speaks for its link: the hub answers.
    std::size_t from = Lines().size();
    ASSERT_TRUE(Publish("t/m/status", "offline", true));
    ASSERT_TRUE(Publish("t/m/link", "{\"state\":\"live\",\"live\":true,\"seq\":99999}", false));
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto lines = Lines();
            const std::size_t rogue = Find(lines, from, [](auto& t, auto& j) {
                return t == "t/m/link" && Text(j, "seq") == "99999";
            });
            return rogue < lines.size() && Last("t/m/status") == "online" &&
                   Text(LastJson("t/m/link"), "seq") != "99999";
        },
        3s));
}

} // namespace
} // namespace broker_test
