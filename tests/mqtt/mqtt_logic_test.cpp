// What the broker side does without a broker: the hub's JSON read strictly, the topic store's
// and the inbox's bounded latest values.
#include <gtest/gtest.h>

#include <openssl/x509_vfy.h>

#include <cstdint>
#include <random>

#include "mqtt/flat_json.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_inbox.h"
#include "mqtt/mqtt_publisher.h"
#include "mqtt/topic_store.h"
#include "web/metrics_text.h"

namespace {

TEST(FlatJson, TakesTheHubsObjectsAndRefusesAnythingElse) {
    const auto ok =
        ParseFlatJson(R"({"name":"CAM\u00e9001","description":null,"live":true,"n":12})");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->at("name").strText, "CAM\xC3\xA9"
                                      "001");
    EXPECT_EQ(ok->at("description").eKind, CJsonValue::EKind::NUL);
    EXPECT_TRUE(ok->at("live").bValue);
    for (const char* bad :
         {"", "{", "[1]", "{\"a\":1,}", "{\"a\":{}}", "{\"a\":\"\xFF\"}", "{\"a\":\"x\\ud800\"}",
          "{\"a\":1} x", "{\"a\":\"\n\"}", "null", "{\"a\" 1}"}) {
        EXPECT_FALSE(ParseFlatJson(bad).has_value()) << bad;
    }
    std::string out;
    AppendJsonString(out, std::string("a\"b\\c\x01", 6));
    EXPECT_EQ(out, "a\\\"b\\\\c\\u0001");
}

TEST(TopicStore, KeepsOneLatestPayloadPerTopicAndSkipsWhatWentOut) {
    CTopicStore store;
    for (int i = 0; i < 10000; ++i) {
        store.Set("t/" + std::to_string(i % 50), std::to_string(i));
    }
    EXPECT_EQ(store.Topics(), 50u);
    EXPECT_EQ(store.Waiting(), 50u);
    std::string topic, payload;
    int id = -1;
    int taken = 0;
    while (store.TakeNext(&id, &topic, &payload)) {
        EXPECT_EQ(id, taken); // numbered as first added, and taken oldest first
        ++taken;
        EXPECT_EQ(payload, std::to_string(9950 + std::stoi(topic.substr(2))));
    }
    EXPECT_EQ(taken, 50);
    const int one = store.Add("t/1");
    EXPECT_EQ(one, 1);
    store.Set(one, "9951"); // what the broker holds already
    EXPECT_FALSE(store.TakeNext(&id, &topic, &payload));
    store.Failed(one); // never acknowledged: it goes again, with its payload
    store.Failed(one);
    EXPECT_EQ(store.Waiting(), 1u);
    ASSERT_TRUE(store.TakeNext(&id, &topic, &payload));
    EXPECT_EQ(topic + "=" + payload, "t/1=9951");
    store.MarkAllDirty();
    EXPECT_EQ(store.Waiting(), 50u);
}

// A flood of changes to a few topics holds one entry per topic, in the order the latest payloads
// arrived, each with its own retained flag.
TEST(MqttInbox, HoldsTheLatestPayloadPerTopicInArrivalOrder) {
    CMqttInbox inbox;
    EXPECT_TRUE(inbox.Put({"p/xpt/1/1", "4", true})) << "the first wakes the taker";
    EXPECT_FALSE(inbox.Put({"p/link", "{\"live\":false}", false}));
    for (int i = 0; i < 100000; ++i) {
        EXPECT_FALSE(inbox.Put({"p/xpt/1/1", std::to_string(i % 7), false}));
    }
    EXPECT_FALSE(inbox.Put({"p/link", "{\"live\":true}", false}));
    EXPECT_EQ(inbox.Size(), 2u);
    std::vector<MqttInbound> taken;
    inbox.Take(&taken);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].strTopic, "p/xpt/1/1");
    EXPECT_EQ(taken[0].strPayload, std::to_string(99999 % 7));
    EXPECT_FALSE(taken[0].bRetained);
    EXPECT_EQ(taken[1].strPayload, "{\"live\":true}") << "live last, as it arrived";
    EXPECT_EQ(inbox.Size(), 0u);
    EXPECT_TRUE(inbox.Put({"p/status", "online", true})) << "empty again: wakes again";
}

