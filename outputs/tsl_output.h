// TSL UMD output: sends the text and tally of a list of displays, each a slot on the board of
// watches, to one receiver (a multiviewer, a hardware UMD, a tally system). A display goes out
// as soon as its text or tally changes, and every display again every refresh period. Nothing
// is sent before the first complete download (the receiver keeps its own labels until we know
// better). While the link is not live every display is sent with its name and all tallies off,
// unless the stale policy is keep; the true state goes out again as soon as the link is live.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "image/watch_board.h"
#include "outputs/tsl_constants.h"
#include "outputs/tsl_encoder.h"
#include "platform/interval_timer.h"
#include "platform/output_socket.h"

struct TslDisplay {
    int nIndex = 0;
    CrosspointWatch watch;
};

struct TslConfig {
    TslProtocol eProtocol = TslProtocol::V50;
    OutputTransport eTransport = OutputTransport::UDP;
    std::string strHost;
    int nPort = 0;
    int nScreen = 0; // 5.0 only
    std::vector<TslDisplay> displays;
    // The display that follows the main window's crosspoint (Displays=main), or -1.
    int nMainDisplay = -1;
    int nRefreshMs = TSL_REFRESH_MS;
    int nReconnectMinMs = TSL_RECONNECT_MIN_MS;
    int nReconnectMaxMs = TSL_RECONNECT_MAX_MS;
};

class CTslOutput : public IWatchConsumer {
public:
    explicit CTslOutput(TslConfig config);
    ~CTslOutput() override;

    // Puts the displays on the board (the main display follows the main window's crosspoint)
    // and starts sending.
    void Start(CWatchBoard& board);
    void Stop();

    void OnWatchesChanged(const CWatchBoard& board, std::span<const int> changed) override;
    void OnLinkChanged(const CWatchBoard& board) override;

    const TslConfig& Config() const { return m_config; }
    COutputSocket::Stats Stats() const { return m_socket.GetStats(); }

private:
    struct Display {
        int nIndex;
        int nSlot = -1;
    };

    void Queue(const Display& display);
    void SendAll();
    void SendPending();

    TslConfig m_config;
    std::vector<Display> m_displays;
    std::vector<int> m_displayOfSlot;
    CWatchBoard* m_pBoard = nullptr;
    bool m_bLive = false;
    std::vector<TslDisplayMessage> m_pending;
    std::vector<TslPacket> m_units;
    COutputSocket m_socket;
    CIntervalTimer m_refresh;
};
