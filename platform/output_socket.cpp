#include "platform/output_socket.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/event_log.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lets a notifier go from inside its own handler: disabled at once, deleted by the event loop.
void DropNotifier(QSocketNotifier*& pNotifier) {
    if (pNotifier != nullptr) {
        pNotifier->setEnabled(false);
        pNotifier->deleteLater();
        pNotifier = nullptr;
    }
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ENOBUFS;
}

// A numeric IPv4 or IPv6 address into *pAddress; false for anything that needs a lookup.
bool ParseNumeric(const std::string& host, int port, sockaddr_storage* pAddress, socklen_t* pLen) {
    *pAddress = {};
    auto* p4 = reinterpret_cast<sockaddr_in*>(pAddress);
    if (::inet_pton(AF_INET, host.c_str(), &p4->sin_addr) == 1) {
        p4->sin_family = AF_INET;
        p4->sin_port = htons(static_cast<std::uint16_t>(port));
        *pLen = sizeof(sockaddr_in);
        return true;
    }
    auto* p6 = reinterpret_cast<sockaddr_in6*>(pAddress);
    if (::inet_pton(AF_INET6, host.c_str(), &p6->sin6_addr) == 1) {
        p6->sin6_family = AF_INET6;
        p6->sin6_port = htons(static_cast<std::uint16_t>(port));
        *pLen = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

} // namespace

// The state of one output socket; callbacks reach it through weak references, so a callback
// that arrives after the socket was destroyed does nothing.
struct COutputSocketCore : std::enable_shared_from_this<COutputSocketCore> {
    COutputSocket::Options opt;
    std::shared_ptr<COutputSocket::Counters> pStats = std::make_shared<COutputSocket::Counters>();
    COutputSocket::Counters& stats = *pStats;
    std::function<void()> onReady;
    std::function<void()> onWritable;
    bool bStarted = false;
    bool bResolved = false;
    sockaddr_storage address{};
    socklen_t addressLen = 0;
    int fd = -1;
    bool bConnecting = false;
    bool bConnected = false;
    bool bWantWritable = false; // a message was refused: say when the socket takes more
    int nBackoffMs = 0;
    // The last connection closed before it had lasted a full backoff period: the next connect
    // and close are folded in the log with it, as one repeated pair.
    bool bShortLived = false;
    Clock::time_point tpConnected{};
    QSocketNotifier* pRead = nullptr;
    QSocketNotifier* pWrite = nullptr;
    QTimer* pRetry = nullptr;
    // The rest of the one message the stream took in part; it goes before anything else.
    std::vector<std::uint8_t> rest;
    std::size_t restHead = 0;

    ~COutputSocketCore() {
        CloseSocket();
        delete pRetry;
    }

    std::string Name() const {
        const bool bV6 = opt.strHost.find(':') != std::string::npos;
        return (bV6 ? "[" + opt.strHost + "]" : opt.strHost) + ":" + std::to_string(opt.nPort);
    }
    const char* Log() const { return opt.strLogName.c_str(); }
    bool IsTcp() const { return opt.eTransport == OutputTransport::TCP; }
    bool HoldsRest() const { return restHead < rest.size(); }

    void Start() {
        bStarted = true;
        nBackoffMs = opt.nReconnectMinMs;
        if (ParseNumeric(opt.strHost, opt.nPort, &address, &addressLen)) {
            bResolved = true;
            Open();
        } else {
            Lookup();
        }
    }

    // getaddrinfo can take seconds: it runs on a worker, its result comes back as a task.
    void Lookup() {
        std::weak_ptr<COutputSocketCore> weak = weak_from_this();
        std::thread([weak, host = opt.strHost, port = opt.nPort, tcp = IsTcp()] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
            addrinfo* pResult = nullptr;
            sockaddr_storage found{};
            socklen_t foundLen = 0;
            const bool bOk = ::getaddrinfo(host.c_str(), nullptr, &hints, &pResult) == 0 &&
                             pResult != nullptr && pResult->ai_addrlen <= sizeof found;
            if (bOk) {
                std::memcpy(&found, pResult->ai_addr, pResult->ai_addrlen);
                foundLen = pResult->ai_addrlen;
                const auto nPort = htons(static_cast<std::uint16_t>(port));
                if (found.ss_family == AF_INET6) {
                    reinterpret_cast<sockaddr_in6*>(&found)->sin6_port = nPort;
                } else {
                    reinterpret_cast<sockaddr_in*>(&found)->sin_port = nPort;
                }
            }
            if (pResult != nullptr) {
                ::freeaddrinfo(pResult);
            }
            QMetaObject::invokeMethod(
                qApp,
                [weak, bOk, found, foundLen] {
                    if (auto p = weak.lock(); p != nullptr && p->bStarted) {
                        p->OnLookup(bOk, found, foundLen);
                    }
                },
                Qt::QueuedConnection);
        }).detach();
    }

    void OnLookup(bool bOk, const sockaddr_storage& found, socklen_t foundLen) {
        if (!bOk) {
            LogError("%s: cannot resolve %s; trying again", Log(), opt.strHost.c_str());
            ScheduleRetry();
            return;
        }
        address = found;
        addressLen = foundLen;
        bResolved = true;
        Open();
    }

    void Open() {
        const int type = IsTcp() ? SOCK_STREAM : SOCK_DGRAM;
        fd = ::socket(address.ss_family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            Fail(errno);
            return;
        }
        const int one = 1;
        if (IsTcp()) {
            // A small send buffer keeps what waits in the kernel for a slow receiver to a few
            // kilobytes: the rest of the state waits here, as the latest state only.
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &opt.nSendBufferBytes,
                         sizeof opt.nSendBufferBytes);
            // Each message is one whole state: no waiting to fill a segment.
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        } else if (address.ss_family == AF_INET) {
            // A broadcast address is a valid receiver (a tally system listening on a subnet).
            ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        }
        const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), addressLen);
        if (!IsTcp()) {
            // A datagram socket's connect only fixes the destination.
            if (rc != 0) {
                Fail(errno);
                return;
            }
            bConnected = true;
            if (onReady) {
                onReady();
            }
            return;
        }
        if (rc == 0) {
            OnConnected();
        } else if (errno == EINPROGRESS) {
            bConnecting = true;
            WatchWrite(true);
        } else {
            Fail(errno);
        }
    }

    void WatchWrite(bool bOn) {
        if (pWrite == nullptr) {
            if (!bOn) {
                return;
            }
            pWrite = new QSocketNotifier(fd, QSocketNotifier::Write);
            std::weak_ptr<COutputSocketCore> weak = weak_from_this();
            QObject::connect(pWrite, &QSocketNotifier::activated, [weak] {
                if (auto p = weak.lock()) {
                    p->OnWritable();
                }
            });
        }
        pWrite->setEnabled(bOn);
    }

    void OnWritable() {
        if (bConnecting) {
            bConnecting = false;
            int error = 0;
            socklen_t len = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
            if (error != 0) {
                Fail(error);
                return;
            }
            OnConnected();
            return;
        }
        if (!FlushRest()) {
            return;
        }
        WatchWrite(false);
        if (bWantWritable) {
            bWantWritable = false;
            if (onWritable) {
                onWritable(); // may send, and so turn the notifier on again
            }
        }
    }

    void OnConnected() {
        bConnected = true;
        ++stats.nConnects;
        tpConnected = Clock::now();
        if (bShortLived) {
            LogError("%s: connected to %s", Log(), Name().c_str());
        } else {
            LogEvent("%s: connected to %s", Log(), Name().c_str());
        }
        WatchWrite(false);
        // The receiver sends nothing we need; reading tells us when it goes away.
        pRead = new QSocketNotifier(fd, QSocketNotifier::Read);
        std::weak_ptr<COutputSocketCore> weak = weak_from_this();
        QObject::connect(pRead, &QSocketNotifier::activated, [weak] {
            if (auto p = weak.lock()) {
                p->OnReadable();
            }
        });
        if (onReady) {
            onReady();
        }
    }

    void OnReadable() {
        std::uint8_t scratch[4096];
        const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n == 0) {
            Fail(0);
        } else if (n < 0 && !WouldBlock(errno)) {
            Fail(errno);
        }
    }

    // Sends the held rest of a message; true when nothing is held any more.
    bool FlushRest() {
        while (HoldsRest()) {
            const ssize_t n = ::send(fd, rest.data() + restHead, rest.size() - restHead,
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0) {
                if (WouldBlock(errno)) {
                    return false; // the write notifier stays on
                }
                Fail(errno);
                return false;
            }
            restHead += static_cast<std::size_t>(n);
        }
        rest.clear();
        restHead = 0;
        return true;
    }

    COutputSocket::SendResult Refuse() {
        ++stats.nRefused;
        if (bConnected) {
            bWantWritable = true;
            WatchWrite(true);
        }
        return COutputSocket::SendResult::BUSY;
    }

    COutputSocket::SendResult Send(const std::uint8_t* pData, std::size_t nSize) {
        if (!bConnected || HoldsRest()) {
            return Refuse();
        }
        const ssize_t n = ::send(fd, pData, nSize, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            const int error = errno;
            if (WouldBlock(error)) {
                return Refuse();
            }
            if (!IsTcp()) {
                ++stats.nDropped; // a refused datagram: the refresh repairs it
                return COutputSocket::SendResult::DROPPED;
            }
            ++stats.nRefused;
            Fail(error);
            return COutputSocket::SendResult::BUSY;
        }
        ++stats.nSent;
        if (static_cast<std::size_t>(n) < nSize) {
            // The stream took part of it: the rest goes first, so no half message is left.
            rest.assign(pData + n, pData + nSize);
            restHead = 0;
            WatchWrite(true);
        }
        return COutputSocket::SendResult::SENT;
    }

    void CloseSocket() {
        DropNotifier(pRead);
        DropNotifier(pWrite);
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        bConnecting = false;
        bConnected = false;
        bWantWritable = false;
        rest.clear();
        restHead = 0;
    }

    void Fail(int error) {
        if (bConnected) {
            // A connection that lasted a full backoff period was a good one: the next try
            // comes soon. One that ended sooner (a receiver that accepts and closes at once)
            // keeps the backoff growing.
            const auto lasted = Clock::now() - tpConnected;
            const bool bWasShort = lasted < std::chrono::milliseconds(opt.nReconnectMaxMs);
            if (!bWasShort) {
                nBackoffMs = opt.nReconnectMinMs;
            }
            const char* how = bWasShort ? " at once" : "";
            if (error == 0) {
                LogError("%s: %s closed the connection%s; trying again", Log(), Name().c_str(),
                         how);
            } else {
                LogError("%s: %s: %s%s; trying again", Log(), Name().c_str(), std::strerror(error),
                         how);
            }
            bShortLived = bWasShort;
        } else {
            LogError("%s: %s: %s; trying again", Log(), Name().c_str(), std::strerror(error));
        }
        CloseSocket();
        ScheduleRetry();
    }

    void ScheduleRetry() {
        if (!bStarted) {
            return;
        }
        if (pRetry == nullptr) {
            pRetry = new QTimer;
            pRetry->setSingleShot(true);
            std::weak_ptr<COutputSocketCore> weak = weak_from_this();
            QObject::connect(pRetry, &QTimer::timeout, [weak] {
                if (auto p = weak.lock(); p != nullptr && p->bStarted) {
                    p->bResolved ? p->Open() : p->Lookup();
                }
            });
        }
        pRetry->start(nBackoffMs);
        nBackoffMs = std::min(nBackoffMs * 2, opt.nReconnectMaxMs);
    }

    void Stop() {
        bStarted = false;
        if (pRetry != nullptr) {
            pRetry->stop();
        }
        CloseSocket();
    }
};

