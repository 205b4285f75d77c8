#include "app/umd_app.h"

#include <csignal>
#include <memory>
#include <new>

#include "app/command_line.h"
#include "app/extensions.h"
#include "app/service_status.h"
#include "app/settings.h"
#include "mqtt/source_failover.h"
#include "platform/app_env.h"
#include "platform/event_log.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/service_notify.h"
#include "platform/stop_signals.h"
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

const char* SignalName(int nSignal) {
    return nSignal == SIGTERM ? "SIGTERM" : nSignal == SIGINT ? "SIGINT" : "a signal";
}

} // namespace

CUmdApp::CUmdApp() = default;

CUmdApp::~CUmdApp() = default;

bool CUmdApp::HeadlessSettingsReadable() const {
    const SettingsOption option = ParseSettingsOption(AfxGetCommandLine(), CurrentDirectory());
    if (!option.bNamed) {
        LogEvent("headless: -f FILE.ini is required (%s); not starting",
                 option.strIgnored.empty() ? "no settings file named" : option.strIgnored.c_str());
        return false;
    }
    if (!IsReadableProfileFile(option.strPath)) {
        LogEvent("headless: settings file %s cannot be read (%s); not starting",
                 option.strPath.c_str(), ReadProfileText(option.strPath).strWhy.c_str());
        return false;
    }
    return true;
}

void CUmdApp::CheckHeadlessOutputs(CExtensions& extensions, CUmdDlg& dlg) {
    std::string failed;
    for (const std::string& name : extensions.FailedOutputs()) {
        failed += (failed.empty() ? "" : ", ") + name;
    }
    if (!extensions.SettingsFaults().empty()) {
        // The same settings fail the same way on every start: not worth a restart.
        for (const std::string& fault : extensions.SettingsFaults()) {
            LogEvent("headless: %s; not starting", fault.c_str());
        }
        m_nExitStatus = EXIT_SETTINGS_FAULT;
    } else if (!failed.empty()) {
        LogEvent("headless: %s could not start; stopping", failed.c_str());
        m_nExitStatus = EXIT_OUTPUT_FAULT;
    } else if (extensions.RunningOutputs().empty()) {
        LogEvent("headless: the settings file configures no output ([Web], [TSL], ...); "
                 "nothing to run, stopping");
        m_nExitStatus = EXIT_SETTINGS_FAULT;
    } else {
        return;
    }
    // Still inside the window's start: the modal run that follows does not begin.
    dlg.EndDialog(IDCANCEL);
}

BOOL CUmdApp::InitInstance() {
    LogEvent("version %s%s", TavrinVersion(), m_bHeadless ? ", headless" : "");
    m_nExitStatus = EXIT_START_FAILED;
    // The status bar and the progress bar are common controls.
    InitCommonControls();
    CWinApp::InitInstance();

    if (!AfxSocketInit()) {
        AfxMessageBox(LoadResString(IDP_SOCKETS_INIT_FAILED), MB_OK);
        return FALSE;
    }
    AfxEnableControlContainer();
    if (m_bHeadless) {
        // Nobody would see a box: each goes to the log and is answered at once.
        LogMessageBoxes();
        if (!HeadlessSettingsReadable()) {
            m_nExitStatus = EXIT_SETTINGS_FAULT;
            return FALSE;
        }
    }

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
    m_nExitStatus = EXIT_STOPPED;
    // The sections beyond [Setup] are read once the window has read its settings.
    CExtensions extensions(m_bHeadless);
    // A service manager that started us (NOTIFY_SOCKET) hears when the outputs are up, where
    // the link stands, that the loop still turns, and when we stop; nobody else hears a thing.
    CServiceNotify notify;
    CServiceStatus serviceStatus(notify, [&extensions] {
        return extensions.Source() != nullptr ? extensions.Source()->StatusName() : std::string();
    });
    pDlg->m_pfnOpened = [this, &extensions, &notify, &serviceStatus, pWnd = pDlg.get()] {
        extensions.Start(*pWnd);
        if (m_bHeadless) {
            CheckHeadlessOutputs(extensions, *pWnd);
        }
        if (m_nExitStatus == EXIT_STOPPED && notify.Enabled()) {
            serviceStatus.Attach(pWnd->Board());
            if (extensions.Source() != nullptr) {
                // A switch of source while the link stays live changes the line too.
                extensions.Source()->SetOnSwitch(
                    [&serviceStatus, pWnd] { serviceStatus.OnLinkChanged(pWnd->Board()); });
            }
            notify.Ready();
            notify.StartWatchdog();
        }
    };
    pDlg->m_pfnClosing = [&extensions, &notify, &serviceStatus] {
        notify.StopWatchdog();
        notify.Stopping();
        serviceStatus.Detach();
        extensions.Stop();
    };
    // A stop asked for by a signal ends the window's run as its close button does, minus the
    // question a locked window asks: whatever else runs modally above it ends first.
    CStopSignals stopSignals;
    const bool bSignals = stopSignals.Install([pWnd = pDlg.get()](int nSignal) {
        if (pWnd->GetDialogWidget() == nullptr) {
            return;
        }
        LogEvent("%s received: stopping", SignalName(nSignal));
        EndNestedModalRuns(*pWnd);
        pWnd->EndDialog(IDCANCEL);
    });
    if (!bSignals) {
        LogEvent("SIGTERM and SIGINT cannot be caught (no pipe): they end the program at once");
    }
    m_pMainWnd = pDlg.get();
    if (pDlg->DoModal() == -1 && m_nExitStatus == EXIT_STOPPED) {
        LogEvent("the main window could not be made; not starting");
        m_nExitStatus = EXIT_START_FAILED;
    }
    m_pMainWnd = nullptr;
    serviceStatus.Detach();
    pDlg.reset();
    // The modal run was the program: no message loop of our own follows.
    return FALSE;
}

int CUmdApp::ExitInstance() {
    m_strProfilePath.clear();
    CWinApp::ExitInstance();
    return m_nExitStatus;
}
