#include "tools/gateway/gateway_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/gateway/gateway_log.h"
#include "tools/gateway/gateway_session.h"
#include "tools/gateway/gateway_signals.h"

namespace {

using Clock = CGatewaySession::Clock;

// A listening socket on address:port, or -1 with the reason printed.
int OpenListener(const CGatewayOptions& options, sockaddr_in& bound) {
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(options.m_nPort));
    if (::inet_pton(AF_INET, options.m_strListen.c_str(), &address.sin_addr) != 1) {
        PrintLine("cannot listen: " + options.m_strListen + " is not a dotted IPv4 address");
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        PrintLine(std::string("cannot listen: ") + std::strerror(errno));
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof bound;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        PrintLine(std::string("cannot listen: ") + std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string AddressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// Waits for a display until one connects (its fd), a stop is requested or the deadline
// passes (-1).
int AcceptNext(int listener, Clock::time_point deadline) {
    while (!StopRequested() && Clock::now() < deadline) {
        pollfd pfd = {listener, POLLIN, 0};
        if (::poll(&pfd, 1, GW_POLL_SLICE_MS) <= 0)
            continue;
        sockaddr_in peer = {};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        // Frames are small and answered one by one: no coalescing delay.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        PrintLine("connection from " + AddressText(peer));
        return fd;
    }
    return -1;
}

} // namespace

int RunGatewayServer(const CGatewayOptions& options, CRouterModel& router) {
    sockaddr_in bound = {};
    const int listener = OpenListener(options, bound);
    if (listener < 0)
        return GW_EXIT_SOCKET;
    PrintLine("listening on " + AddressText(bound));
    const Clock::time_point deadline =
        options.m_dMaxSeconds > 0
            ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(options.m_dMaxSeconds))
            : Clock::time_point::max();
    std::size_t demoStep = 0;
    for (;;) {
        const int fd = AcceptNext(listener, deadline);
        if (fd < 0)
            break;
        CGatewaySession session(fd, options, router, deadline, demoStep);
        if (session.Run() == CGatewaySession::EEnd::Stop)
            break;
    }
    ::close(listener);
    if (options.m_bVerbose)
        PrintLine("stopped");
    return GW_EXIT_OK;
}