// Everything the store lets go now, as "topic=payload" in order.
std::vector<std::string> Drain(CTopicStore& store, std::size_t most = SIZE_MAX) {
    std::vector<std::string> out;
    std::string topic, payload;
    int id = -1;
    while (out.size() < most && store.TakeNext(&id, &topic, &payload)) {
        out.push_back(topic + "=" + payload);
    }
    return out;
}

// After a download the whole router waits to go out; a display that changes meanwhile must not
// wait behind it with its old source still live on the broker.
TEST(TopicStore, DisplaysOvertakeTheRouterButNeverALostLink) {
    CTopicStore store;
    const int link = store.Add("link");
    store.SetHerald(link);
    const int display = store.Add("display/1");
    store.SetUrgent(display);
    store.SetHeraldLive(true);
    store.Set(link, "up");
    for (int i = 0; i < 1000; ++i) {
        store.Set("xpt/" + std::to_string(i), "1");
    }
    store.Set(display, "CAM1 live");
    EXPECT_EQ(Drain(store, 3),
              (std::vector<std::string>{"display/1=CAM1 live", "xpt/0=1", "xpt/1=1"}));
    store.Set("xpt/0", "9");
    store.Set(display, "VTR9 live");
    EXPECT_EQ(Drain(store, 2), (std::vector<std::string>{"display/1=VTR9 live", "xpt/2=1"}));
    // The link lost: not live still goes first of all.
    store.SetHeraldLive(false);
    store.Set(link, "down");
    store.Set(display, "VTR9 stale");
    EXPECT_EQ(Drain(store, 3),
              (std::vector<std::string>{"link=down", "display/1=VTR9 stale", "xpt/3=1"}));
    // A topic made urgent while it waits among the others moves ahead of them.
    const int second = store.Add("display/2");
    store.Set(second, "RPL100 stale");
    store.SetUrgent(second);
    EXPECT_EQ(Drain(store, 1), std::vector<std::string>{"display/2=RPL100 stale"});
    // Live again: after every state, however urgent.
    store.SetHeraldLive(true);
    store.Set(link, "up");
    store.Set(display, "VTR9 live");
    const std::vector<std::string> rest = Drain(store);
    ASSERT_EQ(rest.size(), 999u); // 996 router topics, xpt/0 again, display/1 and the link
    EXPECT_EQ(rest.front(), "display/1=VTR9 live");
    EXPECT_EQ(rest.back(), "link=up");
}

// A topic that changes again within the pace rests, and then goes out once with its latest
// payload; the others go at once. A live herald waits for the resting topics too, a lost one
// for nothing.
TEST(TopicStore, ATopicChangedWithinThePaceRestsAndGoesOutOnceAsItsLatest) {
    using namespace std::chrono_literals;
    CTopicStore store;
    store.SetPace(1000ms); // far longer than this test takes
    const int link = store.Add("link");
    store.SetHerald(link);
    const auto at = [&store](CTopicStore::Clock::time_point when) {
        std::vector<std::string> out;
        std::string topic, payload;
        int id = -1;
        while (store.TakeNext(&id, &topic, &payload, when)) {
            out.push_back(topic + "=" + payload);
        }
        return out;
    };
    const auto start = CTopicStore::Clock::now();
    store.Set("tally/1", "a");
    EXPECT_EQ(Drain(store), std::vector<std::string>{"tally/1=a"});
    EXPECT_EQ(store.UntilRested(), -1ms);

    store.Set("tally/1", "b");
    store.Set("tally/1", "c");
    store.Set("tally/2", "x");
    EXPECT_EQ(Drain(store), std::vector<std::string>{"tally/2=x"});
    EXPECT_EQ(store.Waiting(), 1u);
    EXPECT_GT(store.UntilRested(), 0ms);
    EXPECT_LE(store.UntilRested(), 1000ms);
    const int display = store.Add("display/1");
    store.SetUrgent(display);
    store.SetUrgent(store.Add("tally/1")); // made urgent while it rests: it wakes among them
    store.SetHeraldLive(true);
    store.Set(link, "up");
    EXPECT_FALSE(store.Ready()) << "live went ahead of a resting state";
    EXPECT_TRUE(Drain(store).empty());

    const auto later = start + 2000ms; // past every pace of the first part, however slow
    EXPECT_EQ(store.UntilRested(later), 0ms);
    store.Set(display, "CAM1");
    EXPECT_EQ(at(later), (std::vector<std::string>{"display/1=CAM1", "tally/1=c", "link=up"}));

    // The link lost goes first, whatever rests.
    store.Set("tally/1", "d");
    store.SetHeraldLive(false);
    store.Set(link, "down");
    EXPECT_EQ(at(later), std::vector<std::string>{"link=down"});
    EXPECT_EQ(at(later + 1000ms), std::vector<std::string>{"tally/1=d"});
}

