// What the broker side does without a broker: the hub's JSON read strictly, the topic store's
// and the inbox's bounded latest values.
#include <gtest/gtest.h>

#include <random>

#include "mqtt/flat_json.h"
#include "mqtt/mqtt_inbox.h"
#include "mqtt/topic_store.h"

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

} // namespace
