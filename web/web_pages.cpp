#include "web/web_pages.h"

#include <arpa/inet.h>

#include <QTimer>

#include "platform/event_log.h"
#include "platform/host_port.h"
#include "platform/net_addresses.h"
#include "web/json_text.h"
#include "web/lamp_look.h"
#include "web/router_board.h"
#include "web/web_constants.h"
#include "web/web_server.h"

namespace web {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

bool ParseListen(std::string_view text, std::string* pAddress, int* pPort, std::string* pError) {
    std::string host;
    int n = -1;
    const bool bLocal = text.rfind("localhost:", 0) == 0;
    const EHostPort eRead =
        ReadHostPort(bLocal ? "127.0.0.1" + std::string(text.substr(9)) : std::string(text), 0,
                     &host, &n);
    unsigned char buf[16];
    if (eRead == EHostPort::NO_PORT) {
        *pError = "not address:port";
    } else if (eRead == EHostPort::BAD_PORT) {
        *pError = "the port is not a number from 0 to 65535";
    } else if (eRead == EHostPort::BAD_HOST && !text.empty() && text.front() == '[') {
        *pError = "not an IPv6 address in brackets";
    } else if (eRead != EHostPort::OK ||
               (!IsIpv6Literal(host) && inet_pton(AF_INET, host.c_str(), buf) != 1)) {
        *pError = "the address is not a dotted IPv4 address, [IPv6] or localhost";
    } else {
        *pAddress = host;
        *pPort = n;
        return true;
    }
    return false;
}

struct CWebPages::Impl {
    CWatchBoard* pBoard = nullptr;
    CDisplayRoster roster;
    CRouterBoard routers;
    bool bLive = false;
    bool bLinkChanged = false;
    // How tallies were last sent: a change re-sends every state with the liveness.
    CLampLook look;
    Clock::time_point lastSend{};
    QTimer tick;
    // Runs on its own thread; Publish hands it the latest states from this one.
    std::unique_ptr<CWebServer> pServer;
    int nPort = 0;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl();
    void Arm();
    void Send();
    std::string DisplayJson(int number) const;
    // A page asked for the router overview of level and group: its set, and all its rows to
    // the server.
    void WantRouter(int nLevel, int nGroup);
};

CWebPages::Impl::~Impl() {
    tick.stop();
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

// The tally as the display decided to show it: the board's sent tally, or the true one dimmed
// where the pages can dim it.
std::string CWebPages::Impl::DisplayJson(int number) const {
    const CWatchBoard& board = *pBoard;
    const std::string label = roster.Label(board, number);
    if (!board.HasTruth()) {
        return web::DisplayJson(number, label, 0, std::string_view(), 0, false);
    }
    const int slot = roster.Slot(number);
    const CrosspointModel& state = board.State(slot);
    const CLampLook now = LampLook(board);
    return web::DisplayJson(number, label, state.Source(), state.Text(),
                            now.bDim ? state.Tally() : board.SentTally(slot), now.bDim);
}

// One publish carries the liveness together with every state it vouches for: a page never
// holds "live" beside a state older than the truth (the states of a regained link arrive with
// the flag, never after it), and "not live" arrives no later than anything else.
void CWebPages::Impl::Send() {
    tick.stop();
    const CWatchBoard& board = *pBoard;
    CPublish publish;
    if (bLinkChanged) {
        bLinkChanged = false;
        publish.bLink = true;
        publish.bLive = board.Live();
        publish.downSince = board.Liveness().DownSince();
    }
    const CLampLook now = LampLook(board);
    if (!(now == look)) {
        look = now;
        roster.MarkAll();
        routers.MarkAll();
    }
    for (const int number : roster.TakeChanged()) {
        publish.displays.emplace_back(number, DisplayJson(number));
    }
    if (board.Router() != nullptr) {
        routers.MarkNoted(*board.Router());
    }
    for (int set = 0; routers.AnyChanged() && set < routers.Count(); ++set) {
        CRouterRows rows{routers.Level(set), routers.Group(set), {}};
        for (const int dst : routers.TakeChanged(set)) {
            rows.rows.emplace_back(dst,
                                   CRouterBoard::Json(board, look, rows.nLevel, rows.nGroup, dst));
        }
        if (!rows.rows.empty()) {
            publish.routers.push_back(std::move(rows));
        }
    }
    if (publish.displays.empty() && publish.routers.empty() && !publish.bLink) {
        return;
    }
    lastSend = Clock::now();
    pServer->Publish(publish); // handed to the server's own thread
}

void CWebPages::Impl::WantRouter(int nLevel, int nGroup) {
    // An overview shows the whole router: a source that fetches only what is watched (a
    // broker-fed display) fetches all of it from now on. Pages without an overview cost it
    // nothing.
    pBoard->KeepRouterView();
    const int nSets = routers.Count();
    const int set = routers.Want(pBoard->Router(), nLevel, nGroup);
    if (set < 0 || set < nSets) {
        return; // refused, or asked for twice: the server has (or gets) its rows
    }
    CPublish publish;
    CRouterRows rows{nLevel, nGroup, {}};
    rows.rows.reserve(static_cast<std::size_t>(CRouterBoard::Rows()));
    for (int dst = 1; dst <= CRouterBoard::Rows(); ++dst) {
        rows.rows.emplace_back(dst, CRouterBoard::Json(*pBoard, look, nLevel, nGroup, dst));
    }
    publish.routers.push_back(std::move(rows));
    pServer->Publish(publish);
}

CWebPages::CWebPages(std::unique_ptr<Impl> pImpl) : m_p(std::move(pImpl)) {}

std::unique_ptr<CWebPages> CWebPages::Start(CWatchBoard& board, const CLinkCounters* pCounters,
                                            const CWebOptions& options, std::string* pError) {
    // The pages' object comes first: it owns its slots on the board. Destroyed on a failure
    // below, it lets go of them.
    auto pPages = std::unique_ptr<CWebPages>(new CWebPages(std::make_unique<Impl>()));
    Impl* p = pPages->m_p.get();
    IWatchConsumer* pOwner = pPages.get();
    p->pBoard = &board;
    p->roster.Start(board, pOwner, options.displays);
    p->roster.TakeChanged();
    p->bLive = board.Live();
    p->look = LampLook(board);
    std::vector<std::string> initial;
    for (int n = 1; n <= p->roster.Count(); ++n) {
        initial.push_back(p->DisplayJson(n));
    }

    CWebLimits limits;
    limits.nPerAddress = options.nPerAddress;
    auto pServer =
        std::make_unique<CWebServer>(std::move(initial), StaleTallyWord(board.StalePolicy()),
                                     limits, CWebAccessList{options.allowOrigins});
    // A page's wish for a router overview reaches the board on this thread; the timer's
    // object carries it here and is gone (with what waits for it) before the board is.
    Impl* pWant = p;
    pServer->SetRouterRequest([pWant](int nLevel, int nGroup) {
        QMetaObject::invokeMethod(
            &pWant->tick, [pWant, nLevel, nGroup] { pWant->WantRouter(nLevel, nGroup); },
            Qt::QueuedConnection);
    });
    pServer->SetMetrics(CMetricsSources{pCounters, options.tsl});
    std::string error;
    if (!pServer->Listen(options.strAddress, static_cast<std::uint16_t>(options.nPort), &error)) {
        *pError = error;
        return nullptr;
    }
    CPublish link;
    link.bLink = true;
    link.bLive = board.Live();
    link.downSince = board.Liveness().DownSince();
    pServer->Publish(link);
    p->nPort = pServer->Port();
    p->pServer = std::move(pServer);
    Impl* pImpl = p;
    p->tick.setSingleShot(true);
    QObject::connect(&p->tick, &QTimer::timeout, [pImpl] { pImpl->Send(); });
    // A wildcard listen is reached at every address of the machine: one line for each.
    const int nDisplays = p->roster.Count();
    for (const std::string& url :
         ListenUrls(options.strAddress, p->nPort, GetInterfaceAddresses(false),
                    GetInterfaceAddresses(true))) {
        LogEvent("web: pages at %s (%d display%s)", url.c_str(), nDisplays,
                 nDisplays == 1 ? "" : "s");
    }
    board.AddConsumer(pOwner);
    return pPages;
}

CWebPages::~CWebPages() {
    m_p->pBoard->RemoveConsumer(this);
}

void CWebPages::OnWatchesChanged(const CWatchBoard&, std::span<const int> changed) {
    m_p->roster.MarkSlots(changed);
    m_p->Arm();
}

void CWebPages::OnRouterChanged(const CWatchBoard& board) {
    if (board.Router() != nullptr && m_p->routers.NoteKeys(*board.Router())) {
        m_p->Arm();
    }
}

// A link that is lost is told at once, before any later state; one that is regained goes out
// with the states of the same frame.
void CWebPages::OnLinkChanged(const CWatchBoard& board) {
    if (board.Live() == m_p->bLive) {
        return;
    }
    m_p->bLive = board.Live();
    m_p->bLinkChanged = true;
    if (!m_p->bLive) {
        m_p->Send();
    } else {
        m_p->Arm();
    }
}

int CWebPages::Port() const {
    return m_p->nPort;
}

} // namespace web
