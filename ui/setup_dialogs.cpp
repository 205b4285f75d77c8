#include "ui/setup_dialogs.h"

#include "platform/ddx.h"
#include "res/resource.h"
#include "res/resources.h"

CConnectSetupDlg::CConnectSetupDlg(CWnd* pParent)
    : CDialog(FindDialogTemplate(IDD_CONNECT_SETUP), pParent) {}

void CConnectSetupDlg::SetValues(const std::string& strIp, int nPort) {
    m_strIp = strIp;
    m_nPort = nPort;
}

void CConnectSetupDlg::GetValues(std::string* pStrIp, int* pPort) const {
    *pStrIp = m_strIp;
    *pPort = m_nPort;
}

void CConnectSetupDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // The limit holds the user's typing; an address read from the settings file is shown
    // whole, and OK refuses it until it is shortened.
    DDX_Text(pDX, IDC_IP, m_strIp);
    DDV_MaxChars(pDX, m_strIp, IP_MAX_CHARS);
    DDX_Text(pDX, IDC_PORT, m_nPort);
    DDV_MinMaxInt(pDX, m_nPort, PORT_MIN, PORT_MAX);
}

CUmdSetupDlg::CUmdSetupDlg(CWnd* pParent) : CDialog(FindDialogTemplate(IDD_UMD_SETUP), pParent) {}

void CUmdSetupDlg::SetValues(int nId, int nDst, int nLevel, int nTallyGroup, int bDescription) {
    m_nId = nId;
    m_nDst = nDst;
    m_nLevel = nLevel;
    m_nTallyGroup = nTallyGroup;
    m_bDescription = bDescription;
}

void CUmdSetupDlg::GetValues(int* pId, int* pDst, int* pLevel, int* pTallyGroup,
                             int* pDescription) const {
    *pId = m_nId;
    *pDst = m_nDst;
    *pLevel = m_nLevel;
    *pTallyGroup = m_nTallyGroup;
    *pDescription = m_bDescription;
}

void CUmdSetupDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_ID, m_nId);
    DDV_MinMaxInt(pDX, m_nId, ID_MIN, ID_MAX);
    DDX_Text(pDX, IDC_DST, m_nDst);
    DDV_MinMaxInt(pDX, m_nDst, DST_MIN, DST_MAX);
    DDX_Text(pDX, IDC_LEVEL, m_nLevel);
    DDV_MinMaxInt(pDX, m_nLevel, LEVEL_MIN, LEVEL_MAX);
    // Any tally group is taken; the lookup answers 0 for groups it does not have.
    DDX_Text(pDX, IDC_TALLY_GROUP, m_nTallyGroup);
    DDX_Check(pDX, IDC_DESCRIPTION, m_bDescription);
}

CSndCmdSetupDlg::CSndCmdSetupDlg(CWnd* pParent)
    : CDialog(FindDialogTemplate(IDD_SNDCMD_SETUP), pParent) {}
