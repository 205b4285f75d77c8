// Failover against real peers: Mosquitto brokers, the stand-in gateway serving one router on
// two ports (each made to fail on its own through its control channel), hubs as processes, and
// a display that follows them - in this process, where every state its outputs hear is
// recorded, or as a process with its own gateway link and a hub as its standby.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "mqtt/broker_source.h"
#include "mqtt/source_failover.h"
#include "tests/mqtt/broker_fixture.h"
#include "tests/mqtt/failover_support.h"
#include "tests/web/raw_client.h"

namespace broker_test {
namespace {

using failover_test::CRecorder;
using failover_test::CTestHost;
using Clock = std::chrono::steady_clock;

class BrokerFailoverTest : public CBrokerTest {
protected:
    void TearDown() override {
        m_pFailover.reset();
        for (e2e::CChildProcess* p : {&m_hubA, &m_hubB, &m_display, &m_broker2}) {
            p->Stop();
        }
        CBrokerTest::TearDown();
    }
    // The gateway on two ports with its control channel; the router's tallies of sources 1-4
    // (source 1 is routed to destination 1) flip every 0.2 s.
    bool StartGateways() {
        m_nPort2 = testing_support::FreeLoopbackPort();
        m_nControl = testing_support::FreeLoopbackPort();
        return StartGateway({"--port", std::to_string(m_nPort2), "--control",
                             std::to_string(m_nControl), "--tally-flips", "100000",
                             "--flip-interval", "0.2"}) &&
               m_gateway.WaitForOutput("control on", 10s);
    }
    // One command to the gateway's control channel; its answer line.
    std::string Control(const std::string& command) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(m_nControl));
        std::string answer;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            const std::string line = command + "\n";
            if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
                char c = 0;
                while (read(fd, &c, 1) == 1 && c != '\n') {
                    answer += c;
                }
            }
        }
        close(fd);
        return answer;
    }
    // A second broker, as the first is made.
    bool StartBroker2() {
        if (m_nBroker2Port == 0) {
            m_nBroker2Port = testing_support::FreeLoopbackPort();
        }
        const std::string conf = m_dir.File("mosquitto-2.conf");
        testing_support::WriteFile(conf, "persistence false\nlistener " +
                                             std::to_string(m_nBroker2Port) +
                                             " 127.0.0.1\nallow_anonymous true\n");
        return m_broker2.Start({TAVRIN_MOSQUITTO, "-c", conf},
                               m_dir.File("broker2-" + std::to_string(++m_nRuns) + ".log")) &&
               BrokerUp(m_nBroker2Port);
    }
    bool BrokerUp(int port) {
        return WaitFor([port] { return Accepts(port); }, 10s);
    }
    std::string Brokers(bool bBoth) const {
        return "127.0.0.1:" + std::to_string(m_nBrokerPort) +
               (bBoth ? ",127.0.0.1:" + std::to_string(m_nBroker2Port) : "");
    }
    // A hub on gateway port, publishing under prefix to the brokers.
    bool StartHub(e2e::CChildProcess& hub, const std::string& name, int port,
                  const std::string& prefix, bool bBothBrokers) {
        const std::string ini = m_dir.File(name + ".ini");
        testing_support::WriteFile(
            ini, "[Setup]\nIP=127.0.0.1\nIPPort=" + std::to_string(port) +
                     "\nID=1\nDst=1\nLV=1\nTALLY=1\nDESCRIPTION=0\n[MQTT]\nBroker=" +
                     Brokers(bBothBrokers) + "\nPrefix=" + prefix + "\n");
        return hub.Start({m_strBin + "/tavrin", "--headless", "-f", ini},
                         m_dir.File(name + "-" + std::to_string(++m_nRuns) + ".log"),
                         {{"QT_QPA_PLATFORM", "offscreen"}});
    }
    // The display in this process, following the hubs on the brokers.
    void Follow(const std::vector<std::string>& prefixes, bool bBothBrokers, int failoverMs) {
        MqttSourceSettings settings;
        settings.prefixes = prefixes;
        settings.strPrefix = prefixes.front();
        for (int port : {m_nBrokerPort, m_nBroker2Port}) {
            if (port != 0 && (bBothBrokers || settings.brokers.empty())) {
                MqttOptions broker;
                broker.strHost = "127.0.0.1";
                broker.nPort = port;
                settings.brokers.push_back(broker);
            }
        }
        settings.connection = settings.brokers.front();
        settings.nFailoverMs = failoverMs;
        m_pFailover = std::make_unique<CSourceFailover>(settings, m_dir.File("display.ini"));
        std::string error;
        ASSERT_TRUE(m_pFailover->Start(m_host, &error)) << error;
    }
    // The body of the display's answer to a GET of path, after its status line.
    std::string Get(const std::string& path) const {
        web_test::CRawClient client(static_cast<std::uint16_t>(m_nWebPort));
        client.SendAll("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                       std::to_string(m_nWebPort) + "\r\nConnection: close\r\n\r\n");
        const std::string answer = client.ReadToClose(3s);
        const auto body = answer.find("\r\n\r\n");
        return answer.substr(0, answer.find("\r\n")) + "\n" +
               (body == std::string::npos ? std::string() : answer.substr(body + 4));
    }
    bool SourceLive(int i) const { return m_pFailover->SourceBoard(i).Live(); }
    // Every source usable without a break for 3 s: the hubs' first publication of the whole
    // router is through the broker, and their heartbeats come on time again (on a loaded
    // machine a broker busy with two hubs' 18,000 topics each holds them back for seconds).
    bool Settled() {
        auto since = Clock::now();
        return WaitFor(
            [&] {
                for (int i = 0; i < m_pFailover->Sources(); ++i) {
                    if (!m_pFailover->Usable(i)) {
                        since = Clock::now();
                    }
                }
                return Clock::now() - since >= 3s;
            },
            30s);
    }
    bool ShownLive(int i) const { return m_pFailover->Active() == i && m_host.Board().Live(); }
    int Tally() const { return m_host.Board().Main().Tally(); }

    int m_nPort2 = 0;
    int m_nControl = 0;
    int m_nBroker2Port = 0;
    int m_nWebPort = 0;
    e2e::CChildProcess m_broker2, m_hubA, m_hubB, m_display;
    CTestHost m_host;
    CRecorder m_recorder{m_host.Board()};
    std::unique_ptr<CSourceFailover> m_pFailover;
};

