// CUmdApp: starts the display: the default settings file beside the executable, then the
// main window's modal run; the program ends when that window closes.
#pragma once

#include <string>

#include "platform/winapp.h"

class CUmdApp : public CWinApp {
public:
    CUmdApp();
    ~CUmdApp() override;

    // Always FALSE: the main window's modal run is the whole program.
    BOOL InitInstance() override;
    int ExitInstance() override;

    // The default settings file: <directory of the executable>/VNX.INI, any length.
    std::string m_strProfilePath;
};

// The box shown when start-up runs out of memory.
inline constexpr const char* MSG_OUT_OF_MEMORY = "メモリ不足エラーです。";
