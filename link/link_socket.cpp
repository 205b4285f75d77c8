#include "link/link_socket.h"

#include "link/link_messages.h"
#include "platform/msgbox.h"
#include "platform/wnd.h"

// The observer's handlers for WM_LINK_CLOSED and WM_LINK_ERROR close and delete this very
// socket. So each notification takes what it needs from the object first and does nothing
// with the object after the send. The base class's handlers do nothing, so they are not
// called afterwards: even a call that reads no member would go through a deleted object.

void CLinkSocket::OnConnect(int nErrorCode) {
    CWnd* observer = m_pObserver;
    if (observer == nullptr) {
        AfxMessageBox("m_pObserver == NULL", MB_OK);
    } else if (nErrorCode == 0) {
        observer->SendMessage(WM_LINK_CONNECTED, 0, 0);
    } else {
        observer->SendMessage(WM_LINK_ERROR, LINK_ERROR_CONNECT, 0);
    }
}

void CLinkSocket::OnReceive(int nErrorCode) {
    CWnd* observer = m_pObserver;
    if (observer == nullptr) {
        AfxMessageBox("m_pObserver == NULL", MB_OK);
    } else if (nErrorCode == 0) {
        observer->SendMessage(WM_LINK_RECEIVE, 0, 0);
    } else {
        // Other notifications may run while the box is open and delete this socket: the
        // observer was taken before, and nothing of this object is read afterwards.
        AfxMessageBox("Rcv err", MB_OK);
        observer->SendMessage(WM_LINK_ERROR, LINK_ERROR_RECEIVE, 0);
    }
}

void CLinkSocket::OnClose(int nErrorCode) {
    CWnd* observer = m_pObserver;
    if (observer == nullptr) {
        AfxMessageBox("m_pObserver == NULL", MB_OK);
    } else if (nErrorCode == 0) {
        observer->SendMessage(WM_LINK_CLOSED, 0, 0);
    } else {
        observer->SendMessage(WM_LINK_ERROR, LINK_ERROR_CLOSE, 0);
    }
}
