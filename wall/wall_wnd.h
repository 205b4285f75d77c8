// CWallWnd: the wall of displays, a second top-level window showing one tile per monitored
// crosspoint (label, name, tally). Its tiles are slots on the board of watches: after each read
// it repaints only the tiles the board says changed, at most once a frame interval.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/crosspoint_model.h"
#include "image/watch_board.h"
#include "platform/canvas_wnd.h"
#include "wall/tile_layout.h"
#include "wall/wall_options.h"

class CWnd;

class CWallWnd : public CCanvasWnd, public IWatchConsumer {
public:
    explicit CWallWnd(WallOptions options);
    ~CWallWnd() override;

    // Makes the window (owned by pOwner's, when given) and puts its tiles on the board, which
    // then tells it of changes until the wall is destroyed. ShowAsConfigured() puts it on the
    // screen.
    bool Open(CWnd* pOwner, CWatchBoard& board);
    // Shows it as the options ask (full screen, screen, stay on top).
    void ShowAsConfigured();
    // The same once the event loop runs: after the main window is up, so that a full-screen
    // wall lies above it.
    void ShowWhenIdle();

    void OnWatchesChanged(const CWatchBoard& board, std::span<const int> changed) override;
    void OnLinkChanged(const CWatchBoard& board) override;

    int TileCount() const { return static_cast<int>(m_labels.size()); }
    const CrosspointModel& Tile(int i) const { return m_pBoard->State(m_slots[i]); }
    // The label line of tile i: its label, or the destination and level without one.
    const std::string& Label(int i) const { return m_labels[i]; }
    const WallGrid& Grid() const { return m_grid; }
    bool Live() const { return m_pBoard != nullptr && m_pBoard->Live(); }
    const WallOptions& Options() const { return m_options; }

protected:
    void OnPaint(CCanvas& canvas) override;
    void OnSize(int cx, int cy) override;
    void OnTick() override;

private:
    void PaintTile(CCanvas& canvas, int i, const std::string& downText);
    void InvalidateTile(int i);
    void InvalidateStatusLines();

    WallOptions m_options;
    WallGrid m_grid;
    std::vector<std::string> m_labels;
    CWatchBoard* m_pBoard = nullptr;
    // The board's slot of each tile, and the tile of each slot of ours.
    std::vector<int> m_slots;
    std::vector<int> m_tileOfSlot;
    bool m_bLive = false;
    // Lets a deferred show know that the wall still exists.
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};
