// The display's sources of the router's state, in priority order, and the one it shows
// ([Source]): with Gateway=1 its own gateway link first, then each hub Prefix= lists, each on
// every broker MQTT= lists. Every source keeps a model of its own on a board of its own, fed
// exactly as a lone source would feed the display; the board the outputs render shows the model
// of the source the rule of failover (image/source_selector.h) chooses. A switch is one step:
// the shown model takes the new source's values where they differ from the old one's, and its
// state; so no output sees a stale moment while another source is live, nor a state of one
// source vouched for by the other.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/feed_host.h"
#include "image/source_selector.h"
#include "image/watch_board.h"
#include "mqtt/mqtt_section.h"
#include "platform/interval_timer.h"
#include "web/source_metrics.h"

class CBrokerSource;

// How often the failover looks at silence, new watches and a better source coming back.
inline constexpr int FAILOVER_CHECK_MS = 100;

class CSourceFailover : public IRouterFeed {
public:
    using Clock = std::chrono::steady_clock;

    // strFile: the settings file (client ids are made from it).
    CSourceFailover(MqttSourceSettings settings, std::string strFile);
    ~CSourceFailover() override;
    CSourceFailover(const CSourceFailover&) = delete;
    CSourceFailover& operator=(const CSourceFailover&) = delete;

    // Takes the place of the host's gateway link (or puts it first, with Gateway=1); false
    // (with why) when no source can start. bConnect false: no broker connection is made (tests
    // hand the brokers' events to Broker(i)).
    bool Start(IFeedHost& host, std::string* pError, bool bConnect = true);
    void Stop();

    void RestartFeed() override;
    std::string FeedName() const override;
    int FeedPort() const override;
    // The status bar's words: "via studio-a/backup (standby)"; "Hub: <prefix>" for a lone hub.
    std::string FeedSource() const override;
    // The source for the service manager's line: the broker for a lone hub ("MQTT: host"),
    // else the shown source's name.
    std::string StatusName() const;
    // Called after each switch of the shown source.
    void SetOnSwitch(std::function<void()> onSwitch) { m_onSwitch = std::move(onSwitch); }
    bool KeepsGateway() const override { return m_bGateway; }
    bool ShowsGateway() const override { return m_bGateway && m_nShown <= 0; }

    int Sources() const { return static_cast<int>(m_sources.size()); }
    const std::string& SourceName(int i) const { return m_sources[i]->strName; }
    // The source shown (-1: none holds the router's state yet), and the switches so far.
    int Active() const { return m_nShown; }
    int Switches() const { return m_nSwitches; }
    // Whether source i is usable (it holds the router's state, is live and is heard from).
    bool Usable(int i) const { return m_selector.Usable(i, CSourceSelector::Clock::now()); }
    // A hub's source (nullptr for the gateway link), and any source's own board.
    CBrokerSource* Broker(int i) const { return m_sources[i]->pBroker.get(); }
    CWatchBoard& SourceBoard(int i) const { return *m_sources[i]->pBoard; }
    // Looks at every source as the timer does (tests pass their own time).
    void Check(Clock::time_point now = Clock::now());

private:
    class CSource : public IFeedHost, public IWatchConsumer {
    public:
        CSource(CSourceFailover& owner, int nIndex, bool bKnown);
        ~CSource() override;
        // The host of a hub's feed: its own board.
        CWatchBoard& Board() override { return *pBoard; }
        void AttachFeed(IRouterFeed* /*pFeed*/) override {}
        void FeedModelChanged() override;
        void FeedEndRead() override;
        void FeedState(LinkState eState) override;
        // What the source's board tells: a read, and a change of its link.
        void OnWatchesChanged(const CWatchBoard& /*board*/, std::span<const int> /*changed*/) override {
        }
        void OnLinkChanged(const CWatchBoard& board) override;
        void OnRouterChanged(const CWatchBoard& board) override;

        CSourceFailover& owner;
        int nIndex;
        std::string strName;
        std::unique_ptr<CWatchBoard> pBoard;
        std::unique_ptr<CBrokerSource> pBroker; // none: the gateway link
        // Entries of the shown board this board watches too (0, the main one, always).
        int nSynced = 1;
        bool bWholeRouter = false;
        // The gateway link's frames counted when last looked at, and when one last came.
        std::uint64_t nFrames = 0;
        bool bHeard = false;
        Clock::time_point lastHeard;
    };

    CrosspointWatch MainWatch() const;
    // Every source's board watches what the shown board watches.
    void SyncWatches();
    void OnSourceRead(int i);
    void OnSourceLink(int i);
    // Decides which source is shown now, and switches when it changed.
    void Evaluate(Clock::time_point now);
    void SwitchTo(int i, const std::string& strReason);
    // The shown board takes what source i's read changed (all of it: bAll).
    void Mirror(int i, bool bAll);
    void UpdateCounts();

    MqttSourceSettings m_settings;
    std::string m_strFile;
    bool m_bGateway = false;
    IFeedHost* m_pHost = nullptr;
    std::vector<std::unique_ptr<CSource>> m_sources;
    CSourceSelector m_selector;
    int m_nShown = -1;
    int m_nSwitches = 0; // changes from one shown source to another
    int m_nGeneration = -1;
    CIntervalTimer m_timer;
    std::shared_ptr<web::CSourceCounts> m_pCounts;
    bool m_bStarted = false;
    bool m_bEvaluating = false;
    std::function<void()> m_onSwitch;
};
