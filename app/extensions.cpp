#include "app/extensions.h"

#include "app/section_settings.h"
#include "ui/umd_dlg.h"

CExtensions::CExtensions() = default;

CExtensions::~CExtensions() {
    Stop();
}

void CExtensions::Start(CUmdDlg& dlg) {
    m_pDlg = &dlg;
    m_Problems.clear();
    const std::string file = dlg.SettingsFile();
    (void)file;
    // Each extension: if its section is present, read it and start it here.
    ReportSettingsProblems(m_Problems);
}

void CExtensions::Stop() {
    m_pDlg = nullptr;
}
