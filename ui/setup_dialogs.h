// The three setup dialogs of the "Setup" menu. Each takes its values before the modal run and
// gives them back after it; only an OK run has values worth reading.
#pragma once

#include <string>

#include "platform/dialog.h"

// Connection Setup: the gateway's address and port.
class CConnectSetupDlg : public CDialog {
public:
    explicit CConnectSetupDlg(CWnd* pParent = nullptr);

    void SetValues(const std::string& strIp, int nPort);
    void GetValues(std::string* pStrIp, int* pPort) const;

    // The address is taken as typed, at most this long.
    static constexpr int IP_MAX_CHARS = 15;
    static constexpr int PORT_MIN = 0;
    static constexpr int PORT_MAX = 80000;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    std::string m_strIp;
    int m_nPort = 0;
};

// UMD Setup: bus ID, monitored destination, level, tally group, names or descriptions.
class CUmdSetupDlg : public CDialog {
public:
    explicit CUmdSetupDlg(CWnd* pParent = nullptr);

    void SetValues(int nId, int nDst, int nLevel, int nTallyGroup, int bDescription);
    void GetValues(int* pId, int* pDst, int* pLevel, int* pTallyGroup, int* pDescription) const;

    static constexpr int ID_MIN = 2;
    static constexpr int ID_MAX = 254;
    static constexpr int DST_MIN = 1;
    static constexpr int DST_MAX = 4093;
    static constexpr int LEVEL_MIN = 1;
    static constexpr int LEVEL_MAX = 8;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    int m_nId = 2;
    int m_nDst = 1;
    int m_nLevel = 1;
    int m_nTallyGroup = 1;
    int m_bDescription = 0;
};

// Send Command Setup: a time and a file path that nothing uses; it reads, stores and sends
// nothing, however it ends.
class CSndCmdSetupDlg : public CDialog {
public:
    explicit CSndCmdSetupDlg(CWnd* pParent = nullptr);
};
