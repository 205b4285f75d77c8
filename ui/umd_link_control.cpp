// Link control: connecting, reconnecting, the heartbeat watchdog and the link state resets.
#include <chrono>
#include <new>
#include <system_error>

#include "link/frame.h"
#include "ui/link_socket.h"
#include "platform/msgbox.h"
#include "ui/umd_dlg.h"

namespace {
// Ticks once a heartbeat period while a download runs without the watchdog.
constexpr UINT TIMER_DOWNLOAD_GUARD = 4;
} // namespace

std::atomic<bool> g_bStopWatchdog{false};
std::atomic<int> g_nMissedHeartbeats{0};

void CUmdDlg::ShowStatus(const char* pszText) {
    // The gateway link's texts stay off the window while it shows another source.
    if (!LinkShown()) {
        return;
    }
    m_wndName.SetWindowText(pszText);
    m_wndName.Invalidate(TRUE);
}

int CUmdDlg::ConnectNow() {
    // A display fed from elsewhere never opens the gateway link (unless the feed keeps it).
    if (m_pFeed != nullptr && !m_pFeed->KeepsGateway()) {
        KillTimer(TIMER_CONNECT);
        KillTimer(TIMER_RETRY);
        return 0;
    }
    // Every connection starts afresh, whoever makes it (the connect tick, a retry, a restart):
    // no watchdog of the connection it replaces (joined before that socket closes), no
    // unanswered heartbeat counted against it, no reset that watchdog asked for (armed, or
    // still posted: the new number makes that verdict out of date), a frame boundary, and a
    // download that asks for the image on its first all-clear.
    StopWatchdog();
    if (m_pSocket != nullptr) {
        CloseLink();
    }
    ClearConnectionState();
    ++m_nConnection;
    g_nMissedHeartbeats = 0;
    KillTimer(TIMER_RECONNECT);
    // A connection being made supersedes a paced retry still waiting.
    KillTimer(TIMER_RETRY);
    auto* socket = new (std::nothrow) CLinkSocket(this);
    if (socket == nullptr) {
        MessageBox("Error", std::string(), MB_OK);
        return 0;
    }
    // Made whole before it is published: the watchdog reads m_pSocket under the lock only.
    if (!socket->Create(0, SOCK_STREAM_VALUE, LINK_SOCKET_EVENTS)) {
        delete socket;
        MessageBox("Error", std::string(), MB_OK);
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_csSocket);
        m_pSocket = socket;
    }
    m_lastConnect = std::chrono::steady_clock::now();
    SetLinkState(LinkState::CONNECTING);
    m_linkLog.Connecting(m_strIp, m_nPort);
    // The outcome arrives as WM_LINK_CONNECTED or WM_LINK_ERROR. A request that fails at once
    // (an address that neither parses nor resolves, a port outside 0-65535) gives no
    // notification: the link then waits for the user's next setup command.
    if (!m_pSocket->Connect(m_strIp.c_str(), m_nPort)) {
        m_linkLog.ConnectNotMade(m_pSocket->GetLastError());
    }
    return 0;
}

int CUmdDlg::CloseLink() {
    std::lock_guard<std::mutex> lock(m_csSocket);
    if (m_pSocket != nullptr) {
        m_pSocket->Close();
        delete m_pSocket;
        m_pSocket = nullptr;
    }
    return 0;
}

void CUmdDlg::ClearConnectionState() {
    m_bInitialized = FALSE;
    m_nDownloadCount = 0;
    m_bImageRequested = FALSE;
    FrameAssembler::Reset();
    KillTimer(TIMER_DOWNLOAD_GUARD);
}

int CUmdDlg::ResetLink() {
    if (m_pImage != nullptr) {
        m_pImage->ClearBank0();
    }
    ShowStatus("Connect...");
    m_pSocket = nullptr; // closed by the caller
    ClearConnectionState();
    KillTimer(TIMER_RETRY);
    SetTimer(TIMER_CONNECT, static_cast<UINT>(m_timing.nConnectMs));
    SetLinkState(LinkState::WAITING);
    return 0;
}

int CUmdDlg::RestartLink(const char* pszStatus) {
    m_linkLog.Restarting();
    return Restart(pszStatus, false);
}

