// The service manager's end of the notification socket, for tests: a datagram socket bound to
// a path in a temporary folder or to an abstract name, read with a deadline.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

class CNotifyListener {
public:
    // strAddress: a path, or '@' and an abstract name.
    explicit CNotifyListener(const std::string& strAddress) : m_strAddress(strAddress) {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, strAddress.data(), strAddress.size());
        if (strAddress[0] == '@') {
            addr.sun_path[0] = '\0';
        }
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                                strAddress.size() + (strAddress[0] == '/'));
        m_bBound = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    }
    ~CNotifyListener() {
        close(m_fd);
        if (m_strAddress[0] == '/') {
            unlink(m_strAddress.c_str());
        }
    }
    CNotifyListener(const CNotifyListener&) = delete;
    CNotifyListener& operator=(const CNotifyListener&) = delete;

    bool Bound() const { return m_bBound; }
    const std::string& Address() const { return m_strAddress; }

    // The next datagram, or empty when none came within the timeout.
    std::string Receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        pollfd pfd{m_fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(timeout.count())) != 1) {
            return {};
        }
        char buffer[4096];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    // Every datagram that is waiting now.
    std::vector<std::string> Drain() {
        std::vector<std::string> all;
        for (std::string s = Receive(std::chrono::milliseconds(0)); !s.empty();
             s = Receive(std::chrono::milliseconds(0))) {
            all.push_back(s);
        }
        return all;
    }

private:
    std::string m_strAddress;
    int m_fd = -1;
    bool m_bBound = false;
};

} // namespace testing_support
