// CWallWnd: the wall of displays, a second top-level window showing one tile per monitored
// crosspoint (label, name, tally). It is a consumer of the router state: after each read it
// updates only its own tiles' models and repaints only the tiles that changed, at most once a
// frame interval.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/crosspoint_model.h"
#include "image/link_liveness.h"
#include "image/router_consumer.h"
#include "platform/canvas_wnd.h"
#include "wall/tile_layout.h"
#include "wall/wall_options.h"

class CWnd;

class CWallWnd : public CCanvasWnd, public IRouterConsumer {
public:
    explicit CWallWnd(WallOptions options);
    ~CWallWnd() override;

    // Makes the window (owned by pOwner's, when given) and takes the current state: the image
    // (null before the window has one) and the link's status. Show() puts it on the screen.
    bool Open(CWnd* pOwner, const RouterImage* pImage, const DescriptionTable& descriptions,
              const LinkStatus& status);
    // Shows it as the options ask (full screen, screen, stay on top).
    void ShowAsConfigured();
    // The same once the event loop runs: after the main window is up, so that a full-screen
    // wall lies above it.
    void ShowWhenIdle();

    void OnRouterChanged(const RouterChanges& changes, const RouterImage& image,
                         const DescriptionTable& descriptions) override;
    void OnLinkStatus(const LinkStatus& status) override;

    int TileCount() const { return static_cast<int>(m_models.size()); }
    const CrosspointModel& Tile(int i) const { return m_models[i]; }
    // The label line of tile i: its label, or the destination and level without one.
    const std::string& Label(int i) const { return m_labels[i]; }
    const WallGrid& Grid() const { return m_grid; }
    bool Live() const { return m_liveness.Live(); }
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
    std::vector<CrosspointModel> m_models;
    std::vector<std::string> m_labels;
    // Tiles at level 1 by destination: crosspoint records reach only these.
    std::vector<std::vector<int>> m_recordTiles;
    CLinkLiveness m_liveness;
    // Lets a deferred show know that the wall still exists.
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};