COutputSocket::COutputSocket(Options options) : m_pCore(std::make_shared<COutputSocketCore>()) {
    m_pCore->opt = std::move(options);
}

COutputSocket::~COutputSocket() {
    m_pCore->Stop();
}

void COutputSocket::Start() {
    if (!m_pCore->bStarted) {
        m_pCore->Start();
    }
}

void COutputSocket::Stop() {
    m_pCore->Stop();
}

void COutputSocket::SetOnReady(std::function<void()> onReady) {
    m_pCore->onReady = std::move(onReady);
}

void COutputSocket::SetOnWritable(std::function<void()> onWritable) {
    m_pCore->onWritable = std::move(onWritable);
}

COutputSocket::SendResult COutputSocket::Send(const std::uint8_t* pData, std::size_t nSize) {
    return m_pCore->Send(pData, nSize);
}

bool COutputSocket::Ready() const {
    return m_pCore->bConnected;
}

COutputSocket::Stats COutputSocket::GetStats() const {
    const Counters& c = m_pCore->stats;
    return Stats{c.nSent.load(), c.nDropped.load(), c.nRefused.load(), c.nConnects.load()};
}

std::shared_ptr<const COutputSocket::Counters> COutputSocket::SharedCounters() const {
    return m_pCore->pStats;
}

std::string COutputSocket::Name() const {
    return m_pCore->Name();
}

