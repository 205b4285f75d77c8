// CUmdDlg, the window itself: its template, what it builds when it opens, its status bar,
// its system-menu entry, its minimised icon, its message table and its teardown.
#include "ui/umd_dlg.h"

#include <cstdio>
#include <new>

#include "platform/dc.h"
#include "platform/event_log.h"
#include "platform/menu.h"
#include "res/resource.h"
#include "res/resources.h"
#include "ui/icon_origin.h"

namespace {
// The status bar: a 20-pixel strip along the client area's bottom with four text panes.
constexpr int STATUS_BAR_HEIGHT = 20;
constexpr UINT kIndicators[] = {ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR};
constexpr int kPaneWidths[] = {10, 200, 100, 80};
constexpr int PANE_ID = 0;
constexpr int PANE_PROGRESS = 1;
constexpr int PANE_IP = 2;
constexpr int PANE_PORT = 3;
} // namespace

const AFX_MSGMAP_ENTRY CUmdDlg::messageEntries[] = {
    OnMessage<&CUmdDlg::OnSysCommand>(WM_SYSCOMMAND),
    OnMessage<&CUmdDlg::OnPaint>(WM_PAINT),
    OnMessage<&CUmdDlg::OnQueryDragIcon>(WM_QUERYDRAGICON),
    OnCommand<&CUmdDlg::OnSetupConnect>(ID_SETUP_CONNECT),
    OnCommand<&CUmdDlg::OnSetupUmd>(ID_SETUP_UMD),
    OnCommand<&CUmdDlg::OnSetupSendCommand>(ID_SETUP_SENDCOMMAND),
    OnMessage<&CUmdDlg::OnTimer>(WM_TIMER),
    OnMessage<&CUmdDlg::OnLinkReceive>(WM_LINK_RECEIVE),
    OnMessage<&CUmdDlg::OnLinkConnected>(WM_LINK_CONNECTED),
    OnMessage<&CUmdDlg::OnLinkClosed>(WM_LINK_CLOSED),
    OnMessage<&CUmdDlg::OnLinkError>(WM_LINK_ERROR),
    OnMessage<&CUmdDlg::OnWatchdogExpired>(WM_LINK_WATCHDOG),
    OnMessage<&CUmdDlg::OnHeartbeatUnanswered>(WM_LINK_HEARTBEAT),
    EndOfMessageMap(),
};
const AFX_MSGMAP CUmdDlg::messageMap = {&CDialog::messageMap, CUmdDlg::messageEntries};

CUmdDlg::CUmdDlg(CWnd* pParent, const LinkTiming& timing)
    : CDialog(FindDialogTemplate(IDD_UMD_DIALOG), pParent), m_timing(timing) {
    m_hIcon = AfxLoadIcon(FindIconTemplate(IDR_MAINFRAME));
}

CUmdDlg::~CUmdDlg() {
    // A window still open is destroyed here, so that its teardown runs while every member
    // still exists; a window destroyed before has torn down already.
    if (GetDialogWidget() != nullptr) {
        DestroyWindow();
    }
}

void CUmdDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_NAME, m_wndName);
    DDX_Control(pDX, IDC_TALLY_LEFT, m_wndTallyLeft);
    DDX_Control(pDX, IDC_TALLY_RIGHT, m_wndTallyRight);
}

void CUmdDlg::OnCreateFrame() {
    // The template's menu bar ("Setup"), above the client area.
    CDialog::OnCreateFrame();
}

