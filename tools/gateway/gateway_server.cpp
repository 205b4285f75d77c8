/*
 * Accepts display connections and gives each one its own thread running a CGatewaySession, while a
 * single poll loop watches the listeners, the control channel and the hub's timers. Run opens the
 * ports, then loops until a stop request, a stopping hub or the deadline, and finally joins every
 * session thread. All sessions share one CRouterHub, which also carries the stop from one session
 * to the loop and to the other sessions.
 */
#include "tools/gateway/gateway_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tools/gateway/gateway_control.h"
#include "tools/gateway/gateway_log.h"
#include "tools/gateway/gateway_port.h"
#include "tools/gateway/gateway_session.h"
#include "tools/gateway/gateway_signals.h"
#include "tools/gateway/router_hub.h"

namespace {

using Clock = CGatewaySession::Clock;

std::string AddressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// A connection being served, and whether its thread has finished.
struct SRunning {
    std::thread thread;
    // Set as the thread's last act, so a join made after seeing it true hardly waits.
    std::atomic<bool> bDone{false};
};

// Members are destroyed in reverse order, so the control channel goes before the ports it points
// to, and the hub outlives both.
class CServer {
public:
    CServer(const CGatewayOptions& options, CGatewayRouter& router)
        : m_options(options), m_hub(options, router) {}
    ~CServer();
    int Run();

private:
    bool OpenPorts();
    void Accept(CGatewayPort& port);
    void Reap(bool bAll);
    int TimeoutMs(Clock::time_point now, Clock::time_point deadline);

