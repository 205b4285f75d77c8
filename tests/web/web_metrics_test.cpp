// /metrics and /healthz of the real display beside the stand-in gateway: the exposition passes
// promtool's check, its counts follow the link through a loss and a return (connections,
// resets by cause, downloads), and /healthz answers 503 with the state while the link is down.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/e2e/child_process.h"
#include "tests/support/bin_dir.h"
#include "tests/support/free_port.h"
#include "tests/web/raw_client.h"

namespace {

using namespace std::chrono_literals;

class WebMetricsTest : public testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/tavrin-metrics-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_strDir = templ;
        m_strBin = testing_support::BinDir();
        ASSERT_TRUE(StartGateway());
        m_nWebPort = testing_support::FreeLoopbackPort();
        // TSL to a loopback port where nothing listens: packets go out (and may be refused).
        std::ofstream(m_strDir + "/web.ini")
            << "[Setup]\nIP=127.0.0.1\nIPPort=" << m_nGatewayPort
            << "\nDst=1\nID=1\nLV=1\nTALLY=1\nDESCRIPTION=0\n"
            << "[TSL]\nAddress=127.0.0.1:" << testing_support::FreeLoopbackPort(SOCK_DGRAM)
            << "\nDisplays=main\n"
            << "[Web]\nListen=127.0.0.1:" << m_nWebPort << "\n";
        ASSERT_TRUE(m_display.Start(
            {m_strBin + "/tavrin", "-f", m_strDir + "/web.ini"}, m_strDir + "/display.log",
            {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", m_strDir}}));
        ASSERT_TRUE(m_display.WaitForOutput("web: pages at", 15s));
    }
    void TearDown() override {
        m_display.Stop();
        m_gateway.Stop();
        if (HasFailure()) {
            std::printf("metrics test files kept in %s\n%s\n", m_strDir.c_str(),
                        m_display.Output().c_str());
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(m_strDir, ec);
    }

    bool StartGateway() {
        if (!m_gateway.Start({m_strBin + "/tavrin-gateway", "--listen", "127.0.0.1", "--port",
                              std::to_string(m_nGatewayPort), "--max-seconds", "120"},
                             m_strDir + "/gateway-" + std::to_string(++m_nRuns) + ".log") ||
            !m_gateway.WaitForOutput("listening on 127.0.0.1:", 10s)) {
            return false;
        }
        const std::string out = m_gateway.Output();
        const std::string prefix = "listening on 127.0.0.1:";
        m_nGatewayPort = std::atoi(out.c_str() + out.find(prefix) + prefix.size());
        return m_nGatewayPort > 0;
    }

    // The whole answer to a GET of path, head and body.
    std::string Get(const std::string& path) {
        web_test::CRawClient client(static_cast<std::uint16_t>(m_nWebPort));
        client.SendAll("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                       std::to_string(m_nWebPort) + "\r\nConnection: close\r\n\r\n");
        return client.ReadToClose(3s);
    }
    // Polls path until its answer holds text.
    bool WaitFor(const std::string& path, const std::string& text, std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (Get(path).find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // A sample's value in the exposition (name with its labels, as written); -1 when absent.
    static double Value(const std::string& metrics, const std::string& sample) {
        const auto at = metrics.find("\n" + sample + " ");
        return at == std::string::npos ? -1 : std::atof(metrics.c_str() + at + sample.size() + 2);
    }
    // promtool's verdict on an exposition; empty when it passes.
    std::string Promtool(const std::string& metrics) {
        const std::string body = metrics.substr(metrics.find("\r\n\r\n") + 4);
        std::ofstream(m_strDir + "/metrics.txt") << body;
        const std::string out = m_strDir + "/promtool.txt";
        const int rc = std::system(
            ("promtool check metrics < " + m_strDir + "/metrics.txt > " + out + " 2>&1").c_str());
        std::ifstream in(out);
        const std::string said((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        return rc == 0 ? std::string() : "promtool: " + said;
    }

    std::string m_strDir, m_strBin;
    e2e::CChildProcess m_gateway, m_display;
    int m_nGatewayPort = 0, m_nWebPort = 0, m_nRuns = 0;
};

TEST_F(WebMetricsTest, CountsAndHealthFollowTheLinkThroughALossAndItsReturn) {
    if (std::system("command -v promtool > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "promtool (Debian's prometheus) is not installed";
    }
    ASSERT_TRUE(WaitFor("/healthz", "200 OK", 20s)) << Get("/healthz");
    EXPECT_NE(Get("/healthz").find("\r\n\r\nlive\n"), std::string::npos);
    ASSERT_TRUE(WaitFor("/metrics", "\ntavrin_tsl_packets_sent_total{output=\"127.0.0.1:", 10s));

    std::string metrics = Get("/metrics");
    ASSERT_NE(metrics.find("200 OK"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
    EXPECT_EQ(Promtool(metrics), "");
    EXPECT_EQ(Value(metrics, "tavrin_link_up"), 1);
    EXPECT_EQ(Value(metrics, "tavrin_link_state{state=\"live\"}"), 1);
    EXPECT_EQ(Value(metrics, "tavrin_link_connects_total"), 1);
    EXPECT_EQ(Value(metrics, "tavrin_link_downloads_total"), 1);
    EXPECT_EQ(Value(metrics, "tavrin_link_download_duration_seconds_count"), 1);
    EXPECT_EQ(Value(metrics, "tavrin_link_download_duration_seconds_bucket{le=\"+Inf\"}"), 1);
    EXPECT_GE(Value(metrics, "tavrin_link_frames_received_total"), 254);
    EXPECT_GE(Value(metrics, "tavrin_link_frames_answered_total"), 254);
    EXPECT_GT(Value(metrics, "process_resident_memory_bytes"), 1e6);
    EXPECT_GT(Value(metrics, "process_start_time_seconds"), 1.5e9);
    EXPECT_GE(Value(metrics, "process_cpu_seconds_total"), 0);

    // The gateway goes away (a clean close): unhealthy at once, with the state in the body.
    m_gateway.Stop();
    ASSERT_TRUE(WaitFor("/healthz", "503 Service Unavailable", 10s));
    EXPECT_TRUE(
        std::regex_search(Get("/healthz"), std::regex("\r\n\r\nnot live for \\d+ s: \\w+\n")))
        << Get("/healthz");
    metrics = Get("/metrics");
    EXPECT_EQ(Value(metrics, "tavrin_link_up"), 0);
    EXPECT_EQ(Value(metrics, "tavrin_link_resets_total{cause=\"gateway_closed\"}"), 1);

    // Back on the same port: the watchdog resets the silent link and the display connects again.
    ASSERT_TRUE(StartGateway());
    ASSERT_TRUE(WaitFor("/healthz", "200 OK", 40s)) << m_display.Output();
    metrics = Get("/metrics");
    EXPECT_EQ(Promtool(metrics), "");
    EXPECT_EQ(Value(metrics, "tavrin_link_connects_total"), 2);
    EXPECT_EQ(Value(metrics, "tavrin_link_downloads_total"), 2);
    EXPECT_EQ(Value(metrics, "tavrin_link_resets_total{cause=\"watchdog\"}"), 1);
    EXPECT_GE(Value(metrics, "tavrin_link_unanswered_heartbeat_periods_total"), 5);
    EXPECT_EQ(Value(metrics, "tavrin_link_resets_total{cause=\"settings\"}"), 0);
}

} // namespace
