#include "mqtt/mqtt_publisher.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <set>
#include <thread>

#include "image/person_text.h"
#include "mqtt/flat_json.h"
#include "platform/event_log.h"
#include "platform/winapp.h"

namespace {

const char* Bool(bool b) {
    return b ? "true" : "false";
}

// Router bytes (Windows-1252) as a JSON string with its quotes.
std::string RouterString(std::string_view bytes) {
    std::string out = "\"";
    AppendJsonString(out, Cp1252ToUtf8(bytes));
    out += '"';
    return out;
}

// A description as the window shows it: up to its first zero byte.
std::string_view UpToZero(std::string_view bytes) {
    return bytes.substr(0, bytes.find('\0'));
}

// Now in UTC, ISO 8601 with milliseconds: 2026-01-31T12:34:56.789Z.
std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::int64_t EpochSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::string ManifestJson(const CHubManifest& manifest) {
    nlohmann::json json;
    json["displays"] = manifest.displays;
    json["router"] = manifest.bRouter;
    json["discovery"] = manifest.discovery;
    return json.dump();
}

bool ParseManifest(const std::string& text, CHubManifest* pManifest) {
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) {
        return false;
    }
    CHubManifest manifest;
    if (const auto it = json.find("displays"); it != json.end() && it->is_array()) {
        for (const auto& n : *it) {
            if (n.is_number_integer() && n.get<long long>() >= 1 && n.get<long long>() <= 100000) {
                manifest.displays.push_back(n.get<int>());
            }
        }
    }
    if (const auto it = json.find("router"); it != json.end() && it->is_boolean()) {
        manifest.bRouter = it->get<bool>();
    }
    if (const auto it = json.find("discovery"); it != json.end() && it->is_array()) {
        for (const auto& t : *it) {
            if (t.is_string()) {
                manifest.discovery.push_back(t.get<std::string>());
            }
        }
    }
    *pManifest = std::move(manifest);
    return true;
}

std::vector<std::string> ManifestLeftovers(const CHubManifest& old, const CHubManifest& now,
                                           const std::string& strPrefix,
                                           const std::string& strNode) {
    std::vector<std::string> leftovers;
    const std::set<int> displays(now.displays.begin(), now.displays.end());
    for (const int n : std::set<int>(old.displays.begin(), old.displays.end())) {
        if (displays.count(n) == 0) {
            leftovers.push_back(strPrefix + "/display/" + std::to_string(n));
        }
    }
    if (old.bRouter && !now.bRouter) {
        for (int s = 1; s <= ROUTER_SOURCES; ++s) {
            leftovers.push_back(strPrefix + "/source/" + std::to_string(s));
        }
        for (int group = 1; group <= TALLY_GROUPS; ++group) {
            for (int s = 1; s <= MAX_NUMBER; ++s) {
                leftovers.push_back(strPrefix + "/tally/" + std::to_string(group) + "/" +
                                    std::to_string(s));
            }
        }
        for (int level = 1; level <= LEVELS; ++level) {
            for (int dst = 1; dst <= MAX_NUMBER; ++dst) {
                leftovers.push_back(strPrefix + "/xpt/" + std::to_string(level) + "/" +
                                    std::to_string(dst));
            }
        }
    }
    // A manifest names topics that anyone allowed to write it could name: only this hub's
    // own discovery configs are ever cleared.
    const std::set<std::string> discovery(now.discovery.begin(), now.discovery.end());
    const std::string mark = "/" + strNode + "/";
    for (const std::string& topic :
         std::set<std::string>(old.discovery.begin(), old.discovery.end())) {
        const bool bOurs = topic.rfind("homeassistant/", 0) == 0 &&
                           topic.find(mark) != std::string::npos && topic.size() > 7 &&
                           topic.compare(topic.size() - 7, 7, "/config") == 0 &&
                           topic.find_first_of("+#") == std::string::npos;
        if (bOurs && discovery.count(topic) == 0) {
            leftovers.push_back(topic);
        }
    }
    return leftovers;
}

