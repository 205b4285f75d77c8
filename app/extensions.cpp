#include "app/extensions.h"

#include "display/display_mode.h"
#include "display/stale_lamps.h"
#include "outputs/tsl_output.h"
#include "outputs/tsl_section.h"
#include "platform/event_log.h"
#include "platform/section_settings.h"
#include "platform/window_mode.h"
#include "ui/umd_dlg.h"
#include "wall/wall_section.h"
#include "wall/wall_wnd.h"
#include "web/web_section.h"

namespace {

// The sections that switch on something beyond the fixed window.
constexpr const char* EXTENSION_SECTIONS[] = {DISPLAY_SECTION, "Wall", "TSL", "Web"};

bool AnyExtensionSection(const std::string& file) {
    for (const char* section : EXTENSION_SECTIONS) {
        if (CSectionSettings(file, section, nullptr).Present()) {
            return true;
        }
    }
    return false;
}

std::string ScreenText(int nScreen) {
    return nScreen > 0 ? "monitor " + std::to_string(nScreen) : "the primary monitor";
}

std::string PlaceText(bool bPosition, const CPoint& pt, bool bSize, const CSize& sz) {
    std::string text;
    if (bPosition) {
        text += " at " + std::to_string(pt.x) + "," + std::to_string(pt.y);
    }
    if (bSize) {
        text += ", " + std::to_string(sz.cx) + "x" + std::to_string(sz.cy);
    }
    return text;
}

std::string DescribeDisplay(const DisplayOptions& o) {
    std::string text = o.bFullScreen  ? "full screen on " + ScreenText(o.nScreen)
                       : o.bResizable ? "sizable window"
                                      : "fixed window";
    if (!o.bFullScreen) {
        text += PlaceText(o.bPosition, o.ptPosition, o.bSize, o.szSize);
    }
    if (o.eShow == EDisplayShow::MINIMIZED) {
        text += ", minimized";
    }
    if (!o.strLabel.empty()) {
        text += ", label \"" + o.strLabel + "\"";
    }
    return text;
}

std::string DescribeWall(const WallOptions& o, const WallGrid& grid) {
    const std::size_t nTiles = o.tiles.size();
    std::string text = std::to_string(nTiles) + (nTiles == 1 ? " tile" : " tiles") + " in " +
                       std::to_string(grid.nColumns) +
                       (grid.nColumns == 1 ? " column" : " columns");
    text += o.bFullScreen ? ", full screen on " + ScreenText(o.nScreen)
                          : ", a window" + PlaceText(o.bPosition, o.ptPosition, o.bSize, o.szSize);
    return text;
}

} // namespace

CExtensions::CExtensions() = default;

CExtensions::~CExtensions() {
    Stop();
}

void CExtensions::Start(CUmdDlg& dlg) {
    m_pDlg = &dlg;
    m_Problems.clear();
    const std::string file = dlg.SettingsFile();
    // One stale policy and one main crosspoint on the board, before any output reads them.
    const CSectionSettings display(file, DISPLAY_SECTION, &m_Problems);
    const bool bAny = AnyExtensionSection(file);
    dlg.Board().SetStalePolicy(ReadStalePolicy(display, bAny));
    dlg.Board().SetMainWatch(dlg.MonitoredCrosspoint());
    if (bAny) {
        LogEvent("stale tally: %s, for every output", StaleTallyWord(dlg.Board().StalePolicy()));
    }
    // Each extension starts when its section is present.
    StartDisplay(dlg, file);
    StartWall(dlg, file);
    StartTsl(dlg, file);
    StartWeb(dlg, file);
    PlaceMainWindow(dlg, file);
    ReportSettingsProblems(m_Problems);
}

void CExtensions::StartDisplay(CUmdDlg& dlg, const std::string& file) {
    const CSectionSettings display(file, DISPLAY_SECTION, &m_Problems);
    if (display.Present()) {
        m_pDisplay =
            std::make_unique<CDisplayMode>(dlg, ReadDisplayOptions(display, GetMonitorCount()));
        m_pDisplay->Start();
        LogEvent("display: %s", DescribeDisplay(m_pDisplay->Options()).c_str());
    } else if (AnyExtensionSection(file)) {
        // The window's lamps show a tally that is not live as the other outputs do.
        m_pLamps = std::make_unique<CStaleLamps>(dlg);
        m_pLamps->Start();
    }
}

void CExtensions::StartWall(CUmdDlg& dlg, const std::string& file) {
    WallOptions wall;
    if (!ReadWallSection(file, &wall, &m_Problems)) {
        return;
    }
    m_pWall = std::make_unique<CWallWnd>(std::move(wall));
    if (m_pWall->Open(&dlg, dlg.Board())) {
        m_pWall->ShowWhenIdle();
        LogEvent("wall: %s", DescribeWall(m_pWall->Options(), m_pWall->Grid()).c_str());
    } else {
        m_pWall.reset();
    }
}

