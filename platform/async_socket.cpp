#include "platform/async_socket.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unistd.h>

namespace {

// Longest host name handed to the resolver; DNS names are shorter.
constexpr std::size_t MAX_HOST_NAME = 255;

} // namespace

// A host-name lookup shared between the worker that resolves it and the UI thread. The worker
// fills in the result and then signals the event descriptor, which the UI thread watches.
// Whoever lets go of it last closes the descriptor, so the worker never writes to a closed one.
struct CAsyncSocketLookup {
    std::string strHost;
    int nEventFd = -1;
    std::mutex mutex;
    bool bResolved = false;
    std::uint32_t nAddress = 0; // network byte order

    ~CAsyncSocketLookup() {
        if (nEventFd >= 0) {
            ::close(nEventFd);
        }
    }

    void Resolve() {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* pResult = nullptr;
        const int nRc = ::getaddrinfo(strHost.c_str(), nullptr, &hints, &pResult);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (nRc == 0 && pResult != nullptr && pResult->ai_addr != nullptr &&
                pResult->ai_family == AF_INET) {
                sockaddr_in sa{};
                std::memcpy(&sa, pResult->ai_addr, sizeof(sa));
                nAddress = sa.sin_addr.s_addr;
                bResolved = true;
            }
        }
        if (pResult != nullptr) {
            ::freeaddrinfo(pResult);
        }
        const std::uint64_t nOne = 1;
        [[maybe_unused]] const ssize_t nWritten = ::write(nEventFd, &nOne, sizeof(nOne));
    }
};

// Everything Qt-side of one open socket. The socket points at it while open; every Qt callback
// holds it through a strong reference for the length of its work, so that a handler which
// closes or deletes the socket leaves the callback something valid to unwind through.
struct CAsyncSocketCore {
    CAsyncSocket* pOwner = nullptr; // null once the socket was closed or destroyed
    int nDispatch = 0;              // callbacks of this socket now on the stack
    QSocketNotifier* pRead = nullptr;
    QSocketNotifier* pWrite = nullptr;
    QSocketNotifier* pLookupDone = nullptr;
    QTimer* pConnectTimer = nullptr;
    std::shared_ptr<CAsyncSocketLookup> pLookup;
    int nLookupPort = 0;
    bool bConnecting = false;
    bool bResultKnown = false; // connect() answered at once; the timer delivers it
    int nKnownResult = 0;

    // Keeps the core alive and counted as dispatching for one callback.
    class CScope {
    public:
        explicit CScope(std::shared_ptr<CAsyncSocketCore> pCore) : m_pCore(std::move(pCore)) {
            ++m_pCore->nDispatch;
        }
        ~CScope() { --m_pCore->nDispatch; }
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        std::shared_ptr<CAsyncSocketCore> m_pCore;
    };

    static void HandleReadable(const std::weak_ptr<CAsyncSocketCore>& wpCore);
    static void HandleWritable(const std::weak_ptr<CAsyncSocketCore>& wpCore);
    static void HandleTimer(const std::weak_ptr<CAsyncSocketCore>& wpCore);
    static void HandleLookupDone(const std::weak_ptr<CAsyncSocketCore>& wpCore);
    // Ends the connect phase and reports its result; the last thing a callback does.
    static void FinishConnect(CAsyncSocketCore& core, int nError);

    // Stops a Qt object and lets it go. Inside one of this socket's own callbacks it may be
    // the very object whose signal is being emitted, so it is left to the event loop.
    template <class T> void Dispose(T*& pObject) {
        if (pObject == nullptr) {
            return;
        }
        if constexpr (std::is_same_v<T, QTimer>) {
            pObject->stop();
        } else {
            pObject->setEnabled(false);
        }
        if (nDispatch > 0) {
            pObject->deleteLater();
        } else {
            delete pObject;
        }
        pObject = nullptr;
    }

    void DisposeAll() {
        Dispose(pRead);
        Dispose(pWrite);
        Dispose(pLookupDone);
        Dispose(pConnectTimer);
        pLookup.reset();
        bConnecting = false;
    }
};

