// The server's state on its own thread: the listening socket, the connection slots, the
// displays' latest states and the WebSocket clients. Everything here is touched on the
// server's thread only, except the atomics that report to other threads.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "web/web_access.h"
#include "web/web_server.h"

namespace web {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
// A message queued for many clients is kept once.
using Message = std::shared_ptr<const std::string>;

class CWsSession;
class CServerCore;

// One open connection's place in the caps (the total and its peer address); freed when the
// connection ends, whichever session holds it then.
class CSlot {
public:
    CSlot(CServerCore& core, std::string address);
    ~CSlot();
    CSlot(const CSlot&) = delete;
    CSlot& operator=(const CSlot&) = delete;

private:
    CServerCore& m_core;
    std::string m_strAddress;
};

// The compiled-in pages.
struct CPageFiles {
    std::string index, umd, css, js, router;
    static CPageFiles Load();
};

class CServerCore {
public:
    CServerCore(std::vector<std::string> initial, std::string stale, const CWebLimits& limits,
                const CWebAccessList& access);
    ~CServerCore();

    bool Listen(const std::string& address, std::uint16_t port, std::string* pError);
    std::uint16_t Port() const;
    void Publish(const CPublish& publish);
    void Add(const std::shared_ptr<CWsSession>& pClient);
    void Remove(CWsSession* pClient);
    // The state a new (or caught-up) client gets: every display, display nOnly alone, or the
    // rows of router view nRouter (>= 0).
    std::string Snapshot(int nOnly, int nRouter = -1) const;
    // The router view of level and group, made (and its rows asked for) when not yet there;
    // -1 when MAX_ROUTER_SETS views exist already.
    int RouterView(int nLevel, int nGroup);
    std::string MetricsNow() const;
    // The link's liveness and state as the pages have it: "live" or the state's name.
    bool Live() const { return m_bLive; }
    std::string HealthText() const;
    int Displays() const { return static_cast<int>(m_json.size()); }
    // Bytes queued for clients changed by delta (positive: queued, negative: sent or dropped).
    void Queued(std::int64_t delta);
    // Bytes held from clients' requests changed by delta.
    void Held(std::int64_t delta);
    void Reported() { m_nClients = static_cast<int>(m_clients.size()); }
    void Release(const std::string& address);

    std::unique_ptr<asio::io_context> m_pIo;
    CWebLimits m_limits;
    CWebAccess m_access;
    CPageFiles m_pages;
    std::function<void(int nLevel, int nGroup)> m_routerRequest;
    CMetricsSources m_metrics;
    std::int64_t m_nQueuedTotal = 0;
    std::atomic<int> m_nClients{0};
    std::atomic<std::int64_t> m_nUnsent{0};
    std::atomic<std::int64_t> m_nHeld{0};

private:
    void Accept();
    void OnAccept(const boost::system::error_code& ec, tcp::socket socket);
    void Refuse(tcp::socket& socket);
    void Heartbeat();
    std::string LinkJsonNow() const;

    struct CRouterView {
        int nLevel = 1;
        int nGroup = 1;
        std::vector<std::string> rows; // by destination from 1; empty until they arrive
    };

    std::vector<std::string> m_json; // each display's latest state
    std::vector<CRouterView> m_routers;
    std::string m_strStale;
    bool m_bLive = false;
    Clock::time_point m_downSince;
    std::vector<std::shared_ptr<CWsSession>> m_clients;
    std::unordered_map<std::string, int> m_perAddress;
    int m_nOpen = 0;
    std::unique_ptr<tcp::acceptor> m_pAcceptor;
    std::unique_ptr<asio::steady_timer> m_pHeartbeat;
    std::unique_ptr<asio::steady_timer> m_pRetry;
};

// The peer's address as text, an IPv4 address in IPv6 clothing as IPv4.
std::string AddressText(const asio::ip::address& address);

} // namespace web
