/*
 * Turns a tally value, the link state and the stale policy into the colours of one tile: lit
 * colours are picked first, then darkened if the policy asks for it.
 */
#include "wall/tile_look.h"

#include "wall/wall_constants.h"

namespace {

// Each channel rounds down: 255 * 33 / 100 gives 84.
COLORREF Dim(COLORREF cr) {
    return RGB(GetRValue(cr) * WALL_DIM_SHARE / 100, GetGValue(cr) * WALL_DIM_SHARE / 100,
               GetBValue(cr) * WALL_DIM_SHARE / 100);
}

} // namespace

TileLook TileLookFor(int tally, bool bLive, EStaleTally eStale) {
    tally &= 3;
    if (!bLive && eStale == EStaleTally::OFF) {
        tally = 0;
    }
    const bool red = (tally & 2) != 0;
    const bool green = (tally & 1) != 0;
    TileLook look;
    look.crRedMark = red ? WALL_RED : WALL_UNLIT;
    look.crGreenMark = green ? WALL_GREEN : WALL_UNLIT;
    look.crBorderOuter = red ? WALL_RED : green ? WALL_GREEN : WALL_UNLIT;
    // With red alone the inner half falls back to the outer colour, so the two halves differ only
    // when both bits are set.
    look.crBorderInner = green ? WALL_GREEN : look.crBorderOuter;
    if (!bLive && eStale == EStaleTally::DIM && tally != 0) {
        look.bHatch = true;
        look.crRedMark = red ? Dim(WALL_RED) : WALL_UNLIT;
        look.crGreenMark = green ? Dim(WALL_GREEN) : WALL_UNLIT;
        look.crBorderOuter =
            look.crBorderOuter == WALL_UNLIT ? WALL_UNLIT : Dim(look.crBorderOuter);
        look.crBorderInner =
            look.crBorderInner == WALL_UNLIT ? WALL_UNLIT : Dim(look.crBorderInner);
    }
    return look;
}
