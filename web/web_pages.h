// The web pages of the display ([Web] section): a consumer of the router state that serves
// every display it knows (the main window's crosspoint, the wall's tiles, the TSL displays)
// to browsers as read-only pages with live tallies pushed over WebSocket.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/display_roster.h"
#include "image/link_counters.h"
#include "image/watch_board.h"
#include "web/metrics_text.h"
#include "web/web_constants.h"

namespace web {

struct CWebOptions {
    std::string strAddress = "127.0.0.1";
    int nPort = 8080;
    // Connections from one peer address at most, and origins of other pages allowed to open
    // the WebSockets ([Web] PerAddress=, AllowOrigins=).
    int nPerAddress = PER_ADDRESS;
    std::vector<std::string> allowOrigins;
    // Display 1's label and the displays after it, numbered as every output numbers them.
    CRosterList displays;
    // The TSL outputs' counts, for /metrics.
    std::vector<CTslCounts> tsl;
};

// "address:port": a dotted IPv4 address, "localhost", or an IPv6 address in brackets, and a
// port from 0 to 65535 (0: any free port). False with the reason in *pError.
bool ParseListen(std::string_view text, std::string* pAddress, int* pPort, std::string* pError);

class CWebPages : public IWatchConsumer {
public:
    // Starts serving what the board holds, and registers with it (the link's counters, for
    // /metrics, may be null). Null with the reason in *pError when the address cannot be
    // listened on.
    static std::unique_ptr<CWebPages> Start(CWatchBoard& board, const CLinkCounters* pCounters,
                                            const CWebOptions& options, std::string* pError);
    ~CWebPages() override;
    CWebPages(const CWebPages&) = delete;
    CWebPages& operator=(const CWebPages&) = delete;

    void OnWatchesChanged(const CWatchBoard& board, std::span<const int> changed) override;
    void OnLinkChanged(const CWatchBoard& board) override;
    void OnRouterChanged(const CWatchBoard& board) override;

    // The port listened on (the one chosen when the settings asked for any).
    int Port() const;

private:
    struct Impl;
    explicit CWebPages(std::unique_ptr<Impl> pImpl);
    std::unique_ptr<Impl> m_p;
};

} // namespace web
