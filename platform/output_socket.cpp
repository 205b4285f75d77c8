#include "platform/output_socket.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/event_log.h"

namespace {

// Lets a notifier go from inside its own handler: disabled at once, deleted by the event loop.
void DropNotifier(QSocketNotifier*& pNotifier) {
    if (pNotifier != nullptr) {
        pNotifier->setEnabled(false);
        pNotifier->deleteLater();
        pNotifier = nullptr;
    }
}

} // namespace

// The state of one output socket; callbacks reach it through weak references, so a callback
// that arrives after the socket was destroyed does nothing.
struct COutputSocketCore : std::enable_shared_from_this<COutputSocketCore> {
    COutputSocket::Options opt;
    COutputSocket::Stats stats;
    std::function<void()> onReady;
    bool bStarted = false;
    bool bResolved = false;
    sockaddr_in address{};
    int fd = -1;
    bool bConnecting = false;
    bool bConnected = false;
    int nBackoffMs = 0;
    int nFailures = 0; // failed connects in a row, for the log
    QSocketNotifier* pRead = nullptr;
    QSocketNotifier* pWrite = nullptr;
    QTimer* pRetry = nullptr;
    std::vector<std::uint8_t> queue; // TCP bytes not yet taken by the socket, from queueHead
    std::size_t queueHead = 0;

    ~COutputSocketCore() {
        CloseSocket();
        delete pRetry;
    }

    std::string Name() const { return opt.strHost + ":" + std::to_string(opt.nPort); }
    bool IsTcp() const { return opt.eTransport == OutputTransport::TCP; }

    void Start() {
        bStarted = true;
        nBackoffMs = opt.nReconnectMinMs;
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(opt.nPort));
        if (::inet_pton(AF_INET, opt.strHost.c_str(), &address.sin_addr) == 1) {
            bResolved = true;
            Open();
        } else {
            Lookup();
        }
    }

    // getaddrinfo can take seconds: it runs on a worker, its result comes back as a task.
    void Lookup() {
        std::weak_ptr<COutputSocketCore> weak = weak_from_this();
        std::thread([weak, host = opt.strHost] {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            addrinfo* pResult = nullptr;
            in_addr found{};
            const bool bOk = ::getaddrinfo(host.c_str(), nullptr, &hints, &pResult) == 0 &&
                             pResult != nullptr && pResult->ai_family == AF_INET;
            if (bOk) {
                found = reinterpret_cast<const sockaddr_in*>(pResult->ai_addr)->sin_addr;
            }
            if (pResult != nullptr) {
                ::freeaddrinfo(pResult);
            }
            QMetaObject::invokeMethod(
                qApp,
                [weak, bOk, found] {
                    if (auto p = weak.lock(); p != nullptr && p->bStarted) {
                        p->OnLookup(bOk, found);
                    }
                },
                Qt::QueuedConnection);
        }).detach();
    }

    void OnLookup(bool bOk, in_addr found) {
        if (!bOk) {
            if (nFailures++ == 0) {
                LogEvent("tsl: cannot resolve %s; trying again", opt.strHost.c_str());
            }
            ScheduleRetry();
            return;
        }
        address.sin_addr = found;
        bResolved = true;
        Open();
    }

    void Open() {
        fd = ::socket(AF_INET, (IsTcp() ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC,
                      0);
        if (fd < 0) {
            Fail(errno);
            return;
        }
        const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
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
        Flush();
    }

    void OnConnected() {
        bConnected = true;
        ++stats.nConnects;
        nBackoffMs = opt.nReconnectMinMs;
        LogEvent("tsl: connected to %s", Name().c_str());
        nFailures = 0;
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
            LogEvent("tsl: %s closed the connection", Name().c_str());
            Fail(0);
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Fail(errno);
        }
    }

    void Flush() {
        while (queueHead < queue.size()) {
            const ssize_t n = ::send(fd, queue.data() + queueHead, queue.size() - queueHead,
                                     MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                    return; // the write notifier stays on
                }
                Fail(errno);
                return;
            }
            queueHead += static_cast<std::size_t>(n);
        }
        queue.clear();
        queueHead = 0;
        WatchWrite(false);
    }

    bool Send(const std::uint8_t* pData, std::size_t nSize) {
        if (!bConnected) {
            ++stats.nDropped;
            return false;
        }
        if (!IsTcp()) {
            const ssize_t n = ::send(fd, pData, nSize, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n != static_cast<ssize_t>(nSize)) {
                ++stats.nDropped; // a full buffer or a refused datagram: the refresh repairs it
                return false;
            }
            ++stats.nSent;
            return true;
        }
        if (queueHead < queue.size()) {
            // Behind already: queue whole messages up to the bound, so the stream never holds
            // half a message.
            if (queue.size() - queueHead + nSize > opt.nQueueBytes) {
                ++stats.nDropped;
                return false;
            }
            queue.insert(queue.end(), pData, pData + nSize);
            ++stats.nSent;
            return true;
        }
        ssize_t n = ::send(fd, pData, nSize, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                ++stats.nDropped;
                Fail(errno);
                return false;
            }
            n = 0;
        }
        ++stats.nSent;
        if (static_cast<std::size_t>(n) < nSize) {
            queue.assign(pData + n, pData + nSize);
            queueHead = 0;
            WatchWrite(true);
        }
        return true;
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
        queue.clear();
        queueHead = 0;
    }

    void Fail(int error) {
        if (error != 0 && nFailures == 0) {
            LogEvent("tsl: %s: %s; trying again", Name().c_str(), std::strerror(error));
        }
        ++nFailures;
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

bool COutputSocket::Send(const std::uint8_t* pData, std::size_t nSize) {
    return m_pCore->Send(pData, nSize);
}

bool COutputSocket::Ready() const {
    return m_pCore->bConnected;
}

COutputSocket::Stats COutputSocket::GetStats() const {
    return m_pCore->stats;
}
