// Publishing the display's state to an MQTT broker ([MQTT] section): the hub's availability,
// the link's state, every display of the hub (numbered as on the web pages) and, with
// Router=1, the whole router (every crosspoint, every source's name and description, every
// tally). All of it renders what the board of watches holds; nothing here reads the image.
//
// Every topic is retained and goes out at QoS 1. The latest payload of each topic waits in a
// topic store, which the client's own thread empties; at most MQTT_MAX_PENDING messages are
// with the client library at once, so a slow or absent broker costs one entry per topic, never
// a growing queue, and the window's thread never waits for it. After a reconnect what was not
// acknowledged, and everything changed while away, goes out again (everything, when the broker
// did not keep the session and so may have lost what it held).
//
// Liveness, as a follower reads it:
// - `<Prefix>/status` is "online" while the hub's session lives, "offline" after a clean stop
//   or (the broker's last will) a lost one.
// - `<Prefix>/link` says whether the hub's states are the router's now. It is published again
//   at least every HUB_HEARTBEAT_MS from the thread that handles the router's messages, with a
//   "seq" that grows by one at every publication and the hub's UTC "time": a link message that
//   is not retained and whose seq advances is a sign of life. "since" changes only with the
//   state. "Live" goes out after the states it vouches for, "not live" before anything else
//   (see CTopicStore).
// - Before its first complete download the hub publishes `status` and a `link` that is not
//   live, nothing else; after each download it publishes every display topic and router topic
//   again, unchanged ones too, so one bad retained message cannot stay.
// - A clean stop publishes every `display/<n>` as not live, then `link` not live, then
//   `status` offline.
// - `<Prefix>/manifest` lists what the hub publishes; a hub that starts clears what the last
//   one published and this one does not (removed displays, the router, discovery configs).
// - Another client that writes the hub's `status` or `link` is answered at once with the
//   hub's own.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "image/display_roster.h"
#include "image/link_counters.h"
#include "image/watch_board.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_section.h"
#include "mqtt/topic_store.h"
#include "platform/interval_timer.h"
#include "platform/paced_call.h"

inline constexpr int MQTT_MAX_PENDING = 200;
// The hub's link goes out at least this often (the heartbeat); a follower counts a hub silent
// for three periods as not live.
inline constexpr int HUB_HEARTBEAT_MS = 1000;
// How long a starting hub waits, after its subscription is answered, for the last manifest.
inline constexpr int HUB_MANIFEST_WAIT_MS = 1000;
// Another client's writes to the hub's status or link are answered at once, at most once in
// this long (two hubs set up alike do not flood the broker); and logged at most this often.
inline constexpr int HUB_REASSERT_MIN_MS = 1000;
inline constexpr int HUB_REASSERT_LOG_MS = 60000;

// What a hub published, as its manifest says: display numbers, the router or not, discovery
// config topics.
struct CHubManifest {
    std::vector<int> displays;
    bool bRouter = false;
    std::vector<std::string> discovery;
};
std::string ManifestJson(const CHubManifest& manifest);
// False when the text is not a manifest.
bool ParseManifest(const std::string& text, CHubManifest* pManifest);
// The topics (after "<Prefix>/", or whole for discovery) that the old manifest names and the
// new one does not: what a starting hub clears. Discovery topics are taken only as Home
// Assistant config topics of this hub's node.
std::vector<std::string> ManifestLeftovers(const CHubManifest& old, const CHubManifest& now,
                                           const std::string& strPrefix,
                                           const std::string& strNode);

class CMqttPublisher : public IWatchConsumer, public IMqttListener, public IMqttOutbox {
public:
    explicit CMqttPublisher(MqttPublishSettings settings);
    ~CMqttPublisher() override;

    // Named in the discovery's device (the program's version).
    void SetSoftwareVersion(const std::string& strVersion) { m_strVersion = strVersion; }
    // The counts of the gateway link whose router this hub publishes: each link message then
    // says how long the gateway has been quiet ("heard", milliseconds), so that a follower
    // with a standby notices a silent gateway behind the hub as soon as one of its own.
    void SetGatewayCounters(const CLinkCounters* pCounters) { m_pGateway = pCounters; }
    // Puts the displays on the board (display 1 follows the main window's crosspoint, then
    // displays in order) and starts connecting.
    // bConnect false (tests only): no broker connection is made and no heartbeat timer runs;
    // the test takes what is published through the outbox (Take), calls Beat itself, and
    // hands the publisher the client's events.
    bool Start(CWatchBoard& board, const CRosterList& displays, std::string* pError,
               bool bConnect = true);
    // Publishes every display as not live, the link not live and "offline", and waits briefly
    // for the broker to take them; within a second whatever the broker does.
    void Stop();
    // Stops every publisher at once: each broker's goodbye is waited for side by side, so a
    // stop takes as long as the slowest broker, not their sum.
    static void StopAll(std::vector<std::unique_ptr<CMqttPublisher>>& publishers);

private:
    // The part of a stop that needs the window's thread (the board, the heartbeat's timer):
    // the last messages; then the part that waits on the broker, from any thread.
    std::vector<CMqttClient::Message> PrepareStop();
    void FinishStop(const std::vector<CMqttClient::Message>& last);

public:
    void OnWatchesChanged(const CWatchBoard& board, std::span<const int> changed) override;
    void OnLinkChanged(const CWatchBoard& board) override;
    void OnRouterChanged(const CWatchBoard& board) override;

