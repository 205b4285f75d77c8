// Where the tiles of the wall lie and where each part of a tile is drawn.
#pragma once

#include "platform/types.h"

struct WallGrid {
    int nColumns = 1;
    int nRows = 1;
};

// The grid for nTiles: nColumns when given (at most nTiles), else the smallest square-ish
// grid, columns = ceil(sqrt(n)), with just enough rows.
WallGrid WallGridFor(int nTiles, int nColumns);

// Tile i (row by row from the top left) of the grid in the client area. The client is cut
// into equal cells; the pixels left over go to the first columns and rows one each, so
// neighbouring tiles differ by at most one pixel and the grid fills the client.
CRect WallTileRect(const WallGrid& grid, const CRect& rcClient, int i);

// The parts of one tile, all inside its rectangle.
struct TileParts {
    CRect rcTile;   // the whole cell (black gutter around the border)
    CRect rcBorder; // the outside of the tally border
    int nBorder = 0;
    CRect rcFace;      // inside the border
    CRect rcRedMark;   // left end of the label line
    CRect rcGreenMark; // right end of the label line
    CRect rcLabel;     // between the marks
    CRect rcName;
    CRect rcStatus;
};

TileParts TilePartsFor(const CRect& rcTile);
