#include "mqtt/mqtt_publisher.h"

#include <algorithm>
#include <charconv>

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

} // namespace

CMqttPublisher::CMqttPublisher(MqttPublishSettings settings) : m_settings(std::move(settings)) {
    m_settings.connection.nMaxInflight = MQTT_MAX_PENDING;
    m_settings.connection.strBirthPayload = "online";
    // The router link comes first: a flood of changes is published with what time is left.
    m_settings.connection.bBackground = true;
}

CMqttPublisher::~CMqttPublisher() {
    Stop();
}

bool CMqttPublisher::Start(CWatchBoard& board, const CRosterList& displays, std::string* pError) {
    m_pBoard = &board;
    std::unique_lock<std::mutex> lock(m_csStore);
    if (m_settings.bRouter) {
        board.KeepRouterView();
        AddRouterTopics();
    }
    board.AddConsumer(this);
    m_displays.Start(board, this, displays);
    m_displays.TakeChanged();
    m_linkSince = std::chrono::system_clock::now();
    SetLink(board);
    SetAllDisplays(board);
    if (m_settings.bRouter && board.HasTruth() && board.Router() != nullptr) {
        SetWholeRouter(*board.Router());
    }
    if (m_settings.bHomeAssistant) {
        SetDiscovery();
    }
    lock.unlock();
    if (!m_client.Start(m_settings.connection, this, pError, this)) {
        board.RemoveConsumer(this);
        m_pBoard = nullptr;
        return false;
    }
    m_bStarted = true;
    LogEvent("mqtt: publishing to %s:%d%s as %s, %d displays%s%s",
             m_settings.connection.strHost.c_str(), m_settings.connection.nPort,
             m_settings.connection.bTls ? " (TLS)" : "", m_settings.strPrefix.c_str(),
             m_displays.Count(), m_settings.bRouter ? ", the whole router" : "",
             m_settings.bHomeAssistant ? ", discovery" : "");
    return true;
}

void CMqttPublisher::Stop() {
    if (m_pBoard != nullptr) {
        m_pBoard->RemoveConsumer(this);
        m_pBoard = nullptr;
    }
    if (m_bStarted) {
        m_bStarted = false;
        // A clean stop says so itself; the will covers every other end.
        m_client.Stop(Topic("status"), "offline");
        LogEvent("mqtt: stopped, %s is offline", m_settings.strPrefix.c_str());
    }
}

void CMqttPublisher::SetLink(const CWatchBoard& board) {
    const auto since =
        std::chrono::duration_cast<std::chrono::seconds>(m_linkSince.time_since_epoch()).count();
    m_store.Set(Topic("link"), std::string("{\"state\":\"") + LinkStateWord(board.Status().eState) +
                                   "\",\"live\":" + Bool(board.Live()) +
                                   ",\"since\":" + std::to_string(since) + "}");
}

void CMqttPublisher::SetDisplay(const CWatchBoard& board, int number) {
    const CrosspointModel& state = board.State(m_displays.Slot(number));
    const CrosspointWatch& watch = state.Watch();
    const std::string label = m_displays.Label(board, number);
    const bool bTruth = board.HasTruth();
    const int tally = !bTruth                                                  ? 0
                      : board.Live() || m_settings.eStale == EStaleTally::KEEP ? state.Tally()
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
            ",\"live\":" + Bool(board.Live()) + "}";
    m_store.Set(Topic("display/" + std::to_string(number)), json);
}

void CMqttPublisher::SetAllDisplays(const CWatchBoard& board) {
    for (int n = 1; n <= m_displays.Count(); ++n) {
        SetDisplay(board, n);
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
}

void CMqttPublisher::SetRouterKey(const CRouterView& view, const CRouterKey& key) {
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

void CMqttPublisher::SetWholeRouter(const CRouterView& view) {
    // Only what differs from what went out before leaves again (the store compares); names
    // and tallies first, as with every change.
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
}

void CMqttPublisher::SetDiscovery() {
    std::string node = m_settings.strPrefix;
    for (char& c : node) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        c = ok ? c : '_';
    }
    for (int n = 1; n <= m_displays.Count(); ++n) {
        for (const char* lamp : {"red", "green"}) {
            const std::string object = "display" + std::to_string(n) + "_" + lamp;
            std::string json = "{\"name\":\"Display " + std::to_string(n) + " " + lamp +
                               "\",\"unique_id\":\"" + node + "_" + object +
                               "\",\"state_topic\":\"";
            AppendJsonString(json, Topic("display/" + std::to_string(n)));
            json += "\",\"value_template\":\"{{ 'ON' if value_json." + std::string(lamp) +
                    " else 'OFF' }}\",\"availability_topic\":\"";
            AppendJsonString(json, Topic("status"));
            json += "\",\"payload_available\":\"online\",\"payload_not_available\":\"offline\","
                    "\"device\":{\"identifiers\":[\"" +
                    node + "\"],\"name\":\"";
            AppendJsonString(json, m_settings.strPrefix);
            json += "\"}}";
            m_store.Set("homeassistant/binary_sensor/" + node + "/" + object + "/config", json);
        }
    }
}

void CMqttPublisher::OnWatchesChanged(const CWatchBoard& board, std::span<const int> changed) {
    m_displays.MarkSlots(changed);
    {
        std::lock_guard<std::mutex> lock(m_csStore);
        for (int n : m_displays.TakeChanged()) {
            SetDisplay(board, n);
        }
    }
    Hand();
}

void CMqttPublisher::OnLinkChanged(const CWatchBoard& board) {
    // "since" is when the state or the liveness last changed, not a heartbeat's count.
    if (board.Status().eState != m_eLastState || board.Live() != m_bLastLive) {
        m_eLastState = board.Status().eState;
        m_bLastLive = board.Live();
        m_linkSince = std::chrono::system_clock::now();
    }
    {
        std::lock_guard<std::mutex> lock(m_csStore);
        SetLink(board);
        // Liveness changes the lamps every display sends.
        SetAllDisplays(board);
    }
    Hand();
}

void CMqttPublisher::OnRouterChanged(const CWatchBoard& board) {
    const CRouterView* pView = board.Router();
    if (pView == nullptr || !m_settings.bRouter) {
        return;
    }
    std::unique_lock<std::mutex> lock(m_csStore);
    if (pView->Downloaded()) {
        SetWholeRouter(*pView);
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

void CMqttPublisher::OnMqttConnected() {
    LogEvent("mqtt: connected to %s:%d", m_settings.connection.strHost.c_str(),
             m_settings.connection.nPort);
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
    bool bWaiting = false;
    {
        std::lock_guard<std::mutex> lock(m_csStore);
        bWaiting = m_store.Waiting() > 0;
    }
    if (bWaiting) {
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
        ++n;
    }
    pMessages->resize(n);
    return n > 0;
}

void CMqttPublisher::Failed(int nKey) {
    std::lock_guard<std::mutex> lock(m_csStore);
    m_store.Failed(nKey);
}

void CMqttPublisher::Reconnected() {
    // The broker may have lost what it held (a restart without persistence), and what was
    // with the library when the connection went may never have arrived: everything goes out
    // again, each topic once, with its latest payload.
    std::lock_guard<std::mutex> lock(m_csStore);
    m_store.MarkAllDirty();
}
