// The [Display] section of the settings file: how the main window is presented. Every key has
// a safe default; a file without the section keeps the fixed window.
#pragma once

#include <string>

#include "image/stale_tally.h"

class CSectionSettings;

inline constexpr const char* DISPLAY_SECTION = "Display";


struct DisplayOptions {
    bool bResizable = false;
    bool bFullScreen = false;
    int nScreen = 0; // 1 = the first monitor, ...; 0 = the primary one
    bool bStayOnTop = false;
    std::string strLabel;
    bool bLockKeys = false;
    EStaleTally eStale = EStaleTally::KEEP;

    // The window lays out its row anew for each size (sizable or full screen).
    bool Scales() const { return bResizable || bFullScreen; }
};

// Reads the section; nMonitors is how many monitors the desk has (Screen must name one).
DisplayOptions ReadDisplayOptions(const CSectionSettings& section, int nMonitors);
