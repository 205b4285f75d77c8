// The display as a process: a hub without a screen runs its outputs with no display server, and
// SIGTERM and SIGINT end it, and the windowed display, through the window's own teardown within
// a second with status 0; start-up faults end it with their own statuses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "tests/e2e/child_process.h"
#include "tests/support/bin_dir.h"
#include "tests/support/sanitizers.h"

namespace {

using namespace std::chrono_literals;
using e2e::CChildProcess;
using testing_support::BinDir;

// How long a stop may take to the process's end. Under AddressSanitizer the process does work
// of the sanitizer's own at exit (LeakSanitizer scans the whole heap), which a loaded machine
// stretches by hundreds of milliseconds; that second is not the hub's.
constexpr auto kStopWithin = testing_support::kUnderAddressSanitizer ? 2s : 1s;

// A socket of 127.0.0.1 on a free port, listening: a port the display cannot have.
int ListenOnFreePort(int* pPort) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return -1;
    }
    *pPort = ntohs(addr.sin_port);
    return fd;
}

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
        const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nConnection: close\r\n\r\n";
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

// The number after prefix in text, or 0.
int NumberAfter(const std::string& text, const std::string& prefix) {
    const std::size_t at = text.find(prefix);
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + prefix.size());
}

class HubTest : public testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/tavrin-hub-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_strDir = templ;
    }
    void TearDown() override {
        m_display.Stop();
        m_gateway.Stop();
        if (HasFailure()) {
            std::printf("hub test files kept in %s\n", m_strDir.c_str());
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(m_strDir, ec);
    }

    void StartGateway() {
        ASSERT_TRUE(m_gateway.Start({BinDir() + "/tavrin-gateway", "--listen", "127.0.0.1",
                                     "--port", "0", "--max-seconds", "60"},
                                    m_strDir + "/gateway.log"));
        ASSERT_TRUE(m_gateway.WaitForOutput("listening on 127.0.0.1:", 10s));
        m_nGatewayPort = NumberAfter(m_gateway.Output(), "listening on 127.0.0.1:");
        ASSERT_GT(m_nGatewayPort, 0);
    }

    // Settings for the gateway's port on the loopback address only, then sections.
    std::string WriteSettings(const std::string& sections) const {
        const std::string ini = m_strDir + "/hub.ini";
        std::ofstream(ini) << "[Setup]\nIP=127.0.0.1\nIPPort=" << m_nGatewayPort << "\n"
                           << sections;
        return ini;
    }

    void StartDisplay(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env) {
        std::vector<std::string> argv = {BinDir() + "/tavrin"};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(m_display.Start(argv, m_strDir + "/display.log", env));
    }

    // Waits for the display to end; its exit code, or -1 when it did not end in time or ended
    // by a signal.
    int WaitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_display.Running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        if (m_display.Running()) {
            return -1;
        }
        const int status = m_display.Status();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string m_strDir;
    CChildProcess m_gateway;
    CChildProcess m_display;
    int m_nGatewayPort = 0;
};

// No display server for the hub: none named, or one named that does not exist (which a
// toolkit that tried to reach it would die on).
const std::map<std::string, std::string> kNoServer = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
const std::map<std::string, std::string> kDeadServer = {
    {"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", "wayland-97"}, {"QT_QPA_PLATFORM", "xcb"}};

