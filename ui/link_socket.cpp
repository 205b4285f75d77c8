#include "ui/link_socket.h"

#include "ui/link_messages.h"
#include "platform/event_log.h"
#include "platform/msgbox.h"
#include "platform/wnd.h"

// The observer's handlers for WM_LINK_CLOSED and WM_LINK_ERROR close and delete this very
// socket. So each notification takes what it needs from the object first and does nothing
// with the object after the send. The base class's handlers do nothing, so they are not
// called afterwards: even a call that reads no member would go through a deleted object.

namespace {

// Sends the success message, or WM_LINK_ERROR with the notification's number. A receive
// error is shown in a box first; other notifications of the socket may run, and delete it,
// while the box is open, which is why the observer is passed in rather than read afterwards.
void Forward(CWnd* pObserver, int nErrorCode, UINT nMessage, WPARAM nErrorKind,
             const char* pszErrorBox = nullptr) {
    if (pObserver == nullptr) {
        AfxMessageBox("m_pObserver == NULL", MB_OK);
        return;
    }
    if (nErrorCode == 0) {
        pObserver->SendMessage(nMessage, 0, 0);
        return;
    }
    if (pszErrorBox != nullptr) {
        AfxMessageBox(pszErrorBox, MB_OK);
    }
    pObserver->SendMessage(WM_LINK_ERROR, nErrorKind, 0);
}

} // namespace

void CLinkSocket::OnConnect(int nErrorCode) {
    Forward(m_pObserver, nErrorCode, WM_LINK_CONNECTED, LINK_ERROR_CONNECT);
}

void CLinkSocket::OnReceive(int nErrorCode) {
    Forward(m_pObserver, nErrorCode, WM_LINK_RECEIVE, LINK_ERROR_RECEIVE, "Rcv err");
}

void CLinkSocket::OnClose(int nErrorCode) {
    Forward(m_pObserver, nErrorCode, WM_LINK_CLOSED, LINK_ERROR_CLOSE);
}

void CLinkSocket::OnLookupFailed(const char* lpszHost, int nErrorCode) {
    // No notification follows: the link waits for the next setup command, so the log is the
    // only place that says why.
    LogError("connect to %s failed: %s", lpszHost, SocketErrorReason(nErrorCode));
}
