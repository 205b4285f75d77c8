/*
 * Adapts an already built dialog to the display's window modes: a scaling row of lamps and name
 * panel, full screen, stay on top, and locked keys. Start measures the fixed layout, hooks the
 * dialog's messages through WindowProc and joins the board's consumers; Stop takes the hook, the
 * timer and the consumer away again. Size messages run through LayOut, which fits the row, the
 * status bar and the banner to the client area. Link changes and a timer that runs while the link
 * is down both end in UpdateLinkText, which refreshes the link pane and the full-screen banner.
 * The board is the source of the link state, and m_bLive only remembers the last state acted on.
 */
#include "display/display_mode.h"

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/menu.h"
#include "platform/winapp.h"
#include "platform/window_mode.h"
#include "res/resource.h"
#include "ui/umd_dlg.h"

namespace {

// The fixed window's status bar strip.
constexpr int STATUS_BAR_HEIGHT = 20;
// The full-screen "no link" banner: the status bar's warning colours.
constexpr COLORREF DISPLAY_BANNER_TEXT = RGB(255, 255, 0);
constexpr COLORREF DISPLAY_BANNER_BACK = RGB(0, 0, 0);
constexpr UINT IDC_DISPLAY_BANNER = 0x0D10;
// The panes in these modes: the fixed window's four with a narrower progress pane (it only
// shows during a download), then the link's state.
constexpr UINT kIndicators[] = {ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR, ID_SEPARATOR,
                                ID_SEPARATOR};
// Matches kIndicators entry for entry: BuildStatusBar sets one pane per width, so the two arrays
// must keep the same length.
constexpr int kPaneWidths[] = {10, 120, 100, 80, 90};
constexpr int PANE_PROGRESS = 1;
constexpr int PANE_CROSSPOINT = 0;

// Reads the place from the dialog template, not from the control, because LayOut moves the
// controls. Template units are converted to pixels; a missing template or an unknown id gives an
// empty rectangle.
CRect ItemRect(const CDialog& dlg, int nID) {
    const DlgTemplate* t = dlg.GetTemplate();
    for (int i = 0; t != nullptr && i < t->nItems; ++i) {
        const DlgItemTemplate& item = t->items[i];
        if (item.nID == nID) {
            return dlg.MapDialogRect(CRect{item.x, item.y, item.x + item.cx, item.y + item.cy});
        }
    }
    return CRect{};
}

} // namespace

CDisplayMode::CDisplayMode(CUmdDlg& dlg, const DisplayOptions& options)
    : m_dlg(dlg), m_options(options), m_lamps(dlg) {}

// The dialog must still exist here, since Stop calls into it and its board.
CDisplayMode::~CDisplayMode() {
    Stop();
}

DisplayTemplate CDisplayMode::TemplateGeometry() const {
    DisplayTemplate t;
    t.rcLeft = ItemRect(m_dlg, IDC_TALLY_LEFT);
    t.rcName = ItemRect(m_dlg, IDC_NAME);
    t.rcRight = ItemRect(m_dlg, IDC_TALLY_RIGHT);
    // The row's area excludes the status bar strip, as in LayOut. Without a template the sizes
    // stay 0.
    if (const DlgTemplate* dt = m_dlg.GetTemplate()) {
        const CRect client = m_dlg.MapDialogRect(CRect{0, 0, dt->cx, dt->cy});
        t.cx = client.Width();
        t.cy = client.Height() - STATUS_BAR_HEIGHT;
    }
    return t;
}

