// The real hub under a listening service manager: the status line follows the link to "live",
// READY=1 comes once the outputs serve, the watchdog is pinged at half its interval, and a stop
// says STOPPING=1; a hub that cannot start never says it is ready. The same hub runs with
// writable executable memory refused, as the unit has it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "tests/e2e/child_process.h"
#include "tests/service/notify_listener.h"
#include "tests/support/bin_dir.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using e2e::CChildProcess;
using testing_support::BinDir;
using testing_support::CNotifyListener;
using testing_support::TempDir;

// Refuses mappings that are writable and executable to this process and all it starts, as
// the unit's MemoryDenyWriteExecute= does.
#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif

// "GET /" on 127.0.0.1:port; the response's status line, or empty.
std::string FetchStatusLine(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string response;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[512];
            ssize_t n = 0;
            while (response.find("\r\n") == std::string::npos &&
                   (n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
                response.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    close(fd);
    return response.substr(0, response.find("\r\n"));
}

int NumberAfter(const std::string& text, const std::string& prefix) {
    const std::size_t at = text.find(prefix);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + prefix.size());
}

class ServiceHubTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_manager.Bound());
        ASSERT_TRUE(m_gateway.Start({BinDir() + "/tavrin-gateway", "--listen", "127.0.0.1",
                                     "--port", "0", "--max-seconds", "60"},
                                    m_dir.File("gateway.log")));
        ASSERT_TRUE(m_gateway.WaitForOutput("listening on 127.0.0.1:", 10s));
        m_nGatewayPort = NumberAfter(m_gateway.Output(), "listening on 127.0.0.1:");
        ASSERT_GT(m_nGatewayPort, 0);
    }
    void TearDown() override {
        m_hub.Stop();
        m_gateway.Stop();
    }

    // A hub on the gateway's port on the loopback address, with these sections; the manager
    // listens and asks for the watchdog at 200 ms.
    void StartHub(const std::string& sections) {
        const std::string ini = m_dir.File("hub.ini");
        std::ofstream(ini) << "[Setup]\nIP=127.0.0.1\nIPPort=" << m_nGatewayPort << "\n"
                           << sections;
        ASSERT_TRUE(m_hub.Start({BinDir() + "/tavrin", "--headless", "-f", ini},
                                m_dir.File("hub.log"),
                                {{"DISPLAY", ""},
                                 {"WAYLAND_DISPLAY", ""},
                                 {"NOTIFY_SOCKET", m_manager.Address()},
                                 {"WATCHDOG_USEC", "200000"},
                                 {"WATCHDOG_PID", ""}}));
    }

    // Datagrams until one equals text (true), none comes for the quiet time, or the deadline
    // passes (the watchdog's pings never stop); all are kept.
    bool ReceiveUntil(const std::string& text, std::chrono::milliseconds quiet = 15s,
                      std::chrono::milliseconds deadline = 20s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            const std::string s = m_manager.Receive(quiet);
            if (s.empty()) {
                return false;
            }
            m_received.push_back(s);
            if (s == text) {
                return true;
            }
        }
        return false;
    }
    std::string Received() const {
        std::string all;
        for (const std::string& s : m_received) {
            all += s + "\n";
        }
        return all;
    }
    // Every datagram until none comes for the quiet time.
    void Collect(std::chrono::milliseconds quiet) { ReceiveUntil("", quiet, 5s); }
    int Count(const std::string& text) const {
        return static_cast<int>(std::count(m_received.begin(), m_received.end(), text));
    }
    int WaitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_hub.Running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        const int status = m_hub.Status();
        return !m_hub.Running() && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs a hub with the web pages from its start to SIGTERM, checking what the manager hears.
    void RunsUnderTheManager() {
        ASSERT_NO_FATAL_FAILURE(StartHub("[Web]\nListen=127.0.0.1:0\n"));
        ASSERT_TRUE(ReceiveUntil("READY=1")) << Received() << m_hub.Output();
        // Ready means serving: the pages answer at once.
        const int webPort = NumberAfter(m_hub.Output(), "web: pages at http://127.0.0.1:");
        EXPECT_EQ(FetchStatusLine(webPort), "HTTP/1.1 200 OK");
        ASSERT_TRUE(ReceiveUntil("STATUS=link live")) << Received() << m_hub.Output();
        EXPECT_GE(Count("STATUS=link connecting"), 1);

        // A ping every 100 ms: at least every 500 ms on a loaded machine, never more often.
        m_received.clear();
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (std::chrono::steady_clock::now() < end) {
            if (const std::string s = m_manager.Receive(100ms); !s.empty()) {
                m_received.push_back(s);
            }
        }
        EXPECT_GE(Count("WATCHDOG=1"), 4) << Received() << m_hub.Output();
        EXPECT_LE(Count("WATCHDOG=1"), 25) << Received();

        ASSERT_EQ(kill(m_hub.Pid(), SIGTERM), 0);
        EXPECT_TRUE(ReceiveUntil("STOPPING=1", 5s)) << Received();
        EXPECT_EQ(WaitForExit(5s), EXIT_STOPPED) << m_hub.Output();
    }

    TempDir m_dir;
    CNotifyListener m_manager{m_dir.File("notify")};
    CChildProcess m_gateway;
    CChildProcess m_hub;
    int m_nGatewayPort = 0;
    std::vector<std::string> m_received;
};

TEST_F(ServiceHubTest, TellsTheManagerItsStateAndPingsTheWatchdog) {
    RunsUnderTheManager();
}

TEST_F(ServiceHubTest, AHubThatCannotStartIsNeverReady) {
    const int busy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    ASSERT_EQ(getsockname(busy, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    ASSERT_NO_FATAL_FAILURE(
        StartHub("[Web]\nListen=127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "\n"));
    EXPECT_EQ(WaitForExit(10s), EXIT_OUTPUT_FAULT) << m_hub.Output();
    Collect(100ms);
    EXPECT_EQ(Count("READY=1"), 0);
    EXPECT_EQ(Count("WATCHDOG=1"), 0);
    close(busy);
}

TEST_F(ServiceHubTest, RunsWithWritableExecutableMemoryRefused) {
    if (prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0L, 0L, 0L) != 0) {
        GTEST_SKIP() << "this kernel cannot refuse writable executable memory";
    }
    RunsUnderTheManager();
}

} // namespace
