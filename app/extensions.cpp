#include "app/extensions.h"

#include "platform/section_settings.h"
#include "wall/wall_section.h"
#include "outputs/tsl_section.h"
#include "display/display_mode.h"
#include "platform/window_mode.h"
#include "web/web_section.h"
#include "ui/umd_dlg.h"
#include "wall/wall_wnd.h"

CExtensions::CExtensions() = default;

CExtensions::~CExtensions() {
    Stop();
}

void CExtensions::Start(CUmdDlg& dlg) {
    m_pDlg = &dlg;
    m_Problems.clear();
    const std::string file = dlg.SettingsFile();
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
    }
}

void CExtensions::StartWall(CUmdDlg& dlg, const std::string& file) {
    WallOptions wall;
    if (!ReadWallSection(file, &wall, &m_Problems)) {
        return;
    }
    m_pWall = std::make_unique<CWallWnd>(std::move(wall));
    if (m_pWall->Open(&dlg, dlg.Image(), dlg.Descriptions(), dlg.CurrentLinkStatus())) {
        dlg.AddConsumer(m_pWall.get());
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
    m_pTsl->SetMainWatchSource([&dlg] { return dlg.MonitoredCrosspoint(); });
    m_pTsl->Start(*dlg.Image(), dlg.Descriptions(), dlg.CurrentLinkStatus());
    dlg.AddConsumer(m_pTsl.get());
}

void CExtensions::StartWeb(CUmdDlg& dlg, const std::string& file) {
    web::CWebOptions web;
    if (!ReadWebSection(file, &m_Problems, &web)) {
        return;
    }
    std::string error;
    m_pWeb = web::CWebPages::Start(dlg, web, &error);
    if (m_pWeb != nullptr) {
        dlg.AddConsumer(m_pWeb.get());
    } else {
        m_Problems.push_back("[Web] Listen=" + web.strAddress + ":" + std::to_string(web.nPort) +
                             ": cannot listen there (" + error + "); the pages are not served.");
    }
}

void CExtensions::Stop() {
    m_pDisplay.reset();
    if (m_pWall != nullptr && m_pDlg != nullptr) {
        m_pDlg->RemoveConsumer(m_pWall.get());
    }
    m_pWall.reset();
    if (m_pTsl != nullptr && m_pDlg != nullptr) {
        m_pDlg->RemoveConsumer(m_pTsl.get());
    }
    m_pTsl.reset();
    if (m_pWeb != nullptr && m_pDlg != nullptr) {
        m_pDlg->RemoveConsumer(m_pWeb.get());
    }
    m_pWeb.reset();
    m_pDlg = nullptr;
}
