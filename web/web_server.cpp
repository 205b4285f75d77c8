/*
 * Runs the core's event loop on its own thread and gives other threads their way in. The router
 * request and the metrics sources are written straight into the core, so they must be set before
 * Listen starts the thread; from then on Publish posts its data to the loop instead of touching
 * the core. The path and query parsers keep no state.
 */
#include "web/web_server.h"

#include <boost/asio/post.hpp>
#include <thread>

#include "web/server_core.h"

namespace web {

namespace {

// The server's thread: runs the event loop until the server ends.
class CServerThread {
public:
    explicit CServerThread(asio::io_context& io) : m_thread([&io] { io.run(); }) {}
    // The join waits until run returns, so the loop must be stopped before this object is
    // destroyed.
    ~CServerThread() { m_thread.join(); }

private:
    std::thread m_thread;
};

} // namespace

int PathNumber(std::string_view path, std::string_view prefix, int max) {
    if (path.substr(0, prefix.size()) != prefix) {
        return 0;
    }
    const std::string_view rest = path.substr(prefix.size());
    // Six digits at most keep n within 999999, so it cannot overflow. A leading zero is refused,
    // which leaves each number one spelling: "12" gives 12, "012" gives 0.
    if (rest.empty() || rest.size() > 6 || rest.front() == '0') {
        return 0;
    }
    int n = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9') {
            return 0;
        }
        n = n * 10 + (c - '0');
    }
    return n <= max ? n : 0;
}

namespace {

// A query value from 1 to 8: one digit.
bool SmallNumber(std::string_view text, int* pValue) {
    if (text.size() != 1 || text[0] < '1' || text[0] > '8') {
        return false;
    }
    *pValue = text[0] - '0';
    return true;
}

} // namespace

bool RouterQuery(std::string_view target, int* pLevel, int* pGroup) {
    *pLevel = 1;
    *pGroup = 1;
    const auto mark = target.find('?');
    if (mark == std::string_view::npos) {
        return true;
    }
    std::string_view query = target.substr(mark + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const auto eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        // Other keys are ignored, and a repeated key takes its last value. A key without "=" has
        // an empty value and is refused. On false, a level read earlier may already be stored.
        if ((key == "level" && !SmallNumber(value, pLevel)) ||
            (key == "group" && !SmallNumber(value, pGroup))) {
            return false;
        }
    }
    return true;
}

// Members are destroyed in reverse order: the thread is joined while the work guard still holds
// the loop open, so only an explicit stop lets that join finish.
struct CWebServer::CRunning {
    asio::executor_work_guard<asio::io_context::executor_type> work;
    CServerThread thread;
};

CWebServer::CWebServer(std::vector<std::string> initial, std::string stale,
                       const CWebLimits& limits, const CWebAccessList& access)
    : m_pCore(std::make_unique<CServerCore>(std::move(initial), std::move(stale), limits, access)) {
}

CWebServer::~CWebServer() {
    if (m_pRunning) {
        m_pCore->m_pIo->stop();
        m_pRunning.reset();
    }
    // The core goes last, after the join, because posted handlers hold a plain pointer to it.
    m_pCore.reset();
}

bool CWebServer::Listen(const std::string& address, std::uint16_t port, std::string* pError) {
    if (m_pRunning || !m_pCore->Listen(address, port, pError)) {
        return false;
    }
    m_nPort = m_pCore->Port();
    asio::io_context& io = *m_pCore->m_pIo;
    // The guard is made before the thread, so run cannot return early for want of work.
    m_pRunning.reset(new CRunning{asio::make_work_guard(io), CServerThread(io)});
    return true;
}

void CWebServer::SetRouterRequest(std::function<void(int nLevel, int nGroup)> request) {
    m_pCore->m_routerRequest = std::move(request);
}

void CWebServer::SetMetrics(CMetricsSources sources) {
    m_pCore->m_metrics = std::move(sources);
}

void CWebServer::Publish(const CPublish& publish) {
    CServerCore* pCore = m_pCore.get();
    // The lambda keeps its own copy, so the caller may change or drop publish at once.
    asio::post(*pCore->m_pIo, [pCore, publish] { pCore->Publish(publish); });
}

int CWebServer::Clients() const {
    return m_pCore->m_nClients;
}

std::int64_t CWebServer::UnsentBytes() const {
    return m_pCore->m_nUnsent;
}

std::int64_t CWebServer::BufferedBytes() const {
    // Two separate reads: the sum may mix two moments while the server's thread is working.
    return m_pCore->m_nUnsent + m_pCore->m_nHeld;
}

} // namespace web
