// The window's side of the seam to the consumers of the router state.
#include <algorithm>

#include "platform/app_env.h"
#include "ui/umd_dlg.h"

void CUmdDlg::AddConsumer(IRouterConsumer* pConsumer) {
    if (pConsumer != nullptr &&
        std::find(m_Consumers.begin(), m_Consumers.end(), pConsumer) == m_Consumers.end()) {
        m_Consumers.push_back(pConsumer);
    }
}

void CUmdDlg::RemoveConsumer(IRouterConsumer* pConsumer) {
    std::erase(m_Consumers, pConsumer);
}

void CUmdDlg::NotifyRouterChanged() {
    if (!m_Changes.Empty() && m_pImage != nullptr) {
        for (IRouterConsumer* pConsumer : m_Consumers) {
            pConsumer->OnRouterChanged(m_Changes, *m_pImage, m_Descriptions);
        }
    }
    m_Changes.Clear();
}

void CUmdDlg::SetLinkState(LinkState eState) {
    LinkStatus status = m_LinkStatus;
    status.eState = eState;
    status.nDownloaded = m_nDownloadCount;
    // A new connection has no unanswered heartbeats yet.
    if (eState == LinkState::WAITING || eState == LinkState::CONNECTING) {
        status.nUnanswered = 0;
    }
    if (status != m_LinkStatus) {
        m_LinkStatus = status;
        NotifyLinkStatus();
    }
}

void CUmdDlg::SetUnansweredPeriods(int nPeriods) {
    if (nPeriods != m_LinkStatus.nUnanswered) {
        m_LinkStatus.nUnanswered = nPeriods;
        NotifyLinkStatus();
    }
}

void CUmdDlg::NotifyLinkStatus() {
    for (IRouterConsumer* pConsumer : m_Consumers) {
        pConsumer->OnLinkStatus(m_LinkStatus);
    }
}

std::string CUmdDlg::SettingsFile() const {
    return m_bUseIniFile ? m_strIniPath : AfxGetProfilePath();
}
