// A display fed by the broker instead of the gateway ([Source] section). It subscribes to the
// hub's availability and link topics and, for every crosspoint the display watches (the main
// window's and every output's), to that crosspoint's routed source and then to that source's
// name and tallies; a routing change is one change of subscriptions. What arrives is written
// into the window's image at the places the gateway's messages would put it and read out as
// they are, so the window and every output show exactly what a gateway-fed display shows.
//
// Until every watched crosspoint is known the window says "Connect..." as while waiting for
// the gateway; after that the state is stale (by the display's policy) while the broker
// connection is down, the hub is offline or the hub's own link is not live. A message that is
// not what the hub publishes is logged and ignored: it never shows.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include "image/link_status.h"
#include "mqtt/image_writer.h"
#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_section.h"
#include "ui/umd_dlg.h"

class CBrokerSource : public CUmdDlg::IFeed, public IMqttListener {
public:
    explicit CBrokerSource(MqttSourceSettings settings);
    ~CBrokerSource() override;

    // Takes the window's place of the gateway link; false (with why) when it cannot start.
    bool Start(CUmdDlg& dlg, std::string* pError);
    void Stop();

    void RestartFeed() override;
    std::string FeedName() const override { return "MQTT: " + m_settings.connection.strHost; }
    int FeedPort() const override { return m_settings.connection.nPort; }
    void OnMqttConnected() override;
    void OnMqttDown(const std::string& strWhy) override;
    void OnMqttMessage(const std::string& topic, const std::string& payload) override;

    // The topics subscribed now (tests look at what a routing change costs).
    const std::set<std::string>& Subscribed() const { return m_subscribed; }

private:
    struct SourceText {
        std::string strName;        // Windows-1252
        std::string strDescription; // empty: never described
    };
    std::string Topic(const std::string& rest) const { return m_settings.strPrefix + "/" + rest; }
    // The topics the watched crosspoints need now, and whether all of them are known.
    std::set<std::string> Needed(bool* pComplete) const;
    void Resubscribe();
    void Take(const std::string& rest, const std::string& payload);
    void Ignore(const std::string& topic, const std::string& payload, const char* pszWhy);
    // Writes what is known into the image and has it read out; then the link state.
    void Sync();
    void UpdateState();
    bool SourceReady(int source, int level, int dst) const;

    MqttSourceSettings m_settings;
    CUmdDlg* m_pDlg = nullptr;
    CMqttClient m_client;
    CImageWriter m_writer;
    std::set<std::string> m_subscribed;
    std::map<std::pair<int, int>, int> m_xpt;   // (level, dst) -> source
    std::map<int, SourceText> m_sources;        // source -> name, description
    std::map<std::pair<int, int>, int> m_tally; // (group, source) -> 0..3
    bool m_bConnected = false;
    bool m_bTruth = false;
    int m_nMessages = 0; // received since the start, for the log
    bool m_bHubOnline = false;
    bool m_bHubLive = false;
    LinkState m_eHubState = LinkState::WAITING;
    bool m_bStarted = false;
    bool m_bReread = false;       // the main crosspoint moved: read it once it is known
    bool m_bNamesChanged = false; // a description changed since the last readout
};
