// The hub (--headless) and settings it cannot run with: it ends with the settings-error status
// before any output opens, and the log says why; secrets that could hang its start do not,
// and ten thousand bad list items make a few log lines. Runs the real executable; the gateway
// named is 127.0.0.1 on a port nothing listens on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "tests/e2e/child_process.h"
#include "tests/support/bin_dir.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using e2e::CChildProcess;
using testing_support::BinDir;
using testing_support::TempDir;
using testing_support::WriteFile;

// This section is acceptable by itself, so a case that adds to it ends the hub for what it adds.
const std::string kSetup = "[Setup]\nIP=127.0.0.1\nIPPort=9\n";
const std::map<std::string, std::string> kNoServer = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

// Each test has its own folder and one hub process. TearDown runs after a failed assertion too, so
// a hub that did not end is not left behind.
class HubSettings : public ::testing::Test {
protected:
    void TearDown() override { m_hub.Stop(); }

    // A failed ASSERT returns from this helper only, not from the test. Callers therefore wrap the
    // call in ASSERT_NO_FATAL_FAILURE, without which they would go on with no hub.
    void StartHub(const std::string& text) {
        const std::string ini = m_dir.File("hub.ini");
        WriteFile(ini, text);
        ASSERT_TRUE(m_hub.Start({BinDir() + "/tavrin", "--headless", "-f", ini},
                                m_dir.File("hub.log"), kNoServer));
    }

    // The exit status, or -1 when it did not end in time.
    int WaitForExit(std::chrono::milliseconds timeout) {
        // The steady clock keeps the limit right when the system time is set during the wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_hub.Running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        // The hub is asked once more after the loop, so one that ended just at the deadline counts
        // as ended. A hub ended by a signal also gives -1, through the last line.
        if (m_hub.Running()) {
            return -1;
        }
        return WIFEXITED(m_hub.Status()) ? WEXITSTATUS(m_hub.Status()) : -1;
    }

    TempDir m_dir;
    CChildProcess m_hub;
};

TEST_F(HubSettings, SettingsItCannotRunWithEndItWithTheSettingsStatus) {
    struct Case {
        const char* pszName;
        std::string strText;
        std::string strLog;
    };
    const std::string web = "[Web]\nListen=127.0.0.1:0\n";
    const std::string mqtt = "[MQTT]\nBroker=127.0.0.1:1\n";
    // The UTF-16 text is built with its length of 10, because a plain literal would stop at its
    // first zero byte. The last case shows that a closing slash makes no difference: studio and
    // studio/ are the same prefix.
    const Case cases[] = {
        {"UTF-16", std::string("\xFF\xFE[\0S\0]\0\n\0", 10),
         "cannot be read as a settings file: it is UTF-16 text"},
        {"CR-only lines", "[Setup]\rIP=127.0.0.1\r[Web]\rListen=127.0.0.1:0\r",
         "its lines end in CR only"},
        {"empty IP", "[Setup]\nIP=\n" + web, "headless: [Setup] IP is empty in "},
        {"port out of range", "[Setup]\nIP=127.0.0.1\nIPPort=80020\n" + web,
         "headless: [Setup] IPPort=80020 in "},
        {"missing CA file", kSetup + mqtt + "TLS=1\nCAFile=/nonexistent/ca.pem\n",
         "headless: [MQTT] CAFile=/nonexistent/ca.pem cannot be read (No such file or directory); "
         "not starting"},
        {"publishing what it follows",
         kSetup + mqtt + "Prefix=studio\n[Source]\nMQTT=127.0.0.1:1\nPrefix=studio/\n",
         "headless: [MQTT] Prefix=studio is the prefix [Source] follows; not starting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ASSERT_NO_FATAL_FAILURE(StartHub(c.strText));
        EXPECT_EQ(WaitForExit(10s), EXIT_SETTINGS_FAULT) << m_hub.Output();
        const std::string log = m_hub.Output();
        EXPECT_NE(log.find(c.strLog), std::string::npos) << log;
        // It ended before any output began.
        EXPECT_EQ(log.find("web: pages at"), std::string::npos) << log;
        // The search minds case, so the [MQTT] in the fault messages does not match; only a line
        // of the running publisher would.
        EXPECT_EQ(log.find("mqtt: "), std::string::npos) << log;
    }
}

TEST_F(HubSettings, AFifoAsPasswordFileNeitherHangsTheStartNorDeafensIt) {
    const std::string fifo = m_dir.File("password");
    // Nothing ever opens this FIFO for writing, so an ordinary blocking open for reading would
    // never return.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(
        StartHub(kSetup + "[MQTT]\nBroker=127.0.0.1:1\nPasswordFile=" + fifo + "\n"));
    EXPECT_TRUE(m_hub.WaitForOutput(
        "[MQTT] PasswordFile=" + fifo + ": cannot be read (not a regular file)", 10s))
        << m_hub.Output();
    // The unreadable password is reported and the start goes on. The signal that follows must
    // still be heard, which shows in the exit status for a requested stop.
    EXPECT_TRUE(m_hub.WaitForOutput("hub without a screen: running", 5s)) << m_hub.Output();
    ::kill(m_hub.Pid(), SIGTERM);
    EXPECT_EQ(WaitForExit(5s), EXIT_STOPPED) << m_hub.Output();
}

TEST_F(HubSettings, TenThousandBadOriginsMakeAFewLinesAndAQuickStop) {
    std::string origins;
    for (int i = 0; i < 10000; ++i) {
        // The items run from bad0 to bad9999 with commas between them, none before the first.
        origins += (i == 0 ? "" : ",") + std::string("bad") + std::to_string(i);
    }
    ASSERT_NO_FATAL_FAILURE(
        StartHub(kSetup + "[Web]\nListen=127.0.0.1:0\nAllowOrigins=" + origins + "\n"));
    // Three items are shown and 10,000 - 3 = 9,997 are counted. The count stands on the last of
    // the three lines, so once it is there the log can be searched for all of them.
    ASSERT_TRUE(m_hub.WaitForOutput("(and 9,997 more like it)", 10s)) << m_hub.Output();
    const std::string log = m_hub.Output();
    std::size_t nLines = 0;
    // Each reported item holds this text once, so counting the matches counts the lines.
    for (std::size_t at = log.find("AllowOrigins=bad"); at != std::string::npos;
         at = log.find("AllowOrigins=bad", at + 1)) {
        ++nLines;
    }
    EXPECT_EQ(nLines, 3u) << log;
    // The clock starts before the signal is sent. The wait allows 5 seconds but the stop must take
    // less than 2, so a slow stop is told apart from one that never comes.
    const auto start = std::chrono::steady_clock::now();
    ::kill(m_hub.Pid(), SIGTERM);
    EXPECT_EQ(WaitForExit(5s), EXIT_STOPPED) << m_hub.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

} // namespace
