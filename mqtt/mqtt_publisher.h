// Publishing the display's state to an MQTT broker ([MQTT] section): the hub's availability,
// the link's state, every display of the hub (numbered as on the web pages) and, with
// Router=1, the whole router (every crosspoint, every source's name and description, every
// tally). All of it renders what the board of watches holds; nothing here reads the image.
//
// Every topic is retained and goes out at QoS 1. The latest payload of each topic waits in a
// topic store; at most MQTT_MAX_PENDING messages are with the client library at once, so a slow
// or absent broker costs one entry per topic, never a growing queue. After a reconnect what
// was not acknowledged, and everything changed while away, goes out again.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/watch_board.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_section.h"
#include "mqtt/topic_store.h"
#include "web/display_board.h"
#include "web/web_pages.h"

inline constexpr int MQTT_MAX_PENDING = 200;

class CMqttPublisher : public IWatchConsumer, public IMqttListener {
public:
    explicit CMqttPublisher(MqttPublishSettings settings);
    ~CMqttPublisher() override;

    // Puts the displays on the board (display 1 follows the main window's crosspoint, then
    // displays in order) and starts connecting.
    bool Start(CWatchBoard& board, const std::vector<web::CWebDisplay>& displays,
               std::string* pError);
    // Publishes "offline" and waits briefly for the broker to take it.
    void Stop();

    void OnWatchesChanged(const CWatchBoard& board, std::span<const int> changed) override;
    void OnLinkChanged(const CWatchBoard& board) override;
    void OnRouterChanged(const CWatchBoard& board) override;

    void OnMqttConnected() override;
    void OnMqttDown(const std::string& strWhy) override;
    void OnMqttPublished(const std::vector<int>& mids) override;

    const MqttPublishSettings& Settings() const { return m_settings; }
    const CTopicStore& Store() const { return m_store; }

private:
    std::string Topic(const std::string& rest) const { return m_settings.strPrefix + "/" + rest; }
    void SetLink(const CWatchBoard& board);
    void SetDisplay(const CWatchBoard& board, int number);
    void SetAllDisplays(const CWatchBoard& board);
    void SetRouterKey(const CRouterView& view, const CRouterKey& key);
    void SetWholeRouter(const CRouterView& view);
    void SetDiscovery();
    void Pump();
    void PumpSoon();

    MqttPublishSettings m_settings;
    CWatchBoard* m_pBoard = nullptr;
    web::CDisplayBoard m_displays;
    std::vector<std::string> m_labels; // display n's label at n - 1 (the main one follows)
    CTopicStore m_store;
    CMqttClient m_client;
    std::unordered_map<int, std::string> m_pending; // message id -> topic
    // One pump waits in the event queue at most: the changes of every message handled before
    // it go out together, and a flood of them costs the link one pass per turn of the loop.
    bool m_bPumpPosted = false;
    std::shared_ptr<CMqttPublisher*> m_pSelf;
    std::chrono::system_clock::time_point m_linkSince = std::chrono::system_clock::now();
    bool m_bStarted = false;
    LinkState m_eLastState = LinkState::WAITING;
    bool m_bLastLive = false;
};