int CUmdDlg::Restart(const char* pszStatus, bool bPaced) {
    if (m_pFeed != nullptr) {
        m_pFeed->RestartFeed();
        if (!m_pFeed->KeepsGateway()) {
            return 0;
        }
    }
    StopWatchdog();
    CloseLink();
    KillTimer(TIMER_RETRY);
    if (pszStatus != nullptr) {
        ShowStatus(pszStatus);
    }
    ClearConnectionState();
    if (bPaced) {
        m_linkLog.RetryAfterError();
    }
    const auto gap = std::chrono::milliseconds(m_timing.nErrorRetryGapMs);
    const auto since = std::chrono::steady_clock::now() - m_lastConnect;
    if (!bPaced || since >= gap) {
        ConnectNow();
        return 0;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(gap - since);
    SetTimer(TIMER_RETRY, static_cast<UINT>(wait.count() > 0 ? wait.count() : 1));
    return 0;
}

int CUmdDlg::StartWatchdog() {
    if (m_pWatchdog) {
        return 0;
    }
    // The thread reads nothing of m_pWatchdog, so storing the handle as it starts is the same
    // as starting it suspended and resuming it once stored.
    try {
        m_pWatchdog = std::make_unique<std::thread>(&CUmdDlg::RunWatchdog, this);
    } catch (const std::system_error&) {
        m_pWatchdog.reset(); // no heartbeat on this connection; nothing else changes
    } catch (const std::bad_alloc&) {
        m_pWatchdog.reset();
    }
    return 0;
}

int CUmdDlg::StopWatchdog() {
    {
        // Set under the pause's lock so that a watchdog about to wait cannot miss it.
        std::lock_guard<std::mutex> lock(m_csWatchdogWait);
        g_bStopWatchdog = true;
    }
    m_cvWatchdogWait.notify_all();
    if (m_pWatchdog) {
        m_pWatchdog->join();
        m_pWatchdog.reset();
    }
    g_bStopWatchdog = false;
    return 0;
}

void CUmdDlg::WatchdogPause() {
    std::unique_lock<std::mutex> lock(m_csWatchdogWait);
    m_cvWatchdogWait.wait_for(lock, std::chrono::milliseconds(m_timing.nHeartbeatMs),
                              [] { return g_bStopWatchdog.load(); });
}

unsigned CUmdDlg::RunWatchdog(CUmdDlg* pDlg) {
    if (g_bStopWatchdog) {
        return 0;
    }
    // The connection this watchdog supervises; a new one is made only after it has ended.
    const auto connection = static_cast<WPARAM>(pDlg->m_nConnection.load());
    for (;;) {
        pDlg->SendHeartbeat();
        g_nMissedHeartbeats.fetch_add(1);
        pDlg->WatchdogPause();
        // Consumers hear of every period that went unanswered (one message per period).
        if (const int missed = g_nMissedHeartbeats.load(); missed > 0) {
            pDlg->PostMessage(WM_LINK_HEARTBEAT, static_cast<WPARAM>(missed),
                              static_cast<LPARAM>(connection));
        }
        // The count test comes before the stop test, so a watchdog asked to stop during the
        // fifth pause still has the link reset (unless a new connection is made meanwhile).
        if (g_nMissedHeartbeats.load() >= MISSED_HEARTBEATS_LIMIT) {
            // Posted, never sent: the UI thread may be waiting for this thread to end.
            pDlg->PostMessage(WM_LINK_WATCHDOG, connection, 0);
            return 0;
        }
        if (g_bStopWatchdog) {
            return 0;
        }
    }
}

int CUmdDlg::SendHeartbeat() {
    std::uint8_t frame[HEARTBEAT_SIZE];
    BuildHeartbeat(frame, m_bPrimaryError.load(), m_nId.load());
    std::lock_guard<std::mutex> lock(m_csSocket);
    if (m_pSocket != nullptr) {
        m_pSocket->Send(frame, static_cast<int>(HEARTBEAT_SIZE), 0);
    }
    return 0;
}

void CUmdDlg::OnTimer(UINT nIDEvent) {
    if (nIDEvent == TIMER_CONNECT || nIDEvent == TIMER_RETRY) {
        KillTimer(nIDEvent);
        ConnectNow();
    } else if (nIDEvent == TIMER_DOWNLOAD_GUARD) {
        // Nothing to guard once the download is complete, the watchdog supervises the link
        // (a primary error, a clean close) or the socket is gone.
        if (m_bInitialized || m_pWatchdog || m_pSocket == nullptr) {
            KillTimer(TIMER_DOWNLOAD_GUARD);
        } else if (!m_bImageRequested || m_nDownloadCount != m_nGuardCount) {
            // Until the image is asked for no download runs: a gateway that has not sent its
            // all-clear is waited for, as it always was.
            m_nGuardCount = m_nDownloadCount;
            m_nGuardIdlePeriods = 0;
        } else if (++m_nGuardIdlePeriods >= MISSED_HEARTBEATS_LIMIT) {
            // As many periods without a counted message as the watchdog allows without an
            // acknowledgement: the same reset as the watchdog's.
            KillTimer(TIMER_DOWNLOAD_GUARD);
            m_linkLog.DownloadStalled(m_nGuardIdlePeriods * m_timing.nHeartbeatMs);
            SetTimer(TIMER_RECONNECT, static_cast<UINT>(m_timing.nReconnectMs));
        }
    } else if (nIDEvent == TIMER_RECONNECT) {
        KillTimer(TIMER_RECONNECT);
        m_linkLog.WatchdogReset(g_nMissedHeartbeats.load());
        StopWatchdog();
        CloseLink();
        ResetLink();
    }
}

LRESULT CUmdDlg::OnWatchdogExpired(WPARAM nConnection, LPARAM) {
    // A request posted just before the window was torn down finds no link left to reset, and
    // one about a connection that has since been replaced has nothing left to reset either.
    if (!IsWindow() || nConnection != static_cast<WPARAM>(m_nConnection.load())) {
        return 1;
    }
    SetTimer(TIMER_RECONNECT, static_cast<UINT>(m_timing.nReconnectMs));
    return 1;
}

LRESULT CUmdDlg::OnHeartbeatUnanswered(WPARAM wParam, LPARAM nConnection) {
    // A count posted before an acknowledgement arrived, before the link was torn down, or
    // about a connection since replaced, is out of date: only a watchdog still running
    // reports for the current link.
    if (IsWindow() && m_pWatchdog && g_nMissedHeartbeats.load() > 0 &&
        static_cast<unsigned>(nConnection) == m_nConnection.load()) {
        m_linkLog.Counters().Add(m_linkLog.Counters().nUnansweredPeriods);
        SetUnansweredPeriods(static_cast<int>(wParam));
    }
    return 1;
}

LRESULT CUmdDlg::OnLinkConnected(WPARAM, LPARAM) {
    m_linkLog.Connected();
    // The download runs without heartbeats, so nothing would notice a gateway that falls
    // silent in the middle of it (a half-open connection): "Initialize n%" would stay for
    // good. The guard resets the link when no counted message arrives for as many periods
    // as the watchdog waits for an acknowledgement.
    if (!m_bInitialized && !m_pWatchdog) {
        m_nGuardCount = m_nDownloadCount;
        m_nGuardIdlePeriods = 0;
        SetTimer(TIMER_DOWNLOAD_GUARD, static_cast<UINT>(m_timing.nHeartbeatMs));
    }
    return 1;
}

LRESULT CUmdDlg::OnLinkClosed(WPARAM, LPARAM) {
    // The gateway closed cleanly: the socket goes and the watchdog counts the silence, with
    // nothing to send, until five periods reset the link. Before the download completes no
    // watchdog runs yet, and nothing else would ever connect again: it starts here, so a
    // gateway restarted in the middle of a download is found again like one restarted later.
    const bool bWatchdogRuns = m_pWatchdog != nullptr;
    m_linkLog.ClosedByGateway(bWatchdogRuns);
    CloseLink();
    SetLinkState(LinkState::CLOSED);
    StartWatchdog();
    return 1;
}

LRESULT CUmdDlg::OnLinkError(WPARAM nKind, LPARAM) {
    m_linkLog.LinkError(nKind, m_pSocket != nullptr ? m_pSocket->GetLastError() : 0);
    // Receive, connect and close errors are handled alike: "Connect Err" and a new connect
    // request, at once unless the previous request left less than the retry gap ago (a
    // refused connect is reported within microseconds; retrying without a pause would be
    // thousands of attempts a second against the gateway).
    SetLinkState(LinkState::ERROR);
    Restart("Connect Err", true);
    return 1;
}
