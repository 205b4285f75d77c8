// The web pages' server: HTTP and WebSocket on a thread of its own (an event loop that is
// nobody else's), so that no request, however slow, large or hostile, delays the router link
// or the window; the window's thread hands it the changed displays at most once per frame
// interval. Every byte a client sends counts against a limit before it is kept, and every
// byte queued for a client is bounded (see web_constants.h and the README's "[Web] section").
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/metrics_text.h"
#include "web/web_constants.h"

namespace web {

// What the board's thread hands over: displays that changed (number and JSON state), rows of
// the router overview that changed and, when it changed, the link's liveness. They reach each
// page as one message, the liveness inside it, so that a page takes them together.
struct CRouterRows {
    int nLevel = 1;
    int nGroup = 1;
    std::vector<std::pair<int, std::string>> rows; // destination and its JSON row
};

struct CPublish {
    std::vector<std::pair<int, std::string>> displays;
    // Rows of the router overview that changed, by level and group (every row of a new set).
    std::vector<CRouterRows> routers;
    bool bLink = false;
    bool bLive = false;
    std::chrono::steady_clock::time_point downSince;
};

class CServerCore;

class CWebServer {
public:
    // Displays numbered from 1, each with its first state; stale is the [Display] StaleTally
    // word the pages follow.
    CWebServer(std::vector<std::string> initial, std::string stale,
               const CWebLimits& limits = CWebLimits(),
               const CWebAccessList& access = CWebAccessList());
    ~CWebServer();
    CWebServer(const CWebServer&) = delete;
    CWebServer& operator=(const CWebServer&) = delete;

    // Before Listen: who is asked (on the server's thread) for the rows of a router overview's
    // level and group that a page wants and the server does not have yet; they arrive with a
    // later Publish.
    void SetRouterRequest(std::function<void(int nLevel, int nGroup)> request);
    // Before Listen: where /metrics takes its counts from.
    void SetMetrics(CMetricsSources sources);

    // Listens on address (dotted IPv4 or IPv6 text) and port (0: any free port) and starts
    // the server's thread; false with the reason.
    bool Listen(const std::string& address, std::uint16_t port, std::string* pError);
    std::uint16_t Port() const { return m_nPort; }
    // Safe from any thread: the change is handed to the server's thread.
    void Publish(const CPublish& publish);
    // WebSocket clients connected (safe from any thread).
    int Clients() const;
    // Bytes queued for the WebSocket clients and not yet sent, all together.
    std::int64_t UnsentBytes() const;
    // Everything the server holds for its clients: what they sent and is not yet handled, and
    // what is queued for them; its bound is the memory ceiling the README states.
    std::int64_t BufferedBytes() const;

private:
    struct CRunning;
    std::unique_ptr<CServerCore> m_pCore;
    std::unique_ptr<CRunning> m_pRunning;
    std::uint16_t m_nPort = 0;
};

// A positive display number from the text after a path's prefix ("/umd/12" -> 12); 0 when the
// rest is not exactly a number from 1 to max.
int PathNumber(std::string_view path, std::string_view prefix, int max);

// The router overview's level and group from a request target's query ("?level=2&group=3"):
// 1 when absent; false when one is given and is not a number from 1 to 8.
bool RouterQuery(std::string_view target, int* pLevel, int* pGroup);

} // namespace web
