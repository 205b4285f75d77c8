// The broker and hub lists of [MQTT] and [Source], and Gateway= and Failover=, as the readers
// take them: a table of settings texts with the brokers, hubs and values read and the problems
// reported, and what a hub will not start with.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "mqtt/mqtt_section.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// Puts the separator ahead of a line only once the text holds something, so {"a", "b"} gives
// "a\nb" and an empty list gives "". The tests use that last result: comparing with "" asks for no
// problem at all. An empty first line leaves no trace either.
std::string Joined(const std::vector<std::string>& lines, const char* pszSeparator = "\n") {
    std::string text;
    for (const std::string& line : lines) {
        text += (text.empty() ? "" : pszSeparator) + line;
    }
    return text;
}

// The list as one string in its own order, so a single comparison covers the count, the order and
// each item's host and port.
std::string Names(const std::vector<MqttOptions>& brokers) {
    std::vector<std::string> names;
    for (const MqttOptions& broker : brokers) {
        names.push_back(BrokerName(broker));
    }
    return Joined(names, " ");
}

// Broker list text with consecutive ports: Brokers(1, 10) gives "b:1,b:2" and so on up to "b:10",
// two more than the limit of 8 that the table expects.
std::string Brokers(int nFirstPort, int nCount) {
    std::string list;
    for (int i = 0; i < nCount; ++i) {
        // One operand has to be a std::string, since two character pointers cannot be added.
        list += (i == 0 ? "" : ",") + std::string("b:") + std::to_string(nFirstPort + i);
    }
    return list;
}