CMqttPublisher::CMqttPublisher(MqttPublishSettings settings) : m_settings(std::move(settings)) {
    m_settings.connection.nMaxInflight = MQTT_MAX_PENDING;
    m_settings.connection.strBirthPayload = "online";
    // The router link comes first: a flood of changes is published with what time is left.
    m_settings.connection.bBackground = true;
    // A session the broker kept means it holds what went out: a reconnect sends only what
    // changed, not the whole router.
    m_settings.connection.bResumeSession = true;
    m_pCounts = std::make_shared<web::CMqttSessionCounts>();
    m_settings.connection.pCounts = m_pCounts;
    const std::chrono::milliseconds pace(std::max(m_settings.nPaceMs, 0));
    m_store.SetPace(pace);
    m_displaysChanged.SetInterval(pace);
}

CMqttPublisher::~CMqttPublisher() {
    Stop();
}

bool CMqttPublisher::Start(CWatchBoard& board, const CRosterList& displays, std::string* pError,
                           bool bConnect) {
    m_pBoard = &board;
    std::unique_lock<std::mutex> lock(m_csStore);
    if (m_settings.bRouter) {
        board.KeepRouterView();
        AddRouterTopics();
    }
    // Nothing but the link goes out before the first complete download.
    m_nLinkId = m_store.Add(Topic("link"));
    m_store.SetHerald(m_nLinkId);
    m_store.Hold(true);
    m_nManifestId = m_store.Add(Topic("manifest"));
    board.AddConsumer(this);
    m_displays.Start(board, this, displays);
    m_displays.TakeChanged();
    for (int n = 1; n <= m_displays.Count(); ++n) {
        m_manifest.displays.push_back(n);
    }
    m_manifest.bRouter = m_settings.bRouter;
    m_nSince = EpochSeconds();
    SetLinkState(board);
    if (m_settings.bHomeAssistant) {
        SetDiscovery();
    }
    CheckTruth(board);
    if (m_bTruth && m_settings.bRouter && board.Router() != nullptr) {
        // Started after the download: the router as it stands.
        SetWholeRouter(*board.Router(), true);
    }
    lock.unlock();
    if (!bConnect) {
        m_bStarted = true;
        return true;
    }
    if (!m_client.Start(m_settings.connection, this, pError, this)) {
        board.RemoveConsumer(this);
        m_pBoard = nullptr;
        return false;
    }
    m_bStarted = true;
    web::AddMqttSessionCounts(BrokerName(m_settings.connection), m_pCounts);
    // The heartbeat comes from the thread that handles the router's messages: a stuck thread
    // stops it, and followers see the hub stale. A little under the period: the timer may run
    // late by a few percent.
    m_heartbeat.Start(HUB_HEARTBEAT_MS * 9 / 10, [this] { Beat(); });
    LogEvent("mqtt: publishing to %s:%d%s as %s, %d displays%s%s",
             m_settings.connection.strHost.c_str(), m_settings.connection.nPort,
             m_settings.connection.bTls ? " (TLS)" : "", m_settings.strPrefix.c_str(),
             m_displays.Count(), m_settings.bRouter ? ", the whole router" : "",
             m_settings.bHomeAssistant ? ", discovery" : "");
    return true;
}

void CMqttPublisher::Stop() {
    const std::vector<CMqttClient::Message> last = PrepareStop();
    if (m_bStopping) {
        FinishStop(last);
    }
}

void CMqttPublisher::StopAll(std::vector<std::unique_ptr<CMqttPublisher>>& publishers) {
    std::vector<std::vector<CMqttClient::Message>> last;
    for (const auto& p : publishers) {
        last.push_back(p->PrepareStop());
    }
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < publishers.size(); ++i) {
        CMqttPublisher* p = publishers[i].get();
        if (!p->m_bStopping) {
            continue;
        }
        if (publishers.size() == 1) {
            p->FinishStop(last[i]);
        } else {
            threads.emplace_back([p, &message = last[i]] { p->FinishStop(message); });
        }
    }
    for (std::thread& t : threads) {
        t.join();
    }
    publishers.clear();
}