// A second call without a Stop between does nothing. The geometry is taken before the message hook
// goes in, because a WM_SIZE arriving through the hook is laid out from m_template.
void CDisplayMode::Start() {
    if (m_bStarted) {
        return;
    }
    m_bStarted = true;
    m_template = TemplateGeometry();
    m_dlg.SetSubclassProc([this](UINT message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    });

    if (!m_options.strLabel.empty()) {
        m_dlg.SetWindowText(Utf8ToAnsi(m_options.strLabel) + " - " + m_dlg.GetWindowText());
    }
    BuildStatusBar();

    if (m_options.Scales()) {
        for (CSpecialStatic* pPanel :
             {&m_dlg.m_wndTallyLeft, &m_dlg.m_wndName, &m_dlg.m_wndTallyRight}) {
            pPanel->SetScaling(m_template.rcName.Height());
        }
        // Half the fixed row area each way; the status bar strip is added whole because it does
        // not scale with the row.
        SetDialogResizable(m_dlg, m_template.cx / 2, m_template.cy / 2 + STATUS_BAR_HEIGHT);
        AddSystemMenuItems();
        // Created without WS_VISIBLE and with a dummy size: PlaceBanner gives it its place and
        // ShowBanner decides when it shows. Modes that do not scale have no banner, which is why
        // both check IsWindow first.
        m_wndBanner.Create("", WS_CHILD, CRect{0, 0, 1, 1}, &m_dlg, IDC_DISPLAY_BANNER);
        m_wndBanner.SetColors(DISPLAY_BANNER_TEXT, DISPLAY_BANNER_BACK);
        m_wndBanner.SetScaling(m_template.rcName.Height());
    }
    if (m_options.bStayOnTop) {
        SetDialogTopMost(m_dlg, TRUE);
    }
    // Starts from the dialog's current opening so that fields not set here keep their values.
    DialogOpening opening = m_dlg.GetOpening();
    opening.bPosition = m_options.bPosition;
    opening.ptPosition = m_options.ptPosition;
    opening.bSize = m_options.bSize;
    opening.szSize = m_options.szSize;
    opening.bMinimized = m_options.eShow == EDisplayShow::MINIMIZED;
    if (m_options.Scales()) {
        // The sizable window opens wide enough for every pane of its status bar.
        opening.cxAtLeast = m_dlg.m_wndStatusBar.CalcWidthForTexts();
    }
    m_dlg.SetOpening(opening);
    // Comes after the banner and the system menu items exist, because SetFullScreen updates both.
    if (m_options.bFullScreen) {
        SetFullScreen(true);
    }

    if (m_options.Scales()) {
        // The size the window opens at may reach the client area before anyone listens for
        // it: lay the row and the status bar out once more when the window is up.
        AfxPostTask([alive = std::weak_ptr<bool>(m_pAlive), this] {
            // The task may run after this object is gone or stopped. The weak pointer is tested
            // first, since m_bStarted may not be read through a dead object.
            if (alive.lock() != nullptr && m_bStarted) {
                CRect rc;
                m_dlg.GetClientRect(&rc);
                LayOut(rc.Width(), rc.Height());
            }
        });
    }
    m_dlg.Board().AddConsumer(this);
    // Nothing is live before the first download: the lamps start in the stale state.
    m_lamps.Start();
    // Later OnLinkChanged calls are compared with this value, so the text and the timer must be
    // brought in line with it here; a link that stays as it is would never trigger them.
    m_bLive = Live();
    UpdateLinkText();
    ArmClock();
}

void CDisplayMode::Stop() {
    if (!m_bStarted) {
        return;
    }
    m_bStarted = false;
    m_dlg.Board().RemoveConsumer(this);
    m_lamps.Stop();
    m_dlg.KillTimer(TIMER_DISPLAY_CLOCK);
    // The hook's lambda holds this object's address, so it must not outlast the object.
    m_dlg.SetSubclassProc({});
    HideCursorWhenIdle(m_dlg, 0);
}

void CDisplayMode::BuildStatusBar() {
    CStatusBar& bar = m_dlg.m_wndStatusBar;
    bar.SetIndicators(kIndicators, static_cast<int>(std::size(kIndicators)));
    for (int i = 0; i < static_cast<int>(std::size(kPaneWidths)); ++i) {
        UINT nID = 0;
        UINT nStyle = 0;
        int cxWidth = 0;
        // Reads the pane's id and style back so that the call below changes nothing but the width.
        bar.GetPaneInfo(i, nID, nStyle, cxWidth);
        bar.SetPaneInfo(i, nID, nStyle, kPaneWidths[i]);
    }
    m_dlg.UpdateStatusBar();
    UpdateStatusText();
    CRect rcPane;
    bar.GetItemRect(PANE_PROGRESS, &rcPane);
    m_dlg.m_wndProgress.MoveWindow(rcPane.left, rcPane.top, rcPane.Width(), rcPane.Height());
}

void CDisplayMode::AddSystemMenuItems() {
    CMenu* pSysMenu = m_dlg.GetSystemMenu(FALSE);
    if (pSysMenu == nullptr) {
        return;
    }
    // The Setup commands, for when the menu bar is hidden.
    pSysMenu->AppendMenu(MF_SEPARATOR);
    pSysMenu->AppendMenu(MF_STRING, IDM_DISPLAY_CONNECT, "&Connect...");
    pSysMenu->AppendMenu(MF_STRING, IDM_DISPLAY_UMD, "&UMD...");
    pSysMenu->AppendMenu(MF_STRING, IDM_DISPLAY_SENDCOMMAND, "Send Co&mmand...");
    pSysMenu->AppendMenu(MF_SEPARATOR);
    pSysMenu->AppendMenu(MF_STRING, IDM_DISPLAY_FULLSCREEN, "&Full Screen");
}

