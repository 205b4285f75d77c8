/*
 * Accepts connections under a total and a per-peer cap, hands each to an HTTP session, and pushes
 * display and router states to the WebSocket clients. Listen starts two chains of handlers on the
 * io_context that renew themselves: one accepts, the other sends heartbeats. Publish stores new
 * states before it sends the changes, so Snapshot gives a client that joins later the same
 * picture. The connection counts go up in OnAccept and come down through the slot that the session
 * is given.
 */
#include "web/server_core.h"

#include <sys/resource.h>

#include <algorithm>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include "web/http_session.h"
#include "web/json_text.h"
#include "web/router_board.h"
#include "web/source_metrics.h"
#include "web/ws_session.h"

namespace web {

namespace {

using boost::system::error_code;

// How long to wait before accepting again when the process is out of descriptors.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);

// Content-Length must match the body: "503 Service Unavailable" is 23 bytes and the newline makes
// 24.
constexpr const char* REFUSED = "HTTP/1.1 503 Service Unavailable\r\n"
                                "Content-Type: text/plain; charset=utf-8\r\n"
                                "Content-Length: 24\r\n"
                                "Connection: close\r\n\r\n"
                                "503 Service Unavailable\n";

Message Shared(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

// Every connection is a descriptor: a process started with the common soft limit of 1024
// could not hold the connections the caps allow. Raised as far as the hard limit permits.
void RaiseDescriptorLimit(int nConnections) {
    rlimit limit{};
    // The 256 on top leaves room for descriptors that are not connections: the default cap of 1200
    // asks for 1456.
    const auto want = static_cast<rlim_t>(nConnections) + 256;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < want) {
        limit.rlim_cur = std::min(want, limit.rlim_max);
        // Only the soft limit changes. A failure is ignored: the old limit stays, and running out
        // of descriptors then shows up as an accept error, which OnAccept retries.
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

std::string AddressText(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

CSlot::CSlot(CServerCore& core, std::string address)
    : m_core(core), m_strAddress(std::move(address)) {}

// Only the release happens here; the constructor counts nothing. Whoever makes a slot must have
// raised both counts already, as OnAccept does.
CSlot::~CSlot() {
    m_core.Release(m_strAddress);
}

// The link counts as down from construction on, until a Publish says otherwise. m_access knows
// just the machine's names here; Listen adds the address.
CServerCore::CServerCore(std::vector<std::string> initial, std::string stale,
                         const CWebLimits& limits, const CWebAccessList& access)
    : m_pIo(std::make_unique<asio::io_context>(1)), m_limits(limits),
      m_access(CWebAccess::MachineNames(), access.allowOrigins), m_pages(CPageFiles::Load()),
      m_json(std::move(initial)), m_strStale(std::move(stale)), m_downSince(Clock::now()) {}

// The thread has ended. The sessions go with the handlers that hold them, while the slots'
// counts they free are still here.
CServerCore::~CServerCore() {
    // The order matters. The acceptor and the timers use the io_context and must go before it.
    // Destroying the io_context drops the pending handlers, and the slots freed with them call
    // Release. As m_pIo is declared first, it would otherwise be destroyed last, after
    // m_perAddress.
    m_clients.clear();
    m_pAcceptor.reset();
    m_pHeartbeat.reset();
    m_pRetry.reset();
    m_pIo.reset();
}

bool CServerCore::Listen(const std::string& address, std::uint16_t port, std::string* pError) {
    error_code ec;
    const auto ip = asio::ip::make_address(address, ec);
    if (ec) {
        *pError = address + ": " + ec.message();
        return false;
    }
    const tcp::endpoint endpoint(ip, port);
    // Built in a local and moved to the member only once it listens, so after a failure Port()
    // still gives 0 and pError says why. The address reuse has to be set before bind: it lets a
    // restarted server bind while old connections linger in TIME_WAIT.
    auto pAcceptor = std::make_unique<tcp::acceptor>(*m_pIo);
    if (pAcceptor->open(endpoint.protocol(), ec) ||
        pAcceptor->set_option(tcp::acceptor::reuse_address(true), ec) ||
        pAcceptor->bind(endpoint, ec) ||
        pAcceptor->listen(asio::socket_base::max_listen_connections, ec)) {
        *pError = ec.message();
        return false;
    }
    m_pAcceptor = std::move(pAcceptor);
    RaiseDescriptorLimit(m_limits.nMaxConnections);
    m_access = CWebAccess(
        [&] {
            std::vector<std::string> names = CWebAccess::MachineNames();
            if (!ip.is_unspecified()) {
                names.push_back(AddressText(ip));
            }
            return names;
        }(),
        std::vector<std::string>(m_access.AllowOrigins()));
    // Both timers must exist before the calls below: Heartbeat uses its timer at once, and a
    // failed accept uses m_pRetry.
    m_pHeartbeat = std::make_unique<asio::steady_timer>(*m_pIo);
    m_pRetry = std::make_unique<asio::steady_timer>(*m_pIo);
    Accept();
    Heartbeat();
    return true;
}

// The port really bound, which matters when Listen was given port 0 and the system chose one.
// Gives 0 before Listen has succeeded.
std::uint16_t CServerCore::Port() const {
    error_code ec;
    return m_pAcceptor ? m_pAcceptor->local_endpoint(ec).port() : 0;
}

void CServerCore::Accept() {
    m_pAcceptor->async_accept(
        [this](const error_code& ec, tcp::socket socket) { OnAccept(ec, std::move(socket)); });
}

void CServerCore::OnAccept(const error_code& ec, tcp::socket socket) {
    // The acceptor was closed or cancelled: returning without another Accept ends the chain.
    if (ec == asio::error::operation_aborted || !m_pAcceptor) {
        return;
    }
    if (ec) {
        // Out of descriptors (or the like): try again shortly instead of spinning.
        m_pRetry->expires_after(ACCEPT_RETRY);
        m_pRetry->async_wait([this](const error_code& e) {
            if (!e) {
                Accept();
            }
        });
        // Returns without reaching the Accept at the end, since the timer will call it; otherwise
        // two accepts would be outstanding.
        return;
    }
    error_code e;
    // Fails when the peer has already gone. The address is then empty and the connection is
    // refused below, whatever the counts.
    const auto peer = socket.remote_endpoint(e);
    const std::string address = e ? std::string() : AddressText(peer.address());
    // The lookup creates an entry of 0 for a new address. If the connection is refused, that entry
    // is erased again, or the map would grow with each new address turned away. An address refused
    // for its own cap keeps its entry, as its count is above 0.
    int& nFromPeer = m_perAddress[address];
    if (e || m_nOpen >= m_limits.nMaxConnections || nFromPeer >= m_limits.nPerAddress) {
        if (nFromPeer == 0) {
            m_perAddress.erase(address);
        }
        Refuse(socket);
    } else {
        // Raised before the slot is made, because the slot's destructor lowers both, however early
        // the session ends.
        ++nFromPeer;
        ++m_nOpen;
        // Small updates go out at once instead of waiting to be gathered. An error is ignored, as
        // it costs only delay.
        socket.set_option(tcp::no_delay(true), e);
        auto pSession = std::make_shared<CHttpSession>(*this, std::move(socket),
                                                       std::make_unique<CSlot>(*this, address));
        pSession->Start();
    }
    Accept();
}

// Over a cap: one short answer if the socket takes it at once, then closed. Nothing waits.
void CServerCore::Refuse(tcp::socket& socket) {
    error_code ec;
    // Non-blocking, so that a peer that does not read cannot hold up the server's thread. Errors
    // are ignored at each step, since the socket is closed in any case.
    socket.non_blocking(true, ec);
    socket.write_some(asio::buffer(REFUSED, std::char_traits<char>::length(REFUSED)), ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
}

void CServerCore::Release(const std::string& address) {
    --m_nOpen;
    const auto it = m_perAddress.find(address);
    // A count of 2 becomes 1 and stays; a count of 1 becomes 0 and its entry goes, so the map
    // holds only addresses with open connections.
    if (it != m_perAddress.end() && --it->second <= 0) {
        m_perAddress.erase(it);
    }
}

void CServerCore::Add(const std::shared_ptr<CWsSession>& pClient) {
    m_clients.push_back(pClient);
    Reported();
}

void CServerCore::Remove(CWsSession* pClient) {
    // Matches by pointer, and one not in the list changes nothing. The list may hold the last
    // reference, so callers that walk the clients work on a copy that keeps them alive.
    std::erase_if(m_clients, [pClient](const auto& p) { return p.get() == pClient; });
    Reported();
}

// m_nQueuedTotal is the server thread's own running sum; m_nUnsent is its copy for other threads
// to read.
void CServerCore::Queued(std::int64_t delta) {
    m_nQueuedTotal += delta;
    m_nUnsent = m_nQueuedTotal;
}

void CServerCore::Held(std::int64_t delta) {
    m_nHeld += delta;
}

std::string CServerCore::LinkJsonNow() const {
    const double down = std::chrono::duration<double>(Clock::now() - m_downSince).count();
    return LinkJson(m_bLive, down);
}

// nRouter wins over nOnly when both are given. Neither is checked against its upper bound: nRouter
// must come from RouterView, and nOnly must not exceed Displays().
std::string CServerCore::Snapshot(int nOnly, int nRouter) const {
    if (nRouter >= 0) {
        const CRouterView& view = m_routers[nRouter];
        std::string json = "{\"t\":\"all\",\"stale\":\"" + m_strStale +
                           "\",\"level\":" + std::to_string(view.nLevel) +
                           ",\"group\":" + std::to_string(view.nGroup) +
                           ",\"link\":" + LinkJsonNow() + ",\"r\":[";
        // A flag rather than the index decides on the comma, since leading rows may be empty: rows
        // "", A, B give "A,B".
        bool bFirst = true;
        for (const std::string& row : view.rows) {
            if (!row.empty()) { // a row not yet received
                json += (bFirst ? "" : ",") + row;
                bFirst = false;
            }
        }
        return json + "]}";
    }
    std::string json = "{\"t\":\"all\",\"stale\":\"" + m_strStale +
                       "\",\"count\":" + std::to_string(Displays()) + ",\"link\":" + LinkJsonNow() +
                       ",\"d\":[";
    if (nOnly > 0) {
        json += m_json[nOnly - 1];
    } else {
        for (int i = 0; i < Displays(); ++i) {
            json += (i == 0 ? "" : ",") + m_json[i];
        }
    }
    return json + "]}";
}

// Each client gets one message at most: its states with the link's liveness inside, so that a
// page takes both at once ("live" never arrives ahead of the states it vouches for).
void CServerCore::Publish(const CPublish& publish) {
    // Stored before the link text is built, because LinkJsonNow reads these members.
    if (publish.bLink) {
        m_bLive = publish.bLive;
        m_downSince = publish.downSince;
    }
    const std::string link = publish.bLink ? ",\"link\":" + LinkJsonNow() : std::string();
    std::string all;
    // One slot per display; a null one means that this display did not change in this round.
    std::vector<Message> single(m_json.size());
    for (const auto& [number, json] : publish.displays) {
        // Numbers outside 1 to Displays() are skipped. If a display occurs twice, the later state
        // is the one kept in m_json and in its single message.
        if (number >= 1 && number <= Displays()) {
            m_json[number - 1] = json;
            all += (all.empty() ? "" : ",") + json;
            single[number - 1] = Shared("{\"t\":\"upd\"" + link + ",\"d\":[" + json + "]}");
        }
    }
    // The router views' changed rows: one message per view, shared by its clients.
    std::vector<Message> routed(m_routers.size());
    for (const CRouterRows& rows : publish.routers) {
        for (std::size_t v = 0; v < m_routers.size(); ++v) {
            CRouterView& view = m_routers[v];
            if (view.nLevel != rows.nLevel || view.nGroup != rows.nGroup) {
                continue;
            }
            std::string text;
            for (const auto& [dst, json] : rows.rows) {
                if (dst < 1) {
                    continue;
                }
                // Rows arrive in any order, so the list grows to the highest destination seen: a
                // first row for destination 5 makes five entries, the first four empty, which
                // Snapshot leaves out.
                if (view.rows.size() < static_cast<std::size_t>(dst)) {
                    view.rows.resize(static_cast<std::size_t>(dst));
                }
                view.rows[dst - 1] = json;
                text += (text.empty() ? "" : ",") + json;
            }
            if (!text.empty()) {
                routed[v] = Shared("{\"t\":\"rupd\"" + link + ",\"r\":[" + text + "]}");
            }
        }
    }
    // Null when neither a state nor the link changed. With the link alone changed, it carries an
    // empty "d" and so already serves the clients of all displays.
    const Message update = all.empty() && link.empty()
                               ? nullptr
                               : Shared("{\"t\":\"upd\"" + link + ",\"d\":[" + all + "]}");
    // The liveness alone, for a client none of whose states changed with it.
    const Message linkOnly =
        link.empty() ? nullptr : Shared("{\"t\":\"upd\"" + link + ",\"d\":[]}");
    const Message routerLinkOnly =
        link.empty() ? nullptr : Shared("{\"t\":\"rupd\"" + link + ",\"r\":[]}");
    // A client may be closed by a send (the queue's bound): the list is copied first.
    const std::vector<std::shared_ptr<CWsSession>> clients = m_clients;
    for (const auto& pClient : clients) {
        const int nRouter = pClient->Router();
        // Example: only display 2 changed and the link did not. Clients with Only() 0 or 2 get a
        // message; one with Only() 3 finds a null here and a null linkOnly, and is sent nothing.
        Message own = nRouter >= 0           ? routed[nRouter]
                      : pClient->Only() == 0 ? update
                                             : single[pClient->Only() - 1];
        if (!own) {
            own = nRouter >= 0 ? routerLinkOnly : linkOnly;
        }
        if (own) {
            pClient->Send(own);
        }
    }
}

// Views are only appended, never removed or reordered, so a returned index stays good for the
// core's lifetime and clients can hold it.
int CServerCore::RouterView(int nLevel, int nGroup) {
    for (std::size_t v = 0; v < m_routers.size(); ++v) {
        if (m_routers[v].nLevel == nLevel && m_routers[v].nGroup == nGroup) {
            return static_cast<int>(v);
        }
    }
    if (static_cast<int>(m_routers.size()) >= MAX_ROUTER_SETS) {
        return -1;
    }
    m_routers.push_back(CRouterView{nLevel, nGroup, {}});
    // Asked for after the view is stored, so that Publish finds it when the rows come. Until then
    // its Snapshot has an empty "r".
    if (m_routerRequest) {
        m_routerRequest(nLevel, nGroup);
    }
    return static_cast<int>(m_routers.size()) - 1;
}

std::string CServerCore::MetricsNow() const {
    return MetricsText(m_metrics, m_bLive, m_nClients.load(), CProcessFigures::Read());
}

std::string CServerCore::HealthText() const {
    if (m_bLive) {
        // Live through a standby: still served (200), but the facility should know.
        std::string why;
        return SourceDegraded(&why) ? "degraded: " + why + "\n" : "live\n";
    }
    // Whole seconds, rounded down: 12.9 s reads "not live for 12 s". The link state's word follows
    // only when a link is set in m_metrics.
    const auto down = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_downSince);
    std::string text = "not live for " + std::to_string(down.count()) + " s";
    if (m_metrics.pLink != nullptr) {
        text += ": ";
        text += LinkStateWord(static_cast<LinkState>(m_metrics.pLink->nState.load()));
    }
    return text + "\n";
}

void CServerCore::Heartbeat() {
    const Message beat = Shared("{\"t\":\"hb\"}");
    const auto now = Clock::now();
    // A copy, for the same reason as in Publish: a client may leave m_clients during the loop.
    const std::vector<std::shared_ptr<CWsSession>> clients = m_clients;
    for (const auto& pClient : clients) {
        pClient->Heartbeat(now, beat);
    }
    // The wait starts after the round is done, and its handler calls Heartbeat again. A cancelled
    // timer reports an error, which ends the chain.
    m_pHeartbeat->expires_after(m_limits.heartbeatInterval);
    m_pHeartbeat->async_wait([this](const error_code& ec) {
        if (!ec) {
            Heartbeat();
        }
    });
}

} // namespace web