void CAsyncSocketCore::HandleReadable(const std::weak_ptr<CAsyncSocketCore>& wpCore) {
    std::shared_ptr<CAsyncSocketCore> pCore = wpCore.lock();
    if (pCore == nullptr || pCore->pOwner == nullptr) {
        return;
    }
    CScope scope(pCore);
    CAsyncSocket* pSocket = pCore->pOwner;
    // One peeked byte tells waiting data from the peer's orderly close (0) and from a reset.
    char cPeek = 0;
    ssize_t nPeeked = 0;
    do {
        nPeeked = ::recv(pSocket->m_hSocket, &cPeek, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (nPeeked < 0 && errno == EINTR);
    if (nPeeked > 0) {
        if ((pSocket->m_lEvent & FD_READ) == 0) {
            // Nobody reads: stop watching rather than wake up for it forever.
            pCore->pRead->setEnabled(false);
            return;
        }
        pSocket->OnReceive(0);
        return;
    }
    if (nPeeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
    }
    const int nError = nPeeked == 0 ? 0 : errno;
    // The socket stays readable for good now; watching it further would only repeat this.
    pCore->pRead->setEnabled(false);
    if (nError != 0) {
        pSocket->SetLastError(nError);
    }
    if ((pSocket->m_lEvent & FD_CLOSE) != 0) {
        pSocket->OnClose(nError);
    }
}

void CAsyncSocketCore::HandleWritable(const std::weak_ptr<CAsyncSocketCore>& wpCore) {
    std::shared_ptr<CAsyncSocketCore> pCore = wpCore.lock();
    if (pCore == nullptr || pCore->pOwner == nullptr || !pCore->bConnecting) {
        return;
    }
    CScope scope(pCore);
    const int hSocket = pCore->pOwner->m_hSocket;
    int nError = 0;
    socklen_t nLen = sizeof(nError);
    if (::getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &nError, &nLen) != 0) {
        nError = errno;
    }
    if (nError == 0) {
        sockaddr_in peer{};
        socklen_t nPeerLen = sizeof(peer);
        if (::getpeername(hSocket, reinterpret_cast<sockaddr*>(&peer), &nPeerLen) != 0 &&
            errno == ENOTCONN) {
            return; // woken early: the handshake is still running
        }
    }
    FinishConnect(*pCore, nError);
}

void CAsyncSocketCore::HandleTimer(const std::weak_ptr<CAsyncSocketCore>& wpCore) {
    std::shared_ptr<CAsyncSocketCore> pCore = wpCore.lock();
    if (pCore == nullptr || pCore->pOwner == nullptr || !pCore->bConnecting) {
        return;
    }
    CScope scope(pCore);
    FinishConnect(*pCore, pCore->bResultKnown ? pCore->nKnownResult : ETIMEDOUT);
}

void CAsyncSocketCore::HandleLookupDone(const std::weak_ptr<CAsyncSocketCore>& wpCore) {
    std::shared_ptr<CAsyncSocketCore> pCore = wpCore.lock();
    if (pCore == nullptr || pCore->pOwner == nullptr) {
        return;
    }
    CScope scope(pCore);
    pCore->Dispose(pCore->pLookupDone);
    std::shared_ptr<CAsyncSocketLookup> pLookup = std::move(pCore->pLookup);
    if (pLookup == nullptr) {
        return;
    }
    bool bResolved = false;
    std::uint32_t nAddress = 0;
    {
        std::lock_guard<std::mutex> lock(pLookup->mutex);
        bResolved = pLookup->bResolved;
        nAddress = pLookup->nAddress;
    }
    CAsyncSocket* pSocket = pCore->pOwner;
    if (!bResolved) {
        // Like a name that does not resolve at once: the request is dropped, with no
        // OnConnect; only the log hears of it.
        pSocket->SetLastError(SOCKET_ENAMENOTFOUND);
        pSocket->OnLookupFailed(pLookup->strHost.c_str(), SOCKET_ENAMENOTFOUND);
        return;
    }
    pSocket->StartConnect(nAddress, pCore->nLookupPort);
}

void CAsyncSocketCore::FinishConnect(CAsyncSocketCore& core, int nError) {
    CAsyncSocket* pSocket = core.pOwner;
    core.bConnecting = false;
    core.pConnectTimer->stop();
    core.pWrite->setEnabled(false);
    if (nError == 0) {
        if ((pSocket->m_lEvent & (FD_READ | FD_CLOSE)) != 0) {
            core.pRead->setEnabled(true);
        }
    } else {
        pSocket->SetLastError(nError);
    }
    if ((pSocket->m_lEvent & FD_CONNECT) != 0) {
        pSocket->OnConnect(nError);
    }
}

CAsyncSocket::CAsyncSocket() = default;

CAsyncSocket::~CAsyncSocket() {
    CAsyncSocket::Close();
}

bool CAsyncSocket::Create(unsigned nSocketPort, int nSocketType, long lEvent,
                          const char* lpszSocketAddress) {
    if (IsOpen() || nSocketType != SOCK_STREAM_VALUE || nSocketPort > 65535 ||
        QCoreApplication::instance() == nullptr) {
        SetLastError(EINVAL);
        return false;
    }
    in_addr bindAddress{};
    bindAddress.s_addr = htonl(INADDR_ANY);
    if (lpszSocketAddress != nullptr && *lpszSocketAddress != '\0' &&
        ::inet_pton(AF_INET, lpszSocketAddress, &bindAddress) != 1) {
        SetLastError(EINVAL);
        return false;
    }
    const int hSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (hSocket < 0) {
        SetLastError(errno);
        return false;
    }
    // Urgent bytes are read with the stream; nothing here handles them apart.
    const int nOn = 1;
    ::setsockopt(hSocket, SOL_SOCKET, SO_OOBINLINE, &nOn, sizeof(nOn));
    // Small frames answer the peer: none may wait for the peer's acknowledgement of the
    // previous one. Answers that belong together are gathered with SetCork instead.
    ::setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof(nOn));
    if (nSocketPort != 0 || bindAddress.s_addr != htonl(INADDR_ANY)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<std::uint16_t>(nSocketPort));
        local.sin_addr = bindAddress;
        if (::bind(hSocket, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
            SetLastError(errno);
            ::close(hSocket);
            return false;
        }
    }

    auto pCore = std::make_shared<CAsyncSocketCore>();
    pCore->pOwner = this;
    const std::weak_ptr<CAsyncSocketCore> wpCore = pCore;
    pCore->pRead = new QSocketNotifier(hSocket, QSocketNotifier::Read);
    pCore->pRead->setEnabled(false);
    QObject::connect(pCore->pRead, &QSocketNotifier::activated, pCore->pRead,
                     [wpCore] { CAsyncSocketCore::HandleReadable(wpCore); });
    pCore->pWrite = new QSocketNotifier(hSocket, QSocketNotifier::Write);
    pCore->pWrite->setEnabled(false);
    QObject::connect(pCore->pWrite, &QSocketNotifier::activated, pCore->pWrite,
                     [wpCore] { CAsyncSocketCore::HandleWritable(wpCore); });
    pCore->pConnectTimer = new QTimer();
    pCore->pConnectTimer->setSingleShot(true);
    QObject::connect(pCore->pConnectTimer, &QTimer::timeout, pCore->pConnectTimer,
                     [wpCore] { CAsyncSocketCore::HandleTimer(wpCore); });

    m_hSocket = hSocket;
    m_lEvent = lEvent;
    m_pCore = std::move(pCore);
    return true;
}

