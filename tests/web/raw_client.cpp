/*
 * Wraps one non-blocking TCP socket and builds the bytes of WebSocket handshakes and frames. The
 * constructor either ends with an established connection or leaves m_fd at -1, which the other
 * methods check before they touch the socket. Since no call on the socket itself blocks, waiting
 * is done in poll, and SendAll and the two readers count it against a single deadline taken at
 * their start.
 */
#include "tests/web/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace web_test {

namespace {

using Clock = std::chrono::steady_clock;

int Remaining(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // Never negative, because poll takes a negative timeout as "wait forever".
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

CRawClient::CRawClient(std::uint16_t port, const std::string& source) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return;
    }
    const int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (!source.empty()) {
        inet_pton(AF_INET, source.c_str(), &addr.sin_addr);
        // The port is still 0 here, so the system picks a free one; the same addr is then refilled
        // with the server's address.
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(m_fd);
            m_fd = -1;
            return;
        }
    }
    addr.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
        errno != EINPROGRESS) {
        close(m_fd);
        m_fd = -1;
        return;
    }
    pollfd p{m_fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    // A non-blocking connect reports its outcome later: the socket turns writable on success and
    // on failure alike, and only SO_ERROR tells which.
    if (poll(&p, 1, 2000) != 1 || getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 ||
        err != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

CRawClient::~CRawClient() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool CRawClient::SendSome(const std::string& bytes, std::size_t* pSent) {
    if (pSent != nullptr) {
        *pSent = 0;
    }
    if (m_fd < 0) {
        return false;
    }
    const ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        // A full send buffer or an interrupted call leaves the connection usable: the result is
        // true with *pSent at 0. MSG_NOSIGNAL makes a closed peer an error here instead of a
        // SIGPIPE that would end the test.
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    if (pSent != nullptr) {
        *pSent = static_cast<std::size_t>(n);
    }
    return true;
}

bool CRawClient::SendAll(const std::string& bytes, std::chrono::milliseconds wait) {
    const auto end = Clock::now() + wait;
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t n = 0;
        if (!SendSome(bytes.substr(done), &n) || Clock::now() > end) {
            return false;
        }
        done += n;
        // Nothing was taken, so wait for room instead of spinning; a hang-up also wakes poll, and
        // the next SendSome reports it.
        if (n == 0) {
            pollfd p{m_fd, POLLOUT, 0};
            poll(&p, 1, Remaining(end));
        }
    }
    return true;
}

std::string CRawClient::ReadUntil(const std::string& text, std::chrono::milliseconds wait) {
    std::string got;
    const auto end = Clock::now() + wait;
    // Searches all that has arrived, so a text split over two reads is found. An empty text means
    // reading until close or timeout, and the result may run on past the text.
    while (m_fd >= 0 && (text.empty() || got.find(text) == std::string::npos)) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, Remaining(end)) != 1) {
            break;
        }
        char buf[4096];
        const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

std::string CRawClient::ReadToClose(std::chrono::milliseconds wait, bool* pClosed) {
    std::string got;
    const auto end = Clock::now() + wait;
    bool bClosed = false;
    while (m_fd >= 0) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, Remaining(end)) != 1) {
            break;
        }
        char buf[4096];
        const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            // An orderly end (0) and an error such as a reset both count as closed; a timeout
            // leaves bClosed false.
            bClosed = n == 0 || errno != EINTR;
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    if (pClosed != nullptr) {
        *pClosed = bClosed;
    }
    return got;
}

void CRawClient::ShutdownSend() {
    if (m_fd >= 0) {
        shutdown(m_fd, SHUT_WR);
    }
}

std::string UpgradeRequest(const std::string& path, const std::string& extra) {
    // Each line in extra must bring its own CRLF, as the last one here ends the head.
    return "GET " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
           extra + "\r\n";
}

std::string ClientFrame(int opcode, const std::string& payload, bool bMasked) {
    std::string frame;
    frame += static_cast<char>(0x80 | (opcode & 0x0f));
    const std::size_t n = payload.size();
    const char mask = bMasked ? static_cast<char>(0x80) : 0;
    if (n < 126) {
        frame += static_cast<char>(mask | static_cast<char>(n));
    } else {
        // 126 says that a 16-bit length follows, high byte first: 300 bytes give 0x01 0x2c. The
        // payload must stay below 65536 bytes.
        frame += static_cast<char>(mask | 126);
        frame += static_cast<char>((n >> 8) & 0xff);
        frame += static_cast<char>(n & 0xff);
    }
    const unsigned char key[4] = {0x12, 0x34, 0x56, 0x78};
    if (bMasked) {
        frame.append(reinterpret_cast<const char*>(key), 4);
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The key repeats every four bytes: 'p' (0x70) at index 0 goes out as 0x70 ^ 0x12 = 0x62.
        frame += bMasked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
    }
    return frame;
}

} // namespace web_test
