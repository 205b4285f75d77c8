// Publishing the display's state to an MQTT broker ([MQTT] section): the hub's availability,
// the link's state, every display of the hub (numbered as on the web pages) and, with
// Router=1, the whole router (every crosspoint, every source's name and description, every
// tally). All of it renders what the board of watches holds; nothing here reads the image.
//
// Every topic is retained and goes out at QoS 1. The latest payload of each topic waits in a
// topic store, which the client's own thread empties; at most MQTT_MAX_PENDING messages are
// with the client library at once, so a slow or absent broker costs one entry per topic, never
// a growing queue, and the window's thread never waits for it. After a reconnect what was not
// acknowledged, and everything changed while away, goes out again.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "image/display_roster.h"
#include "image/watch_board.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_section.h"
#include "mqtt/topic_store.h"

inline constexpr int MQTT_MAX_PENDING = 200;

class CMqttPublisher : public IWatchConsumer, public IMqttListener, public IMqttOutbox {
public:
    explicit CMqttPublisher(MqttPublishSettings settings);
    ~CMqttPublisher() override;

    // Puts the displays on the board (display 1 follows the main window's crosspoint, then
    // displays in order) and starts connecting.
    bool Start(CWatchBoard& board, const CRosterList& displays, std::string* pError);
    // Publishes "offline" and waits briefly for the broker to take it.
    void Stop();

    void OnWatchesChanged(const CWatchBoard& board, std::span<const int> changed) override;
    void OnLinkChanged(const CWatchBoard& board) override;
    void OnRouterChanged(const CWatchBoard& board) override;

    void OnMqttConnected() override;
    void OnMqttDown(const std::string& strWhy) override;

    // The outbox, asked on the client's thread.
    bool Take(std::vector<Message>* pMessages, int nMax) override;
    void Failed(int nKey) override;
    void Reconnected() override;

    const MqttPublishSettings& Settings() const { return m_settings; }
    // The topics held, and those of them waiting to go out.
    std::size_t StoredTopics();
    std::size_t WaitingTopics();

private:
    std::string Topic(const std::string& rest) const { return m_settings.strPrefix + "/" + rest; }
    void SetLink(const CWatchBoard& board);
    void SetDisplay(const CWatchBoard& board, int number);
    void SetAllDisplays(const CWatchBoard& board);
    void AddRouterTopics();
    void SetRouterKey(const CRouterView& view, const CRouterKey& key);
    void SetWholeRouter(const CRouterView& view);
    void SetDiscovery();
    // Wakes the client when something waits.
    void Hand();

    MqttPublishSettings m_settings;
    CWatchBoard* m_pBoard = nullptr;
    CDisplayRoster m_displays;
    // The window's thread sets, the client's thread takes; the lock is held for one change
    // of the board or one batch, never across a call into the library.
    std::mutex m_csStore;
    CTopicStore m_store;
    // The router's topics, added first and in a fixed order: a key's topic number is reckoned.
    int m_nSourceBase = -1;
    int m_nTallyBase = -1;
    int m_nXptBase = -1;
    CMqttClient m_client;
    std::chrono::system_clock::time_point m_linkSince = std::chrono::system_clock::now();
    bool m_bStarted = false;
    LinkState m_eLastState = LinkState::WAITING;
    bool m_bLastLive = false;
};
