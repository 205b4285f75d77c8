#include "wall/tile_layout.h"

#include <algorithm>

#include "wall/wall_constants.h"

WallGrid WallGridFor(int nTiles, int nColumns) {
    const int n = std::max(1, nTiles);
    WallGrid grid;
    if (nColumns > 0) {
        grid.nColumns = std::min(nColumns, n);
    } else {
        grid.nColumns = 1;
        while (grid.nColumns * grid.nColumns < n) {
            ++grid.nColumns;
        }
    }
    grid.nRows = (n + grid.nColumns - 1) / grid.nColumns;
    return grid;
}

namespace {

// Start of cell k of n along a length, with the remainder spread over the first cells.
int CellStart(int length, int n, int k) {
    const int base = length / n;
    const int extra = length % n;
    return k * base + std::min(k, extra);
}

} // namespace

CRect WallTileRect(const WallGrid& grid, const CRect& rcClient, int i) {
    const int col = i % grid.nColumns;
    const int row = i / grid.nColumns;
    const int w = rcClient.Width();
    const int h = rcClient.Height();
    return CRect{rcClient.left + CellStart(w, grid.nColumns, col),
                 rcClient.top + CellStart(h, grid.nRows, row),
                 rcClient.left + CellStart(w, grid.nColumns, col + 1),
                 rcClient.top + CellStart(h, grid.nRows, row + 1)};
}

TileParts TilePartsFor(const CRect& rcTile) {
    TileParts p;
    p.rcTile = rcTile;
    p.rcBorder = rcTile;
    p.rcBorder.DeflateRect(WALL_GUTTER, WALL_GUTTER);
    p.nBorder = std::max(WALL_MIN_BORDER, std::min(p.rcBorder.Width(), p.rcBorder.Height()) *
                                              WALL_BORDER_SHARE / 100);
    p.rcFace = p.rcBorder;
    p.rcFace.DeflateRect(p.nBorder, p.nBorder);
    if (p.rcFace.IsRectEmpty()) {
        p.rcFace = CRect{p.rcBorder.left, p.rcBorder.top, p.rcBorder.left, p.rcBorder.top};
        return p;
    }
    // The label and status lines take shares of the face's height, but of no more height
    // than a 16:9 face of the same width would have: a tall tile gives the extra to the name.
    const int h = std::min(p.rcFace.Height(), p.rcFace.Width() * 9 / 16);
    const int labelH = h * WALL_LABEL_SHARE / 100;
    const int statusH = h * WALL_STATUS_SHARE / 100;
    const int pad = std::max(1, p.nBorder / 2);
    const int labelBottom = p.rcFace.top + labelH;
    // Square marks in the label line, a pad away from the border and from the line's edges.
    const int mark = std::max(0, labelH - 2 * pad);
    p.rcRedMark = CRect{p.rcFace.left + pad, p.rcFace.top + pad, p.rcFace.left + pad + mark,
                        p.rcFace.top + pad + mark};
    p.rcGreenMark = CRect{p.rcFace.right - pad - mark, p.rcFace.top + pad, p.rcFace.right - pad,
                          p.rcFace.top + pad + mark};
    p.rcLabel = CRect{p.rcRedMark.right + pad, p.rcFace.top, p.rcGreenMark.left - pad, labelBottom};
    p.rcStatus = CRect{p.rcFace.left + pad, p.rcFace.bottom - statusH, p.rcFace.right - pad,
                       p.rcFace.bottom};
    p.rcName = CRect{p.rcFace.left + pad, labelBottom, p.rcFace.right - pad, p.rcStatus.top};
    return p;
}
