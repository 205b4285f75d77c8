/*
 * Shows the crosspoints held by a board of watches as a grid of painted tiles. The constructor
 * fixes the grid and the labels; Open() makes the window and then ties each tile to a board slot.
 * From there on the board's callbacks, the tick and resizing only invalidate rectangles, and
 * OnPaint() reads the current state from the board for the cells that need it.
 */
#include "wall/wall_wnd.h"

#include <utility>

#include "link/protocol.h"
#include "platform/winapp.h"
#include "wall/tile_look.h"
#include "wall/wall_constants.h"

namespace {

// Level 1 goes unmentioned: destination 12 gives "Dst 12" on level 1 and "Dst 12 Lv 3" on level 3.
std::string DefaultLabel(const CrosspointWatch& watch) {
    std::string label = "Dst " + std::to_string(watch.nDst);
    if (watch.nLevel != 1) {
        label += " Lv " + std::to_string(watch.nLevel);
    }
    return label;
}

} // namespace

CWallWnd::CWallWnd(WallOptions options) : m_options(std::move(options)) {
    const int n = static_cast<int>(m_options.tiles.size());
    // Five tiles with no column count give 3 columns and 2 rows, which leaves one cell without a
    // tile.
    m_grid = WallGridFor(n, m_options.nColumns);
    for (int i = 0; i < n; ++i) {
        const DisplayEntry& tile = m_options.tiles[i];
        m_labels.push_back(tile.strLabel.empty() ? DefaultLabel(tile.watch) : tile.strLabel);
    }
}

CWallWnd::~CWallWnd() {
    // The pointer is set only once the window exists, so a wall that never opened has nothing to
    // take off the board. The board has to outlive an opened wall.
    if (m_pBoard != nullptr) {
        m_pBoard->RemoveConsumer(this);
    }
}

bool CWallWnd::Open(CWnd* pOwner, CWatchBoard& board) {
    if (!Create("Wall - Tavrin", pOwner, m_grid.nColumns * WALL_TILE_WIDTH,
                m_grid.nRows * WALL_TILE_HEIGHT)) {
        return false;
    }
    m_pBoard = &board;
    for (int i = 0; i < TileCount(); ++i) {
        const int slot = board.AddWatch(this, m_options.tiles[i].watch);
        m_slots.push_back(slot);
        // Slot numbers are the board's choice, so the table grows to fit each one; entries for
        // slots that are not this wall's stay -1. Slots 4 and 6, for example, leave 0 to 3 and 5
        // at -1.
        if (static_cast<int>(m_tileOfSlot.size()) <= slot) {
            m_tileOfSlot.resize(std::size_t(slot) + 1, -1);
        }
        m_tileOfSlot[slot] = i;
    }
    // Both tables are complete before this call, because OnWatchesChanged() looks up m_tileOfSlot
    // without a bounds check.
    board.AddConsumer(this);
    // Takes over the link state as it is now; without this, a wall opened while the link is down
    // would not start its tick until the next link notice.
    OnLinkChanged(board);
    return true;
}

void CWallWnd::ShowAsConfigured() {
    Show(m_options.bFullScreen, m_options.nScreen, m_options.bStayOnTop,
         m_options.bPosition ? &m_options.ptPosition : nullptr,
         m_options.bSize ? &m_options.szSize : nullptr);
}

void CWallWnd::ShowWhenIdle() {
    // The task may run after the wall is gone. The weak pointer expires with m_pAlive, so the
    // captured this is used only while the wall exists.
    AfxPostTask([alive = std::weak_ptr<bool>(m_pAlive), this] {
        if (alive.lock() != nullptr) {
            ShowAsConfigured();
        }
    });
}

void CWallWnd::OnWatchesChanged(const CWatchBoard&, std::span<const int> changed) {
    for (int slot : changed) {
        InvalidateTile(m_tileOfSlot[slot]);
    }
}

void CWallWnd::OnLinkChanged(const CWatchBoard& board) {
    // Comparing with the last state seen spares a full repaint when a notice brings no change.
    if (board.Live() != m_bLive) {
        m_bLive = board.Live();
        // Every tally and status line changes look.
        Invalidate();
    }
    // The "no link m:ss" lines count up while the link is down.
    SetTick(m_bLive ? 0 : WALL_DOWN_TICK_MS);
}

void CWallWnd::OnTick() {
    if (!Live()) {
        InvalidateStatusLines();
    }
}