std::vector<CMqttClient::Message> CMqttPublisher::PrepareStop() {
    m_heartbeat.Stop();
    m_displaysChanged.Cancel();
    const CWatchBoard* pBoard = m_pBoard;
    if (m_pBoard != nullptr) {
        m_pBoard->RemoveConsumer(this);
        m_pBoard = nullptr;
    }
    if (!m_bStarted) {
        return {};
    }
    m_bStarted = false;
    m_bStopping = true;
    // Every display not live (as the stale policy shows it), then the link, then offline: a
    // follower that reads any of them knows the hub no longer vouches for them. Nothing of
    // the displays went out before the first download, and nothing does now.
    std::vector<CMqttClient::Message> last;
    {
        std::lock_guard<std::mutex> lock(m_csStore);
        if (m_bTruth && pBoard != nullptr) {
            for (int n = 1; n <= m_displays.Count(); ++n) {
                last.push_back(
                    {Topic("display/" + std::to_string(n)), DisplayPayload(*pBoard, n, false)});
            }
        }
        m_bLinkLive = false;
        m_pszLinkState = "stopped";
        m_nSince = EpochSeconds();
        last.push_back({Topic("link"), LinkPayload(false, m_pszLinkState)});
    }
    last.push_back({Topic("status"), "offline"});
    return last;
}

void CMqttPublisher::FinishStop(const std::vector<CMqttClient::Message>& last) {
    m_bStopping = false;
    m_client.Stop(last);
    web::RemoveMqttSessionCounts(m_pCounts.get());
    LogEvent("mqtt: stopped, %s is offline on %s", m_settings.strPrefix.c_str(),
             BrokerName(m_settings.connection).c_str());
}

std::string CMqttPublisher::LinkPayload(bool bLive, const char* pszState) {
    ++m_nSeq;
    std::string json = std::string("{\"state\":\"") + pszState + "\",\"live\":" + Bool(bLive) +
                       ",\"since\":" + std::to_string(m_nSince) +
                       ",\"seq\":" + std::to_string(m_nSeq) + ",\"time\":\"" + UtcNow() + "\"";
    const std::int64_t last =
        m_pGateway != nullptr ? m_pGateway->nLastFrameNs.load(std::memory_order_relaxed) : 0;
    if (last != 0) {
        const auto quiet = std::chrono::steady_clock::now().time_since_epoch() -
                           std::chrono::steady_clock::duration(last);
        json += ",\"heard\":" +
                std::to_string(std::max<std::int64_t>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count()));
    }
    json += "}";
    return json;
}

void CMqttPublisher::SetLinkState(const CWatchBoard& board) {
    // Live only with the truth: a link up before the first download vouches for nothing.
    const bool bLive = board.Live() && board.HasTruth();
    const char* pszState = LinkStateWord(board.Status().eState);
    // "since" is when the state or the liveness last changed, not a heartbeat's count.
    if (bLive != m_bLinkLive || std::string_view(pszState) != m_pszLinkState) {
        m_nSince = EpochSeconds();
    }
    m_pszLinkState = pszState;
    m_bLinkLive = bLive;
    m_store.SetHeraldLive(bLive);
    // The payload is made as the link is taken (its seq and time); only its turn is set here.
    m_store.MarkDirty(m_nLinkId);
}

std::string CMqttPublisher::DisplayPayload(const CWatchBoard& board, int number, bool bLive) const {
    const CrosspointModel& state = board.State(m_displays.Slot(number));
    const CrosspointWatch& watch = state.Watch();
    const std::string label = m_displays.Label(board, number);
    const bool bTruth = board.HasTruth();
    // One stale policy for every output: the board's ([Display] StaleTally).
    const int tally = !bTruth                                             ? 0
                      : bLive || board.StalePolicy() == EStaleTally::KEEP ? state.Tally()
                                                                          : 0;
    std::string json = "{\"label\":\"";
    AppendJsonString(json, label);
    json += "\",\"dst\":" + std::to_string(watch.nDst) +
            ",\"level\":" + std::to_string(watch.nLevel) +
            ",\"group\":" + std::to_string(watch.nTallyGroup) +
            ",\"description\":" + Bool(watch.bDescription) +
            ",\"source\":" + std::to_string(bTruth ? state.Source() : 0) +
            ",\"text\":" + RouterString(bTruth ? state.Text() : std::string_view()) +
            ",\"red\":" + Bool((tally & 2) != 0) + ",\"green\":" + Bool((tally & 1) != 0) +
            ",\"live\":" + Bool(bLive) + "}";
    return json;
}

