// What the [Wall] section of the settings file asks for.
#pragma once

#include <vector>

#include "image/display_list.h"
#include "platform/types.h"

struct WallOptions {
    std::vector<DisplayEntry> tiles;
    int nColumns = 0; // 0: a near-square grid
    bool bFullScreen = false;
    int nScreen = 0; // 0: the primary screen, n: the n-th
    bool bStayOnTop = false;
    // A window (not full screen) at a place of its own and a size of its own.
    bool bPosition = false;
    CPoint ptPosition;
    bool bSize = false;
    CSize szSize;
};
