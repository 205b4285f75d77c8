#include "web/web_pages.h"

#include <arpa/inet.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <charconv>

#include "image/link_liveness.h"
#include "platform/event_log.h"
#include "platform/net_addresses.h"
#include "ui/umd_dlg.h"
#include "web/display_board.h"
#include "web/web_constants.h"
#include "web/web_server.h"

namespace web {

namespace {

using Clock = std::chrono::steady_clock;

const char* StaleWord(EStaleTally eStale) {
    switch (eStale) {
    case EStaleTally::DIM:
        return "dim";
    case EStaleTally::OFF:
        return "off";
    case EStaleTally::KEEP:
        break;
    }
    return "keep";
}

} // namespace

bool ParseListen(std::string_view text, std::string* pAddress, int* pPort, std::string* pError) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        *pError = "not address:port";
        return false;
    }
    std::string host(text.substr(0, colon));
    const std::string_view port = text.substr(colon + 1);
    int n = -1;
    const auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (port.empty() || ec != std::errc() || ptr != port.data() + port.size() || n < 0 ||
        n > 65535) {
        *pError = "the port is not a number from 0 to 65535";
        return false;
    }
    unsigned char buf[16];
    if (host == "localhost") {
        host = "127.0.0.1";
    } else if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
        if (inet_pton(AF_INET6, host.c_str(), buf) != 1) {
            *pError = "not an IPv6 address in brackets";
            return false;
        }
    } else if (inet_pton(AF_INET, host.c_str(), buf) != 1) {
        *pError = "the address is not a dotted IPv4 address, [IPv6] or localhost";
        return false;
    }
    *pAddress = host;
    *pPort = n;
    return true;
}

struct CWebPages::Impl {
    CUmdDlg* pDlg = nullptr;
    CDisplayBoard board;
    bool bLive = false;
    bool bLinkChanged = false;
    Clock::time_point lastSend{};
    QTimer tick;
    QThread thread;
    QObject* pAnchor = nullptr; // lives on the thread: the context for calls made there
    CWebServer* pServer = nullptr;
    int nPort = 0;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();
    void Arm();
    void Send();
};

// Ends the server on its own thread, then the thread.
CWebPages::Impl::~Impl() {
    tick.stop();
    if (pAnchor == nullptr) {
        return;
    }
    QThread* pMain = QThread::currentThread();
    QMetaObject::invokeMethod(
        pAnchor,
        [this, pMain] {
            delete pServer;
            pServer = nullptr;
            pAnchor->moveToThread(pMain);
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    delete pAnchor;
}

// Changes go out at once when the last send is a frame interval ago, otherwise at the end of
// that interval: the latest state of each display, one send per frame interval at most.
void CWebPages::Impl::Arm() {
    if (tick.isActive()) {
        return;
    }
    const auto since = Clock::now() - lastSend;
    const auto wait = since >= FRAME_INTERVAL
                          ? std::chrono::milliseconds(0)
                          : std::chrono::ceil<std::chrono::milliseconds>(FRAME_INTERVAL - since);
    tick.start(wait);
}

void CWebPages::Impl::Send() {
    CPublish publish;
    const CWatchBoard& watches = pDlg->Board();
    for (const int number : board.TakeChanged()) {
        publish.displays.emplace_back(number, board.Json(watches, number));
    }
    if (bLinkChanged) {
        bLinkChanged = false;
        publish.bLink = true;
        publish.bLive = watches.Live();
        publish.downSince = watches.Liveness().DownSince();
    }
    if (publish.displays.empty() && !publish.bLink) {
        return;
    }
    lastSend = Clock::now();
    CWebServer* pTarget = pServer;
    QMetaObject::invokeMethod(
        pTarget, [pTarget, publish = std::move(publish)] { pTarget->Publish(publish); },
        Qt::QueuedConnection);
}

CWebPages::CWebPages(std::unique_ptr<Impl> pImpl) : m_p(std::move(pImpl)) {}

std::unique_ptr<CWebPages> CWebPages::Start(CUmdDlg& dlg, const CWebOptions& options,
                                            std::string* pError) {
    // The pages' object comes first: it owns its slots on the board. Destroyed on a failure
    // below, it lets go of them.
    auto pPages = std::unique_ptr<CWebPages>(new CWebPages(std::make_unique<Impl>()));
    Impl* p = pPages->m_p.get();
    IWatchConsumer* pOwner = pPages.get();
    p->pDlg = &dlg;
    CWatchBoard& watches = dlg.Board();
    p->board.AddMain(watches, pOwner);
    for (const CWebDisplay& display : options.displays) {
        p->board.Add(watches, pOwner, display.strLabel, display.watch);
    }
    p->board.TakeChanged();
    p->bLive = watches.Live();
    std::vector<std::string> initial;
    for (int n = 1; n <= p->board.Count(); ++n) {
        initial.push_back(p->board.Json(watches, n));
    }

    p->pAnchor = new QObject;
    p->pAnchor->moveToThread(&p->thread);
    p->thread.setObjectName("web");
    p->thread.start();
    QString error;
    const QHostAddress address(QString::fromStdString(options.strAddress));
    const auto port = static_cast<quint16>(options.nPort);
    const std::string stale = StaleWord(watches.StalePolicy());
    const bool bLive = watches.Live();
    const auto downSince = watches.Liveness().DownSince();
    Impl* pImpl = p;
    // The server is made on its thread, so that everything it owns belongs there.
    QMetaObject::invokeMethod(
        p->pAnchor,
        [&] {
            auto* pServer = new CWebServer(std::move(initial), stale);
            if (!pServer->Listen(address, port, &error)) {
                delete pServer;
                return;
            }
            CPublish link;
            link.bLink = true;
            link.bLive = bLive;
            link.downSince = downSince;
            pServer->Publish(link);
            pImpl->pServer = pServer;
            pImpl->nPort = pServer->Port();
        },
        Qt::BlockingQueuedConnection);
    if (p->pServer == nullptr) {
        *pError = error.toStdString();
        return nullptr;
    }
    p->tick.setSingleShot(true);
    QObject::connect(&p->tick, &QTimer::timeout, [pImpl] { pImpl->Send(); });
    // A wildcard listen is reached at every address of the machine: one line for each.
    const int nDisplays = p->board.Count();
    for (const std::string& url :
         ListenUrls(options.strAddress, p->nPort, GetInterfaceAddresses(false),
                    GetInterfaceAddresses(true))) {
        LogEvent("web: pages at %s (%d display%s)", url.c_str(), nDisplays,
                 nDisplays == 1 ? "" : "s");
    }
    watches.AddConsumer(pOwner);
    return pPages;
}

CWebPages::~CWebPages() {
    m_p->pDlg->Board().RemoveConsumer(this);
}

void CWebPages::OnWatchesChanged(const CWatchBoard&, std::span<const int> changed) {
    m_p->board.MarkSlots(changed);
    m_p->Arm();
}

void CWebPages::OnLinkChanged(const CWatchBoard& board) {
    if (board.Live() != m_p->bLive) {
        m_p->bLive = board.Live();
        m_p->bLinkChanged = true;
        m_p->Arm();
    }
}

int CWebPages::Port() const {
    return m_p->nPort;
}

} // namespace web
