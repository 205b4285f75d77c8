// TSL UMD output: sends the text and tally of a list of displays, each a slot on the board of
// watches, to one receiver (a multiviewer, a hardware UMD, a tally system). A display goes out
// as soon as its text or tally changes, and every display again every refresh period. Changes
// that follow each other closer than the change interval are gathered: the second waits for
// the end of the interval and goes out with whatever else changed meanwhile.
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

#include <string>
#include <vector>

#include "image/watch_board.h"
#include "outputs/tsl_constants.h"
#include "outputs/tsl_encoder.h"
#include "platform/interval_timer.h"
#include "platform/paced_call.h"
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
    int nRefreshMs = TSL_REFRESH_MS;
    int nChangeIntervalMs = TSL_CHANGE_INTERVAL_MS;
    int nReconnectMinMs = TSL_RECONNECT_MIN_MS;
    int nReconnectMaxMs = TSL_RECONNECT_MAX_MS;
    int nDescriptionWaitMs = TSL_DESCRIPTION_WAIT_MS;
};

class CTslOutput : public IWatchConsumer {
public:
    explicit CTslOutput(TslConfig config);
    ~CTslOutput() override;

    // Puts the displays on the board (the main display follows the main window's crosspoint)
    // and starts sending. While the link is not live the tallies follow the board's stale
    // policy: KEEP sends them as they were, any other sends them off (TSL has no dimmed tally).
    void Start(CWatchBoard& board);
    void Stop();

    void OnWatchesChanged(const CWatchBoard& board, std::span<const int> changed) override;
    void OnLinkChanged(const CWatchBoard& board) override;

    const TslConfig& Config() const { return m_config; }
    COutputSocket::Stats Stats() const { return m_socket.GetStats(); }
    // The counts for readers on other threads (the web pages' metrics), and the receiver's
    // "host:port" that names them.
    std::shared_ptr<const COutputSocket::Counters> SharedCounters() const {
        return m_socket.SharedCounters();
    }
    std::string ReceiverName() const { return m_socket.Name(); }
    // Displays whose latest state has not gone out yet (the receiver is behind, or absent).
    std::size_t PendingDisplays() const;

private:
    struct Display {
        int nIndex;
        int nSlot = -1;
        bool bDirty = false; // the current state has not gone out yet
    };

    const CrosspointModel& State(const Display& d) const { return m_pBoard->State(d.nSlot); }
    void MarkAll();
    void SendAll();
    void SendPending();
    // Sends the changed displays now, or at the end of the change interval.
    void SendChanges();
    // Sends one packet's worth of displays (positions in m_displays); false when the socket
    // is behind and the rest has to wait.
    bool SendBatch(const std::vector<std::size_t>& batch);
    // A description display whose description has not arrived yet, while it may still come.
    bool HeldBack(const Display& d) const;

    TslConfig m_config;
    std::vector<Display> m_displays;
    std::vector<std::size_t> m_order;        // positions in m_displays, by index
    std::vector<std::size_t> m_displayOfSlot; // position in m_displays of each slot of ours
    CWatchBoard* m_pBoard = nullptr;
    bool m_bHaveState = false; // the board holds the truth: a download completed
    bool m_bLive = false;      // the link is live
    bool m_bWaitDescriptions = false;
    std::vector<std::size_t> m_ascii, m_unicode;
    std::vector<TslDisplayMessage> m_messages;
    std::vector<TslPacket> m_units;
    COutputSocket m_socket;
    CIntervalTimer m_refresh;
    CIntervalTimer m_descriptionWait;
    CPacedCall m_changes{[this] { SendPending(); }};
};
