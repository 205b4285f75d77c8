// Reading and writing the settings file, and the -f option that names it.
#include "app/settings.h"

#include "app/command_line.h"
#include "app/settings_check.h"

#include <string>
#include <vector>

#include "platform/app_env.h"
#include "platform/section_settings.h"
#include "platform/event_log.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "ui/umd_dlg.h"

namespace {

// The file the settings come from, for the log: its path, or that there is none.
std::string DescribeSettingsFile(const std::string& file) {
    return IsReadableProfileFile(file) ? file : "defaults: no file (" + file + " not found)";
}

} // namespace

void CUmdDlg::LoadSettings() {
    const SettingsOption option = ParseSettingsOption(AfxGetCommandLine(), CurrentDirectory());
    m_strIniPath = option.strPath;
    m_bUseIniFile = option.bNamed ? TRUE : FALSE;
    if (!option.strIgnored.empty()) {
        // Nothing on the command line goes unnoticed: what was not taken and what is used.
        LogEvent("command line \"%s\" ignored: %s; using %s", AfxGetCommandLine().c_str(),
                 option.strIgnored.c_str(), DescribeSettingsFile(AfxGetProfilePath()).c_str());
    }

    if (m_bUseIniFile) {
        // A folder, FIFO, device or socket named like a settings file counts as missing.
        if (!IsReadableProfileFile(m_strIniPath)) {
            LogEvent("settings file %s not found (%s); using %s", m_strIniPath.c_str(),
                     ReadProfileText(m_strIniPath).strWhy.c_str(),
                     DescribeSettingsFile(AfxGetProfilePath()).c_str());
            AfxMessageBox(MSG_INI_NOT_FOUND, MB_OK);
            m_bUseIniFile = FALSE;
        }
    }

    const std::string file = m_bUseIniFile ? m_strIniPath : AfxGetProfilePath();
    const int ipChars = m_bUseIniFile ? IP_CHARS_FROM_OPTION_FILE : IP_CHARS_FROM_DEFAULT_FILE;
    m_strIp = GetPrivateProfileString(SETTINGS_SECTION, KEY_IP, DEFAULT_IP, file,
                                      static_cast<std::size_t>(ipChars) + 1);
    m_nPort = GetPrivateProfileInt(SETTINGS_SECTION, KEY_PORT, DEFAULT_PORT, file);
    m_nDst = GetPrivateProfileInt(SETTINGS_SECTION, KEY_DST, DEFAULT_DST, file);
    m_nId = GetPrivateProfileInt(SETTINGS_SECTION, KEY_ID, DEFAULT_ID, file);
    m_nLevel = GetPrivateProfileInt(SETTINGS_SECTION, KEY_LEVEL, DEFAULT_LEVEL, file);
    m_nTallyGroup = GetPrivateProfileInt(SETTINGS_SECTION, KEY_TALLY, DEFAULT_TALLY, file);
    m_bDescription =
        GetPrivateProfileInt(SETTINGS_SECTION, KEY_DESCRIPTION, DEFAULT_DESCRIPTION, file);

    // What this display is about to do, so that a log tells it without the window.
    LogEvent("settings: %s", DescribeSettingsFile(file).c_str());
    // What the readers make of the file without a word: the log says it, the window is unchanged.
    LogSettingsCheck(CheckSettingsFile(file, static_cast<std::size_t>(ipChars)));
    // A display fed by a broker never dials the gateway (the source says where it reads from),
    // unless [Source] Gateway=1 keeps its gateway link first.
    const CSectionSettings source(file, "Source", nullptr);
    if (!source.Present() || source.Bool("Gateway", false)) {
        LogEvent("gateway: %s:%d", m_strIp.c_str(), m_nPort);
    }
    LogEvent("watching: destination %d, level %d, tally group %d, %s (bus ID %d)", m_nDst, m_nLevel,
             m_nTallyGroup, m_bDescription ? "descriptions" : "short names", m_nId.load());
}

void CUmdDlg::SaveSettings() {
    const std::string file = m_bUseIniFile ? m_strIniPath : AfxGetProfilePath();
    // All seven keys in one replacement of the file: a crash never leaves old and new mixed.
    const std::vector<CProfileEntry> entries = {
        {KEY_IP, m_strIp},
        {KEY_PORT, std::to_string(m_nPort)},
        {KEY_DST, std::to_string(m_nDst)},
        {KEY_ID, std::to_string(m_nId.load())},
        {KEY_LEVEL, std::to_string(m_nLevel)},
        {KEY_TALLY, std::to_string(m_nTallyGroup)},
        {KEY_DESCRIPTION, std::to_string(m_bDescription)},
    };
    const CProfileWriteResult result = WritePrivateProfileStrings(SETTINGS_SECTION, entries, file);
    switch (result.eHow) {
    case EProfileWrite::Replaced:
        LogEvent("settings saved to %s", file.c_str());
        break;
    case EProfileWrite::RewrittenInPlace:
        LogEvent("settings saved to %s, rewritten in place (%s)", file.c_str(),
                 result.strReason.c_str());
        break;
    case EProfileWrite::Failed:
        // The values stay in the members and apply for this run; the user must know that the
        // next start will not have them.
        LogEvent("settings not saved to %s: %s", file.c_str(), result.strReason.c_str());
        AfxMessageBox(std::string(MSG_SETTINGS_NOT_SAVED) + file + "\n\n" + result.strReason +
                          "\n\n" + MSG_SETTINGS_APPLY_THIS_RUN,
                      MB_OK | MB_ICONEXCLAMATION);
        break;
    }
}