    void OnMqttConnected() override;
    void OnMqttDown(const std::string& strWhy) override;
    void OnMqttMessage(const std::string& topic, const std::string& payload,
                       bool bRetained) override;
    void OnMqttSubscribed(const std::vector<std::string>& granted) override;

    // The outbox, asked on the client's thread.
    bool Take(std::vector<Message>* pMessages, int nMax) override;
    void Failed(int nKey) override;
    void Reconnected(bool bBrokerKept) override;
    std::chrono::milliseconds UntilNext() override;

    const MqttPublishSettings& Settings() const { return m_settings; }
    // The topics held, and those of them waiting to go out.
    std::size_t StoredTopics();
    std::size_t WaitingTopics();
    // The heartbeat's work (the timer's).
    void Beat();
    // The session's state and counts, as /metrics shows them.
    const web::CMqttSessionCounts& Counts() const { return *m_pCounts; }

private:
    std::string Topic(const std::string& rest) const { return m_settings.strPrefix + "/" + rest; }
    // The link's payload for this publication (counts it). Under m_csStore.
    std::string LinkPayload(bool bLive, const char* pszState);
    void SetLinkState(const CWatchBoard& board);
    std::string DisplayPayload(const CWatchBoard& board, int number, bool bLive) const;
    void SetDisplay(const CWatchBoard& board, int number, bool bForce = false);
    void SetAllDisplays(const CWatchBoard& board, bool bForce = false);
    void AddRouterTopics();
    void SetRouterKey(const CRouterModel& view, const CRouterKey& key);
    void SetWholeRouter(const CRouterModel& view, bool bForce);
    void SetDiscovery();
    std::string Node() const;
    // The first complete download opens the store. Under m_csStore.
    void CheckTruth(const CWatchBoard& board);
    void PublishManifest();
    void Reassert(const std::string& what);
    // Wakes the client when something waits.
    void Hand();
    // The displays a read changed (m_displaysChanged calls it once a pace at most: a flood of
    // router messages builds each display's payload once a pace, not once a message).
    void SetChangedDisplays();

    MqttPublishSettings m_settings;
    std::string m_strVersion;
    CWatchBoard* m_pBoard = nullptr;
    CDisplayRoster m_displays;
    // The window's thread sets, the client's thread takes; the lock is held for one change
    // of the board or one batch, never across a call into the library.
    std::mutex m_csStore;
    CTopicStore m_store;
    // When the client's thread looks at the store again at the latest (it was told so by
    // UntilNext): a topic that comes to rest sooner than that wakes it.
    CTopicStore::Clock::time_point m_clientLooks;
    int m_nLinkId = -1;
    int m_nManifestId = -1;
    // The router's topics, added first and in a fixed order: a key's topic number is reckoned.
    int m_nSourceBase = -1;
    int m_nTallyBase = -1;
    int m_nXptBase = -1;
    int m_nRouterEnd = -1;
    // The link as the next publication says it (under m_csStore).
    const char* m_pszLinkState = "waiting";
    bool m_bLinkLive = false;
    std::int64_t m_nSince = 0; // seconds since the epoch
    std::int64_t m_nSeq = 0;
    std::string m_strLastLink; // the link payload last handed to the client
    bool m_bTruth = false;     // the first download completed: the store is open
    // The manifest: what this hub publishes, and whether the last one was read (or waited
    // for long enough).
    CHubManifest m_manifest;
    bool m_bManifestKnown = false;
    bool m_bManifestOut = false;
    bool m_bManifestAsked = false;
    std::chrono::steady_clock::time_point m_manifestAsked;
    // Another client's writes to status or link.
    bool m_bReassertDue = false;
    std::chrono::steady_clock::time_point m_lastReassert;
    std::chrono::steady_clock::time_point m_lastReassertLog;
    int m_nReassertsUnlogged = 0;
    bool m_bReassertLogged = false;
    std::shared_ptr<web::CMqttSessionCounts> m_pCounts;
    CIntervalTimer m_heartbeat;
    CPacedCall m_displaysChanged{[this] { SetChangedDisplays(); }};
    CMqttClient m_client;
    bool m_bStarted = false;
    bool m_bStopping = false;
    const CLinkCounters* m_pGateway = nullptr; // prepared to stop; the broker's part is to follow
};
