// A non-blocking IPv4 TCP socket whose readiness arrives as virtual notifications on the thread
// that created it (the UI thread). A QCoreApplication must exist before Create.
//
// What is reported, and when:
// - OnConnect(0) when a connect request completes, OnConnect(error) when it is refused, fails
//   or has not completed after the connect time-out (ETIMEDOUT).
// - OnReceive(0) while unread data is waiting (level-triggered: data left after a partial read
//   notifies again).
// - OnClose(0) when the peer closes the connection in order, OnClose(error) when it is reset;
//   reads are no longer watched afterwards.
// - OnLookupFailed(host, SOCKET_ENAMENOTFOUND) when a host name does not resolve; the connect
//   request is then dropped and no OnConnect follows.
// - OnSend, OnOutOfBandData and OnAccept are never generated: nothing here listens or sends
//   urgent data, and urgent bytes from the peer are read inline with the stream.
//
// A handler may close and even delete the socket inside its own notification: nothing of the
// object is touched after the virtual call returns.
#pragma once

#include <atomic>
#include <memory>

// Event selection bits for Create.
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;
constexpr long FD_ALL_EVENTS = 0x3F;

// The one socket type supported: a stream socket (the value of SOCK_STREAM on Linux).
constexpr int SOCK_STREAM_VALUE = 1;
// Result of a failed Receive or Send.
constexpr int SOCKET_ERROR = -1;
// A connect that has not completed after this long fails with ETIMEDOUT.
constexpr int SOCKET_CONNECT_TIMEOUT_MS = 20000;
// GetLastError after a host name that did not resolve (outside the range of errno values).
constexpr int SOCKET_ENAMENOTFOUND = 0x10001;

// The reason behind an error of this layer in a few words for the event log: "refused",
// "timed out", "unreachable", "name not found", "reset", else the system's text.
const char* SocketErrorReason(int nError);

struct CAsyncSocketCore;
struct CAsyncSocketLookup;

class CAsyncSocket {
public:
    CAsyncSocket();
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // Makes the socket, binds it to nSocketPort (0: any) on lpszSocketAddress (null: any local
    // address) and watches the events in lEvent. False on failure (see GetLastError).
    bool Create(unsigned nSocketPort = 0, int nSocketType = SOCK_STREAM_VALUE,
                long lEvent = FD_ALL_EVENTS, const char* lpszSocketAddress = nullptr);
    // Starts connecting to a dotted IPv4 address or a host name (looked up on a worker thread).
    // False, with no notification to follow, for a port outside 0-65535 or an address that
    // does not parse; a name that later fails to resolve is dropped without a notification.
    bool Connect(const char* lpszHostAddress, int nHostPort);
    // Bytes read, 0 at the peer's orderly close, SOCKET_ERROR on error (EWOULDBLOCK: no data).
    virtual int Receive(void* lpBuf, int nBufLen, int nFlags = 0);
    // Bytes sent or SOCKET_ERROR; never raises SIGPIPE.
    virtual int Send(const void* lpBuf, int nBufLen, int nFlags = 0);
    // Closes the handle, stops every notification and drops a pending name lookup.
    virtual void Close();
    bool IsOpen() const { return m_hSocket >= 0; }
    // The descriptor, for diagnostics and test harnesses; -1 when closed.
    int GetSocketHandle() const { return m_hSocket; }
    // errno of the last failed call on this socket.
    int GetLastError() const { return m_nLastError.load(std::memory_order_relaxed); }
    // Shortens the connect time-out; only tests use it.
    void SetConnectTimeout(int nMilliseconds) { m_nConnectTimeoutMs = nMilliseconds; }
    // While corked, what is sent waits in the kernel and leaves together when the cork is
    // removed: the answers to one read go out in as few segments as they fit. Sends from
    // another thread meanwhile wait with them (the time it takes to handle one read). Uncorked,
    // every send leaves at once: Create turns Nagle's algorithm off.
    void SetCork(bool bCork);

    virtual void OnConnect(int nErrorCode);
    virtual void OnReceive(int nErrorCode);
    virtual void OnSend(int nErrorCode);
    virtual void OnOutOfBandData(int nErrorCode);
    virtual void OnAccept(int nErrorCode);
    virtual void OnClose(int nErrorCode);
    virtual void OnLookupFailed(const char* lpszHost, int nErrorCode);

private:
    friend struct CAsyncSocketCore;

    bool StartConnect(unsigned nAddress, int nPort);
    bool StartLookup(const char* lpszHost, int nPort);
    // Receive and Send: whether the call can go to the socket (else the error is recorded),
    // and the call's result with errno recorded on failure.
    bool CanTransfer(const void* lpBuf, int nBufLen);
    int TransferResult(long nResult);
    void SetLastError(int nError) { m_nLastError.store(nError, std::memory_order_relaxed); }

    int m_hSocket = -1;
    long m_lEvent = 0;
    int m_nConnectTimeoutMs = SOCKET_CONNECT_TIMEOUT_MS;
    std::atomic<int> m_nLastError{0};
    // The Qt side (notifiers, timer) and the liveness guard; outlives the object while one of
    // its notifications is still on the stack.
    std::shared_ptr<CAsyncSocketCore> m_pCore;
};
