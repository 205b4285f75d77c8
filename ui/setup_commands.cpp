// The "Setup" menu's commands: a dialog ended with OK applies all its values, changed or
// not: they are stored, written to the settings file, shown in the status bar, and the link
// starts again with them. Any other end changes nothing.
#include "ui/setup_dialogs.h"
#include "ui/umd_dlg.h"

void CUmdDlg::OnSetupConnect() {
    CConnectSetupDlg dlg(this);
    dlg.SetValues(m_strIp, m_nPort);
    if (dlg.DoModal() != IDOK) {
        return;
    }
    dlg.GetValues(&m_strIp, &m_nPort);
    SaveSettings();
    UpdateStatusBar();
    RestartLink();
}

void CUmdDlg::OnSetupUmd() {
    CUmdSetupDlg dlg(this);
    dlg.SetValues(m_nId, m_nDst, m_nLevel, m_nTallyGroup, m_bDescription);
    if (dlg.DoModal() != IDOK) {
        return;
    }
    int nId = 0;
    dlg.GetValues(&nId, &m_nDst, &m_nLevel, &m_nTallyGroup, &m_bDescription);
    m_nId = nId; // shared with the watchdog
    SaveSettings();
    UpdateStatusBar();
    FollowSetup();
    RestartLink();
}

void CUmdDlg::OnSetupSendCommand() {
    CSndCmdSetupDlg dlg(this);
    dlg.DoModal();
}
