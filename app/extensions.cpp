#include "app/extensions.h"

#include "app/section_settings.h"
#include "app/tsl_section.h"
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
    StartTsl(dlg, file);
    ReportSettingsProblems(m_Problems);
}

void CExtensions::StartTsl(CUmdDlg& dlg, const std::string& file) {
    TslConfig config;
    if (dlg.Image() == nullptr || !ReadTslSection(file, dlg.MonitorSpec(), &config, &m_Problems)) {
        return;
    }
    m_pTsl = std::make_unique<CTslOutput>(std::move(config));
    m_pTsl->SetMainSpecSource([&dlg] { return dlg.MonitorSpec(); });
    m_pTsl->Start(*dlg.Image(), dlg.Descriptions(), dlg.CurrentLinkStatus());
    dlg.AddConsumer(m_pTsl.get());
}

void CExtensions::Stop() {
    if (m_pTsl != nullptr && m_pDlg != nullptr) {
        m_pDlg->RemoveConsumer(m_pTsl.get());
    }
    m_pTsl.reset();
    m_pDlg = nullptr;
}