void CExtensions::StartTsl(CUmdDlg& dlg, const std::string& file) {
    TslConfig config;
    if (dlg.Image() == nullptr || !ReadTslSection(file, dlg.MonitoredCrosspoint(), &config, &m_Problems)) {
        return;
    }
    m_pTsl = std::make_unique<CTslOutput>(std::move(config));
    m_pTsl->Start(dlg.Board());
}

void CExtensions::StartWeb(CUmdDlg& dlg, const std::string& file) {
    web::CWebOptions web;
    if (!ReadWebSection(file, &m_Problems, &web)) {
        return;
    }
    if (m_pTsl != nullptr) {
        web.tsl.push_back(web::CTslCounts{m_pTsl->ReceiverName(), m_pTsl->SharedCounters()});
    }
    std::string error;
    m_pWeb = web::CWebPages::Start(dlg, web, &error);
    if (m_pWeb == nullptr) {
        m_Problems.push_back("[Web] Listen=" + web.strAddress + ":" + std::to_string(web.nPort) +
                             ": cannot listen there (" + error + "); the pages are not served.");
    }
}

int CExtensions::MainWindowMonitor() const {
    const int nCount = GetMonitorCount();
    if (m_pDisplay == nullptr) {
        return GetPrimaryMonitor();
    }
    const DisplayOptions& o = m_pDisplay->Options();
    if (o.bFullScreen) {
        return o.nScreen > 0 && o.nScreen <= nCount ? o.nScreen - 1 : GetPrimaryMonitor();
    }
    for (int i = 0; o.bPosition && i < nCount; ++i) {
        CRect rc;
        if (GetMonitorRect(i, &rc) && o.ptPosition.x >= rc.left && o.ptPosition.x < rc.right &&
            o.ptPosition.y >= rc.top && o.ptPosition.y < rc.bottom) {
            return i;
        }
    }
    return GetPrimaryMonitor();
}

void CExtensions::PlaceMainWindow(CUmdDlg& dlg, const std::string& file) {
    DialogOpening opening = dlg.GetOpening();
    const bool bOtherOutput = m_pWall != nullptr || m_pTsl != nullptr || m_pWeb != nullptr;
    if (m_pDisplay != nullptr && m_pDisplay->Options().eShow == EDisplayShow::HIDDEN) {
        // A display nobody can see must be doing something else, or it is only lost.
        if (bOtherOutput) {
            opening.bHidden = true;
            dlg.SetOpening(opening);
            std::string outputs;
            for (const auto& [bOn, pszName] : {std::pair{m_pWall != nullptr, "the wall"},
                                               std::pair{m_pTsl != nullptr, "TSL output"},
                                               std::pair{m_pWeb != nullptr, "the web pages"}}) {
                if (bOn) {
                    outputs += (outputs.empty() ? "" : ", ") + std::string(pszName);
                }
            }
            LogEvent("display: the main window is hidden; still running: %s", outputs.c_str());
            return;
        }
        CSectionSettings(file, DISPLAY_SECTION, &m_Problems)
            .Problem("Show", "hidden",
                     "no other output (a wall, [TSL] or [Web]) runs, so nothing would show",
                     "normal");
    }
    if (m_pWall == nullptr || !m_pWall->Options().bFullScreen || opening.bMinimized ||
        (m_pDisplay != nullptr &&
         (m_pDisplay->Options().bPosition || m_pDisplay->Options().bFullScreen))) {
        return;
    }
    // A full-screen wall on the main window's monitor: the main window goes to another monitor,
    // or, with only the one, opens minimized, so that it never covers the wall.
    const int nWallScreen = m_pWall->Options().nScreen;
    const int nCount = GetMonitorCount();
    const int nWall =
        nWallScreen >= 1 && nWallScreen <= nCount ? nWallScreen - 1 : GetPrimaryMonitor();
    const int nMain = MainWindowMonitor();
    if (nWall != nMain) {
        return;
    }
    for (int i = 0; i < nCount; ++i) {
        if (i != nWall) {
            opening.nMonitor = i;
            dlg.SetOpening(opening);
            LogEvent("display: the main window opens on monitor %d, beside the full-screen wall",
                     i + 1);
            return;
        }
    }
    opening.bMinimized = true;
    dlg.SetOpening(opening);
    LogEvent("display: the main window opens minimized: the full-screen wall covers the only "
             "monitor");
}

void CExtensions::Stop() {
    // Each output lets go of the board as it ends.
    m_pDisplay.reset();
    m_pLamps.reset();
    m_pWall.reset();
    m_pTsl.reset();
    m_pWeb.reset();
    m_pDlg = nullptr;
}
