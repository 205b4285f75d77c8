// The service manager's notification protocol, spoken over the datagram socket named in
// NOTIFY_SOCKET: one datagram per notification, newline-separated KEY=VALUE lines ("READY=1",
// "STATUS=...", "WATCHDOG=1", "STOPPING=1"). Without NOTIFY_SOCKET nothing is sent, so a
// program started by hand or by a manager that does not listen behaves as before.
//
// The watchdog: when the manager sets WATCHDOG_USEC (and WATCHDOG_PID is ours or absent), a
// timer on the UI thread - the thread that handles the router's messages - sends WATCHDOG=1 at
// half that interval, so that a loop that stops turning misses its pings and is restarted.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "platform/interval_timer.h"

// What the environment asks for.
struct ServiceNotifyConfig {
    std::string strSocket;                 // as given: a path, or '@' and an abstract name
    std::chrono::microseconds watchdog{0}; // 0: no watchdog
    std::string strProblem;                // why a variable that was set is not used (else empty)
};

// Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID through getEnv (null when unset); nPid
// is this process's id.
ServiceNotifyConfig ServiceNotifyConfigFrom(const std::function<const char*(const char*)>& getEnv,
                                            long nPid);

class CServiceNotify {
public:
    // From this process's environment.
    CServiceNotify();
    explicit CServiceNotify(ServiceNotifyConfig config);
    ~CServiceNotify();
    CServiceNotify(const CServiceNotify&) = delete;
    CServiceNotify& operator=(const CServiceNotify&) = delete;

    // A manager listens: notifications are sent.
    bool Enabled() const { return !m_config.strSocket.empty(); }
    const ServiceNotifyConfig& Config() const { return m_config; }

    // One notification; false when none is sent (no manager) or the send failed (logged).
    bool Send(const std::string& strText);
    bool Ready() { return Send("READY=1"); }
    bool Stopping() { return Send("STOPPING=1"); }
    // A status line for the manager's listing; line breaks become blanks.
    bool Status(const std::string& strStatus);
    // Starts the watchdog's pings when the manager asked for them; call once the UI thread's
    // loop is about to turn.
    void StartWatchdog();
    void StopWatchdog() { m_watchdogTimer.Stop(); }

private:
    bool Open();

    ServiceNotifyConfig m_config;
    int m_fd = -1;
    bool m_bFailed = false; // a send failed; logged once until one succeeds again
    CIntervalTimer m_watchdogTimer;
};