void CDisplayMode::SetFullScreen(bool bFullScreen) {
    m_bFullScreen = bFullScreen;
    // Screens are numbered from 1 in the options: 2 becomes index 1, and 0 or less picks the
    // primary monitor.
    const int nIndex = m_options.nScreen > 0 ? m_options.nScreen - 1 : GetPrimaryMonitor();
    // Menu bar and status bar go before the frame changes, so the new size is laid out once.
    ShowDialogMenuBar(m_dlg, bFullScreen ? FALSE : TRUE);
    m_dlg.m_wndStatusBar.ShowWindow(bFullScreen ? SW_HIDE : SW_SHOW);
    SetDialogFullScreen(m_dlg, bFullScreen ? TRUE : FALSE, nIndex);
    ShowBanner();
    HideCursorWhenIdle(m_dlg, bFullScreen ? DISPLAY_CURSOR_IDLE_MS : 0);
    if (CMenu* pSysMenu = m_dlg.GetSystemMenu(FALSE)) {
        pSysMenu->ModifyMenuText(IDM_DISPLAY_FULLSCREEN,
                                 bFullScreen ? "Back to a &Window" : "&Full Screen");
    }
}

LRESULT CDisplayMode::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        if (m_options.Scales()) {
            LayOut(LOWORD(static_cast<WPARAM>(lParam)), HIWORD(static_cast<WPARAM>(lParam)));
        }
        break;
    case WM_TIMER:
        if (wParam == TIMER_DISPLAY_CLOCK) {
            UpdateLinkText();
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of a WM_SYSCOMMAND id itself, so they are masked off. The
        // IDM_DISPLAY ids must therefore have those bits zero: an id of 0x0121 would be compared
        // as 0x0120 and match no case.
        switch (wParam & 0xFFF0) {
        case IDM_DISPLAY_FULLSCREEN:
            SetFullScreen(!m_bFullScreen);
            return 0;
        case IDM_DISPLAY_CONNECT:
            return m_dlg.SendMessage(WM_COMMAND, ID_SETUP_CONNECT, 0);
        case IDM_DISPLAY_UMD:
            return m_dlg.SendMessage(WM_COMMAND, ID_SETUP_UMD, 0);
        case IDM_DISPLAY_SENDCOMMAND:
            return m_dlg.SendMessage(WM_COMMAND, ID_SETUP_SENDCOMMAND, 0);
        default:
            break;
        }
        break;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
            // Enter and Esc end the dialog; with the keys locked only a confirmed close does.
            if (m_options.bLockKeys && !m_bCloseConfirmed) {
                return 0;
            }
            break;
        case ID_SETUP_CONNECT:
        case ID_SETUP_UMD: {
            // The setup writes the fixed window's pane texts; ours go back on top.
            const LRESULT result = m_dlg.DefSubclassProc(message, wParam, lParam);
            UpdateStatusText();
            return result;
        }
        default:
            break;
        }
        break;
    case WM_CLOSE:
        return OnClose(wParam, lParam);
    default:
        break;
    }
    return m_dlg.DefSubclassProc(message, wParam, lParam);
}

LRESULT CDisplayMode::OnClose(WPARAM wParam, LPARAM lParam) {
    if (m_options.bLockKeys && !m_bCloseConfirmed) {
        // One question per attempt; a second attempt while it is open is the same attempt.
        if (m_bAskingClose) {
            return 0;
        }
        // MessageBox runs its own message loop, so WM_CLOSE can get back in here before it
        // returns.
        m_bAskingClose = true;
        const int answer =
            m_dlg.MessageBox("Close the tally display?", std::string(), MB_YESNO | MB_ICONQUESTION);
        m_bAskingClose = false;
        if (answer != IDYES) {
            return 0;
        }
        // Set before the default handling, because a dialog's usual answer to WM_CLOSE is an
        // IDCANCEL command, which the key lock in WindowProc would otherwise swallow.
        m_bCloseConfirmed = true;
    }
    return m_dlg.DefSubclassProc(WM_CLOSE, wParam, lParam);
}

