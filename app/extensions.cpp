#include "app/extensions.h"

#include "display/display_mode.h"
#include "display/stale_lamps.h"
#include "outputs/tsl_section.h"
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
    dlg.Board().SetStalePolicy(ReadStalePolicy(display, AnyExtensionSection(file)));
    dlg.Board().SetMainWatch(dlg.MonitoredCrosspoint());
    // Each extension starts when its section is present.
    StartDisplay(dlg, file);
    StartWall(dlg, file);
    StartTsl(dlg, file);
    StartWeb(dlg, file);
    ReportSettingsProblems(m_Problems);
}

void CExtensions::StartDisplay(CUmdDlg& dlg, const std::string& file) {
    const CSectionSettings display(file, DISPLAY_SECTION, &m_Problems);
    if (display.Present()) {
        m_pDisplay =
            std::make_unique<CDisplayMode>(dlg, ReadDisplayOptions(display, GetMonitorCount()));
        m_pDisplay->Start();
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
    std::string error;
    m_pWeb = web::CWebPages::Start(dlg, web, &error);
    if (m_pWeb == nullptr) {
        m_Problems.push_back("[Web] Listen=" + web.strAddress + ":" + std::to_string(web.nPort) +
                             ": cannot listen there (" + error + "); the pages are not served.");
    }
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