void CWallWnd::OnSize(int, int) {
    // Tile rectangles are computed from the client size, so a resize can move every one of them.
    Invalidate();
}

void CWallWnd::InvalidateTile(int i) {
    InvalidateRect(WallTileRect(m_grid, GetClientRect(), i));
}

void CWallWnd::InvalidateStatusLines() {
    const CRect rcClient = GetClientRect();
    for (int i = 0; i < TileCount(); ++i) {
        // Only the strip with the running time is marked, not the whole tile.
        InvalidateRect(TilePartsFor(WallTileRect(m_grid, rcClient, i)).rcStatus);
    }
}

void CWallWnd::OnPaint(CCanvas& canvas) {
    const CRect rcClient = GetClientRect();
    // Fetched once per paint so that all tiles show the same time; an empty text tells PaintTile()
    // to draw no status line.
    const std::string downText = Live() ? std::string() : m_pBoard->Liveness().DownText();
    // Cells of the last row that hold no tile stay black.
    const int cells = m_grid.nColumns * m_grid.nRows;
    for (int i = 0; i < cells; ++i) {
        const CRect rcTile = WallTileRect(m_grid, rcClient, i);
        if (!canvas.NeedsPaint(rcTile)) {
            continue;
        }
        if (i < TileCount()) {
            PaintTile(canvas, i, downText);
        } else {
            canvas.FillRect(rcTile, WALL_BLACK);
        }
    }
}

void CWallWnd::PaintTile(CCanvas& canvas, int i, const std::string& downText) {
    const TileParts p = TilePartsFor(WallTileRect(m_grid, GetClientRect(), i));
    const CrosspointModel& model = Tile(i);
    // Before the first download nothing is known: no tally and no name, only the label.
    const TileLook look = TileLookFor(m_pBoard->HasTruth() ? model.Tally() : 0, Live(),
                                      m_pBoard->StalePolicy());

    // Painted from the outside in: the face is filled before the marks, which lie on it, and the
    // hatch goes over the colours.
    canvas.FrameRect(p.rcTile, WALL_GUTTER, WALL_BLACK);
    // Both lamps lit: red outside, green inside; otherwise one colour across the border.
    const int outer = look.crBorderOuter == look.crBorderInner ? p.nBorder : (p.nBorder + 1) / 2;
    canvas.FrameRect(p.rcBorder, outer, look.crBorderOuter);
    CRect rcInner = p.rcBorder;
    rcInner.DeflateRect(outer, outer);
    // A two-coloured border 7 pixels wide gets 4 outside and 3 inside; with one colour the outer
    // frame has taken the full width and nothing is left here.
    if (outer < p.nBorder) {
        canvas.FrameRect(rcInner, p.nBorder - outer, look.crBorderInner);
    }
    canvas.FillRect(p.rcFace, WALL_BLACK);
    canvas.FillRect(p.rcRedMark, look.crRedMark);
    canvas.FillRect(p.rcGreenMark, look.crGreenMark);
    if (look.bHatch) {
        const CRect& b = p.rcBorder;
        const CRect& f = p.rcFace;
        // The top and bottom strips include the corners and the side strips span only the face's
        // height, so no part of the border is hatched twice.
        for (const CRect& strip :
             {CRect{b.left, b.top, b.right, f.top}, CRect{b.left, f.bottom, b.right, b.bottom},
              CRect{b.left, f.top, f.left, f.bottom}, CRect{f.right, f.top, b.right, f.bottom},
              p.rcRedMark, p.rcGreenMark}) {
            canvas.HatchRect(strip, WALL_HATCH_GAP, WALL_HATCH);
        }
    }
    canvas.DrawFittedText(m_labels[i], p.rcLabel, p.rcLabel.Height() * WALL_LETTER_SHARE / 100,
                          WALL_LABEL_TEXT, false, true, ETextCode::UTF8);
    // Descriptions are padded with blanks: the letters, not the padding, are fitted and centred.
    std::string_view name = m_pBoard->HasTruth() ? model.Text() : std::string_view();
    // Shortens the view only, not the model's text; a name of nothing but blanks ends up empty.
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    canvas.DrawFittedText(name, p.rcName, p.rcName.Height() * WALL_LETTER_SHARE / 100,
                          WALL_NAME_TEXT, true);
    if (!downText.empty()) {
        canvas.DrawFittedText(downText, p.rcStatus, p.rcStatus.Height() * WALL_LETTER_SHARE / 100,
                              WALL_STALE_TEXT, false);
    }
}
