// Limits and intervals of the web pages' server. The server serves read-only pages and pushes
// tally changes; every limit here keeps a misbehaving client from costing the display more
// than a bounded amount of memory and time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace web {

using namespace std::chrono_literals;

// The address listened on without a Listen key: loopback only, so nothing is reachable from
// other machines until the user names an address.
inline constexpr const char* DEFAULT_LISTEN = "127.0.0.1:8080";

// Changes are sent at most once per frame interval (coalesced: the latest state per display).
inline constexpr auto FRAME_INTERVAL = 16ms;

// Open connections (pages, WebSocket links and requests in progress) at most; one more is
// answered 503 and closed. Room for a thousand pages and the requests that load them.
inline constexpr int MAX_CONNECTIONS = 1200;
// Open connections from one peer address at most ([Web] PerAddress=), so that one host cannot
// take every slot; one more is answered 503 and closed.
inline constexpr int PER_ADDRESS = 32;
// A request's line and headers together, with any blank lines before them, at most; more is
// answered 431 and closed. This is also all the server ever buffers of what a client sends
// on an HTTP connection.
inline constexpr int MAX_HEADER_BYTES = 8192;
// A request's line and headers must arrive within this time of the first byte (or of the
// connection); otherwise 408 and closed.
inline constexpr auto HEADER_TIMEOUT = 10s;
// An HTTP connection without a request in progress is closed after this time.
inline constexpr auto IDLE_TIMEOUT = 30s;
// A response that the client does not take within this time is dropped with its connection.
inline constexpr auto CLOSE_GRACE = 2s;

// A WebSocket client with more than this many bytes still unsent gets no further updates
// until it has taken them; it then gets the latest state of its displays in one message.
inline constexpr std::int64_t MAX_UNSENT_BYTES = 64 * 1024;
// Bytes queued for all WebSocket clients together at most: a client whose message would go
// beyond it is treated as behind. With the per-client bound this keeps the server's memory
// under its ceiling whatever mix of clients misbehaves.
inline constexpr std::int64_t MAX_UNSENT_TOTAL = 24 * 1024 * 1024;
// Body bytes read and thrown away after an error answer before the connection is closed, so
// that the answer is not lost to a reset; at most this many, for at most CLOSE_GRACE.
inline constexpr std::int64_t MAX_DISCARD_BYTES = 1024 * 1024;
// A WebSocket client that stays behind (or has a write outstanding) for this long is closed.
inline constexpr auto STUCK_TIMEOUT = 10s;
// Messages a WebSocket client may send us (it has nothing to say): larger ones close it.
inline constexpr std::int64_t MAX_CLIENT_MESSAGE = 1024;
// Every WebSocket client gets a heartbeat this often, so that a page notices a display that
// went away without closing the connection.
inline constexpr auto HEARTBEAT_INTERVAL = 2s;

} // namespace web

namespace web {

// The limits in force; tests shorten the times.
struct CWebLimits {
    int nMaxConnections = MAX_CONNECTIONS;
    int nPerAddress = PER_ADDRESS;
    int nMaxHeaderBytes = MAX_HEADER_BYTES;
    std::chrono::milliseconds headerTimeout = HEADER_TIMEOUT;
    std::chrono::milliseconds idleTimeout = IDLE_TIMEOUT;
    std::chrono::milliseconds closeGrace = CLOSE_GRACE;
    std::int64_t nMaxUnsentBytes = MAX_UNSENT_BYTES;
    std::int64_t nMaxUnsentTotal = MAX_UNSENT_TOTAL;
    std::chrono::milliseconds stuckTimeout = STUCK_TIMEOUT;
    std::chrono::milliseconds heartbeatInterval = HEARTBEAT_INTERVAL;
};

// Who may use the pages besides the server itself: origins of other pages allowed to open
// the WebSockets ([Web] AllowOrigins=, each "scheme://host[:port]", lower case).
struct CWebAccessList {
    std::vector<std::string> allowOrigins;
};

} // namespace web
