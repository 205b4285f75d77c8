// A listening socket on 127.0.0.1 (free port) that tells whether the display connected and
// whether it closed the connection again.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class CListener {
public:
    CListener() {
        m_hListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_hListen >= 0 && ::bind(m_hListen, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
            ::listen(m_hListen, 8) == 0 &&
            ::getsockname(m_hListen, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            m_nPort = ntohs(addr.sin_port);
        }
    }
    ~CListener() {
        Drop();
        if (m_hListen >= 0) {
            ::close(m_hListen);
        }
    }
    CListener(const CListener&) = delete;
    CListener& operator=(const CListener&) = delete;

    int Port() const { return m_nPort; }

    // Takes a pending connection without waiting; the kernel completes the handshake while the
    // test spins the display's event loop.
    bool TryAccept() {
        pollfd pfd{m_hListen, POLLIN, 0};
        if (::poll(&pfd, 1, 0) != 1) {
            return false;
        }
        Drop();
        m_hConn = ::accept4(m_hListen, nullptr, nullptr, SOCK_CLOEXEC);
        return m_hConn >= 0;
    }
    // True once the accepted connection has been closed by the other side.
    bool PeerClosed() {
        pollfd pfd{m_hConn, POLLIN, 0};
        char byte;
        return m_hConn >= 0 && ::poll(&pfd, 1, 0) == 1 &&
               ::recv(m_hConn, &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    void Drop() {
        if (m_hConn >= 0) {
            ::close(m_hConn);
            m_hConn = -1;
        }
    }

    int m_hListen = -1;
    int m_hConn = -1;
    int m_nPort = 0;
};