    const CGatewayOptions& m_options;
    CRouterHub m_hub;
    std::vector<std::unique_ptr<CGatewayPort>> m_ports;
    std::unique_ptr<CGatewayControl> m_pControl;
    // Entries are held by pointer so that each SRunning keeps its address: its thread writes bDone
    // through a raw pointer.
    std::list<std::unique_ptr<SRunning>> m_running;
    Clock::time_point m_deadline = Clock::time_point::max();
};

// Session threads use the ports and the hub, so they are joined before any listener is closed or
// any member destroyed.
CServer::~CServer() {
    Reap(true);
    for (const auto& port : m_ports)
        if (port->m_nListener >= 0)
            ::close(port->m_nListener);
}

// On failure the ports opened so far stay in m_ports, and the destructor closes their listeners.
bool CServer::OpenPorts() {
    for (const int number : m_options.m_ports) {
        auto port = std::make_unique<CGatewayPort>();
        sockaddr_in bound = {};
        std::string error;
        port->m_nListener = OpenListener(m_options.m_strListen, number, bound, error);
        if (port->m_nListener < 0) {
            PrintLine("cannot listen: " + error);
            return false;
        }
        port->m_nPort = ntohs(bound.sin_port);
        PrintLine("listening on " + AddressText(bound));
        m_ports.push_back(std::move(port));
    }
    if (m_options.m_nControlPort >= 0) {
        // The raw pointers stay valid because m_ports is not changed once this function has filled
        // it.
        std::vector<CGatewayPort*> ports;
        for (const auto& port : m_ports)
            ports.push_back(port.get());
        m_pControl = std::make_unique<CGatewayControl>(m_options.m_strListen, ports, m_hub);
        std::string error;
        const int control = m_pControl->Open(m_options.m_nControlPort, error);
        if (control < 0) {
            PrintLine("cannot listen: " + error);
            return false;
        }
        PrintLine("control on 127.0.0.1:" + std::to_string(control));
    }
    return true;
}

void CServer::Accept(CGatewayPort& port) {
    sockaddr_in peer = {};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(port.m_nListener, reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
    // The pending connection can vanish between poll and accept; the loop simply goes on.
    if (fd < 0)
        return;
    // Frames are small and answered one by one: no coalescing delay.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    PrintLine("connection from " + AddressText(peer) +
              (m_ports.size() > 1 ? " on port " + std::to_string(port.m_nPort) : ""));
    const Clock::time_point deadline = m_deadline;
    auto running = std::make_unique<SRunning>();
    SRunning* self = running.get();
    CGatewayPort* pPort = &port;
    running->thread = std::thread([this, fd, pPort, deadline, self] {
        {
            // The inner scope destroys the session, which detaches from the hub and closes the
            // socket, before bDone reports the thread as finished.
            CGatewaySession session(fd, m_options, m_hub, *pPort, deadline);
            // A session that ends with Stop ends the whole server: the loop in Run and the other
            // sessions all check the hub's stopping state.
            if (session.Run() == CGatewaySession::EEnd::Stop)
                m_hub.RequestStop();
        }
        self->bDone = true;
    });
    m_running.push_back(std::move(running));
}

// With bAll false it joins only threads that have set bDone, so the poll loop isn't held up by a
// live session; with bAll true it blocks until every session ends.
void CServer::Reap(bool bAll) {
    for (auto it = m_running.begin(); it != m_running.end();) {
        if (bAll || (*it)->bDone.load()) {
            (*it)->thread.join();
            it = m_running.erase(it);
        } else {
            ++it;
        }
    }
}

int CServer::TimeoutMs(Clock::time_point now, Clock::time_point deadline) {
    const Clock::time_point next = std::min(m_hub.NextTimer(), deadline);
    if (next <= now)
        return 0;
    // The cast truncates, so one is added to avoid waking early: 2.4 ms left gives 3, and 0.4 ms
    // gives 1 rather than a busy loop of zero timeouts. The cap below makes the loop recheck its
    // stop conditions at least once per slice.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    return static_cast<int>(std::min<long long>(ms, GW_POLL_SLICE_MS));
}

int CServer::Run() {
    m_deadline = m_options.m_dMaxSeconds > 0
                     ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(m_options.m_dMaxSeconds))
                     : Clock::time_point::max();
    if (!OpenPorts())
        return GW_EXIT_SOCKET;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (StopRequested() || m_hub.Stopping() || now >= m_deadline)
            break;
        Reap(false);
        m_hub.RunTimers(now);
        // Rebuilt on every pass because a port's listener can be -1 for a while; listening[i] is
        // the port behind pfds[i].
        std::vector<pollfd> pfds;
        std::vector<CGatewayPort*> listening;
        for (const auto& port : m_ports)
            if (port->m_nListener >= 0) {
                pfds.push_back({port->m_nListener, POLLIN, 0});
                listening.push_back(port.get());
            }
        // Entries from this index on belong to the control channel.
        const std::size_t nListeners = pfds.size();
        if (m_pControl)
            m_pControl->AddPollFds(pfds);
        // A timeout and an interrupted poll both return to the top, where stop requests and timers
        // are checked.
        if (::poll(pfds.data(), pfds.size(), TimeoutMs(Clock::now(), m_deadline)) <= 0)
            continue;
        for (std::size_t i = 0; i < nListeners; ++i)
            if (pfds[i].revents & POLLIN)
                Accept(*listening[i]);
        if (m_pControl)
            m_pControl->OnPoll(pfds, nListeners);
    }
    // Must precede the joins: sessions leave their loops when they see the hub stopping.
    m_hub.RequestStop();
    Reap(true);
    if (m_options.m_bVerbose)
        PrintLine("stopped");
    return GW_EXIT_OK;
}

} // namespace

// On success the caller owns the returned descriptor. On a failure after the socket exists, errno
// is turned into text before close, which could overwrite it.
int OpenListener(const std::string& strAddress, int nPort, sockaddr_in& bound, std::string& error) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(nPort));
    if (::inet_pton(AF_INET, strAddress.c_str(), &address.sin_addr) != 1) {
        error = strAddress + " is not a dotted IPv4 address";
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    // Lets a restarted gateway bind its port while old connections still linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof bound;
    // getsockname fills in the real port, which matters when port 0 was asked for.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

// The server keeps a reference to options, so they must last for the whole call; its destructor
// closes the listeners before this returns.
int RunGatewayServer(const CGatewayOptions& options, CGatewayRouter& router) {
    CServer server(options, router);
    return server.Run();
}