// Writes each row's lines below a [Source] header, reads the file and compares the return value,
// the settings and the problems. An item that cannot be used costs only itself: "a:0,b:2" still
// yields b:2. The read returns false when no broker is left.
TEST(BrokerLists, SourceListsAreReadInOrderAndEveryBadItemIsReported) {
    // Rows are filled by position, so a field added or moved here shifts the values in every row.
    struct Case {
        const char* pszName;
        std::string strLines; // after [Source]
        // What ReadSourceSection returns. It is false without a usable broker, even when Gateway=1
        // was read.
        bool bRead;
        std::string strBrokers;  // BrokerName of each, blank-separated
        std::string strPrefixes; // blank-separated; "" for the default
        bool bGateway;
        // The value after reading, which is not always the default when a problem is reported: 50
        // is out of range and becomes 2500, while 800 is reported but kept.
        int nFailoverMs;
        // A row may give just the start of a message, because each is searched for as a substring.
        std::vector<std::string> problems; // each among the problems; none: no problem at all
    };
    const Case cases[] = {
        {"one broker and one hub, as always",
         "MQTT=127.0.0.1:1883\nPrefix=studio/a/\n",
         true,
         "127.0.0.1:1883",
         "studio/a",
         false,
         2500,
         {}},
        {"lists in priority order",
         "MQTT=a:1883, [::1]:1884\nPrefix=studio-a/main, studio-a/backup\nGateway=1\n"
         "Failover=4000\n",
         true,
         "a:1883 [::1]:1884",
         "studio-a/main studio-a/backup",
         true,
         4000,
         {}},
        {"empty items",
         "MQTT=a:1,,b:2,\nPrefix=,x\n",
         true,
         "a:1 b:2",
         "x",
         false,
         2500,
         {"[Source] MQTT=a:1,,b:2,: an empty item (two commas together, or a comma at either "
          "end) is left out.",
          "[Source] Prefix=,x: an empty item"}},
        {"repeats: host names without case, prefixes with a trailing slash",
         "MQTT=a:1,A:1,b:2\nPrefix=s,s/,S\n",
         true,
         "a:1 b:2",
         "s S",
         false,
         2500,
         {"[Source] MQTT=A:1: listed more than once; it is connected once.",
          "[Source] Prefix=s/: listed more than once; it is followed once."}},
        {"a bad port and a wildcard among good items",
         "MQTT=a:0,b:2\nPrefix=a/#,b\n",
         true,
         "b:2",
         "b",
         false,
         2500,
         {"[Source] MQTT=a:0: not host:port with a port from 1 to 65535; the other brokers "
          "listed are used instead.",
          "[Source] Prefix=a/#: not a topic prefix (no wildcard, not empty); the other hubs "
          "listed are used instead."}},
        {"no item usable",
         "MQTT=a:0,b\n",
         false,
         "",
         "",
         false,
         2500,
         {"[Source] MQTT=a:0: not host:port with a port from 1 to 65535; nothing (switched "
          "off) is used instead.",
          "[Source] MQTT=b: not host:port"}},
        {"only commas",
         "MQTT=a:1\nPrefix=,,\n",
         true,
         "a:1",
         "",
         false,
         2500,
         {"[Source] Prefix=,,: names no hub; " + DefaultPrefix() + " is used instead."}},
        {"more than eight of each",
         "MQTT=" + Brokers(1, 10) + "\nPrefix=p1,p2,p3,p4,p5,p6,p7,p8,p9\n",
         true,
         "b:1 b:2 b:3 b:4 b:5 b:6 b:7 b:8",
         "p1 p2 p3 p4 p5 p6 p7 p8",
         false,
         2500,
         {"[Source] MQTT=(10 brokers): more than the 8 brokers a list may name; the first 8 "
          "are used instead.",
          "[Source] Prefix=(9 hubs): more than the 8 hubs a list may name; the first 8 are "
          "used instead."}},
        {"Failover out of range, Gateway not a Bool",
         "MQTT=a:1\nFailover=50\nGateway=maybe\n",
         true,
         "a:1",
         "",
         false,
         2500,
         {"[Source] Failover=50: not a whole number from 500 to 60000; 2500 is used instead.",
          "[Source] Gateway=maybe: not 0 or 1"}},
        {"Failover within a hub's gateway's heartbeat",
         "MQTT=a:1\nFailover=800\n",
         true,
         "a:1",
         "",
         false,
         800,
         {"[Source] Failover=800: not longer than a gateway's heartbeat period"}},
        {"Failover within the gateway's heartbeat",
         "MQTT=a:1\nGateway=1\nFailover=2000\n",
         true,
         "a:1",
         "",
         true,
         2000,
         {"[Source] Failover=2000: not longer than a gateway's heartbeat period"}},
        // The gateway link has no standby then: it runs as without [Source].
        {"Gateway=1 without a broker",
         "Gateway=1\n",
         false,
         "",
         "",
         true,
         2500,
         {"[Source] MQTT=: no broker is named (host:port); the gateway link alone is used "
          "instead."}},
    };
    TempDir dir;
    const std::string file = dir.File("source.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        WriteFile(file, "[Source]\n" + c.strLines);
        MqttSourceSettings settings;
        // New for each row, so that problems of one row cannot satisfy or fail the next.
        std::vector<std::string> problems;
        EXPECT_EQ(ReadSourceSection(file, &problems, &settings), c.bRead);
        const std::string text = Joined(problems);
        // Only a row without expected problems is strict. In the other rows the listed texts must
        // appear, and a further message would pass unnoticed.
        if (c.problems.empty()) {
            EXPECT_EQ(text, "");
        }
        for (const std::string& problem : c.problems) {
            EXPECT_NE(text.find(problem), std::string::npos) << problem << "\nin:\n" << text;
        }
        // Compared before the branch on bRead because these two values are expected of a failed
        // read too: "Gateway=1" without a broker returns false but leaves bGateway true and the
        // failover at 2500.
        EXPECT_EQ(settings.bGateway, c.bGateway);
        EXPECT_EQ(settings.nFailoverMs, c.nFailoverMs);
        if (!c.bRead) {
            EXPECT_TRUE(settings.brokers.empty());
            // The checks below call front(), which must not be called on an empty list.
            continue;
        }
        EXPECT_EQ(Names(settings.brokers), c.strBrokers);
        // An empty field stands for DefaultPrefix(), asked for at run time so that the table does
        // not depend on its value.
        const std::string prefixes = c.strPrefixes.empty() ? DefaultPrefix() : c.strPrefixes;
        EXPECT_EQ(Joined(settings.prefixes, " "), prefixes);
        // The first of each is what a one-broker reader always read.
        EXPECT_EQ(BrokerName(settings.connection), BrokerName(settings.brokers.front()));
        EXPECT_EQ(settings.strPrefix, settings.prefixes.front());
        // The expected id is made from the first prefix and the settings file's path, so the order
        // of the prefixes decides it.
        EXPECT_EQ(settings.connection.strClientId, DefaultSourceClientId(settings.strPrefix, file));
    }
}

