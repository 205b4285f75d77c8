// A TCP peer on 127.0.0.1 for the socket tests: listens on a free port, accepts with a
// deadline, and ends connections gracefully or with a reset.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

class CLoopbackPeer {
public:
    explicit CLoopbackPeer(int nBacklog = 8) {
        m_hListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = Loopback(0);
        if (m_hListen < 0 || ::bind(m_hListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) ||
            ::listen(m_hListen, nBacklog)) {
            return;
        }
        socklen_t nLen = sizeof(addr);
        ::getsockname(m_hListen, reinterpret_cast<sockaddr*>(&addr), &nLen);
        m_nPort = ntohs(addr.sin_port);
    }
    ~CLoopbackPeer() {
        CloseListener();
        if (m_hConn >= 0) {
            ::close(m_hConn);
        }
    }
    CLoopbackPeer(const CLoopbackPeer&) = delete;
    CLoopbackPeer& operator=(const CLoopbackPeer&) = delete;

    int Port() const { return m_nPort; }

    // Waits up to nTimeoutMs for a connection and keeps it.
    bool Accept(int nTimeoutMs = 5000) {
        pollfd pfd{m_hListen, POLLIN, 0};
        if (::poll(&pfd, 1, nTimeoutMs) != 1) {
            return false;
        }
        m_hConn = ::accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
        return m_hConn >= 0;
    }

    bool SendText(const std::string& text) {
        return ::send(m_hConn, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }

    // Reads what has arrived within nTimeoutMs, up to nMax bytes.
    std::string ReadSome(std::size_t nMax, int nTimeoutMs = 5000) {
        std::string text(nMax, '\0');
        pollfd pfd{m_hConn, POLLIN, 0};
        if (::poll(&pfd, 1, nTimeoutMs) != 1) {
            return std::string();
        }
        const ssize_t n = ::recv(m_hConn, text.data(), nMax, 0);
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return text;
    }

    void CloseGracefully() { CloseConnection(false); }
    // A zero linger time makes close() send a reset instead of a FIN.
    void Reset() { CloseConnection(true); }

    void CloseListener() {
        if (m_hListen >= 0) {
            ::close(m_hListen);
            m_hListen = -1;
        }
    }

    static sockaddr_in Loopback(int nPort) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(nPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return addr;
    }

    // A loopback port with nothing listening on it.
    static int FreePort() {
        CLoopbackPeer peer;
        return peer.Port();
    }

private:
    void CloseConnection(bool bReset) {
        if (m_hConn < 0) {
            return;
        }
        if (bReset) {
            linger lin{1, 0};
            ::setsockopt(m_hConn, SOL_SOCKET, SO_LINGER, &lin, sizeof(lin));
        }
        ::close(m_hConn);
        m_hConn = -1;
    }

    int m_hListen = -1;
    int m_hConn = -1;
    int m_nPort = 0;
};