void CMqttPublisher::SetDisplay(const CWatchBoard& board, int number, bool bForce) {
    const int id = m_store.Add(Topic("display/" + std::to_string(number)));
    m_store.SetUrgent(id);
    m_store.Set(id, DisplayPayload(board, number, board.Live() && board.HasTruth()));
    if (bForce) {
        m_store.MarkDirty(id);
    }
}

void CMqttPublisher::SetAllDisplays(const CWatchBoard& board, bool bForce) {
    for (int n = 1; n <= m_displays.Count(); ++n) {
        SetDisplay(board, n, bForce);
    }
}

void CMqttPublisher::AddRouterTopics() {
    m_nSourceBase = m_store.Add(Topic("source/1"));
    for (int s = 2; s <= ROUTER_SOURCES; ++s) {
        m_store.Add(Topic("source/" + std::to_string(s)));
    }
    m_nTallyBase = m_store.Add(Topic("tally/1/1"));
    for (int group = 1; group <= TALLY_GROUPS; ++group) {
        for (int s = group == 1 ? 2 : 1; s <= MAX_NUMBER; ++s) {
            m_store.Add(Topic("tally/" + std::to_string(group) + "/" + std::to_string(s)));
        }
    }
    m_nXptBase = m_store.Add(Topic("xpt/1/1"));
    for (int level = 1; level <= LEVELS; ++level) {
        for (int dst = level == 1 ? 2 : 1; dst <= MAX_NUMBER; ++dst) {
            m_store.Add(Topic("xpt/" + std::to_string(level) + "/" + std::to_string(dst)));
        }
    }
    m_nRouterEnd = static_cast<int>(m_store.Topics());
}

void CMqttPublisher::SetRouterKey(const CRouterModel& view, const CRouterKey& key) {
    // The store holds the router's topics at fixed numbers: a change costs no name.
    char number[12];
    const auto Decimal = [&number](int value) {
        const auto [end, ec] = std::to_chars(number, number + sizeof number, value);
        return std::string_view(number, std::size_t(end - number));
    };
    switch (key.eKind) {
    case CRouterKey::EKind::XPT:
        m_store.Set(m_nXptBase + (key.nA - 1) * MAX_NUMBER + (key.nB - 1),
                    Decimal(view.Crosspoint(key.nA, key.nB)));
        break;
    case CRouterKey::EKind::SOURCE:
        m_store.Set(m_nSourceBase + (key.nA - 1),
                    "{\"name\":" + RouterString(view.Name(key.nA)) + ",\"description\":" +
                        (view.Undescribed(key.nA)
                             ? std::string("null")
                             : RouterString(UpToZero(view.Description(key.nA)))) +
                        "}");
        break;
    case CRouterKey::EKind::TALLY:
        m_store.Set(m_nTallyBase + (key.nA - 1) * MAX_NUMBER + (key.nB - 1),
                    Decimal(view.Tally(key.nA, key.nB)));
        break;
    }
}

void CMqttPublisher::SetWholeRouter(const CRouterModel& view, bool bForce) {
    // Names and tallies first, as with every change. Forced (after a download), every topic
    // goes out again, unchanged ones too: a follower that holds a bad retained message gets
    // the true one.
    for (int s = 1; s <= ROUTER_SOURCES; ++s) {
        SetRouterKey(view, CRouterKey{CRouterKey::EKind::SOURCE, s, 0});
    }
    for (int group = 1; group <= TALLY_GROUPS; ++group) {
        for (int s = 1; s <= MAX_NUMBER; ++s) {
            SetRouterKey(view, CRouterKey{CRouterKey::EKind::TALLY, group, s});
        }
    }
    for (int level = 1; level <= LEVELS; ++level) {
        for (int dst = 1; dst <= MAX_NUMBER; ++dst) {
            SetRouterKey(view, CRouterKey{CRouterKey::EKind::XPT, level, dst});
        }
    }
    if (bForce) {
        for (int id = m_nSourceBase; id < m_nRouterEnd; ++id) {
            m_store.MarkDirty(id);
        }
    }
}

