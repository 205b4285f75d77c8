// CLinkSocket: the TCP socket to the gateway. It turns the socket's connect, receive and
// close notifications into private messages sent synchronously to one observer window.
#pragma once

#include "platform/async_socket.h"

class CWnd;

class CLinkSocket : public CAsyncSocket {
public:
    explicit CLinkSocket(CWnd* pObserver) : m_pObserver(pObserver) {}
    ~CLinkSocket() override = default;

    void OnReceive(int nErrorCode) override;
    void OnConnect(int nErrorCode) override;
    void OnClose(int nErrorCode) override;
    void OnLookupFailed(const char* lpszHost, int nErrorCode) override;

    CWnd* const m_pObserver; // not owned
};
