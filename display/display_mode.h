// CDisplayMode: the main window as the [Display] section asks for it: sizable or full screen
// with the row scaled to the window, above other windows, labelled, closed only on purpose,
// and lamps that show when their tally is no longer live.
//
// It follows the link's liveness on the board of watches and adapts the
// window's presentation through the window's subclass procedure and the controls' drawing
// modes; the window's own readout keeps setting the lamps' colours and the panel's text.
#pragma once

#include <memory>
#include <string>

#include "display/display_layout.h"
#include "display/display_options.h"
#include "display/stale_lamps.h"
#include "image/watch_board.h"
#include "platform/types.h"
#include "ui/panel_static.h"

class CUmdDlg;

// Window timer of the status bar's "no link" clock (the window's own timers are 1 and 2).
inline constexpr UINT TIMER_DISPLAY_CLOCK = 0x0D01;
inline constexpr UINT DISPLAY_CLOCK_MS = 1000;
// The mouse pointer hides over the full-screen window after this long at rest.
inline constexpr int DISPLAY_CURSOR_IDLE_MS = 3000;
// System menu commands added for the window without its menu bar (the low four bits of a
// system command are the system's).
inline constexpr UINT IDM_DISPLAY_FULLSCREEN = 0x0020;
inline constexpr UINT IDM_DISPLAY_CONNECT = 0x0030;
inline constexpr UINT IDM_DISPLAY_UMD = 0x0040;
inline constexpr UINT IDM_DISPLAY_SENDCOMMAND = 0x0050;
// Status bar pane of the link's state in these modes.
inline constexpr int DISPLAY_PANE_LINK = 4;

class CDisplayMode : public IWatchConsumer {
public:
    CDisplayMode(CUmdDlg& dlg, const DisplayOptions& options);
    ~CDisplayMode() override;
    CDisplayMode(const CDisplayMode&) = delete;
    CDisplayMode& operator=(const CDisplayMode&) = delete;

    // Adapts the window (before it first shows) and registers with it.
    void Start();
    // Lets go of the window: no more messages, timers or notifications.
    void Stop();

    void OnWatchesChanged(const CWatchBoard&, std::span<const int>) override {}
    void OnLinkChanged(const CWatchBoard& board) override;

    // Full screen on the configured monitor, or the framed window.
    void SetFullScreen(bool bFullScreen);
    bool FullScreen() const { return m_bFullScreen; }
    bool Live() const;
    // Pane 0's text: the label, the monitored crosspoint.
    std::string CrosspointText() const;
    // Full screen hides the status bar: while the link is not live, "no link m:ss" shows on
    // the window itself, below the row, in letters half as tall as the name's.
    const CSpecialStatic& LinkBanner() const { return m_wndBanner; }
    const DisplayOptions& Options() const { return m_options; }

private:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnClose(WPARAM wParam, LPARAM lParam);
    void BuildStatusBar();
    void AddSystemMenuItems();
    void LayOut(int cx, int cy);
    void UpdateStatusText();
    void UpdateLinkText();
    void ShowBanner();
    void PlaceBanner(const DisplayLayout& layout, int cx, int cy);
    void ArmClock();
    DisplayTemplate TemplateGeometry() const;

    CUmdDlg& m_dlg;
    DisplayOptions m_options;
    DisplayTemplate m_template;
    CStaleLamps m_lamps;
    CSpecialStatic m_wndBanner;
    bool m_bLive = false;
    bool m_bStarted = false;
    bool m_bFullScreen = false;
    bool m_bAskingClose = false;
    bool m_bCloseConfirmed = false;
    // Lets a deferred layout know that the mode still exists.
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};
