// The window's side of the board of watches: the link's state and the setup's crosspoint.
#include "platform/app_env.h"
#include "ui/umd_dlg.h"

void CUmdDlg::FollowSetup() {
    // Outputs that show the window's crosspoint follow the dialog at once (their labels), and
    // read it anew with the next message, as the window does.
    m_Board.SetMainWatch(MonitoredCrosspoint());
    m_Board.EndRead();
}

void CUmdDlg::SetLinkState(LinkState eState) {
    LinkStatus status = m_LinkStatus;
    status.eState = eState;
    status.nDownloaded = m_nDownloadCount;
    // A new connection has no unanswered heartbeats yet.
    if (eState == LinkState::WAITING || eState == LinkState::CONNECTING) {
        status.nUnanswered = 0;
    }
    m_linkLog.Counters().nState.store(static_cast<int>(eState), std::memory_order_relaxed);
    if (status != m_LinkStatus) {
        m_LinkStatus = status;
        LinkBoard().SetLinkStatus(m_LinkStatus);
    }
}

void CUmdDlg::SetUnansweredPeriods(int nPeriods) {
    if (nPeriods != m_LinkStatus.nUnanswered) {
        m_LinkStatus.nUnanswered = nPeriods;
        LinkBoard().SetLinkStatus(m_LinkStatus);
    }
}

std::string CUmdDlg::SettingsFile() const {
    return m_bUseIniFile ? m_strIniPath : AfxGetProfilePath();
}
