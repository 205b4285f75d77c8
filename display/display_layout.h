// Where the lamps and the name panel go in a window of any size: one row as large as the area
// allows, the lamps square at both ends and the panel taking all the width between them, with
// the fixed window's proportions of margin and gap to the row's height. The panel is kept at
// least three lamps wide, so a wide text still gets large letters; the row is centred in the
// height.
#pragma once

#include "platform/types.h"

struct DisplayTemplate {
    CRect rcLeft, rcName, rcRight; // the controls' places in the fixed window
    int cx = 0, cy = 0;            // the area they are laid out in there
};

struct DisplayLayout {
    CRect rcLeft, rcName, rcRight;
};

// The narrowest the panel gets, in lamp widths.
inline constexpr double DISPLAY_MIN_PANEL_LAMPS = 3.0;

// Lays the row out in an area of cx x cy pixels.
DisplayLayout LayOutDisplay(const DisplayTemplate& t, int cx, int cy);