std::string CMqttPublisher::Node() const {
    std::string node = m_settings.strPrefix;
    for (char& c : node) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        c = ok ? c : '_';
    }
    return node;
}

void CMqttPublisher::SetDiscovery() {
    const std::string node = Node();
    nlohmann::json device;
    device["identifiers"] = nlohmann::json::array({node});
    device["name"] = m_settings.strPrefix;
    device["model"] = "tavrin hub";
    device["manufacturer"] = "tavrin";
    if (!m_strVersion.empty()) {
        device["sw_version"] = m_strVersion;
    }
    // Available while the hub is online and its link is live: a lamp of a hub whose router
    // link is down is not a tally.
    const nlohmann::json availability = nlohmann::json::array(
        {{{"topic", Topic("status")},
          {"payload_available", "online"},
          {"payload_not_available", "offline"}},
         {{"topic", Topic("link")},
          {"value_template", "{{ 'online' if value_json.live else 'offline' }}"},
          {"payload_available", "online"},
          {"payload_not_available", "offline"}}});
    for (int n = 1; n <= m_displays.Count(); ++n) {
        const std::string state = Topic("display/" + std::to_string(n));
        const auto Entity = [&](const char* pszComponent, const std::string& object,
                                const std::string& name, const std::string& value) {
            nlohmann::json config;
            config["name"] = name;
            config["unique_id"] = node + "_" + object;
            config["state_topic"] = state;
            config["value_template"] = value;
            config["availability"] = availability;
            config["availability_mode"] = "all";
            config["device"] = device;
            const std::string topic = std::string("homeassistant/") + pszComponent + "/" + node +
                                      "/" + object + "/config";
            m_store.Set(topic, config.dump());
            m_manifest.discovery.push_back(topic);
        };
        for (const char* lamp : {"red", "green"}) {
            Entity("binary_sensor", "display" + std::to_string(n) + "_" + lamp,
                   "Display " + std::to_string(n) + " " + lamp,
                   "{{ 'ON' if value_json." + std::string(lamp) + " else 'OFF' }}");
        }
        Entity("sensor", "display" + std::to_string(n) + "_source",
               "Display " + std::to_string(n) + " source", "{{ value_json.text }}");
    }
}

void CMqttPublisher::CheckTruth(const CWatchBoard& board) {
    if (m_bTruth || !board.HasTruth()) {
        return;
    }
    // The first complete download: from now on the hub's topics are the router's.
    // The router's topics go out with the download's own router change (once per download).
    m_bTruth = true;
    SetAllDisplays(board, true);
    SetLinkState(board);
    PublishManifest();
    m_store.Hold(false);
}

void CMqttPublisher::PublishManifest() {
    // Only once the last manifest was read: publishing first would overwrite it unread.
    if (m_bManifestOut || !m_bManifestKnown || !m_bTruth) {
        return;
    }
    m_bManifestOut = true;
    m_store.Set(m_nManifestId, ManifestJson(m_manifest));
}

void CMqttPublisher::OnWatchesChanged(const CWatchBoard& board, std::span<const int> changed) {
    m_displays.MarkSlots(changed);
    {
        std::lock_guard<std::mutex> lock(m_csStore);
        CheckTruth(board);
    }
    m_displaysChanged.Request();
}

void CMqttPublisher::SetChangedDisplays() {
    if (m_pBoard == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_csStore);
        for (int n : m_displays.TakeChanged()) {
            SetDisplay(*m_pBoard, n);
        }
    }
    Hand();
}

void CMqttPublisher::OnLinkChanged(const CWatchBoard& board) {
    {
        std::lock_guard<std::mutex> lock(m_csStore);
        const bool bWasLive = m_bLinkLive;
        CheckTruth(board);
        const bool bLive = board.Live() && board.HasTruth();
        if (bLive && !bWasLive && m_bTruth) {
            // The truth regained: every display goes out again (the router's topics went with
            // the download), and the live link after them.
            SetAllDisplays(board, true);
        }
        // Not live goes out first, live last (the store orders them).
        SetLinkState(board);
        if (m_bTruth) {
            // Liveness changes the lamps every display sends.
            SetAllDisplays(board);
        }
    }
    Hand();
}