bool CAsyncSocket::Connect(const char* lpszHostAddress, int nHostPort) {
    if (!IsOpen() || m_pCore == nullptr) {
        SetLastError(EBADF);
        return false;
    }
    if (m_pCore->bConnecting || m_pCore->pLookup != nullptr) {
        SetLastError(EALREADY);
        return false;
    }
    if (nHostPort < 0 || nHostPort > 65535 || lpszHostAddress == nullptr ||
        *lpszHostAddress == '\0') {
        SetLastError(EINVAL);
        return false;
    }
    in_addr address{};
    if (::inet_pton(AF_INET, lpszHostAddress, &address) == 1) {
        return StartConnect(address.s_addr, nHostPort);
    }
    return StartLookup(lpszHostAddress, nHostPort);
}

// Issues the non-blocking connect. Its outcome is always reported later by OnConnect, also
// when connect() knows it at once (a refusal on the loopback does): the caller is still in the
// middle of its own work and must not be re-entered.
bool CAsyncSocket::StartConnect(unsigned nAddress, int nPort) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(static_cast<std::uint16_t>(nPort));
    peer.sin_addr.s_addr = nAddress;
    const int nRc = ::connect(m_hSocket, reinterpret_cast<const sockaddr*>(&peer), sizeof(peer));
    const int nError = nRc == 0 ? 0 : errno;
    if (nError == EISCONN || nError == EALREADY) {
        SetLastError(nError);
        return false;
    }
    CAsyncSocketCore& core = *m_pCore;
    core.bConnecting = true;
    // An interrupted connect goes on in the background, like one in progress.
    if (nError == EINPROGRESS || nError == EINTR) {
        core.bResultKnown = false;
        core.pWrite->setEnabled(true);
        core.pConnectTimer->start(m_nConnectTimeoutMs);
    } else {
        core.bResultKnown = true;
        core.nKnownResult = nError;
        core.pConnectTimer->start(0);
    }
    return true;
}

