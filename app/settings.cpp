// Reading and writing the settings file, and the -f option that names it.
#include "app/settings.h"

#include <string>
#include <vector>

#include "platform/app_env.h"
#include "platform/event_log.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "ui/umd_dlg.h"

namespace {

bool EndsWithIni(const std::string& text) {
    const std::string last = text.size() >= 4 ? text.substr(text.size() - 4) : text;
    return last == ".ini" || last == ".INI";
}

} // namespace

void CUmdDlg::LoadSettings() {
    m_strIniPath = AfxGetCommandLine();
    if (!m_strIniPath.empty()) {
        m_strIniPath.erase(0, m_strIniPath.find_first_not_of(' ') == std::string::npos
                                  ? m_strIniPath.size()
                                  : m_strIniPath.find_first_not_of(' '));
        if (m_strIniPath.compare(0, 2, "-f") == 0) {
            m_strIniPath.erase(0, 2);
            const std::size_t start = m_strIniPath.find_first_not_of(' ');
            m_strIniPath.erase(0, start == std::string::npos ? m_strIniPath.size() : start);
            if (!m_strIniPath.empty() && m_strIniPath.front() == '"') {
                std::erase(m_strIniPath, '"');
            }
            if (EndsWithIni(m_strIniPath)) {
                m_bUseIniFile = TRUE;
            }
        }
    }

    if (m_bUseIniFile) {
        // Only a path beginning with '/' is absolute; anything else is taken relative to the
        // executable's directory.
        if (m_strIniPath.empty() || m_strIniPath.front() != '/') {
            m_strIniPath = AfxGetModuleDirectory() + "/" + m_strIniPath;
        }
        // A folder, FIFO, device or socket named like a settings file counts as missing.
        if (!IsReadableProfileFile(m_strIniPath)) {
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