// Hub A's gateway path is lost while hub B is live: the display shows B's state in the same
// step, never stale, and the changes only B sees; with both gone it is stale.
TEST_F(BrokerFailoverTest, AHubThatLosesItsGatewayHandsOverToTheOther) {
    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(StartGateways());
    ASSERT_TRUE(StartHub(m_hubA, "hub-a", m_nGatewayPort, "t/a", false));
    ASSERT_TRUE(StartHub(m_hubB, "hub-b", m_nPort2, "t/b", false));
    Follow({"t/a", "t/b"}, false, 2500);
    ASSERT_TRUE(WaitFor([&] { return ShownLive(0) && SourceLive(1); }, 30s));
    ASSERT_TRUE(Settled());
    ASSERT_EQ(m_pFailover->Active(), 0);

    m_recorder.seen.clear();
    const auto lost = Clock::now();
    ASSERT_EQ(Control("close " + std::to_string(m_nGatewayPort)), "ok");
    ASSERT_TRUE(WaitFor([&] { return m_pFailover->Active() == 1; }, 5s));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lost);
    EXPECT_EQ(m_recorder.NotLive(), 0) << "an output saw a stale moment";
    EXPECT_TRUE(m_host.Board().Live());
    std::printf("clean loss of hub A's gateway: switched within %lld ms\n",
                static_cast<long long>(took.count()));

    // The router's tallies still flip: only hub B sees them now.
    const int before = Tally();
    EXPECT_TRUE(WaitFor([&] { return Tally() != before && m_host.Board().Live(); }, 3s));
    EXPECT_EQ(m_recorder.NotLive(), 0);

    Kill(m_hubB);
    EXPECT_TRUE(WaitFor([&] { return !m_host.Board().Live(); }, 5s)) << "both hubs are gone";
}

// One of two brokers dies: the display follows the hub through the other without a stale
// moment, and comes back to the first once it has returned and been live for Failover ms.
TEST_F(BrokerFailoverTest, ABrokerKilledAndRestartedIsBridgedByTheOther) {
    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(StartBroker2());
    ASSERT_TRUE(StartGateways());
    ASSERT_TRUE(StartHub(m_hubA, "hub", m_nGatewayPort, "t/a", true));
    Follow({"t/a"}, true, 2500);
    ASSERT_EQ(m_pFailover->Sources(), 2);
    ASSERT_TRUE(WaitFor([&] { return ShownLive(0) && SourceLive(1); }, 30s));
    ASSERT_TRUE(Settled());
    ASSERT_EQ(m_pFailover->Active(), 0);

    m_recorder.seen.clear();
    KillBroker();
    ASSERT_TRUE(WaitFor([&] { return m_pFailover->Active() == 1; }, 5s));
    EXPECT_EQ(m_recorder.NotLive(), 0) << "an output saw a stale moment";

    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(WaitFor([&] { return SourceLive(0); }, 20s)) << "the hub republished to it";
    ASSERT_TRUE(WaitFor([&] { return m_pFailover->Active() == 0; }, 5s));
    EXPECT_EQ(m_recorder.NotLive(), 0);
    const int before = Tally();
    EXPECT_TRUE(WaitFor([&] { return Tally() != before && m_host.Board().Live(); }, 3s));
}

