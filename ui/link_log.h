// The link's events in the event log: one line per connect attempt, outcome, close, download
// and watchdog reset, with what the lines need to remember between them. Nothing per frame.
#pragma once

#include <chrono>
#include <string>

#include "image/link_counters.h"
#include "platform/types.h"

class CLinkLog {
public:
    // A connect request; one that retries after an error is left out, so that a gateway that
    // refuses gives one folded error line, not a pair a second.
    void Connecting(const std::string& strIp, int nPort);
    void RetryAfterError() { m_bRetry = true; }
    // The connect request could not even be made (an address that does not parse, a port
    // outside 0-65535): no outcome follows.
    void ConnectNotMade(int nError);
    void Connected();
    // WM_LINK_ERROR: nKind as its wParam, nError the socket's last error.
    void LinkError(WPARAM nKind, int nError);
    void ClosedByGateway(bool bWatchdogRuns);
    void Restarting();
    void DownloadStarted();
    void DownloadComplete(int nMessages);
    // Written only when the state changes; the display starts without a primary error.
    void PrimaryError(bool bError);
    // The download made no progress for nMs: the reset that follows is its doing.
    void DownloadStalled(int nMs) { m_nStalledMs = nMs; }
    // The forced reset: for unanswered heartbeats, or for a stalled download.
    void WatchdogReset(int nMissed);

    // What the lines above told, as counts (read by the metrics on another thread).
    CLinkCounters& Counters() { return m_counters; }
    const CLinkCounters& Counters() const { return m_counters; }

private:
    CLinkCounters m_counters;
    std::string m_strPeer; // "address:port" of the latest connect request
    std::chrono::steady_clock::time_point m_tpDownload{};
    bool m_bDownloading = false;
    bool m_bPrimaryError = false;
    bool m_bRetry = false; // the next connect request retries after an error
    int m_nStalledMs = 0;  // the pending reset is a stalled download's, after this long
};
