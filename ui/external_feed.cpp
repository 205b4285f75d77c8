// The window fed by a source other than the gateway link (a broker the hub publishes to): the
// same board as the link's messages drive.
#include "ui/umd_dlg.h"

void CUmdDlg::AttachFeed(IRouterFeed* pFeed) {
    m_pFeed = pFeed;
    if (pFeed != nullptr && !pFeed->KeepsGateway()) {
        KillTimer(TIMER_CONNECT);
        KillTimer(TIMER_RETRY);
    }
    // The status bar names what the window follows: the feed, or the gateway again.
    UpdateStatusBar();
}

void CUmdDlg::FeedModelChanged() {
    m_Board.SetMainWatch(MonitoredCrosspoint());
    m_Board.ModelChanged();
}

void CUmdDlg::FeedEndRead() {
    m_Board.ModelChanged();
    if (m_Board.HasTruth()) {
        ShowMonitor();
    }
    m_Board.EndRead();
}

void CUmdDlg::FeedState(LinkState eState, const char* pszStatus) {
    if (pszStatus != nullptr) {
        ShowStatus(pszStatus);
    }
    if (m_pLinkBoard != nullptr) {
        FeedStatus(LinkStatus{eState, 0, 0});
        return;
    }
    SetLinkState(eState);
}

void CUmdDlg::FeedStatus(const LinkStatus& status) {
    if (m_pLinkBoard == nullptr) {
        SetLinkState(status.eState);
        return;
    }
    // The link keeps its own status on its own board; the window's is the shown source's.
    m_Board.SetLinkStatus(status);
}
