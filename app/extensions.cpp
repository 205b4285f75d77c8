#include "app/extensions.h"

#include "app/section_settings.h"
#include "display/display_mode.h"
#include "platform/window_mode.h"
#include "ui/umd_dlg.h"

CExtensions::CExtensions() = default;

CExtensions::~CExtensions() {
    Stop();
}

void CExtensions::Start(CUmdDlg& dlg) {
    m_pDlg = &dlg;
    m_Problems.clear();
    const std::string file = dlg.SettingsFile();
    // Each extension: if its section is present, read it and start it here.
    if (const CSectionSettings display(file, DISPLAY_SECTION, &m_Problems); display.Present()) {
        m_pDisplay =
            std::make_unique<CDisplayMode>(dlg, ReadDisplayOptions(display, GetMonitorCount()));
        m_pDisplay->Start();
    }
    ReportSettingsProblems(m_Problems);
}

void CExtensions::Stop() {
    m_pDisplay.reset();
    m_pDlg = nullptr;
}
