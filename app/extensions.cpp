#include "app/extensions.h"

#include "app/section_settings.h"
#include "app/web_section.h"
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
    if (web::CWebOptions web; ReadWebSection(file, &m_Problems, &web)) {
        std::string error;
        m_pWeb = web::CWebPages::Start(dlg, web, &error);
        if (m_pWeb != nullptr) {
            dlg.AddConsumer(m_pWeb.get());
        } else {
            m_Problems.push_back("[Web] Listen=" + web.strAddress + ":" +
                                 std::to_string(web.nPort) + ": cannot listen there (" + error +
                                 "); the pages are not served.");
        }
    }
    ReportSettingsProblems(m_Problems);
}

void CExtensions::Stop() {
    if (m_pWeb != nullptr && m_pDlg != nullptr) {
        m_pDlg->RemoveConsumer(m_pWeb.get());
    }
    m_pWeb.reset();
    m_pDlg = nullptr;
}