void CMqttPublisher::OnRouterChanged(const CWatchBoard& board) {
    const CRouterModel* pView = board.Router();
    if (pView == nullptr || !m_settings.bRouter) {
        return;
    }
    std::unique_lock<std::mutex> lock(m_csStore);
    CheckTruth(board);
    if (pView->Downloaded()) {
        SetWholeRouter(*pView, true);
    } else {
        // Names and tallies go out before the crosspoints that route to them: a display that
        // follows a new route finds its source's name and tally already current.
        for (const CRouterKey::EKind eKind :
             {CRouterKey::EKind::SOURCE, CRouterKey::EKind::TALLY, CRouterKey::EKind::XPT}) {
            for (const CRouterKey& key : pView->Changed()) {
                if (key.eKind == eKind) {
                    SetRouterKey(*pView, key);
                }
            }
        }
    }
    lock.unlock();
    Hand();
}

void CMqttPublisher::Beat() {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(m_csStore);
        m_store.MarkDirty(m_nLinkId);
        if (!m_bManifestKnown && m_bManifestAsked &&
            now - m_manifestAsked >= std::chrono::milliseconds(HUB_MANIFEST_WAIT_MS)) {
            // No manifest came: the broker holds none (a first start, or one it lost).
            m_bManifestKnown = true;
            PublishManifest();
        }
    }
    if (m_bReassertDue && now - m_lastReassert >= std::chrono::milliseconds(HUB_REASSERT_MIN_MS)) {
        Reassert(std::string());
    }
    if (m_nReassertsUnlogged > 0 &&
        now - m_lastReassertLog >= std::chrono::milliseconds(HUB_REASSERT_LOG_MS)) {
        LogEvent("mqtt: another client wrote %s/status or link %d more times; the hub's own "
                 "was published again each time",
                 m_settings.strPrefix.c_str(), m_nReassertsUnlogged);
        m_nReassertsUnlogged = 0;
        m_lastReassertLog = now;
    }
    Hand();
}

void CMqttPublisher::OnMqttConnected() {
    LogEvent("mqtt: connected to %s:%d", m_settings.connection.strHost.c_str(),
             m_settings.connection.nPort);
    // The hub's own status and link (to answer another client that writes them) and the last
    // manifest (what to clear). Not what this client publishes itself.
    m_client.Subscribe({Topic("status"), Topic("link"), Topic("manifest")}, true);
}

void CMqttPublisher::OnMqttSubscribed(const std::vector<std::string>& granted) {
    if (std::find(granted.begin(), granted.end(), Topic("manifest")) != granted.end() &&
        !m_bManifestAsked) {
        // A retained manifest follows the answer at once; the heartbeat stops waiting.
        m_bManifestAsked = true;
        m_manifestAsked = std::chrono::steady_clock::now();
    }
}

