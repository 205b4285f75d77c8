// A display fed by the broker instead of the gateway ([Source] section). It subscribes to the
// hub's availability and link topics and, for every crosspoint the display watches (the main
// window's and every output's), to that crosspoint's routed source and then to that source's
// name and tally; a routing change is one change of subscriptions, and a topic no crosspoint
// needs any more is dropped and its value forgotten. What arrives is written straight into the
// board's router model, the same model a gateway-fed display keeps, so the window and every
// output show it exactly alike.
//
// Liveness, from end to end: the state is live only while the broker connection is up, the
// hub says "online" and its link is live, the hub's heartbeat keeps coming (a link message
// published while we listen, not a retained copy from the broker's store; silent for
// BROKER_HUB_SILENT_PERIODS periods is not live), and every watched crosspoint's source, name
// and tally are known. A message that is not what the hub publishes is logged, ignored, and
// leaves its value unknown: it never shows, and never pins what was shown before. Once the
// broker connection drops nothing held about the hub is trusted until it speaks again.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "image/link_status.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_section.h"
#include "platform/interval_timer.h"
#include "image/feed_host.h"
#include "image/watch_board.h"

// The hub publishes its link at least this often; followers count it as silent after
// BROKER_HUB_SILENT_PERIODS periods without a heartbeat.
inline constexpr int BROKER_HUB_PERIOD_MS = 1000;
inline constexpr int BROKER_HUB_SILENT_PERIODS = 3;
// How often a follower looks at the hub's heartbeat.
inline constexpr int BROKER_HUB_CHECK_MS = 200;
// A message larger than this is not the hub's: it is ignored (and logged).
inline constexpr std::size_t BROKER_MAX_PAYLOAD = 64 * 1024;

class CBrokerSource : public IRouterFeed, public IMqttListener {
public:
    using Clock = std::chrono::steady_clock;

    explicit CBrokerSource(MqttSourceSettings settings);
    ~CBrokerSource() override;

    // Takes the place of the host's gateway link; false (with why) when it cannot start.
    // bConnect false: no broker connection is made (tests hand it the client's events).
    bool Start(IFeedHost& host, std::string* pError, bool bConnect = true);
    void Stop();

    void RestartFeed() override;
    std::string FeedName() const override { return "MQTT: " + m_settings.connection.strHost; }
    int FeedPort() const override { return m_settings.connection.nPort; }
    std::string FeedSource() const override { return "Hub: " + m_settings.strPrefix; }
    void OnMqttConnected() override;
    void OnMqttDown(const std::string& strWhy) override;
    void OnMqttMessage(const std::string& topic, const std::string& payload) override;
    void OnMqttMessage(const std::string& topic, const std::string& payload,
                       bool bRetained) override;
    void OnMqttMessagesTaken() override;

    // The topics subscribed now (tests look at what a routing change costs).
    const std::set<std::string>& Subscribed() const { return m_subscribed; }
    // When the hub's heartbeat last came on this session; false: none has.
    bool LastBeat(Clock::time_point* pWhen) const {
        *pWhen = m_lastBeat;
        return m_bBeat && m_bConnected;
    }
    // When the router was last heard through this hub: its heartbeat, less how long the
    // hub's own gateway had been quiet then; false: no heartbeat yet.
    bool LastHeard(Clock::time_point* pWhen) const {
        *pWhen = m_lastHeard;
        return m_bBeat && m_bConnected;
    }
    // Looks at the hub's heartbeat as the timer does (tests pass their own time).
    void CheckHub(Clock::time_point now = Clock::now());

private:
    // What one watched entry of the board holds subscriptions for.
    struct EntryClaim {
        CrosspointWatch watch;
        bool bClaimed = false;
        int nSource = -1;     // the source routed to it; -1 none known
        bool bValues = false; // it holds the claims of ValueTopics(watch)
    };

    std::string Topic(const std::string& rest) const { return m_settings.strPrefix + "/" + rest; }
    void Need(const std::string& rest);
    void Unneed(const std::string& rest);
    // The router value a topic (after the prefix) carries is no longer known.
    void ForgetValue(const std::string& rest);
    void ClaimSource(int entry, int source);
    static std::vector<std::string> ValueTopics(const CrosspointWatch& w);
    // The filter that follows a topic among its siblings (its last level as "+").
    static std::string Filter(const std::string& topic);
    void ClaimEntry(int entry);
    void ReleaseEntry(int entry);
    // Claims for new entries, a moved main crosspoint and crosspoints whose source changed.
    void Follow();
    void FlushSubscriptions();
    void Take(const std::string& rest, const std::string& payload, bool bRetained);
    void Ignore(const std::string& topic, const std::string& payload, const char* pszWhy);
    // Hands what was written to the board, and the state, in the order outputs must see them.
    void Publish();
    LinkState StateNow(Clock::time_point now) const;
    void ForgetHub();

    MqttSourceSettings m_settings;
    IFeedHost* m_pHost = nullptr;
    CMqttClient m_client;
    CIntervalTimer m_checkTimer;
    std::unordered_map<std::string, int> m_need; // topic (after the prefix) -> claims
    std::set<std::string> m_subscribed;          // whole topics, on this session
    std::vector<std::string> m_add, m_drop;      // after the prefix
    std::vector<EntryClaim> m_claims;            // by board entry
    std::vector<std::pair<int, int>> m_moved;    // crosspoints written in this batch
    bool m_bConnected = false;
    bool m_bHubOnline = false;
    bool m_bHubLive = false;
    LinkState m_eHubState = LinkState::WAITING;
    bool m_bBeat = false; // a heartbeat arrived on this session
    Clock::time_point m_lastBeat;
    Clock::time_point m_lastHeard; // the hub's gateway last heard, as the hub last said
    bool m_bHasSeq = false;
    std::int64_t m_nSeq = 0;
    bool m_bLoggedOnline = false;
    int m_nMessages = 0; // received since the start, for the log
    bool m_bStarted = false;
    // An output shows the whole router (a router overview): every crosspoint, name and tally
    // is followed, and nothing of it is forgotten.
    bool m_bWholeRouter = false;
};
