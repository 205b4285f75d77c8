// How a tile shows its tally, as multiviewers do: the border in the tally's colour and two
// marks in the label line, the red one left and the green one right as the main window's
// lamps (bit 1 of the tally value lights red, bit 0 green). With both lit the border is red
// outside and green inside. While the link is not live the display's one stale policy
// applies: keep, dim (a third of the brightness, hatched) or off.
#pragma once

#include "image/stale_tally.h"
#include "platform/types.h"
#include "wall/wall_options.h"

struct TileLook {
    COLORREF crBorderOuter = 0; // outer half of the border
    COLORREF crBorderInner = 0; // inner half
    COLORREF crRedMark = 0;
    COLORREF crGreenMark = 0;
    bool bHatch = false; // a stale tally, dimmed: hatched so nobody takes it for a live one
};

TileLook TileLookFor(int tally, bool bLive, EStaleTally eStale);
