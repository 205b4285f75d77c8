// Private window messages of the main window and the link's timers and intervals.
#pragma once

#include "platform/types.h"

// Sent by the socket notifier to its observer (lParam always 0).
inline constexpr UINT WM_LINK_RECEIVE = 0x8001;   // data can be read
inline constexpr UINT WM_LINK_CONNECTED = 0x8002; // the connect request succeeded
inline constexpr UINT WM_LINK_CLOSED = 0x8003;    // the peer closed without error
inline constexpr UINT WM_LINK_ERROR = 0x8004;     // wParam: 1 receive, 2 connect, 3 close
// Posted by the watchdog thread: five periods went unanswered, arm TIMER_RECONNECT; wParam:
// the number of the connection the watchdog supervised (CUmdDlg::m_nConnection).
inline constexpr UINT WM_LINK_WATCHDOG = 0x8005;
// Posted by the watchdog thread after each heartbeat period that went unanswered;
// wParam: the periods in a row without an acknowledgement; lParam: the connection's number.
inline constexpr UINT WM_LINK_HEARTBEAT = 0x8006;

inline constexpr WPARAM LINK_ERROR_RECEIVE = 1;
inline constexpr WPARAM LINK_ERROR_CONNECT = 2;
inline constexpr WPARAM LINK_ERROR_CLOSE = 3;

inline constexpr UINT TIMER_CONNECT = 1;   // one tick: connect
inline constexpr UINT TIMER_RECONNECT = 2; // one tick: close, clear bank 0, wait to connect
// One tick: the paced connect after link errors. Its own number, so that whatever makes a
// connection (a setup command, a reset) can drop a pending retry without touching
// TIMER_CONNECT.
inline constexpr UINT TIMER_RETRY = 3;

inline constexpr int MISSED_HEARTBEATS_LIMIT = 5; // unanswered periods that force a reset

// Socket events selected on the link socket: read, write, out-of-band, accept, connect, close.
inline constexpr long LINK_SOCKET_EVENTS = 0x3F;

// The link's intervals. The display always runs the defaults; tests may scale them down.
struct LinkTiming {
    int nConnectMs = 1000;   // TIMER_CONNECT
    int nReconnectMs = 500;  // TIMER_RECONNECT
    int nHeartbeatMs = 2000; // watchdog period
    // Least time between two connect requests that follow link errors; a refused connect
    // is reported at once here, and retrying without a pause would flood the gateway.
    int nErrorRetryGapMs = 1000;
};
