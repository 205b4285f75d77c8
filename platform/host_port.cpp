/*
 * Splits an address at its last colon and checks the port before the host, so a text wrong in both
 * yields BAD_PORT. The outputs are written only on success.
 */
#include "platform/host_port.h"

#include <arpa/inet.h>

#include <charconv>

bool IsIpv6Literal(const std::string& text) {
    in6_addr address{};
    return ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

EHostPort ReadHostPort(std::string_view text, int nMinPort, std::string* pHost, int* pPort) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return EHostPort::NO_PORT;
    }
    int port = 0;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, port);
    // Parsing must consume everything after the colon: "80x" stops at the x and is refused.
    if (ec != std::errc() || ptr != last || first == last || port < nMinPort || port > 65535) {
        return EHostPort::BAD_PORT;
    }
    std::string host(text.substr(0, colon));
    if (host.empty()) {
        return EHostPort::BAD_HOST;
    }
    if (host.front() == '[') {
        // Three characters is the least that leaves something between the brackets, so "[]" fails
        // here, while "[::1]" passes on "::1".
        if (host.size() < 3 || host.back() != ']') {
            return EHostPort::BAD_HOST;
        }
        host = host.substr(1, host.size() - 2);
        if (!IsIpv6Literal(host)) {
            return EHostPort::BAD_HOST;
        }
    } else if (host.find(':') != std::string::npos) {
        // A bare "::1" ends up here: port 1 and host ":".
        return EHostPort::BAD_HOST;
    }
    *pHost = std::move(host);
    *pPort = port;
    return EHostPort::OK;
}

bool ParseHostPort(const std::string& text, std::string* pHost, int* pPort) {
    return ReadHostPort(text, 1, pHost, pPort) == EHostPort::OK;
}
