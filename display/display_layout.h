// Where the lamps and the name panel go in a window of any size: the row of the fixed window
// scaled as a whole to the largest size that fits, the lamps square at both ends and the panel
// taking all the width between them, the row centred in the height that is left.
#pragma once

#include "platform/types.h"

struct DisplayTemplate {
    CRect rcLeft, rcName, rcRight; // the controls' places at scale 1
    int cx = 0, cy = 0;            // the area they are laid out in at scale 1
};

struct DisplayLayout {
    CRect rcLeft, rcName, rcRight;
};

// Lays the row out in an area of cx x cy pixels.
DisplayLayout LayOutDisplay(const DisplayTemplate& t, int cx, int cy);