// A display with its own gateway link and a hub as its standby: its gateway goes silent (a
// half-open connection), the standby's state is shown within Failover ms, changes only the
// standby sees included, and /healthz and /metrics say a standby serves; the gateway back,
// the display returns to it.
TEST_F(BrokerFailoverTest, ADisplaysSilentGatewayHandsOverToTheStandbyHub) {
    ASSERT_TRUE(StartBroker());
    ASSERT_TRUE(StartGateways());
    ASSERT_TRUE(StartHub(m_hubB, "hub-b", m_nPort2, "t/b", false));
    ASSERT_TRUE(StartDisplay(m_display, "display", 1, false,
                             "[Source]\nMQTT=" + Brokers(false) +
                                 "\nPrefix=t/b\nGateway=1\n[MQTT]\nBroker=" +
                                 Brokers(false) + "\nPrefix=t/d\n[Web]\nListen=127.0.0.1:" +
                                 std::to_string(m_nWebPort = testing_support::FreeLoopbackPort()) +
                                 "\n"));
    ASSERT_TRUE(m_display.WaitForOutput("source: showing gateway", 30s));
    ASSERT_TRUE(WaitFor([&] { return Get("/healthz") == "HTTP/1.1 200 OK\nlive\n"; }, 20s))
        << Get("/healthz");
    ASSERT_TRUE(Subscribe({"t/d/display/1", "t/b/link"}));
    ASSERT_TRUE(WaitFor([&] { return Flag(LastJson("t/b/link"), "live"); }, 20s));
    // The gateway shown and the standby ready: only then is the gateway silenced.
    const std::string gateway = "gateway 127.0.0.1:" + std::to_string(m_nGatewayPort);
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string m = Get("/metrics");
            return m.find("\ntavrin_source_usable{source=\"t/b\"} 1\n") != std::string::npos &&
                   m.find("\ntavrin_source_active{source=\"" + gateway + "\"} 1\n") !=
                       std::string::npos;
        },
        20s));
    const auto count = [this](const std::string& text) {
        const std::string out = m_display.Output();
        int n = 0;
        for (auto at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    // Silent for the failover time, or not live by the link's own heartbeat rule: on a loaded
    // machine either may come first, and both hand over at once.
    const std::string handOver = "to t/b (standby): the active source ";
    const int before = count(handOver);
    const int switches = before + count("from t/b to gateway");

    ASSERT_EQ(Control("stall " + std::to_string(m_nGatewayPort)), "ok");
    const auto stalled = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return count(handOver) > before; }, 10s));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stalled);
    EXPECT_LT(took.count(), 2500 + 1500);
    std::printf("silent gateway: the standby shown after %lld ms\n",
                static_cast<long long>(took.count()));
    // The web server's thread reads what the window's thread wrote: allow it its turn.
    EXPECT_TRUE(WaitFor(
        [&] { return Get("/healthz") == "HTTP/1.1 200 OK\ndegraded: via t/b (standby)\n"; }, 2s))
        << Get("/healthz");
    const std::string metrics = Get("/metrics");
    for (const std::string& sample : std::initializer_list<std::string>
         {"\ntavrin_source_active{source=\"t/b\"} 1\n", "\ntavrin_source_usable{source=\"t/b\"} 1\n",
          "\ntavrin_source_active{source=\"" + gateway + "\"} 0\n",
          "\ntavrin_source_switches_total " + std::to_string(switches + 1) + "\n"}) {
        EXPECT_NE(metrics.find(sample), std::string::npos) << sample << metrics;
    }
    if (std::system("command -v promtool > /dev/null 2>&1") == 0) {
        testing_support::WriteFile(m_dir.File("metrics.txt"),
                                   metrics.substr(metrics.find('\n') + 1));
        EXPECT_EQ(std::system(("promtool check metrics < " + m_dir.File("metrics.txt") + " > " +
                               m_dir.File("promtool.txt") + " 2>&1")
                                  .c_str()),
                  0)
            << testing_support::ReadFile(m_dir.File("promtool.txt"));
    }

    // The tallies the standby hub follows keep changing on the display, live.
    std::string last = Last("t/d/display/1");
    int changes = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string now = Last("t/d/display/1");
            if (now != last && Flag(LastJson("t/d/display/1"), "live")) {
                ++changes;
                last = now;
            }
            return changes >= 2;
        },
        5s))
        << last;

    const int back = count("from t/b to gateway");
    ASSERT_EQ(Control("restore " + std::to_string(m_nGatewayPort)), "ok");
    EXPECT_TRUE(WaitFor([&] { return count("from t/b to gateway") > back; }, 15s));
    EXPECT_TRUE(WaitFor([&] { return Get("/healthz") == "HTTP/1.1 200 OK\nlive\n"; }, 2s))
        << Get("/healthz");
}

} // namespace
} // namespace broker_test
