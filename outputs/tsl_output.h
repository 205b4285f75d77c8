// TSL UMD output: a consumer of the router state that sends the text and tally of a list of
// displays to one receiver (a multiviewer, a hardware UMD, a tally system). A display goes
// out as soon as its text or tally changes, and every display again every refresh period.
// Nothing is sent before the first complete download (the receiver keeps its own labels
// until we know better); after that the last known state is kept and refreshed while the link
// is down, as the main window keeps showing it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "image/router_consumer.h"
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

private:
    struct Display {
        int nIndex;
        CrosspointModel model;
    };

    void FollowMainWatch();
    void SendAll();
    void SendPending();

    TslConfig m_config;
    std::vector<Display> m_displays;
    std::function<CrosspointWatch()> m_mainWatch;
    const RouterImage* m_pImage = nullptr;
    const DescriptionTable* m_pDescriptions = nullptr;
    bool m_bHaveState = false; // a download completed: the models hold the router's state
    std::vector<TslDisplayMessage> m_pending;
    std::vector<TslPacket> m_units;
    COutputSocket m_socket;
    CIntervalTimer m_refresh;
};