TEST_F(HubTest, RunsItsOutputsAndStopsOnSignals) {
    struct Case {
        const char* pszName;
        bool bHeadless;
        int nSignal;
        std::map<std::string, std::string> env;
        std::string strSections;
        std::vector<std::string> expectedLog;
    };
    const std::string web = "[Web]\nListen=127.0.0.1:0\n";
    const std::string tsl = "[TSL]\nAddress=127.0.0.1:9\n";
    const Case cases[] = {
        {"hub, SIGTERM; wall and full screen left out",
         true,
         SIGTERM,
         kNoServer,
         web + tsl + "[Wall]\nTiles=1/1/1\n[Display]\nFullScreen=1\nStaleTally=off\n",
         {"running TSL output, the web pages", "[Wall]: a hub without a screen",
          "[Display] FullScreen=1: a hub without a screen", "SIGTERM received: stopping"}},
        {"hub, SIGINT, a dead display server named",
         true,
         SIGINT,
         kDeadServer,
         web,
         {"SIGINT received: stopping"}},
        // A locked window asks before it closes; a signal is the decision already made.
        {"window, SIGTERM, keys locked",
         false,
         SIGTERM,
         {{"QT_QPA_PLATFORM", "offscreen"}},
         web + "[Display]\nLockKeys=1\n",
         {"SIGTERM received: stopping"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        m_display.Stop();
        m_gateway.Stop();
        ASSERT_NO_FATAL_FAILURE(StartGateway());
        const std::string ini = WriteSettings(c.strSections);
        std::vector<std::string> args = {"-f", ini};
        if (c.bHeadless) {
            args.insert(args.begin(), "--headless");
        }
        ASSERT_NO_FATAL_FAILURE(StartDisplay(args, c.env));
        ASSERT_TRUE(m_display.WaitForOutput("download complete", 15s)) << m_display.Output();
        ASSERT_TRUE(m_display.WaitForOutput("web: pages at http://127.0.0.1:", 5s));
        const int webPort = NumberAfter(m_display.Output(), "web: pages at http://127.0.0.1:");
        EXPECT_EQ(FetchStatusLine(webPort), "HTTP/1.1 200 OK");

        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(m_display.Pid(), c.nSignal), 0);
        EXPECT_EQ(WaitForExit(5s), EXIT_STOPPED) << m_display.Output();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        // Its sockets went with it: the page's port takes no more connections.
        EXPECT_EQ(FetchStatusLine(webPort), "");
        const std::string log = m_display.Output();
        for (const std::string& line : c.expectedLog) {
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        }
        EXPECT_EQ(log.find("message not shown"), std::string::npos) << log;
    }
}

TEST_F(HubTest, StartFaultsEndWithTheirStatus) {
    ASSERT_NO_FATAL_FAILURE(StartGateway());
    int busyPort = 0;
    const int busy = ListenOnFreePort(&busyPort);
    ASSERT_GE(busy, 0);
    struct Case {
        const char* pszName;
        std::vector<std::string> args; // "INI" stands for the settings file
        std::string strSections;
        int nStatus;
        std::string strLog;
    };
    const Case cases[] = {
        {"no -f", {"--headless"}, "", EXIT_SETTINGS_FAULT, "-f FILE.ini is required"},
        {"missing file",
         {"--headless", "-f", "/nonexistent/hub.ini"},
         "",
         EXIT_SETTINGS_FAULT,
         "/nonexistent/hub.ini cannot be read"},
        {"no output", {"--headless", "-f", "INI"}, "", EXIT_SETTINGS_FAULT, "configures no output"},
        {"web port taken",
         {"--headless", "-f", "INI"},
         "[Web]\nListen=127.0.0.1:" + std::to_string(busyPort) + "\n",
         EXIT_OUTPUT_FAULT,
         "[Web] could not start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string ini = WriteSettings(c.strSections);
        std::vector<std::string> args = c.args;
        for (std::string& arg : args) {
            arg = arg == "INI" ? ini : arg;
        }
        ASSERT_NO_FATAL_FAILURE(StartDisplay(args, kNoServer));
        EXPECT_EQ(WaitForExit(10s), c.nStatus) << m_display.Output();
        EXPECT_NE(m_display.Output().find(c.strLog), std::string::npos) << m_display.Output();
    }
    close(busy);
}

// A broker whose accept queue is full: the listening socket never accepts, and its queue
// (backlog 0) is filled, so a new connect hangs in the kernel. The hub's stop does not wait
// for it - nor for several such brokers one after the other.
TEST_F(HubTest, StopsWithinASecondWhenTheBrokersNeverAccept) {
    ASSERT_NO_FATAL_FAILURE(StartGateway());
    for (const int brokers : {1, 4}) {
        SCOPED_TRACE(std::to_string(brokers) + " brokers");
        std::vector<int> fds;
        std::vector<int> fillers;
        std::string list;
        for (int b = 0; b < brokers; ++b) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            fds.push_back(fd);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof addr;
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
            ASSERT_EQ(listen(fd, 0), 0);
            ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
            list += (list.empty() ? "" : ",") + std::string("127.0.0.1:") +
                    std::to_string(ntohs(addr.sin_port));
            // Fill the queue: connects complete until it is full, then one hangs.
            for (int i = 0; i < 8; ++i) {
                const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                fillers.push_back(c);
                if (connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
                    errno == EINPROGRESS) {
                    break; // this one waits: the queue is full
                }
            }
        }
        const std::string ini = WriteSettings("[MQTT]\nBroker=" + list + "\nPrefix=t/stuck\n");
        ASSERT_NO_FATAL_FAILURE(StartDisplay({"--headless", "-f", ini}, kNoServer));
        ASSERT_TRUE(m_display.WaitForOutput("mqtt: publishing to 127.0.0.1", 10s))
            << m_display.Output();
        ASSERT_TRUE(m_display.WaitForOutput("download complete", 15s)) << m_display.Output();
        // Its connects are in the kernel by now.
        std::this_thread::sleep_for(500ms);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(m_display.Pid(), SIGTERM), 0);
        EXPECT_EQ(WaitForExit(5s), EXIT_STOPPED) << m_display.Output();
        const auto took = std::chrono::steady_clock::now() - start;
        std::printf("stop with %d brokers that never accept: %lld ms\n", brokers,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        EXPECT_LT(took, kStopWithin) << m_display.Output();
        // The fixture did hang the connects (the stop left them behind).
        EXPECT_TRUE(m_display.WaitForOutput("left to end by itself", 0ms)) << m_display.Output();
        for (const int c : fillers) {
            close(c);
        }
        for (const int fd : fds) {
            close(fd);
        }
    }
}

} // namespace
