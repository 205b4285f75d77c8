/*
 * Sends short state messages to a service manager over a Unix datagram socket. The environment is
 * read into a config at construction, and an empty socket name there switches notifications off.
 * Every notification, watchdog pings included, passes through Send, which opens the socket on
 * first use, keeps it in m_fd and builds the address anew for each datagram.
 */
#include "platform/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/event_log.h"

namespace {

// A decimal number without sign or trailing characters.
bool ParseCount(const char* psz, long long* pValue) {
    const char* pEnd = psz + std::strlen(psz);
    const auto [p, ec] = std::from_chars(psz, pEnd, *pValue);
    // from_chars accepts a minus sign, hence the test on the value itself.
    return ec == std::errc() && p == pEnd && p != psz && *pValue >= 0;
}

// The socket's address: a path, or a name in the abstract namespace after '@'.
bool MakeAddress(const std::string& strSocket, sockaddr_un* pAddr, socklen_t* pLength) {
    // The zeroing also supplies a path's terminator, since only its characters are copied below.
    std::memset(pAddr, 0, sizeof(*pAddr));
    pAddr->sun_family = AF_UNIX;
    // A name may fill sun_path completely only in the abstract form; a path of that size is
    // refused further down.
    if (strSocket.size() < 2 || strSocket.size() > sizeof(pAddr->sun_path) ||
        (strSocket[0] != '/' && strSocket[0] != '@')) {
        return false;
    }
    // The length counts the bytes before sun_path plus the name: "/run/n" adds 6 and 1 for its
    // terminator, "@n" adds 2, its '@' having become a zero byte.
    std::memcpy(pAddr->sun_path, strSocket.data(), strSocket.size());
    if (strSocket[0] == '@') {
        // Abstract names are not terminated: the length says where they end.
        pAddr->sun_path[0] = '\0';
    } else if (strSocket.size() == sizeof(pAddr->sun_path)) {
        return false; // no room for the path's terminator
    }
    *pLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + strSocket.size() +
                                      (strSocket[0] == '/' ? 1 : 0));
    return true;
}

} // namespace

ServiceNotifyConfig ServiceNotifyConfigFrom(const std::function<const char*(const char*)>& getEnv,
                                            long nPid) {
    ServiceNotifyConfig config;
    const char* pszSocket = getEnv("NOTIFY_SOCKET");
    if (pszSocket == nullptr || *pszSocket == '\0') {
        return config;
    }
    sockaddr_un addr;
    socklen_t length = 0;
    if (!MakeAddress(pszSocket, &addr, &length)) {
        config.strProblem = std::string("NOTIFY_SOCKET=") + pszSocket +
                            " is not a socket path or an '@' name; no notifications are sent";
        return config;
    }
    // Set only after the address check, and from here on notifications stay enabled: trouble with
    // the watchdog variables merely leaves its interval at 0.
    config.strSocket = pszSocket;

    const char* pszUsec = getEnv("WATCHDOG_USEC");
    if (pszUsec == nullptr) {
        return config;
    }
    long long nUsec = 0;
    // An empty WATCHDOG_USEC is a problem, whereas an empty NOTIFY_SOCKET counts as unset.
    if (!ParseCount(pszUsec, &nUsec) || nUsec == 0) {
        config.strProblem = std::string("WATCHDOG_USEC=") + pszUsec +
                            " is not a positive number of microseconds; no watchdog pings";
        return config;
    }
    // The manager names the process it watches; a variable inherited by another is not ours.
    const char* pszPid = getEnv("WATCHDOG_PID");
    long long nWatched = 0;
    // A WATCHDOG_PID that is no number is treated like another process's id: no pings, and no
    // problem recorded.
    if (pszPid != nullptr && (!ParseCount(pszPid, &nWatched) || nWatched != nPid)) {
        return config;
    }
    config.watchdog = std::chrono::microseconds(nUsec);
    return config;
}

CServiceNotify::CServiceNotify()
    : CServiceNotify(ServiceNotifyConfigFrom(
          [](const char* pszName) { return std::getenv(pszName); }, static_cast<long>(getpid()))) {}

CServiceNotify::CServiceNotify(ServiceNotifyConfig config) : m_config(std::move(config)) {
    if (!m_config.strProblem.empty()) {
        LogEvent("service manager: %s", m_config.strProblem.c_str());
    }
}

CServiceNotify::~CServiceNotify() {
    // The ping callback uses this object and m_fd, so the timer stops before the descriptor is
    // closed.
    m_watchdogTimer.Stop();
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool CServiceNotify::Open() {
    // A failed socket call leaves m_fd negative, so the next Send tries again; an open descriptor
    // is kept even after a failed send.
    if (m_fd < 0) {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    }
    return m_fd >= 0;
}

bool CServiceNotify::Send(const std::string& strText) {
    if (!Enabled()) {
        return false;
    }
    sockaddr_un addr;
    socklen_t length = 0;
    // The result is not looked at because ServiceNotifyConfigFrom has already checked the name; a
    // config built by hand must bring a valid one.
    MakeAddress(m_config.strSocket, &addr, &length);
    // Never waits: a manager too busy to take a datagram is not a reason to stall the loop
    // that handles the router.
    const bool bSent =
        Open() && sendto(m_fd, strText.data(), strText.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                         reinterpret_cast<const sockaddr*>(&addr), length) >= 0;
    // Only the first of a run of failures is logged: fail, fail, success, fail logs the first and
    // the fourth. errno still comes from socket or sendto, so keep other calls from slipping in
    // before this.
    if (!bSent && !m_bFailed) {
        LogError("service manager: cannot notify %s: %s", m_config.strSocket.c_str(),
                 std::strerror(errno));
    }
    m_bFailed = !bSent;
    return bSent;
}

bool CServiceNotify::Status(const std::string& strStatus) {
    std::string strLine = strStatus;
    // A line break would end the STATUS line and turn the rest into a separate KEY=VALUE line.
    std::replace_if(
        strLine.begin(), strLine.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return Send("STATUS=" + strLine);
}

void CServiceNotify::StartWatchdog() {
    if (!Enabled() || m_config.watchdog.count() == 0) {
        return;
    }
    // Microseconds to half the interval in milliseconds: 30000000 gives 15000. Anything under 2000
    // would give 0 and is raised to 1; the upper bound keeps the cast to int below in range.
    const long long nHalfMs = std::clamp<long long>(m_config.watchdog.count() / 2000, 1, INT_MAX);
    LogEvent("service manager: watchdog ping every %lld ms", nHalfMs);
    Send("WATCHDOG=1");
    m_watchdogTimer.Start(static_cast<int>(nHalfMs), [this] { Send("WATCHDOG=1"); });
}
