// The [Display] section of the settings file: how the main window is presented. Every key has
// a safe default; a file without the section keeps the fixed window.
#pragma once

#include <string>

#include "image/stale_tally.h"
#include "platform/types.h"

class CSectionSettings;

inline constexpr const char* DISPLAY_SECTION = "Display";

// How the main window first shows: Show=normal, minimized or hidden.
enum class EDisplayShow { NORMAL, MINIMIZED, HIDDEN };

// Size= of the sizable window, in pixels each way.
inline constexpr int DISPLAY_MIN_SIZE = 64;
inline constexpr int DISPLAY_MAX_SIZE = 16384;

struct DisplayOptions {
    bool bResizable = false;
    bool bFullScreen = false;
    int nScreen = 0; // 1 = the first monitor, ...; 0 = the primary one
    bool bStayOnTop = false;
    std::string strLabel;
    bool bLockKeys = false;
    // The framed window's place (its frame's top-left corner) and, when sizable, its size.
    bool bPosition = false;
    CPoint ptPosition;
    bool bSize = false;
    CSize szSize;
    EDisplayShow eShow = EDisplayShow::NORMAL;

    // The window lays out its row anew for each size (sizable or full screen).
    bool Scales() const { return bResizable || bFullScreen; }
};

// Reads the section; nMonitors is how many monitors the desk has (Screen must name one).
DisplayOptions ReadDisplayOptions(const CSectionSettings& section, int nMonitors);
// The display's one stale policy, for every output: StaleTally of the [Display] section; without
// the key, dim when the settings file has any section beyond [Setup] (bAnyExtension), keep
// otherwise. A bad value is a problem, and dim is used.
EStaleTally ReadStalePolicy(const CSectionSettings& display, bool bAnyExtension);
