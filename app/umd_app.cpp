#include "app/umd_app.h"

#include <memory>
#include <new>

#include "app/command_line.h"
#include "app/extensions.h"
#include "app/settings.h"
#include "platform/app_env.h"
#include "platform/event_log.h"
#include "platform/msgbox.h"
#include "res/resource.h"
#include "res/resources.h"
#include "ui/umd_dlg.h"

namespace {

// The default settings file beside the executable; false when memory runs out.
bool MakeProfilePath(std::string* pPath) {
    try {
        *pPath = AfxGetModuleDirectory() + "/" + DEFAULT_SETTINGS_NAME;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

CUmdApp::CUmdApp() = default;

CUmdApp::~CUmdApp() = default;

BOOL CUmdApp::InitInstance() {
    LogEvent("version %s", TavrinVersion());
    // The status bar and the progress bar are common controls.
    InitCommonControls();
    CWinApp::InitInstance();

    if (!AfxSocketInit()) {
        AfxMessageBox(LoadResString(IDP_SOCKETS_INIT_FAILED), MB_OK);
        return FALSE;
    }
    AfxEnableControlContainer();

    if (!MakeProfilePath(&m_strProfilePath)) {
        AfxMessageBox(MSG_OUT_OF_MEMORY, MB_OK);
        return FALSE;
    }
    AfxSetProfilePath(m_strProfilePath);
    SetAppIcon(AfxLoadIcon(FindIconTemplate(IDR_MAINFRAME)));

    std::unique_ptr<CUmdDlg> pDlg(new (std::nothrow) CUmdDlg);
    if (pDlg == nullptr) {
        AfxMessageBox(MSG_OUT_OF_MEMORY, MB_OK);
        return FALSE;
    }
    // The sections beyond [Setup] are read once the window has read its settings.
    CExtensions extensions;
    pDlg->m_pfnOpened = [&extensions, pWnd = pDlg.get()] { extensions.Start(*pWnd); };
    pDlg->m_pfnClosing = [&extensions] { extensions.Stop(); };
    m_pMainWnd = pDlg.get();
    pDlg->DoModal();
    m_pMainWnd = nullptr;
    pDlg.reset();
    // The modal run was the program: no message loop of our own follows.
    return FALSE;
}

int CUmdApp::ExitInstance() {
    m_strProfilePath.clear();
    return CWinApp::ExitInstance();
}
