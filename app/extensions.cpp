#include "app/extensions.h"

#include "app/section_settings.h"
#include "app/wall_section.h"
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
    // Each extension: if its section is present, read it and start it here.
    WallOptions wall;
    if (ReadWallSection(file, &wall, &m_Problems)) {
        m_pWall = std::make_unique<CWallWnd>(std::move(wall));
        if (m_pWall->Open(&dlg, dlg.Image(), dlg.Descriptions(), dlg.CurrentLinkStatus())) {
            dlg.AddConsumer(m_pWall.get());
            m_pWall->ShowWhenIdle();
        } else {
            m_pWall.reset();
        }
    }
    ReportSettingsProblems(m_Problems);
}

void CExtensions::Stop() {
    if (m_pWall != nullptr && m_pDlg != nullptr) {
        m_pDlg->RemoveConsumer(m_pWall.get());
    }
    m_pWall.reset();
    m_pDlg = nullptr;
}