bool CAsyncSocket::StartLookup(const char* lpszHost, int nPort) {
    if (::strnlen(lpszHost, MAX_HOST_NAME + 1) > MAX_HOST_NAME) {
        SetLastError(EINVAL);
        return false;
    }
    auto pLookup = std::make_shared<CAsyncSocketLookup>();
    pLookup->strHost = lpszHost;
    pLookup->nEventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (pLookup->nEventFd < 0) {
        SetLastError(errno);
        return false;
    }
    CAsyncSocketCore& core = *m_pCore;
    const std::weak_ptr<CAsyncSocketCore> wpCore = m_pCore;
    core.pLookupDone = new QSocketNotifier(pLookup->nEventFd, QSocketNotifier::Read);
    QObject::connect(core.pLookupDone, &QSocketNotifier::activated, core.pLookupDone,
                     [wpCore] { CAsyncSocketCore::HandleLookupDone(wpCore); });
    try {
        std::thread([pLookup] { pLookup->Resolve(); }).detach();
    } catch (const std::system_error& e) {
        core.Dispose(core.pLookupDone);
        SetLastError(e.code().value() != 0 ? e.code().value() : EAGAIN);
        return false;
    }
    core.pLookup = std::move(pLookup);
    core.nLookupPort = nPort;
    return true;
}

int CAsyncSocket::Receive(void* lpBuf, int nBufLen, int nFlags) {
    if (!CanTransfer(lpBuf, nBufLen)) {
        return SOCKET_ERROR;
    }
    ssize_t nRead = 0;
    do {
        nRead = ::recv(m_hSocket, lpBuf, static_cast<std::size_t>(nBufLen), nFlags);
    } while (nRead < 0 && errno == EINTR);
    return TransferResult(nRead);
}

int CAsyncSocket::Send(const void* lpBuf, int nBufLen, int nFlags) {
    if (!CanTransfer(lpBuf, nBufLen)) {
        return SOCKET_ERROR;
    }
    ssize_t nSent = 0;
    do {
        nSent = ::send(m_hSocket, lpBuf, static_cast<std::size_t>(nBufLen), nFlags | MSG_NOSIGNAL);
    } while (nSent < 0 && errno == EINTR);
    return TransferResult(nSent);
}

void CAsyncSocket::SetCork(bool bCork) {
    if (!IsOpen()) {
        return;
    }
    const int nCork = bCork ? 1 : 0;
    // Removing the cork sends what waits at once (with TCP_NODELAY on, nothing is held back).
    ::setsockopt(m_hSocket, IPPROTO_TCP, TCP_CORK, &nCork, sizeof(nCork));
}

bool CAsyncSocket::CanTransfer(const void* lpBuf, int nBufLen) {
    if (!IsOpen()) {
        SetLastError(EBADF);
        return false;
    }
    if (nBufLen < 0 || (lpBuf == nullptr && nBufLen > 0)) {
        SetLastError(EINVAL);
        return false;
    }
    return true;
}

int CAsyncSocket::TransferResult(long nResult) {
    if (nResult < 0) {
        SetLastError(errno);
        return SOCKET_ERROR;
    }
    return static_cast<int>(nResult);
}

void CAsyncSocket::Close() {
    if (m_pCore != nullptr) {
        std::shared_ptr<CAsyncSocketCore> pCore = std::move(m_pCore);
        pCore->pOwner = nullptr;
        // Notifiers go before the descriptor: a watched descriptor must never be closed.
        pCore->DisposeAll();
    }
    if (m_hSocket >= 0) {
        ::close(m_hSocket);
        m_hSocket = -1;
    }
}

void CAsyncSocket::OnConnect(int) {}
void CAsyncSocket::OnReceive(int) {}
void CAsyncSocket::OnSend(int) {}
void CAsyncSocket::OnOutOfBandData(int) {}
void CAsyncSocket::OnAccept(int) {}
void CAsyncSocket::OnClose(int) {}
void CAsyncSocket::OnLookupFailed(const char*, int) {}

const char* SocketErrorReason(int nError) {
    switch (nError) {
    case ECONNREFUSED:
        return "refused";
    case ETIMEDOUT:
        return "timed out";
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
        return "unreachable";
    case SOCKET_ENAMENOTFOUND:
        return "name not found";
    case ECONNRESET:
        return "reset";
    case 0:
        return "no error code";
    default:
        return std::strerror(nError);
    }
}
