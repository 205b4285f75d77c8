/*
 * Talks to a gateway over one loopback TCP socket, in text lines or in length-prefixed binary
 * frames. ReadFrame keeps surplus bytes in a buffer that Ask and WaitClosed do not look at, so
 * mixing the styles on one connection can lose sight of data. The functions at the end build fixed
 * frames for a test to send.
 */
#include "tests/tools/test_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

CTestClient::~CTestClient() {
    if (m_nFd >= 0)
        ::close(m_nFd);
}

bool CTestClient::Connect(int port) {
    m_nFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return m_nFd >= 0 &&
           ::connect(m_nFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::string CTestClient::Ask(const std::string& line, int timeoutMs) {
    const std::string text = line + "\n";
    ::send(m_nFd, text.data(), text.size(), MSG_NOSIGNAL);
    std::string answer;
    for (;;) {
        pollfd pfd = {m_nFd, POLLIN, 0};
        char c = 0;
        // Reading one byte at a time leaves anything after the newline in the socket for the next
        // call. The timeout restarts with each byte.
        if (::poll(&pfd, 1, timeoutMs) <= 0 || ::recv(m_nFd, &c, 1, 0) != 1)
            return std::string();
        if (c == '\n')
            return answer;
        answer += c;
    }
}

void CTestClient::Send(const Bytes& bytes) {
    ::send(m_nFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

bool CTestClient::ReadFrame(Bytes& frame, int timeoutMs) {
    for (;;) {
        if (m_buffer.size() >= 2) {
            // The big-endian length leaves out its own two bytes: 0x00 0x06 means 8 bytes in all,
            // the size of AckFrame().
            const std::size_t size = static_cast<std::size_t>(m_buffer[0] << 8 | m_buffer[1]) + 2;
            if (m_buffer.size() >= size) {
                frame.assign(m_buffer.begin(), m_buffer.begin() + static_cast<long>(size));
                // One recv may bring several frames; the rest stays for the next call, which can
                // then answer without reading the socket.
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<long>(size));
                return true;
            }
        }
        pollfd pfd = {m_nFd, POLLIN, 0};
        if (::poll(&pfd, 1, timeoutMs) <= 0)
            return false;
        std::uint8_t chunk[4096];
        const ssize_t n = ::recv(m_nFd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        m_buffer.insert(m_buffer.end(), chunk, chunk + n);
    }
}

int CTestClient::WaitClosed(int timeoutMs) {
    for (;;) {
        pollfd pfd = {m_nFd, POLLIN, 0};
        if (::poll(&pfd, 1, timeoutMs) <= 0)
            return -1;
        // Pending data is read and dropped, since the end of the stream shows only after it.
        std::uint8_t chunk[4096];
        const ssize_t n = ::recv(m_nFd, chunk, sizeof chunk, 0);
        if (n == 0)
            return 0;
        if (n < 0)
            return errno;
    }
}

Bytes AckFrame() {
    return {0x00, 0x06, 0x00, 0x00, 0x24, TEST_ID, 0x00, 0x00};
}
Bytes ImageRequestFrame() {
    return {0x00, 0x06, 0x00, 0x00, 0x26, TEST_ID, 0x00, 0x00};
}
Bytes HeartbeatFrame() {
    return {0x00, 0x07, 0x00, 0x01, 0x20, TEST_ID, 0x00, 0x00, 0x00};
}
// The first length, 0x0C, counts the 12 bytes after it; the second, 0x06, counts those beyond the
// first eight: 14 - 8 = 6.
Bytes StatusReplyFrame() {
    return {0x00, 0x0C, 0x00, 0x06,    0x00, TEST_ID, 0x00,
            0x00, 0x01, 0x04, TEST_ID, 0x1F, 0xFF,    0xFF};
}
