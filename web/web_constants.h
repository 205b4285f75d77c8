// Limits and intervals of the web pages' server. The server serves read-only pages and pushes
// tally changes; every limit here keeps a misbehaving client from costing the display more
// than a bounded amount of memory and time.
#pragma once

#include <chrono>
#include <cstdint>

namespace web {

using namespace std::chrono_literals;

// The address listened on without a Listen key: loopback only, so nothing is reachable from
// other machines until the user names an address.
inline constexpr const char* DEFAULT_LISTEN = "127.0.0.1:8080";

// Changes are sent at most once per frame interval (coalesced: the latest state per display).
inline constexpr auto FRAME_INTERVAL = 16ms;

// Open connections (pages, WebSocket links and requests in progress) at most; one more is
// answered 503 and closed.
inline constexpr int MAX_CONNECTIONS = 256;
// A request's line and headers together, at most; more is answered 431 and closed.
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
// A WebSocket client that stays behind for this long is closed.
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
    int nMaxHeaderBytes = MAX_HEADER_BYTES;
    std::chrono::milliseconds headerTimeout = HEADER_TIMEOUT;
    std::chrono::milliseconds idleTimeout = IDLE_TIMEOUT;
    std::chrono::milliseconds closeGrace = CLOSE_GRACE;
    std::int64_t nMaxUnsentBytes = MAX_UNSENT_BYTES;
    std::chrono::milliseconds stuckTimeout = STUCK_TIMEOUT;
    std::chrono::milliseconds heartbeatInterval = HEARTBEAT_INTERVAL;
};

} // namespace web
