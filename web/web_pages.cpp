#include "web/web_pages.h"

#include <arpa/inet.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <charconv>

#include "image/link_liveness.h"
#include "platform/event_log.h"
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

std::string MainLabel(const CrosspointWatch& watch) {
    return "Dst " + std::to_string(watch.nDst) + " Level " + std::to_string(watch.nLevel);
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
    CLinkLiveness liveness;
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
    for (const int number : board.TakeChanged()) {
        publish.displays.emplace_back(number, board.Json(number));
    }
    if (bLinkChanged) {
        bLinkChanged = false;
        publish.bLink = true;
        publish.bLive = liveness.Live();
        publish.downSince = liveness.DownSince();
    }
    if (publish.displays.empty() && !publish.bLink) {
        return;
    }
    lastSend = Clock::now();
    pServer->Publish(publish); // handed to the server's own thread
}

CWebPages::CWebPages(std::unique_ptr<Impl> pImpl) : m_p(std::move(pImpl)) {}

std::unique_ptr<CWebPages> CWebPages::Start(CUmdDlg& dlg, const CWebOptions& options,
                                            std::string* pError) {
    auto p = std::make_unique<Impl>();
    p->pDlg = &dlg;
    const CrosspointWatch main = dlg.MonitoredCrosspoint();
    p->board.Add(MainLabel(main), main);
    for (const CWebDisplay& display : options.displays) {
        p->board.Add(display.strLabel, display.watch);
    }
    if (dlg.Image() != nullptr) {
        p->board.Load(*dlg.Image(), dlg.Descriptions());
    }
    p->board.TakeChanged();
    p->liveness.Update(dlg.CurrentLinkStatus());
    std::vector<std::string> initial;
    for (int n = 1; n <= p->board.Count(); ++n) {
        initial.push_back(p->board.Json(n));
    }

    p->pAnchor = new QObject;
    p->pAnchor->moveToThread(&p->thread);
    p->thread.setObjectName("web");
    p->thread.start();
    std::string error;
    const auto port = static_cast<quint16>(options.nPort);
    const std::string stale = StaleWord(options.eStale);
    const bool bLive = p->liveness.Live();
    const auto downSince = p->liveness.DownSince();
    Impl* pImpl = p.get();
    // The server is made on its thread, so that everything it owns belongs there.
    QMetaObject::invokeMethod(
        p->pAnchor,
        [&] {
            CWebLimits limits;
            limits.nPerAddress = options.nPerAddress;
            auto* pServer = new CWebServer(std::move(initial), stale, limits,
                                           CWebAccessList{options.allowOrigins});
            if (!pServer->Listen(options.strAddress, port, &error)) {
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
        *pError = error;
        return nullptr;
    }
    p->tick.setSingleShot(true);
    QObject::connect(&p->tick, &QTimer::timeout, [pImpl] { pImpl->Send(); });
    LogEvent(
        "web: pages at http://%s%s%s:%d/ (%d displays)",
        options.strAddress.find(':') != std::string::npos ? "[" : "", options.strAddress.c_str(),
        options.strAddress.find(':') != std::string::npos ? "]" : "", p->nPort, p->board.Count());
    return std::unique_ptr<CWebPages>(new CWebPages(std::move(p)));
}

CWebPages::~CWebPages() = default;

void CWebPages::OnRouterChanged(const RouterChanges& changes, const RouterImage& image,
                                const DescriptionTable& descriptions) {
    // The main window's crosspoint follows its setup dialog.
    m_p->board.SetWatch(1, m_p->pDlg->MonitoredCrosspoint(), &image, descriptions);
    m_p->board.Apply(changes, image, descriptions);
    if (m_p->board.AnyChanged()) {
        m_p->Arm();
    }
}

void CWebPages::OnLinkStatus(const LinkStatus& status) {
    if (m_p->liveness.Update(status)) {
        m_p->bLinkChanged = true;
        m_p->Arm();
    }
}

int CWebPages::Port() const {
    return m_p->nPort;
}

} // namespace web