TEST(TopicStore, TheHeraldGoesLastWhenLiveFirstWhenNotAndAloneWhileHeld) {
    CTopicStore store;
    const int link = store.Add("link");
    store.SetHerald(link);
    store.Hold(true);
    // Held: only the herald (not live) goes; the states wait.
    store.Set("xpt/1", "5");
    store.Set(link, "down");
    EXPECT_TRUE(store.Ready());
    EXPECT_EQ(Drain(store), std::vector<std::string>{"link=down"});
    EXPECT_FALSE(store.Ready());
    EXPECT_EQ(store.Waiting(), 1u);
    // The truth: live is set before the states that follow it, yet goes out after them all.
    store.Hold(false);
    store.SetHeraldLive(true);
    store.Set(link, "up");
    store.Set("source/5", "CAM5");
    store.Set("tally/5", "2");
    EXPECT_EQ(Drain(store),
              (std::vector<std::string>{"xpt/1=5", "source/5=CAM5", "tally/5=2", "link=up"}));
    // The truth lost: not live overtakes whatever waits.
    store.Set("xpt/1", "6");
    store.Set("tally/5", "0");
    store.SetHeraldLive(false);
    store.Set(link, "down");
    EXPECT_EQ(Drain(store), (std::vector<std::string>{"link=down", "xpt/1=6", "tally/5=0"}));
    // A topic never set is never sent, not even after a reconnect (it would clear the broker's).
    store.Add("manifest");
    store.MarkAllDirty();
    EXPECT_EQ(Drain(store),
              (std::vector<std::string>{"link=down", "xpt/1=6", "source/5=CAM5", "tally/5=0"}));
}

TEST(HubManifest, LeftoversAreWhatTheLastHubPublishedAndThisOneDoesNot) {
    CHubManifest old;
    ASSERT_TRUE(ParseManifest(
        R"({"displays":[1,2,3],"router":true,"discovery":["homeassistant/sensor/t_hub/display3_source/config","homeassistant/sensor/t_hub/display1_source/config","homeassistant/sensor/other/display1_source/config","t/hub/link"]})",
        &old));
    CHubManifest now;
    now.displays = {1, 2};
    now.bRouter = false;
    now.discovery = {"homeassistant/sensor/t_hub/display1_source/config"};
    ASSERT_TRUE(ParseManifest(ManifestJson(now), &now)); // reads back as written
    const std::vector<std::string> left = ManifestLeftovers(old, now, "t/hub", "t_hub");
    EXPECT_EQ(left.size(), std::size_t(1 + ROUTER_SOURCES + TALLY_GROUPS * MAX_NUMBER +
                                       LEVELS * MAX_NUMBER + 1));
    EXPECT_EQ(left.front(), "t/hub/display/3");
    EXPECT_EQ(left.back(), "homeassistant/sensor/t_hub/display3_source/config");
    // Never a current topic, never another hub's config, never a topic that is no config.
    for (const std::string& t : left) {
        EXPECT_NE(t, "t/hub/display/1");
        EXPECT_NE(t, "t/hub/link");
        EXPECT_EQ(t.find("other"), std::string::npos);
    }
    // The same hub again: nothing to clear; garbage is no manifest.
    EXPECT_TRUE(ManifestLeftovers(now, now, "t/hub", "t_hub").empty());
    EXPECT_FALSE(ParseManifest("[1,2]", &old));
    EXPECT_FALSE(ParseManifest("{\"displays\":", &old));
}

