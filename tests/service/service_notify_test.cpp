// The notification protocol: what the environment asks for, datagrams on a real socket (a path
// and an abstract name), a manager that went away, and watchdog pings that come from the event
// loop and so stop while it is stuck.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>

#include "platform/event_log.h"
#include "platform/service_notify.h"
#include "tests/service/notify_listener.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::CNotifyListener;
using testing_support::SpinFor;
using testing_support::TempDir;

// The map replaces the real environment, and the lambda answers as getenv does: null for a name
// that is not set, which differs from an empty value. The returned pointers lead into env. nPid is
// the process that WATCHDOG_PID is compared with.
ServiceNotifyConfig ConfigFor(const std::map<std::string, std::string>& env, long nPid = 100) {
    return ServiceNotifyConfigFrom(
        [&env](const char* pszName) {
            const auto it = env.find(pszName);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        nPid);
}

// Captures the process's log for as long as it lives.
class CLogCapture {
public:
    // The sink keeps a pointer to this object, so it must be removed before the object goes. Lines
    // are collected only from here on.
    CLogCapture() {
        CEventLog::Global().SetSink([this](const std::string& line) { m_lines.push_back(line); });
    }
    ~CLogCapture() {
        // Flush first, while the sink still points here, so that waiting lines end up in this
        // capture.
        CEventLog::Global().Flush();
        CEventLog::Global().SetSink(nullptr);
    }
    int Count(const std::string& text) const {
        return static_cast<int>(std::count_if(m_lines.begin(), m_lines.end(), [&](const auto& l) {
            return l.find(text) != std::string::npos;
        }));
    }

private:
    std::vector<std::string> m_lines;
};

TEST(ServiceNotify, ReadsWhatTheEnvironmentAsksFor) {
    struct Case {
        const char* pszName;
        std::map<std::string, std::string> env;
        std::string strSocket;
        long long nWatchdogUsec;
        std::string strProblem; // part of it; empty: none
    };
    // The slash and the filler together are exactly as long as sun_path, which leaves no room for
    // the terminating zero.
    const std::string tooLong = "/" + std::string(sizeof(sockaddr_un::sun_path) - 1, 'x');
    // A bad value turns off only its own part: with a wrong WATCHDOG_USEC the socket is still
    // used. A watchdog meant for another pid, or one without a socket, is no problem to report; it
    // just gives 0.
    const Case cases[] = {
        {"no manager", {}, "", 0, ""},
        {"empty socket", {{"NOTIFY_SOCKET", ""}}, "", 0, ""},
        {"path", {{"NOTIFY_SOCKET", "/run/systemd/notify"}}, "/run/systemd/notify", 0, ""},
        {"abstract", {{"NOTIFY_SOCKET", "@/org/notify/1"}}, "@/org/notify/1", 0, ""},
        {"relative path", {{"NOTIFY_SOCKET", "run/notify"}}, "", 0, "NOTIFY_SOCKET=run/notify"},
        {"'@' alone", {{"NOTIFY_SOCKET", "@"}}, "", 0, "NOTIFY_SOCKET=@ is not"},
        {"path without room for its end", {{"NOTIFY_SOCKET", tooLong}}, "", 0, "is not"},
        {"watchdog without a pid",
         {{"NOTIFY_SOCKET", "/n"}, {"WATCHDOG_USEC", "20000000"}},
         "/n",
         20000000,
         ""},
        {"watchdog for us",
         {{"NOTIFY_SOCKET", "/n"}, {"WATCHDOG_USEC", "3000000"}, {"WATCHDOG_PID", "100"}},
         "/n",
         3000000,
         ""},
        {"watchdog for another process",
         {{"NOTIFY_SOCKET", "/n"}, {"WATCHDOG_USEC", "3000000"}, {"WATCHDOG_PID", "101"}},
         "/n",
         0,
         ""},
        {"watchdog 0",
         {{"NOTIFY_SOCKET", "/n"}, {"WATCHDOG_USEC", "0"}},
         "/n",
         0,
         "WATCHDOG_USEC=0 is not"},
        {"watchdog not a number",
         {{"NOTIFY_SOCKET", "/n"}, {"WATCHDOG_USEC", "10s"}},
         "/n",
         0,
         "WATCHDOG_USEC=10s is not"},
        {"watchdog negative",
         {{"NOTIFY_SOCKET", "/n"}, {"WATCHDOG_USEC", "-5"}},
         "/n",
         0,
         "WATCHDOG_USEC=-5 is not"},
        {"watchdog without a manager", {{"WATCHDOG_USEC", "3000000"}}, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const ServiceNotifyConfig config = ConfigFor(c.env);
        EXPECT_EQ(config.strSocket, c.strSocket);
        EXPECT_EQ(config.watchdog.count(), c.nWatchdogUsec);
        // Where no problem is expected the text must be exactly empty, since searching for an
        // empty string would succeed in any text.
        if (c.strProblem.empty()) {
            EXPECT_EQ(config.strProblem, "");
        } else {
            EXPECT_NE(config.strProblem.find(c.strProblem), std::string::npos) << config.strProblem;
        }
    }
}

TEST(ServiceNotify, SendsEachNotificationAsOneDatagram) {
    TempDir dir;
    // The abstract name carries the pid, as such names are shared by the whole network namespace
    // and two test runs would collide.
    for (const std::string& address :
         {dir.File("notify"), "@tavrin-test-notify-" + std::to_string(getpid())}) {
        SCOPED_TRACE(address);
        CNotifyListener manager(address);
        ASSERT_TRUE(manager.Bound());
        CServiceNotify notify(ConfigFor({{"NOTIFY_SOCKET", address}}));
        ASSERT_TRUE(notify.Enabled());
        // A line break separates assignments in the notification protocol, so the one inside the
        // status must arrive as a blank.
        EXPECT_TRUE(notify.Status("link live;\nsource MQTT: broker"));
        EXPECT_TRUE(notify.Ready());
        EXPECT_TRUE(notify.Stopping());
        EXPECT_EQ(manager.Receive(), "STATUS=link live; source MQTT: broker");
        EXPECT_EQ(manager.Receive(), "READY=1");
        EXPECT_EQ(manager.Receive(), "STOPPING=1");
    }
}

TEST(ServiceNotify, AManagerThatWentAwayIsLoggedOnceAndFoundAgain) {
    TempDir dir;
    CLogCapture log;
    // Nothing is bound at this path yet, so both calls to Ready fail, but only the first may write
    // a log line.
    CServiceNotify notify(ConfigFor({{"NOTIFY_SOCKET", dir.File("notify")}}));
    EXPECT_FALSE(notify.Ready());
    EXPECT_FALSE(notify.Ready());
    CEventLog::Global().Flush();
    EXPECT_EQ(log.Count("service manager: cannot notify " + dir.File("notify")), 1);

    // Binding the same path later is enough: the same notifier object reaches the new socket
    // without being set up again.
    CNotifyListener manager(dir.File("notify"));
    ASSERT_TRUE(manager.Bound());
    EXPECT_TRUE(notify.Ready());
    EXPECT_EQ(manager.Receive(), "READY=1");
}

TEST(ServiceNotify, WatchdogPingsComeFromTheEventLoopAndStopWhileItIsStuck) {
    TempDir dir;
    CNotifyListener manager(dir.File("notify"));
    ASSERT_TRUE(manager.Bound());
    // 40 ms: a ping every 20 ms.
    CServiceNotify notify(ConfigFor({{"NOTIFY_SOCKET", dir.File("notify")},
                                     {"WATCHDOG_USEC", "40000"},
                                     {"WATCHDOG_PID", std::to_string(getpid())}},
                                    static_cast<long>(getpid())));
    // The first ping has to be sent by this call itself, because the Receive below waits without
    // turning the event loop.
    notify.StartWatchdog();
    EXPECT_EQ(manager.Receive(), "WATCHDOG=1"); // at once, before the first interval
    // Read as they come: the socket queues only a few datagrams.
    std::vector<std::string> turning;
    // Ten rounds of 50 ms are 500 ms, or about 25 pings at 20 ms. Asking for only 5 leaves room
    // for a loaded machine.
    for (int i = 0; i < 10; ++i) {
        SpinFor(50ms);
        const auto some = manager.Drain();
        turning.insert(turning.end(), some.begin(), some.end());
    }
    EXPECT_GE(turning.size(), 5u);
    EXPECT_TRUE(std::all_of(turning.begin(), turning.end(),
                            [](const std::string& s) { return s == "WATCHDOG=1"; }));

    // A loop that does not turn sends nothing, however long it is stuck.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(manager.Receive(0ms), "");
    // Once the loop turns again the pings must resume without another StartWatchdog.
    SpinFor(100ms);
    EXPECT_FALSE(manager.Drain().empty());

    notify.StopWatchdog();
    // Whatever was sent before the stop is drained first. The 100 ms after that span five
    // intervals, so a timer still running would show.
    SpinFor(30ms);
    manager.Drain();
    SpinFor(100ms);
    EXPECT_TRUE(manager.Drain().empty());
}

} // namespace
