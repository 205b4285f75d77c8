// The window fed by a source other than the gateway link (a broker the hub publishes to): the
// same readouts and the same board as the link's messages drive.
#include "ui/umd_dlg.h"

void CUmdDlg::AttachFeed(IFeed* pFeed) {
    m_pFeed = pFeed;
    if (pFeed != nullptr) {
        KillTimer(TIMER_CONNECT);
        KillTimer(TIMER_RETRY);
    }
    // The status bar names what the window follows: the feed, or the gateway again.
    UpdateStatusBar();
}

void CUmdDlg::FeedDownload() {
    if (m_pImage == nullptr) {
        return;
    }
    ReadoutDownload();
    m_Board.EndRead();
}

void CUmdDlg::FeedWrite(int first, int end) {
    if (m_pImage == nullptr) {
        return;
    }
    ReadoutFull(first, end);
    m_Board.EndRead();
}

void CUmdDlg::FeedNames() {
    if (m_pImage == nullptr) {
        return;
    }
    ReadoutName();
    m_Board.EndRead();
}

void CUmdDlg::FeedState(LinkState eState, const char* pszStatus) {
    if (pszStatus != nullptr) {
        ShowStatus(pszStatus);
    }
    SetLinkState(eState);
}
