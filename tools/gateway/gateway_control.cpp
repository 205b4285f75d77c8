/*
 * Serves a line-based command socket from the event loop and applies the commands to the gateway's
 * ports. Open creates the listener, AddPollFds puts it and the clients into the poll set, and
 * OnPoll takes the results back in the same order and passes received bytes through ReadClient to
 * Execute. Execute changes a port's listener, stall flag or generation counter and then calls the
 * hub's WakeAll. The ports and the hub are borrowed and must outlive this object.
 */
#include "tools/gateway/gateway_control.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/gateway/gateway_log.h"
#include "tools/gateway/gateway_server.h"

namespace {

// A command line longer than this is no command; the client is dropped.
constexpr std::size_t MAX_LINE = 256;

} // namespace

CGatewayControl::CGatewayControl(std::string strListen, std::vector<CGatewayPort*> ports,
                                 CRouterHub& hub)
    : m_strListen(std::move(strListen)), m_ports(std::move(ports)), m_hub(hub) {}

CGatewayControl::~CGatewayControl() {
    for (const SClient& client : m_clients)
        ::close(client.fd);
    if (m_nListener >= 0)
        ::close(m_nListener);
}

int CGatewayControl::Open(int nPort, std::string& error) {
    sockaddr_in bound = {};
    // Commands break the gateway: they are taken from this machine only.
    m_nListener = OpenListener("127.0.0.1", nPort, bound, error);
    // Read back from the bound address rather than from nPort, so that a request for port 0
    // returns the port that was picked.
    return m_nListener < 0 ? -1 : ntohs(bound.sin_port);
}

// The order is a contract with OnPoll: the listener sits at first, client i at first + 1 + i. The
// client list must not change between the two calls.
void CGatewayControl::AddPollFds(std::vector<pollfd>& pfds) const {
    pfds.push_back({m_nListener, POLLIN, 0});
    for (const SClient& client : m_clients)
        pfds.push_back({client.fd, POLLIN, 0});
}

void CGatewayControl::OnPoll(const std::vector<pollfd>& pfds, std::size_t first) {
    // The clients polled are those present before a new one is accepted below.
    const std::size_t polled = m_clients.size();
    // Clients are only marked while pfds is being read; erasing one at once would shift the rest
    // away from their poll entries.
    std::vector<bool> gone(polled, false);
    for (std::size_t i = 0; i < polled; ++i)
        if (pfds[first + 1 + i].revents & (POLLIN | POLLHUP | POLLERR))
            gone[i] = !ReadClient(m_clients[i]);
    // Backwards, so that an erase moves only clients already dealt with: if 0 and 2 are gone, 2 is
    // erased first and 0 keeps its index.
    for (std::size_t i = polled; i-- > 0;)
        if (gone[i]) {
            ::close(m_clients[i].fd);
            m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(i));
        }
    if (pfds[first].revents & POLLIN) {
        const int fd = ::accept4(m_nListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0)
            m_clients.push_back({fd, std::string()});
    }
}

bool CGatewayControl::ReadClient(SClient& client) {
    char buffer[512];
    const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0)
        return false;
    // Having nothing to read just now, or being interrupted, keeps the client; other errors drop
    // it.
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    client.strInput.append(buffer, static_cast<std::size_t>(n));
    // One read may hold several commands or part of one. "ports\nstall 80" answers the first and
    // keeps "stall 80" until its line end arrives.
    for (;;) {
        const std::size_t end = client.strInput.find('\n');
        // The limit applies to the unfinished rest, so a client that never ends its line cannot
        // grow the buffer without bound.
        if (end == std::string::npos)
            return client.strInput.size() <= MAX_LINE;
        std::string line = client.strInput.substr(0, end);
        client.strInput.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string answer = Execute(line) + "\n";
        // Answers are short; a client that does not read them loses them.
        if (::send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
            errno != EAGAIN)
            return false;
    }
}

CGatewayPort* CGatewayControl::FindPort(int nPort) const {
    for (CGatewayPort* port : m_ports)
        if (port->m_nPort == nPort)
            return port;
    return nullptr;
}

std::string CGatewayControl::Execute(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    std::string argument;
    std::string extra;
    // Words that are not there leave their strings empty, which the checks below rely on.
    words >> command >> argument >> extra;
    if (command.empty())
        return "error empty command";
    if (command == "ports" && argument.empty()) {
        std::string answer = "ok";
        for (const CGatewayPort* port : m_ports)
            answer += " " + std::to_string(port->m_nPort) +
                      (port->m_nListener >= 0 ? ":listening" : ":refusing") +
                      (port->m_bStalled ? "+stalled" : "");
        return answer;
    }
    if (command != "close" && command != "stall" && command != "refuse" && command != "restore")
        return "error unknown command " + command;
    if (argument.empty() || !extra.empty())
        return "error " + command + " takes one port";
    char* end = nullptr;
    const long number = std::strtol(argument.c_str(), &end, 10);
    // A number followed by other characters, as in "80x", stops strtol early and matches no port.
    CGatewayPort* port = *end == '\0' ? FindPort(static_cast<int>(number)) : nullptr;
    if (port == nullptr)
        return "error no port " + argument;
    const auto stopListening = [port] {
        if (port->m_nListener >= 0) {
            ::close(port->m_nListener);
            // The -1 marks the port as refusing for the ports command, tells restore to listen
            // again, and keeps a repeated close from closing the descriptor twice.
            port->m_nListener = -1;
        }
    };
    std::string state;
    if (command == "close") {
        stopListening();
        port->m_bStalled = false;
        // Only close moves the generation on; refuse leaves it and the stall flag alone.
        ++port->m_nGeneration;
        state = "closed";
    } else if (command == "stall") {
        port->m_bStalled = true;
        state = "stalled";
    } else if (command == "refuse") {
        stopListening();
        state = "refusing";
    } else {
        // A port that still listens keeps its listener and only loses its stall. If listening
        // fails, the return comes before the stall flag is touched.
        if (port->m_nListener < 0) {
            sockaddr_in bound = {};
            std::string error;
            port->m_nListener = OpenListener(m_strListen, port->m_nPort, bound, error);
            if (port->m_nListener < 0)
                return "error cannot listen on port " + argument + ": " + error;
        }
        port->m_bStalled = false;
        state = "restored";
    }
    m_hub.WakeAll();
    PrintLine("port " + std::to_string(port->m_nPort) + ": " + state);
    return "ok";
}
