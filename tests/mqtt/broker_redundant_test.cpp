// A hub that publishes to every broker listed: two real brokers, and one whose host name
// cannot be found. Broker B killed, broker A goes on receiving the router's changes; B
// restarted empty, it gets the whole retained state again. The name that cannot be found is
// refused by the resolver itself (an empty label), so no name server is ever asked.

#include <set>
#include <sstream>

#include "tests/mqtt/broker_fixture.h"

namespace broker_test {
namespace {

// The fixture's broker is A; B is a second one with its own subscriber.
class CRedundantTest : public CBrokerTest {
protected:
    void TearDown() override {
        m_subB.Stop();
        m_brokerB.Stop();
        CBrokerTest::TearDown();
    }

    bool StartBrokerB() {
        while (m_nPortB == 0 || m_nPortB == m_nBrokerPort) {
            m_nPortB = testing_support::FreeLoopbackPort();
        }
        const std::string conf = m_dir.File("b.conf");
        testing_support::WriteFile(conf, "persistence false\nmax_queued_messages 100000\n"
                                         "listener " +
                                             std::to_string(m_nPortB) +
                                             " 127.0.0.1\nallow_anonymous true\n");
        return m_brokerB.Start({TAVRIN_MOSQUITTO, "-c", conf},
                               m_dir.File("b-" + std::to_string(++m_nRuns) + ".log")) &&
               WaitFor([&] { return Accepts(m_nPortB); }, 10s);
    }

    bool SubscribeB() {
        m_subB.Stop();
        m_strSubLogB = m_dir.File("sub-b-" + std::to_string(++m_nRuns) + ".log");
        return m_subB.Start({TAVRIN_MOSQUITTO_SUB, "-h", "127.0.0.1", "-p",
                             std::to_string(m_nPortB), "-v", "-q", "1", "-t", "t/hub/#"},
                            m_strSubLogB);
    }

    void KillBrokerB() { Kill(m_brokerB); }

    // The last payload of each topic B's subscriber has seen.
    std::map<std::string, std::string> SeenByB() const {
        std::map<std::string, std::string> seen;
        std::istringstream in(testing_support::ReadFile(m_strSubLogB));
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t space = line.find(' ');
            if (space != std::string::npos) {
                seen[line.substr(0, space)] = line.substr(space + 1);
            }
        }
        return seen;
    }

    e2e::CChildProcess m_brokerB;
    e2e::CChildProcess m_subB;
    int m_nPortB = 0;
    std::string m_strSubLogB;
};

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The whole router and the hub's own topics, live: what a follower needs.
bool Whole(const std::map<std::string, std::string>& seen, std::string* pWhy) {
    std::map<std::string, std::size_t> kinds;
    for (const auto& [topic, payload] : seen) {
        ++kinds[topic.substr(0, topic.find('/', 6))];
    }
    const auto display = seen.count("t/hub/display/1") != 0
                             ? ParseFlatJson(seen.at("t/hub/display/1")).value_or(Json())
                             : Json();
    const auto link = seen.count("t/hub/link") != 0
                          ? ParseFlatJson(seen.at("t/hub/link")).value_or(Json())
                          : Json();
    *pWhy = std::to_string(kinds["t/hub/xpt"]) + " crosspoints, " +
            std::to_string(kinds["t/hub/source"]) + " sources, " +
            std::to_string(kinds["t/hub/tally"]) + " tallies";
    return kinds["t/hub/xpt"] == std::size_t(LEVELS * MAX_NUMBER) &&
           kinds["t/hub/source"] == std::size_t(ROUTER_SOURCES) &&
           kinds["t/hub/tally"] == std::size_t(TALLY_GROUPS * MAX_NUMBER) &&
           seen.count("t/hub/manifest") != 0 && seen.count("t/hub/status") != 0 &&
           seen.at("t/hub/status") == "online" && Flag(link, "live") && Flag(display, "live");
}

TEST_F(CRedundantTest, ABrokerKilledHoldsUpNoOtherAndGetsEverythingBackWhenItReturns) {
    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(StartBrokerB());
    ASSERT_TRUE(StartGateway({"--demo", "--demo-interval", "0.3"}));
    ASSERT_TRUE(Subscribe({"t/hub/#"}));
    ASSERT_TRUE(SubscribeB());
    const std::string a = "127.0.0.1:" + std::to_string(m_nBrokerPort);
    const std::string b = "127.0.0.1:" + std::to_string(m_nPortB);
    e2e::CChildProcess hub;
    ASSERT_TRUE(StartDisplay(hub, "hub", 1, false,
                             "[MQTT]\nBroker=" + a + ",no-such-broker..invalid:1883," + b +
                                 "\nPrefix=t/hub\n"));
    // Every broker listed is named as the hub starts; the one that cannot be found says so.
    for (const std::string& broker : {a, b, std::string("no-such-broker..invalid:1883")}) {
        EXPECT_TRUE(hub.WaitForOutput("mqtt: publishing to " + broker + " as t/hub", 10s))
            << broker << "\n"
            << hub.Output();
    }
    EXPECT_TRUE(hub.WaitForOutput("mqtt: no-such-broker..invalid:1883: the broker's host name "
                                  "no-such-broker..invalid cannot be found",
                                  10s))
        << hub.Output();
    std::string why;
    ASSERT_TRUE(WaitFor([&] { return Whole(SeenByB(), &why); }, 30s)) << why;
    ASSERT_TRUE(WaitFor([&] { return Flag(LastJson("t/hub/display/1"), "live"); }));

    // B killed: A goes on getting the router's changes.
    KillBrokerB();
    const std::size_t nBefore = Lines().size();
    EXPECT_TRUE(WaitFor([&] {
        const auto lines = Lines();
        for (std::size_t i = nBefore; i < lines.size(); ++i) {
            if (lines[i].first == "t/hub/display/1" &&
                Flag(ParseFlatJson(lines[i].second).value_or(Json()), "live")) {
                return true;
            }
        }
        return false;
    })) << Last("t/hub/display/1");
    EXPECT_TRUE(hub.WaitForOutput("mqtt: " + b + ": ", 10s)) << hub.Output();

    // B back without what it held: the hub's whole state again; and retained, so that a
    // subscriber that comes after it has it all at once.
    ASSERT_TRUE(StartBrokerB());
    ASSERT_TRUE(WaitFor([&] { return Count(hub.Output(), "mqtt: connected to " + b) >= 2; }))
        << hub.Output();
    ASSERT_TRUE(SubscribeB());
    EXPECT_TRUE(WaitFor([&] { return Whole(SeenByB(), &why); }, 30s)) << why;
    ASSERT_TRUE(SubscribeB());
    EXPECT_TRUE(WaitFor([&] { return Whole(SeenByB(), &why); }, 10s)) << why;
    // A was never disturbed: it still follows the router.
    EXPECT_TRUE(Flag(LastJson("t/hub/link"), "live"));
    EXPECT_EQ(Last("t/hub/status"), "online");
}

} // namespace
} // namespace broker_test
