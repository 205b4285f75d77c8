// Constants of the wall of displays: tile proportions and colours (0x00BBGGRR).
#pragma once

#include "platform/types.h"

// Size of a tile in a windowed wall before the screen bounds it.
inline constexpr int WALL_TILE_WIDTH = 240;
inline constexpr int WALL_TILE_HEIGHT = 135;
// More tiles than this cannot be read on any screen; the rest of the list is left out.
inline constexpr int WALL_MAX_TILES = 256;
inline constexpr int WALL_MAX_COLUMNS = 64;

// Shares of a tile face's height, in percent: the label line above, the status line below
// ("no link m:ss"), the name between them; letters fill this share of their line.
inline constexpr int WALL_LABEL_SHARE = 24;
inline constexpr int WALL_STATUS_SHARE = 16;
inline constexpr int WALL_LETTER_SHARE = 78;
// The tally border: this share of the tile's smaller side, at least WALL_MIN_BORDER pixels.
inline constexpr int WALL_BORDER_SHARE = 6;
inline constexpr int WALL_MIN_BORDER = 3;
// Black between neighbouring tiles, per side.
inline constexpr int WALL_GUTTER = 1;

// The same red and green as the main window's lamps.
inline constexpr COLORREF WALL_RED = 0x0000FF;
inline constexpr COLORREF WALL_GREEN = 0x00FF00;
inline constexpr COLORREF WALL_BLACK = 0x000000;
// An unlit tally: a border and marks that separate the tiles without looking lit.
inline constexpr COLORREF WALL_UNLIT = 0x303030;
inline constexpr COLORREF WALL_NAME_TEXT = 0xFFFFFF;
inline constexpr COLORREF WALL_LABEL_TEXT = 0xC0C0C0;
inline constexpr COLORREF WALL_STALE_TEXT = 0x00C0FF; // amber
// The hatch over a dimmed (stale) tally.
inline constexpr COLORREF WALL_HATCH = 0x000000;
inline constexpr int WALL_HATCH_GAP = 4;
// A stale tally shown dimmed keeps this share of its brightness, in percent.
inline constexpr int WALL_DIM_SHARE = 33;

// While the link is down, the "no link m:ss" lines are refreshed this often.
inline constexpr int WALL_DOWN_TICK_MS = 1000;

// Size= of a wall window, in pixels each way.
inline constexpr int WALL_MIN_SIZE = 64;
inline constexpr int WALL_MAX_SIZE = 16384;