void CMqttPublisher::OnMqttMessage(const std::string& topic, const std::string& payload,
                                   bool bRetained) {
    if (topic == Topic("manifest")) {
        CHubManifest old;
        if (!bRetained || !ParseManifest(payload, &old)) {
            return;
        }
        std::lock_guard<std::mutex> lock(m_csStore);
        // What the last hub published and this one does not is cleared (an empty retained
        // message removes it); what this one publishes is never among it.
        const std::vector<std::string> leftovers =
            ManifestLeftovers(old, m_manifest, m_settings.strPrefix, Node());
        for (const std::string& t : leftovers) {
            m_store.Set(m_store.Add(t), "");
        }
        if (!leftovers.empty()) {
            LogEvent("mqtt: %zu topics the last hub published and this one does not are cleared",
                     leftovers.size());
        }
        if (!m_bManifestKnown) {
            m_bManifestKnown = true;
            PublishManifest();
        } else if (m_bManifestOut && !leftovers.empty()) {
            // A stale manifest came back (another client wrote it): ours goes again.
            m_store.MarkDirty(m_nManifestId);
        }
        return;
    }
    bool bDiffers = false;
    if (topic == Topic("status")) {
        bDiffers = payload != "online";
    } else if (topic == Topic("link")) {
        std::lock_guard<std::mutex> lock(m_csStore);
        bDiffers = !bRetained || payload != m_strLastLink;
    }
    if (!bDiffers) {
        return;
    }
    if (bRetained) {
        // Held by the broker from before this session (an earlier run's, or another client's
        // while this one was away): the hub's own replaces it, unremarked.
        if (topic == Topic("status")) {
            m_client.Publish(topic, "online");
        } else {
            std::lock_guard<std::mutex> lock(m_csStore);
            m_store.MarkDirty(m_nLinkId);
        }
        Hand();
        return;
    }
    // This client never hears its own messages: one published now is another client's.
    m_pCounts->nReasserts.fetch_add(1, std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    if (!m_bReassertLogged) {
        m_bReassertLogged = true;
        m_lastReassertLog = now;
        LogEvent("mqtt: another client wrote %s; the hub publishes its own again (further "
                 "cases are counted)",
                 topic.c_str());
    } else {
        ++m_nReassertsUnlogged;
    }
    m_bReassertDue = true;
    if (now - m_lastReassert >= std::chrono::milliseconds(HUB_REASSERT_MIN_MS)) {
        Reassert(topic);
    }
}

void CMqttPublisher::Reassert(const std::string&) {
    m_bReassertDue = false;
    m_lastReassert = std::chrono::steady_clock::now();
    m_client.Publish(Topic("status"), "online");
    {
        std::lock_guard<std::mutex> lock(m_csStore);
        m_store.MarkDirty(m_nLinkId);
    }
    Hand();
}

void CMqttPublisher::OnMqttDown(const std::string& strWhy) {
    LogError("mqtt: %s:%d: %s; retrying", m_settings.connection.strHost.c_str(),
             m_settings.connection.nPort, strWhy.c_str());
}

std::size_t CMqttPublisher::StoredTopics() {
    std::lock_guard<std::mutex> lock(m_csStore);
    return m_store.Topics();
}

std::size_t CMqttPublisher::WaitingTopics() {
    std::lock_guard<std::mutex> lock(m_csStore);
    return m_store.Waiting();
}

void CMqttPublisher::Hand() {
    bool bReady = false;
    {
        std::lock_guard<std::mutex> lock(m_csStore);
        const auto now = CTopicStore::Clock::now();
        const auto rested = m_store.UntilRested(now);
        bReady = m_store.Ready() || (rested.count() >= 0 && now + rested < m_clientLooks);
    }
    if (bReady) {
        m_client.Wake();
    }
}

bool CMqttPublisher::Take(std::vector<Message>* pMessages, int nMax) {
    std::lock_guard<std::mutex> lock(m_csStore);
    pMessages->resize(std::size_t(std::max(nMax, 0)));
    std::size_t n = 0;
    while (n < pMessages->size()) {
        Message& m = (*pMessages)[n];
        if (!m_store.TakeNext(&m.nKey, &m.strTopic, &m.strPayload)) {
            break;
        }
        if (m.nKey == m_nLinkId) {
            // Each publication of the link is counted and timed as it goes.
            m.strPayload = LinkPayload(m_bLinkLive, m_pszLinkState);
            m_strLastLink = m.strPayload;
        }
        ++n;
    }
    pMessages->resize(n);
    return n > 0;
}

std::chrono::milliseconds CMqttPublisher::UntilNext() {
    std::lock_guard<std::mutex> lock(m_csStore);
    const auto now = CTopicStore::Clock::now();
    const auto rested = m_store.UntilRested(now);
    m_clientLooks = now + (rested.count() >= 0 ? std::min(rested, std::chrono::milliseconds(MQTT_POLL_MS))
                                               : std::chrono::milliseconds(MQTT_POLL_MS));
    return rested;
}

void CMqttPublisher::Failed(int nKey) {
    std::lock_guard<std::mutex> lock(m_csStore);
    m_store.Failed(nKey);
}

void CMqttPublisher::Reconnected(bool bBrokerKept) {
    std::lock_guard<std::mutex> lock(m_csStore);
    if (!bBrokerKept) {
        // The broker may have lost what it held (a restart without persistence): everything
        // goes out again, each topic once, with its latest payload, the live link last.
        m_store.MarkAllDirty();
    }
    // The link at once: a follower learns the hub is back.
    m_store.MarkDirty(m_nLinkId);
}
