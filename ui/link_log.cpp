/*
 * Turns the link's events into event log lines and counter updates. Connecting stores the peer
 * text that later lines name, so it has to run before them. Flags carry state between events: a
 * pending retry silences one connect line, a running download gives its completion a duration, and
 * a stall noted beforehand decides the reason a watchdog reset gives.
 */
#include "ui/link_log.h"

#include <cerrno>

#include "platform/async_socket.h"
#include "platform/event_log.h"
#include "ui/link_messages.h"

void CLinkLog::Connecting(const std::string& strIp, int nPort) {
    m_strPeer = strIp + ":" + std::to_string(nPort);
    // A download or stall left from the previous connection must not time or explain events of
    // this one.
    m_bDownloading = false;
    m_nStalledMs = 0;
    m_counters.Add(m_counters.nConnectRequests);
    // The request is already counted, so a retry is absent from the log but not from the counters.
    // The flag covers one request only.
    if (m_bRetry) {
        m_bRetry = false;
        return;
    }
    LogEvent("connecting to %s", m_strPeer.c_str());
}

void CLinkLog::ConnectNotMade(int nError) {
    LogError("connect to %s not made: %s", m_strPeer.c_str(),
             nError == EINVAL ? "address or port not usable" : SocketErrorReason(nError));
}

void CLinkLog::Connected() {
    m_counters.Add(m_counters.nConnects);
    LogEvent("connected to %s", m_strPeer.c_str());
}

void CLinkLog::LinkError(WPARAM nKind, int nError) {
    const char* pszReason = SocketErrorReason(nError);
    // Any kind other than connect or receive, LINK_ERROR_CLOSE included, counts as a lost link.
    m_counters.Reset(nKind == LINK_ERROR_CONNECT   ? LinkReset::CONNECT_ERROR
                     : nKind == LINK_ERROR_RECEIVE ? LinkReset::RECEIVE_ERROR
                                                   : LinkReset::LINK_LOST);
    if (nKind == LINK_ERROR_CONNECT) {
        LogError("connect to %s failed: %s", m_strPeer.c_str(), pszReason);
    } else if (nKind == LINK_ERROR_RECEIVE) {
        LogError("receive error on the link to %s: %s", m_strPeer.c_str(), pszReason);
    } else {
        LogError("link to %s lost: %s", m_strPeer.c_str(), pszReason);
    }
}

void CLinkLog::ClosedByGateway(bool bWatchdogRuns) {
    m_counters.Reset(LinkReset::GATEWAY_CLOSED);
    LogEvent("%s closed the connection%s", m_strPeer.c_str(),
             bWatchdogRuns ? "" : "; the watchdog resets the link after 5 periods");
}

void CLinkLog::Restarting() {
    // Otherwise a pending retry would keep the connect after new settings out of the log.
    m_bRetry = false;
    m_counters.Reset(LinkReset::SETTINGS);
    LogEvent("settings applied: restarting the link");
}

void CLinkLog::DownloadStarted() {
    m_tpDownload = std::chrono::steady_clock::now();
    m_bDownloading = true;
    LogEvent("download started: image requested from %s", m_strPeer.c_str());
}

void CLinkLog::DownloadComplete(int nMessages) {
    m_counters.Add(m_counters.nDownloads);
    if (!m_bDownloading) {
        // Counted messages that came without a request of this connection.
        LogEvent("download complete: %d messages", nMessages);
        return;
    }
    m_bDownloading = false;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - m_tpDownload)
                        .count();
    m_counters.Download(static_cast<std::uint64_t>(ms));
    LogEvent("download complete: %d messages in %lld ms", nMessages, static_cast<long long>(ms));
}

void CLinkLog::PrimaryError(bool bError) {
    if (bError == m_bPrimaryError) {
        return;
    }
    m_bPrimaryError = bError;
    LogEvent(bError ? "gateway reports a primary error" : "gateway: primary error cleared");
}

void CLinkLog::WatchdogReset(int nMissed) {
    m_bRetry = false;
    m_counters.Reset(LinkReset::WATCHDOG);
    // A noted stall takes precedence over nMissed and is used up here, so a later heartbeat reset
    // is not blamed on it. Whole seconds print as seconds: 3000 gives 3 s, 2500 gives 2500 ms.
    if (m_nStalledMs > 0) {
        const int ms = m_nStalledMs;
        m_nStalledMs = 0;
        if (ms % 1000 == 0) {
            LogEvent("watchdog: the download made no progress for %d s, link reset", ms / 1000);
        } else {
            LogEvent("watchdog: the download made no progress for %d ms, link reset", ms);
        }
        return;
    }
    LogEvent("watchdog: %d heartbeat periods unanswered, link reset", nMissed);
}
