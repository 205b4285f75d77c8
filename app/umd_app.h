// CUmdApp: starts the display: the default settings file beside the executable, then the
// main window's modal run; the program ends when that window closes, or when SIGTERM or SIGINT
// asks it to, which closes the window the same way. Headless, the window is never shown and
// no display server is needed: a hub for the outputs of its settings file.
#pragma once

#include <string>

#include "platform/winapp.h"

class CExtensions;
class CUmdDlg;

class CUmdApp : public CWinApp {
public:
    CUmdApp();
    ~CUmdApp() override;

    // Always FALSE: the main window's modal run is the whole program.
    BOOL InitInstance() override;
    int ExitInstance() override;

    // The default settings file: <directory of the executable>/VNX.INI, any length.
    std::string m_strProfilePath;
    // Set by main() before the run (--headless).
    bool m_bHeadless = false;
    // The process's exit status (see app/command_line.h); ExitInstance returns it.
    int m_nExitStatus = 0;

private:
    // A hub needs its own settings file: false (and the reason logged) without one.
    bool HeadlessSettingsReadable() const;
    // After the outputs started: a hub with none running, or with one that failed, ends.
    void CheckHeadlessOutputs(CExtensions& extensions, CUmdDlg& dlg);
};

// The box shown when start-up runs out of memory.
inline constexpr const char* MSG_OUT_OF_MEMORY = "メモリ不足エラーです。";