// Both sections are in one file with different user names and only [MQTT] has a password file, so
// a value taken from the wrong section shows up.
TEST(BrokerLists, EveryBrokerOfASectionSharesItsLoginAndAHubsWill) {
    TempDir dir;
    const std::string file = dir.File("hub.ini");
    // The line break at the end must not become part of the password, which is expected as "pw".
    WriteFile(dir.File("secret"), "pw\n");
    ::chmod(dir.File("secret").c_str(), 0600);
    WriteFile(file, "[MQTT]\nBroker=a:1883,b:1884\nPrefix=studio/hub\nClientId=hub-1\n"
                    "Username=u\nPasswordFile=" +
                        dir.File("secret") +
                        "\n[Source]\nMQTT=c:1,d:2\nPrefix=studio/a,studio/b\nUsername=v\n");
    MqttPublishSettings hub;
    std::vector<std::string> problems;
    ASSERT_TRUE(ReadMqttSection(file, &problems, &hub));
    // Fatal on a mismatch, since the loop below would check nothing if the list were empty.
    ASSERT_EQ(Names(hub.brokers), "a:1883 b:1884");
    for (const MqttOptions& broker : hub.brokers) {
        EXPECT_EQ(broker.strUsername, "u");
        EXPECT_EQ(broker.strPassword, "pw");
        // Its own session on each broker (one id per broker is one session) and its own will.
        EXPECT_EQ(broker.strClientId, "hub-1");
        EXPECT_EQ(broker.strWillTopic, "studio/hub/status");
        EXPECT_EQ(broker.strWillPayload, "offline");
    }
    MqttSourceSettings source;
    ASSERT_TRUE(ReadSourceSection(file, &problems, &source));
    // Fatal, because the next lines index the second broker. That one is checked since the first
    // alone would not show that the login reaches the whole list.
    ASSERT_EQ(source.brokers.size(), 2u);
    EXPECT_EQ(source.brokers[1].strUsername, "v");
    // [Source] names no password file, so the "pw" of [MQTT] must not turn up here.
    EXPECT_EQ(source.brokers[1].strPassword, "");
    // Both reads were given the same vector, so this covers the two sections together.
    EXPECT_TRUE(problems.empty()) << Joined(problems);
}

// The hub's own prefix is compared with every followed one after a trailing slash is dropped:
// "studio/b" clashes with "studio/b/", though it is second in the list. The wording differs
// between one followed prefix and several.
TEST(BrokerLists, AHubNeverPublishesUnderAnyPrefixItFollows) {
    struct Case {
        std::string strMqtt;
        std::string strSource;
        std::string strFault; // empty: none
    };
    const Case cases[] = {
        {"Prefix=studio/b", "Prefix=studio/a,studio/b/",
         "[MQTT] Prefix=studio/b is one of the prefixes [Source] follows"},
        {"Prefix=studio/a", "Prefix=studio/a",
         "[MQTT] Prefix=studio/a is the prefix [Source] "
         "follows"},
        {"Prefix=studio/relay", "Prefix=studio/a,studio/b", ""},
        // An item left out is not followed.
        {"Prefix=studio/b", "Prefix=studio/a,studio/b/#", ""},
    };
    TempDir dir;
    const std::string file = dir.File("relay.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strMqtt + " " + c.strSource);
        // The broker lines stay the same in every row, so only the prefixes can make the
        // difference.
        WriteFile(file, "[MQTT]\nBroker=127.0.0.1:1\n" + c.strMqtt +
                            "\n[Source]\nMQTT=127.0.0.1:1,127.0.0.1:2\n" + c.strSource + "\n");
        // Compares the whole text, unlike the substring search of the first test: a second fault
        // would add a line and fail the row.
        EXPECT_EQ(Joined(BrokerSettingsFaults(file)), c.strFault);
    }
}

} // namespace