BOOL CUmdDlg::OnInitDialog() {
    // Binds the three panels (DoDataExchange).
    CDialog::OnInitDialog();

    // The About entry at the end of the system menu.
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        const std::string strAboutMenu = LoadResString(IDS_ABOUTBOX);
        if (!strAboutMenu.empty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

    // The settings come before the status bar texts that show them.
    LoadSettings();

    m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR);
    CRect rect;
    GetClientRect(&rect);
    m_wndStatusBar.MoveWindow(rect.left, rect.bottom - STATUS_BAR_HEIGHT, rect.right - rect.left,
                              STATUS_BAR_HEIGHT, TRUE);
    m_wndStatusBar.SetIndicators(kIndicators, static_cast<int>(std::size(kIndicators)));
    for (int i = 0; i < static_cast<int>(std::size(kPaneWidths)); ++i) {
        // Keep each pane's indicator and style: pane 0 goes on stretching.
        UINT nID = 0;
        UINT nStyle = 0;
        int cxWidth = 0;
        m_wndStatusBar.GetPaneInfo(i, nID, nStyle, cxWidth);
        m_wndStatusBar.SetPaneInfo(i, nID, nStyle, kPaneWidths[i]);
    }
    UpdateStatusBar();

    // The progress bar covers pane 1; its place follows from the pane widths above.
    CRect rcPane;
    m_wndStatusBar.GetItemRect(PANE_PROGRESS, &rcPane);
    m_wndProgress.Create(WS_CHILD | WS_VISIBLE | PBS_SMOOTH, rcPane, &m_wndStatusBar, IDC_PROGRESS);
    m_wndProgress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    if (auto* pFont = reinterpret_cast<CFont*>(SendMessage(WM_GETFONT))) {
        LOGFONT lf{};
        pFont->GetLogFont(&lf);
        m_wndProgress.SetTextFont(lf);
    }

    // The buffers live as long as the window. When memory is short the assembler holds no
    // buffers and takes nothing, and the image stays null; both are checked where used.
    FrameAssembler::Allocate();
    m_pImage = new (std::nothrow) RouterImage;

    m_wndName.SetWindowText("Connect...");
    m_wndName.Invalidate(TRUE);
    SetTimer(TIMER_CONNECT, static_cast<UINT>(m_timing.nConnectMs));
    if (m_pfnOpened) {
        m_pfnOpened();
    }
    return TRUE;
}

void CUmdDlg::UpdateStatusBar() {
    char text[64];
    std::snprintf(text, sizeof text, "ID: %d", m_nId.load());
    m_wndStatusBar.SetPaneText(PANE_ID, m_pFeed != nullptr ? m_pFeed->FeedSource() : text, TRUE);
    // Where the shown state comes from: the feed's broker, or the gateway.
    const bool feed = m_pFeed != nullptr && !(m_pFeed->KeepsGateway() && m_pFeed->ShowsGateway());
    m_wndStatusBar.SetPaneText(PANE_IP, feed ? m_pFeed->FeedName() : "IP: " + m_strIp, TRUE);
    std::snprintf(text, sizeof text, "Port: %d", feed ? m_pFeed->FeedPort() : m_nPort);
    m_wndStatusBar.SetPaneText(PANE_PORT, text, TRUE);
}

void CUmdDlg::PostNcDestroy() {
    // The extensions go first: nothing is told of the link's end after the window is gone.
    if (m_pfnClosing) {
        m_pfnClosing();
    }
    m_Board.RemoveAllConsumers();
    // The watchdog sends through the socket: it ends before the socket goes.
    StopWatchdog();
    CloseLink();
    // A destroyed window keeps no timers: a late tick would connect again.
    KillTimer(TIMER_CONNECT);
    KillTimer(TIMER_RECONNECT);
    KillTimer(TIMER_RETRY);
    CEventLog::Global().Flush();
    FrameAssembler::Free();
    delete m_pImage;
    m_pImage = nullptr;
    CDialog::PostNcDestroy();
}

LRESULT CUmdDlg::OnSysCommand(WPARAM nID, LPARAM) {
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CDialog dlgAbout(FindDialogTemplate(IDD_ABOUTBOX), this);
        dlgAbout.DoModal();
        return 0;
    }
    return Default();
}

void CUmdDlg::OnPaint() {
    if (!IsIconic()) {
        Default();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(static_cast<CDC*>(&dc)), 0);
    CRect rect;
    GetClientRect(&rect);
    const CPoint origin = IconOrigin(rect.Width(), rect.Height(), GetSystemMetrics(SM_CXICON),
                                     GetSystemMetrics(SM_CYICON));
    DrawIcon(&dc, origin.x, origin.y, m_hIcon);
}

LRESULT CUmdDlg::OnQueryDragIcon(WPARAM, LPARAM) {
    return reinterpret_cast<LRESULT>(m_hIcon);
}
