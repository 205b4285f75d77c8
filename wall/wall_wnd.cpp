#include "wall/wall_wnd.h"

#include <utility>

#include "link/protocol.h"
#include "platform/winapp.h"
#include "wall/tile_look.h"
#include "wall/wall_constants.h"

namespace {

// Destinations that crosspoint records can name (12 bits).
constexpr int RECORD_DESTINATIONS = 4096;

std::string DefaultLabel(const CrosspointWatch& watch) {
    std::string label = "Dst " + std::to_string(watch.nDst);
    if (watch.nLevel != 1) {
        label += " Lv " + std::to_string(watch.nLevel);
    }
    return label;
}

} // namespace

CWallWnd::CWallWnd(WallOptions options)
    : m_options(std::move(options)), m_recordTiles(RECORD_DESTINATIONS) {
    const int n = static_cast<int>(m_options.tiles.size());
    m_grid = WallGridFor(n, m_options.nColumns);
    for (int i = 0; i < n; ++i) {
        const DisplayEntry& tile = m_options.tiles[i];
        m_models.emplace_back(tile.watch);
        m_labels.push_back(tile.strLabel.empty() ? DefaultLabel(tile.watch) : tile.strLabel);
        if (tile.watch.nLevel == 1 && tile.watch.nDst >= 0 && tile.watch.nDst < RECORD_DESTINATIONS) {
            m_recordTiles[tile.watch.nDst].push_back(i);
        }
    }
}

CWallWnd::~CWallWnd() = default;

bool CWallWnd::Open(CWnd* pOwner, const RouterImage* pImage, const DescriptionTable& descriptions,
                    const LinkStatus& status) {
    if (!Create("Wall - Tavrin", pOwner, m_grid.nColumns * WALL_TILE_WIDTH,
                m_grid.nRows * WALL_TILE_HEIGHT)) {
        return false;
    }
    // A wall opened after a download starts from the current image.
    if (pImage != nullptr &&
        (status.eState == LinkState::LIVE || status.nDownloaded >= DOWNLOAD_MESSAGES)) {
        for (CrosspointModel& model : m_models) {
            model.OnMemoryWrite(*pImage, descriptions);
        }
    }
    OnLinkStatus(status);
    return true;
}

void CWallWnd::ShowAsConfigured() {
    Show(m_options.bFullScreen, m_options.nScreen, m_options.bStayOnTop,
         m_options.bPosition ? &m_options.ptPosition : nullptr,
         m_options.bSize ? &m_options.szSize : nullptr);
}

void CWallWnd::ShowWhenIdle() {
    AfxPostTask([alive = std::weak_ptr<bool>(m_pAlive), this] {
        if (alive.lock() != nullptr) {
            ShowAsConfigured();
        }
    });
}

void CWallWnd::OnRouterChanged(const RouterChanges& changes, const RouterImage& image,
                               const DescriptionTable& descriptions) {
    const int n = TileCount();
    for (const RouterChanges::Event& event : changes.Events()) {
        switch (event.eKind) {
        case RouterChanges::Kind::MEMORY_WRITE:
            for (int i = 0; i < n; ++i) {
                if (m_models[i].OnMemoryWrite(image, descriptions, event.nFirstByte,
                                              event.nEndByte)) {
                    InvalidateTile(i);
                }
            }
            break;
        case RouterChanges::Kind::EXT_WRITE:
            for (int i = 0; i < n; ++i) {
                if (m_models[i].OnExtWrite(image, descriptions)) {
                    InvalidateTile(i);
                }
            }
            break;
        case RouterChanges::Kind::CROSSPOINT:
            for (const CrosspointRecord& r : changes.Records(event)) {
                if (r.nDst < 0 || r.nDst >= RECORD_DESTINATIONS) {
                    continue;
                }
                for (int i : m_recordTiles[r.nDst]) {
                    if (m_models[i].OnCrosspointRecord(r.nDst, r.nSource, image, descriptions)) {
                        InvalidateTile(i);
                    }
                }
            }
            break;
        }
    }
}

void CWallWnd::OnLinkStatus(const LinkStatus& status) {
    if (m_liveness.Update(status)) {
        // Every tally and status line changes look.
        Invalidate();
    }
    // The "no link m:ss" lines count up while the link is down.
    SetTick(m_liveness.Live() ? 0 : WALL_DOWN_TICK_MS);
}

void CWallWnd::OnTick() {
    if (!m_liveness.Live()) {
        InvalidateStatusLines();
    }
}

void CWallWnd::OnSize(int, int) {
    Invalidate();
}

void CWallWnd::InvalidateTile(int i) {
    InvalidateRect(WallTileRect(m_grid, GetClientRect(), i));
}

void CWallWnd::InvalidateStatusLines() {
    const CRect rcClient = GetClientRect();
    for (int i = 0; i < TileCount(); ++i) {
        InvalidateRect(TilePartsFor(WallTileRect(m_grid, rcClient, i)).rcStatus);
    }
}

void CWallWnd::OnPaint(CCanvas& canvas) {
    const CRect rcClient = GetClientRect();
    const std::string downText = m_liveness.Live() ? std::string() : m_liveness.DownText();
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
    const CrosspointModel& model = m_models[i];
    const TileLook look = TileLookFor(model.Tally(), m_liveness.Live(), m_options.eStaleTally);

    canvas.FrameRect(p.rcTile, WALL_GUTTER, WALL_BLACK);
    // Both lamps lit: red outside, green inside; otherwise one colour across the border.
    const int outer = look.crBorderOuter == look.crBorderInner ? p.nBorder : (p.nBorder + 1) / 2;
    canvas.FrameRect(p.rcBorder, outer, look.crBorderOuter);
    CRect rcInner = p.rcBorder;
    rcInner.DeflateRect(outer, outer);
    if (outer < p.nBorder) {
        canvas.FrameRect(rcInner, p.nBorder - outer, look.crBorderInner);
    }
    canvas.FillRect(p.rcFace, WALL_BLACK);
    canvas.FillRect(p.rcRedMark, look.crRedMark);
    canvas.FillRect(p.rcGreenMark, look.crGreenMark);
    if (look.bHatch) {
        const CRect& b = p.rcBorder;
        const CRect& f = p.rcFace;
        for (const CRect& strip :
             {CRect{b.left, b.top, b.right, f.top}, CRect{b.left, f.bottom, b.right, b.bottom},
              CRect{b.left, f.top, f.left, f.bottom}, CRect{f.right, f.top, b.right, f.bottom},
              p.rcRedMark, p.rcGreenMark}) {
            canvas.HatchRect(strip, WALL_HATCH_GAP, WALL_HATCH);
        }
    }
    canvas.DrawFittedText(m_labels[i], p.rcLabel, p.rcLabel.Height() * WALL_LETTER_SHARE / 100,
                          WALL_LABEL_TEXT, false);
    // Descriptions are padded with blanks: the letters, not the padding, are fitted and centred.
    std::string_view name = model.Text();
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
