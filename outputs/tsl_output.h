// TSL UMD output: a consumer of the router state that sends the text and tally of a list of
// displays to one receiver (a multiviewer, a hardware UMD, a tally system). A display goes
// out as soon as its text or tally changes, and every display again every refresh period.
// Nothing is sent before the first complete download (the receiver keeps its own labels
// until we know better). While the link is not live every display is sent with its tallies
// off and its name kept (unless the stale policy keeps the tally); when it is live again the
// true state goes out at once.
//
// Only the latest state waits: each display is its current state and a bit that says it has
// not gone out yet. A receiver that cannot keep up, or stops reading for a while, gets the
// current state of each changed display once, in index order, when it takes more: never a
// history, and the memory used does not grow with the time it is behind.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "image/router_consumer.h"
#include "image/stale_tally.h"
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
    std::string strHost; // an IPv6 address without its brackets
    int nPort = 0;
    int nScreen = 0; // 5.0 only
    // 5.0: one display message per packet, for receivers that read only the first one.
    bool bOnePerPacket = false;
    std::vector<TslDisplay> displays;
    // The display that follows the main window's crosspoint (Displays=main), or -1.
    int nMainDisplay = -1;
    // What the tallies show while the link is not live: KEEP sends them as they were, any
    // other policy sends them off (TSL has no dimmed tally).
    EStaleTally eStale = EStaleTally::DIM;
    int nRefreshMs = TSL_REFRESH_MS;
    int nReconnectMinMs = TSL_RECONNECT_MIN_MS;
    int nReconnectMaxMs = TSL_RECONNECT_MAX_MS;
    int nDescriptionWaitMs = TSL_DESCRIPTION_WAIT_MS;
};

class CTslOutput : public IRouterConsumer {
public:
    explicit CTslOutput(TslConfig config);
    ~CTslOutput() override;

    // Where the main window's crosspoint is read from (it changes with the setup dialog).
    void SetMainWatchSource(std::function<CrosspointWatch()> mainWatch);
    // Takes the current router state and link status, and starts sending.
    void Start(const RouterImage& image, const DescriptionTable& descriptions,
               const LinkStatus& status);
    void Stop();

    void OnRouterChanged(const RouterChanges& changes, const RouterImage& image,
                         const DescriptionTable& descriptions) override;
    void OnLinkStatus(const LinkStatus& status) override;

    const TslConfig& Config() const { return m_config; }
    COutputSocket::Stats Stats() const { return m_socket.GetStats(); }
    // Displays whose latest state has not gone out yet (the receiver is behind, or absent).
    std::size_t PendingDisplays() const;

private:
    struct Display {
        int nIndex;
        CrosspointModel model;
        bool bDirty = false; // the current state has not gone out yet
    };

    void FollowMainWatch();
    void MarkAll();
    void SendAll();
    void SendPending();
    // Sends one packet's worth of displays (positions in m_displays); false when the socket
    // is behind and the rest has to wait.
    bool SendBatch(const std::vector<std::size_t>& batch);
    // A description display whose description has not arrived yet, while it may still come.
    bool HeldBack(const Display& d) const;
    int ShownTally(const Display& d) const;

    TslConfig m_config;
    std::vector<Display> m_displays;
    std::vector<std::size_t> m_order; // positions in m_displays, by index
    std::function<CrosspointWatch()> m_mainWatch;
    const RouterImage* m_pImage = nullptr;
    const DescriptionTable* m_pDescriptions = nullptr;
    bool m_bHaveState = false; // a download completed: the models hold the router's state
    bool m_bLive = false;      // the link is live (CLinkLiveness)
    bool m_bWaitDescriptions = false;
    std::vector<std::size_t> m_ascii, m_unicode;
    std::vector<TslDisplayMessage> m_messages;
    std::vector<TslPacket> m_units;
    COutputSocket m_socket;
    CIntervalTimer m_refresh;
    CIntervalTimer m_descriptionWait;
};