TEST(MqttErrors, TlsFailuresAndBrokerReasonsSayWhy) {
    const struct {
        long nVerify;
        const char* pszSslError;
        const char* pszWords;
    } tls[] = {
        {X509_V_ERR_CERT_HAS_EXPIRED, "certificate verify failed", "has expired"},
        {X509_V_ERR_HOSTNAME_MISMATCH, "certificate verify failed", "does not name broker.lan"},
        {X509_V_ERR_UNSPECIFIED, "certificate verify failed", "does not name broker.lan"},
        {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "certificate verify failed", "not trusted"},
        {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "certificate verify failed", "not trusted"},
        {X509_V_OK, "wrong version number", "plain (non-TLS)"},
        {X509_V_OK, "unexpected eof while reading", "plain (non-TLS)"},
        {X509_V_OK, "", "plain (non-TLS)"},
        {X509_V_OK, "certificate verify failed", "not trusted"},
        {X509_V_OK, "sslv3 alert handshake failure", "handshake failed (sslv3 alert"},
    };
    for (const auto& c : tls) {
        const std::string text =
            TlsFailureText(MqttTlsFailure{c.nVerify, c.pszSslError}, "broker.lan");
        EXPECT_NE(text.find(c.pszWords), std::string::npos) << c.pszSslError << ": " << text;
        EXPECT_EQ(text.find("A TLS error occurred"), std::string::npos);
    }
    const std::pair<int, const char*> reasons[] = {
        {142, "another client with the same ClientId (hub-a) took over the session"},
        {134, "refused the login"},
        {5, "refused the login"},
        {135, "refused the login"},
        {139, "shutting down"},
        {149, "too large"},
        {200, "reason 200"},
    };
    for (const auto& [rc, words] : reasons) {
        EXPECT_NE(MqttReasonText(rc, "hub-a").find(words), std::string::npos)
            << rc << ": " << MqttReasonText(rc, "hub-a");
    }
}

TEST(MqttMetrics, EachBrokersSessionShowsWhileItRunsUnderItsOwnLabel) {
    const auto Metrics = [] {
        return web::MetricsText(web::CMetricsSources{}, false, 0, web::CProcessFigures{});
    };
    EXPECT_EQ(Metrics().find("tavrin_mqtt_"), std::string::npos);
    auto a = std::make_shared<web::CMqttSessionCounts>();
    a->nState = 2;
    a->nConnects = 3;
    a->nTakeovers = 2;
    auto b = std::make_shared<web::CMqttSessionCounts>();
    b->nState = 1;
    web::AddMqttSessionCounts("broker-a:1883", a);
    web::AddMqttSessionCounts("[::1]:1884", b);
    const std::string text = Metrics();
    web::RemoveMqttSessionCounts(a.get());
    const std::string onlyB = Metrics();
    web::RemoveMqttSessionCounts(b.get());
    for (const char* line : {"tavrin_mqtt_state{broker=\"broker-a:1883\",state=\"connected\"} 1",
                             "tavrin_mqtt_state{broker=\"broker-a:1883\",state=\"connecting\"} 0",
                             "tavrin_mqtt_state{broker=\"[::1]:1884\",state=\"connecting\"} 1",
                             "tavrin_mqtt_connects_total{broker=\"broker-a:1883\"} 3",
                             "tavrin_mqtt_connects_total{broker=\"[::1]:1884\"} 0",
                             "tavrin_mqtt_takeovers_total{broker=\"broker-a:1883\"} 2",
                             "tavrin_mqtt_oversize_total{broker=\"[::1]:1884\"} 0"}) {
        EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << text;
    }
    // One HELP and TYPE per family, its samples together.
    EXPECT_EQ(text.find("# TYPE tavrin_mqtt_connects_total"),
              text.rfind("# TYPE tavrin_mqtt_connects_total"));
    EXPECT_EQ(onlyB.find("broker-a"), std::string::npos) << onlyB;
    EXPECT_NE(onlyB.find("tavrin_mqtt_connects_total{broker=\"[::1]:1884\"} 0"), std::string::npos);
    EXPECT_EQ(Metrics().find("tavrin_mqtt_"), std::string::npos);
}

} // namespace