// Takes the whole client area and gives the row what the status bar leaves. Example: a fixed row
// 100 high with margin and gap of 10, in 1100 x 320 with the bar shown, has 300 of height. Height
// would allow 250 and width 1100 / 5.4, so the lamps are 203 square, at x 20 and 877, y 48, with
// the panel from 243 to 857.
void CDisplayMode::LayOut(int cx, int cy) {
    const bool bStatusBar = m_dlg.m_wndStatusBar.IsWindowVisible() != FALSE;
    const int cyRow = bStatusBar ? cy - STATUS_BAR_HEIGHT : cy;
    const DisplayLayout layout = LayOutDisplay(m_template, cx, cyRow);
    auto place = [](CWnd& wnd, const CRect& r) {
        wnd.MoveWindow(r.left, r.top, r.Width(), r.Height(), TRUE);
    };
    place(m_dlg.m_wndTallyLeft, layout.rcLeft);
    place(m_dlg.m_wndName, layout.rcName);
    place(m_dlg.m_wndTallyRight, layout.rcRight);
    PlaceBanner(layout, cx, cy);
    if (bStatusBar) {
        m_dlg.m_wndStatusBar.MoveWindow(0, cy - STATUS_BAR_HEIGHT, cx, STATUS_BAR_HEIGHT, TRUE);
        CRect rcPane;
        m_dlg.m_wndStatusBar.GetItemRect(PANE_PROGRESS, &rcPane);
        // The progress bar is a separate window lying over its pane, so it has to follow whenever
        // the panes move.
        m_dlg.m_wndProgress.MoveWindow(rcPane.left, rcPane.top, rcPane.Width(), rcPane.Height());
    }
}

bool CDisplayMode::Live() const {
    return m_dlg.Board().Live();
}

void CDisplayMode::OnLinkChanged(const CWatchBoard& board) {
    // Notices that leave the live state unchanged are ignored; the running clock keeps the down
    // text current meanwhile.
    if (board.Live() != m_bLive) {
        m_bLive = board.Live();
        UpdateLinkText();
        ArmClock();
    }
}

void CDisplayMode::ArmClock() {
    // The "no link" clock counts only while the link is down: a live display stays idle.
    if (Live()) {
        // The test in the other branch leaves a running timer alone, as setting it again would
        // restart its interval.
        m_dlg.KillTimer(TIMER_DISPLAY_CLOCK);
    } else if (!m_dlg.IsTimerArmed(TIMER_DISPLAY_CLOCK)) {
        m_dlg.SetTimer(TIMER_DISPLAY_CLOCK, DISPLAY_CLOCK_MS);
    }
}

std::string CDisplayMode::CrosspointText() const {
    // Three ints of up to 11 characters and 19 fixed ones make 52 at most, so the text is not cut.
    char text[96];
    std::snprintf(text, sizeof text, "Dst %d / Lv %d / Tally %d", m_dlg.m_nDst, m_dlg.m_nLevel,
                  m_dlg.m_nTallyGroup);
    return m_options.strLabel.empty() ? std::string(text)
                                       : Utf8ToAnsi(m_options.strLabel) + "   " + text;
}

void CDisplayMode::UpdateStatusText() {
    m_dlg.m_wndStatusBar.SetPaneText(PANE_CROSSPOINT, CrosspointText(), TRUE);
    UpdateLinkText();
}

void CDisplayMode::UpdateLinkText() {
    const CLinkLiveness& liveness = m_dlg.Board().Liveness();
    const std::string text = liveness.Live() ? std::string("live") : liveness.DownText();
    // Runs on every clock tick, so the pane is written only when its text differs.
    if (m_dlg.m_wndStatusBar.GetPaneText(DISPLAY_PANE_LINK) != text) {
        m_dlg.m_wndStatusBar.SetPaneText(DISPLAY_PANE_LINK, text, TRUE);
    }
    ShowBanner();
}

void CDisplayMode::ShowBanner() {
    if (!m_wndBanner.IsWindow()) {
        return;
    }
    // Asks the board, not m_bLive: Start can get here through SetFullScreen before m_bLive is set.
    const bool bShow = m_bFullScreen && !Live();
    if (bShow) {
        const std::string text = m_dlg.Board().Liveness().DownText();
        if (m_wndBanner.GetWindowText() != text) {
            m_wndBanner.SetWindowText(text);
            m_wndBanner.Invalidate(TRUE);
        }
    }
    if ((m_wndBanner.IsWindowVisible() != FALSE) != bShow) {
        m_wndBanner.ShowWindow(bShow ? SW_SHOW : SW_HIDE);
    }
}

void CDisplayMode::PlaceBanner(const DisplayLayout& layout, int cx, int cy) {
    if (!m_wndBanner.IsWindow()) {
        return;
    }
    // Below the row, across its width, half its height tall: a wide screen has room to spare
    // there; a window too flat for it gets the banner over the row's lower part instead.
    const int rowHeight = layout.rcName.Height();
    const int height = std::max(rowHeight / 2, 1);
    int top = layout.rcName.bottom + rowHeight / 8;
    // A row 200 high centred in 300 ends at 250; the banner, 100 high, would start at 275 and
    // overrun, so it moves up to 200 and covers the row's last 50 pixels.
    if (top + height > cy) {
        top = std::max(0, cy - height);
    }
    const int left = std::max(0, layout.rcLeft.left);
    const int right = std::min(cx, layout.rcRight.right);
    m_wndBanner.MoveWindow(left, top, right - left, height, TRUE);
}
