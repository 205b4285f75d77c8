// Reading and writing the settings file, and the -f option that names it.
#include "app/settings.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/app_env.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "ui/umd_dlg.h"

namespace {

bool EndsWithIni(const std::string& text) {
    const std::string last = text.size() >= 4 ? text.substr(text.size() - 4) : text;
    return last == ".ini" || last == ".INI";
}

// A regular file that can be opened for reading; a folder named like a file is not one.
bool CanRead(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        return false;
    }
    std::ifstream in(path);
    return in.is_open();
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
        if (!CanRead(m_strIniPath)) {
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
    WritePrivateProfileString(SETTINGS_SECTION, KEY_IP, m_strIp, file);
    WritePrivateProfileString(SETTINGS_SECTION, KEY_PORT, std::to_string(m_nPort), file);
    WritePrivateProfileString(SETTINGS_SECTION, KEY_DST, std::to_string(m_nDst), file);
    WritePrivateProfileString(SETTINGS_SECTION, KEY_ID, std::to_string(m_nId.load()), file);
    WritePrivateProfileString(SETTINGS_SECTION, KEY_LEVEL, std::to_string(m_nLevel), file);
    WritePrivateProfileString(SETTINGS_SECTION, KEY_TALLY, std::to_string(m_nTallyGroup), file);
    WritePrivateProfileString(SETTINGS_SECTION, KEY_DESCRIPTION, std::to_string(m_bDescription),
                              file);
}
