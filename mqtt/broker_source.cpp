#include "mqtt/broker_source.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstring>
#include <optional>

#include "image/person_text.h"
#include "platform/codepage.h"
#include "platform/event_log.h"

namespace {

// A whole decimal number from min to max, nothing else.
bool Whole(std::string_view text, int min, int max, int* pValue) {
    int n = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty() || n < min ||
        n > max || (text.size() > 1 && text.front() == '0')) {
        return false;
    }
    *pValue = n;
    return true;
}

// "a/b" of whole numbers.
bool Pair(std::string_view text, int maxA, int maxB, int* pA, int* pB) {
    const std::size_t slash = text.find('/');
    return slash != std::string_view::npos && Whole(text.substr(0, slash), 1, maxA, pA) &&
           Whole(text.substr(slash + 1), 1, maxB, pB);
}

// UTF-8 text from the broker as router bytes; false when it is not UTF-8 the code page holds.
bool RouterBytes(const std::string& utf8, std::string* pBytes) {
    if (!IsUtf8(utf8)) {
        return false;
    }
    *pBytes = Utf8ToAnsi(utf8);
    // Characters outside the code page came back as '?': the hub never sends those.
    return Cp1252ToUtf8(*pBytes) == utf8;
}

// A JSON object; nothing for anything else, and for an object that names a key twice (which
// of the two values the hub meant cannot be told).
std::optional<nlohmann::json> JsonObject(const std::string& text) {
    bool duplicate = false;
    std::vector<std::set<std::string>> keys;
    const auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        switch (event) {
        case nlohmann::json::parse_event_t::object_start:
            keys.emplace_back();
            break;
        case nlohmann::json::parse_event_t::object_end:
            if (!keys.empty()) {
                keys.pop_back();
            }
            break;
        case nlohmann::json::parse_event_t::key:
            if (!keys.empty() && parsed.is_string() &&
                !keys.back().insert(parsed.get_ref<const std::string&>()).second) {
                duplicate = true;
            }
            break;
        default:
            break;
        }
        return true;
    };
    nlohmann::json json = nlohmann::json::parse(text, watch, false);
    if (json.is_discarded() || duplicate || !json.is_object()) {
        return std::nullopt;
    }
    return json;
}

std::string Num(int n) {
    return std::to_string(n);
}

} // namespace

CBrokerSource::CBrokerSource(MqttSourceSettings settings) : m_settings(std::move(settings)) {}

CBrokerSource::~CBrokerSource() {
    Stop();
}

bool CBrokerSource::Start(IFeedHost& host, std::string* pError, bool bConnect) {
    m_pHost = &host;
    // Nothing of the router is known until the hub's topics say it.
    host.Board().Model().ForgetAll();
    host.AttachFeed(this);
    if (bConnect && !m_client.Start(m_settings.connection, this, pError)) {
        host.AttachFeed(nullptr);
        m_pHost = nullptr;
        return false;
    }
    m_bStarted = true;
    Need("status");
    Need("link");
    Follow();
    m_checkTimer.Start(BROKER_HUB_CHECK_MS, [this] { CheckHub(); });
    LogEvent("source: the router's state from the broker %s:%d%s, hub %s",
             m_settings.connection.strHost.c_str(), m_settings.connection.nPort,
             m_settings.connection.bTls ? " (TLS)" : "", m_settings.strPrefix.c_str());
    return true;
}

void CBrokerSource::Stop() {
    if (!m_bStarted) {
        return;
    }
    m_bStarted = false;
    m_checkTimer.Stop();
    m_client.Stop();
    if (m_pHost != nullptr) {
        m_pHost->AttachFeed(nullptr);
        m_pHost = nullptr;
    }
}

// --- What the watched crosspoints need ---

void CBrokerSource::Need(const std::string& rest) {
    if (m_need[rest]++ == 0) {
        std::erase(m_drop, rest);
        m_add.push_back(rest);
    }
}

void CBrokerSource::Unneed(const std::string& rest) {
    const auto it = m_need.find(rest);
    if (it == m_need.end() || --it->second > 0) {
        return;
    }
    m_need.erase(it);
    std::erase(m_add, rest);
    m_drop.push_back(rest);
}

void CBrokerSource::ForgetValue(const std::string& rest) {
    CRouterModel& model = m_pHost->Board().Model();
    int a = 0, b = 0;
    if (rest == "source/+") {
        for (int n = 1; n <= ROUTER_SOURCES; ++n) {
            model.ForgetSource(n);
        }
    } else if (rest.size() > 8 && rest.rfind("tally/", 0) == 0 && rest.ends_with("/+") &&
               Whole(rest.substr(6, rest.size() - 8), 1, TALLY_GROUPS, &a)) {
        for (int n = 1; n <= MAX_NUMBER; ++n) {
            model.ForgetTally(a, n);
        }
    } else if (rest.rfind("source/", 0) == 0 && Whole(rest.substr(7), 1, ROUTER_SOURCES, &a)) {
        model.ForgetSource(a);
    } else if (rest.rfind("tally/", 0) == 0 &&
               Pair(rest.substr(6), TALLY_GROUPS, MAX_NUMBER, &a, &b)) {
        model.ForgetTally(a, b);
    } else if (rest.rfind("xpt/", 0) == 0 && Pair(rest.substr(4), LEVELS, MAX_NUMBER, &a, &b)) {
        model.ForgetCrosspoint(a, b);
    }
}

void CBrokerSource::ClaimSource(int entry, int source) {
    // Every source's name and the watched groups' tallies are followed already (ClaimEntry):
    // a new route finds its source's values held, and the watch is never without them.
    m_claims[entry].nSource = source;
}

// The topics a watch needs besides its crosspoint: the names of every source (descriptions
// run to source 2048), and every tally of its group. Followed as a whole rather than source by
// source, so that a route change never waits for a subscription to be answered.
std::vector<std::string> CBrokerSource::ValueTopics(const CrosspointWatch& w) {
    std::vector<std::string> topics = {"source/+"};
    if (w.nTallyGroup >= 1 && w.nTallyGroup <= TALLY_GROUPS) {
        topics.push_back("tally/" + Num(w.nTallyGroup) + "/+");
    }
    return topics;
}

void CBrokerSource::ClaimEntry(int entry) {
    const CWatchBoard& board = m_pHost->Board();
    EntryClaim& c = m_claims[entry];
    c.watch = board.EntryState(entry).Watch();
    c.bClaimed = true;
    c.nSource = -1;
    const CrosspointWatch& w = c.watch;
    if (w.nDst < 1 || w.nDst > MAX_NUMBER || w.nLevel < 1 || w.nLevel > LEVELS) {
        return; // nothing is routed there: the model reads source 0
    }
    Need("xpt/" + Num(w.nLevel) + "/" + Num(w.nDst));
    for (const std::string& t : ValueTopics(w)) {
        Need(t);
    }
    c.bValues = true;
    if (board.Router()->CrosspointKnown(w.nLevel, w.nDst)) {
        ClaimSource(entry, board.Router()->Crosspoint(w.nLevel, w.nDst));
    }
}

void CBrokerSource::ReleaseEntry(int entry) {
    EntryClaim& c = m_claims[entry];
    if (!c.bClaimed) {
        return;
    }
    ClaimSource(entry, -1);
    const CrosspointWatch& w = c.watch;
    if (w.nDst >= 1 && w.nDst <= MAX_NUMBER && w.nLevel >= 1 && w.nLevel <= LEVELS) {
        Unneed("xpt/" + Num(w.nLevel) + "/" + Num(w.nDst));
    }
    if (c.bValues) {
        for (const std::string& t : ValueTopics(w)) {
            Unneed(t);
        }
        c.bValues = false;
    }
    c.bClaimed = false;
}

void CBrokerSource::Follow() {
    const CWatchBoard& board = m_pHost->Board();
    if (board.WholeRouterWanted() && !m_bWholeRouter) {
        m_bWholeRouter = true;
        for (const char* rest : {"xpt/#", "source/#", "tally/#"}) {
            Need(rest);
        }
    }
    // The main crosspoint moves with the setup.
    if (!m_claims.empty() && !(m_claims[0].watch == board.EntryState(0).Watch())) {
        ReleaseEntry(0);
        ClaimEntry(0);
    }
    // Watches added since (an output or a page that opened): entries are only ever appended.
    while (static_cast<int>(m_claims.size()) < board.Entries()) {
        m_claims.emplace_back();
        ClaimEntry(static_cast<int>(m_claims.size()) - 1);
    }
    // A crosspoint that moved needs its new source's name and tally instead of the old one's:
    // only the entries that watch it are looked at.
    for (const auto& [level, dst] : m_moved) {
        for (int entry : board.EntriesAt(level, dst)) {
            if (entry < static_cast<int>(m_claims.size()) && m_claims[entry].bClaimed &&
                board.Router()->CrosspointKnown(level, dst)) {
                ClaimSource(entry, board.Router()->Crosspoint(level, dst));
            }
        }
    }
    m_moved.clear();
}

void CBrokerSource::FlushSubscriptions() {
    // What is no longer watched is forgotten: it would be out of date when watched again. (A
    // topic needed again before this point was never dropped, and is current.)
    if (!m_bWholeRouter) {
        for (const std::string& rest : m_drop) {
            ForgetValue(rest);
        }
    }
    if (!m_bConnected) {
        m_drop.clear(); // a new session subscribes to what is needed then, nothing else
        return;
    }
    std::vector<std::string> drop, add;
    for (const std::string& rest : m_drop) {
        if (m_subscribed.erase(Topic(rest)) != 0) {
            drop.push_back(Topic(rest));
        }
    }
    for (const std::string& rest : m_add) {
        if (m_subscribed.insert(Topic(rest)).second) {
            add.push_back(Topic(rest));
        }
    }
    m_drop.clear();
    m_add.clear();
    if (!drop.empty()) {
        m_client.Unsubscribe(drop);
    }
    if (!add.empty()) {
        m_client.Subscribe(add);
    }
}

// --- The broker ---

void CBrokerSource::RestartFeed() {
    // The setup moved the main crosspoint: its topics replace the old ones, and the window
    // shows it as soon as it is known.
    Publish();
}

void CBrokerSource::ForgetHub() {
    m_bHubOnline = false;
    m_bHubLive = false;
    m_eHubState = LinkState::WAITING;
    m_bBeat = false;
    m_bHasSeq = false;
}

void CBrokerSource::OnMqttConnected() {
    LogEvent("source: connected to %s:%d", m_settings.connection.strHost.c_str(),
             m_settings.connection.nPort);
    m_bConnected = true;
    // A new session holds no subscription of the last one, and what the hub said on it is
    // not trusted: the hub must say it again on this one.
    ForgetHub();
    m_subscribed.clear();
    m_drop.clear();
    m_add.clear();
    for (const auto& [rest, claims] : m_need) {
        m_add.push_back(rest);
    }
    Publish();
}

void CBrokerSource::OnMqttDown(const std::string& strWhy) {
    LogError("source: %s:%d: %s; retrying", m_settings.connection.strHost.c_str(),
             m_settings.connection.nPort, strWhy.c_str());
    m_bConnected = false;
    ForgetHub();
    m_subscribed.clear();
    Publish();
}

void CBrokerSource::Ignore(const std::string& topic, const std::string& payload,
                           const char* pszWhy) {
    std::string shown = payload.substr(0, 40);
    for (char& c : shown) {
        const auto u = static_cast<unsigned char>(c);
        c = u < 0x20 || u >= 0x7F ? '?' : c;
    }
    LogError("source: ignored %s: %s (\"%s\")", topic.c_str(), pszWhy, shown.c_str());
}

std::string CBrokerSource::Filter(const std::string& topic) {
    // ".../source/9" -> ".../source/+", ".../tally/1/9" -> ".../tally/1/+"
    const auto slash = topic.rfind('/');
    return slash == std::string::npos ? std::string() : topic.substr(0, slash + 1) + "+";
}

void CBrokerSource::OnMqttMessage(const std::string& topic, const std::string& payload) {
    OnMqttMessage(topic, payload, false);
}

void CBrokerSource::OnMqttMessage(const std::string& topic, const std::string& payload,
                                  bool bRetained) {
    ++m_nMessages;
    const std::string head = m_settings.strPrefix + "/";
    if (topic.rfind(head, 0) != 0) {
        return;
    }
    const bool whole = m_bWholeRouter && (topic.compare(head.size(), 4, "xpt/") == 0 ||
                                          topic.compare(head.size(), 7, "source/") == 0 ||
                                          topic.compare(head.size(), 6, "tally/") == 0);
    if (!whole && m_subscribed.count(topic) == 0 && m_subscribed.count(Filter(topic)) == 0) {
        return; // a message of a subscription since dropped
    }
    Take(topic.substr(head.size()), payload, bRetained);
}

void CBrokerSource::OnMqttMessagesTaken() {
    Publish();
}

void CBrokerSource::Take(const std::string& rest, const std::string& payload, bool bRetained) {
    const std::string topic = Topic(rest);
    CRouterModel& model = m_pHost->Board().Model();
    int a = 0, b = 0;
    if (payload.size() > BROKER_MAX_PAYLOAD) {
        // Not what the hub publishes: what the topic held is no longer known.
        if (rest == "status") {
            m_bHubOnline = false;
        } else if (rest == "link") {
            m_bHubLive = false;
        } else {
            ForgetValue(rest);
        }
        return Ignore(topic, payload.substr(0, 40), "larger than 64 KB");
    }
    if (rest == "status") {
        if (payload != "online" && payload != "offline") {
            m_bHubOnline = false;
            return Ignore(topic, payload, "not online or offline");
        }
        m_bHubOnline = payload == "online";
        if (m_bHubOnline != m_bLoggedOnline) {
            m_bLoggedOnline = m_bHubOnline;
            LogEvent("source: the hub %s is %s", m_settings.strPrefix.c_str(),
                     m_bHubOnline ? "online" : "offline");
        }
    } else if (rest == "link") {
        const auto json = JsonObject(payload);
        LinkState eState = LinkState::WAITING;
        const auto live = json ? json->find("live") : nlohmann::json::const_iterator();
        const auto state = json ? json->find("state") : nlohmann::json::const_iterator();
        // A hub that stops cleanly says "stopped" last: its link is closed.
        const bool stopped = json && state != json->end() && state->is_string() &&
                             state->get_ref<const std::string&>() == "stopped";
        if (stopped) {
            eState = LinkState::CLOSED;
        }
        if (!json || live == json->end() || !live->is_boolean() || state == json->end() ||
            !state->is_string() ||
            (!stopped && !LinkStateFromWord(state->get_ref<const std::string&>(), &eState))) {
            m_bHubLive = false;
            return Ignore(topic, payload, "not the hub's link state");
        }
        m_bHubLive = live->get<bool>();
        m_eHubState = eState;
        // A heartbeat is a link message the hub published while we listen; a retained copy
        // from the broker's store says nothing of whether the hub is still there.
        const auto seq = json->find("seq");
        const bool hasSeq = seq != json->end() && seq->is_number_integer();
        const std::int64_t n = hasSeq ? seq->get<std::int64_t>() : 0;
        if (!bRetained && (!hasSeq || !m_bHasSeq || n != m_nSeq)) {
            m_bBeat = true;
            m_lastBeat = Clock::now();
            // How long the hub's gateway had been quiet when it spoke (a hub that does not say
            // counts as just heard); a day at most, so a lie moves nothing out of range.
            const auto heard = json->find("heard");
            std::int64_t quiet = 0;
            if (heard != json->end() && heard->is_number_unsigned()) {
                quiet = static_cast<std::int64_t>(
                    std::min<std::uint64_t>(heard->get<std::uint64_t>(), 86'400'000U));
            }
            m_lastHeard = m_lastBeat - std::chrono::milliseconds(quiet);
        }
        m_bHasSeq = hasSeq;
        m_nSeq = n;
    } else if (rest.rfind("xpt/", 0) == 0 && Pair(rest.substr(4), LEVELS, MAX_NUMBER, &a, &b)) {
        int source = 0;
        if (!Whole(payload, 0, 4095, &source)) {
            model.ForgetCrosspoint(a, b);
            return Ignore(topic, payload, "not a source number");
        }
        model.SetCrosspoint(a, b, source);
        m_moved.emplace_back(a, b);
    } else if (rest.rfind("source/", 0) == 0 && Whole(rest.substr(7), 1, ROUTER_SOURCES, &a)) {
        const auto json = JsonObject(payload);
        const auto name = json ? json->find("name") : nlohmann::json::const_iterator();
        std::string bytes;
        if (!json || name == json->end() || !name->is_string() ||
            !RouterBytes(name->get_ref<const std::string&>(), &bytes) || bytes.empty() ||
            bytes.size() > std::size_t(NAME_TEXT_SIZE) || bytes.find('\0') != std::string::npos) {
            model.ForgetSource(a);
            return Ignore(topic, payload, "no name of 1 to 7 characters");
        }
        std::uint8_t description[DESC_ENTRY_SIZE];
        std::memset(description, DESC_FILL, sizeof description); // never described
        const auto d = json->find("description");
        if (d != json->end() && d->is_string()) {
            std::string text;
            // An empty text is a description whose first byte is zero: shown empty, as the
            // gateway's would be.
            if (!RouterBytes(d->get_ref<const std::string&>(), &text) ||
                text.size() > std::size_t(DESC_ENTRY_SIZE)) {
                model.ForgetSource(a);
                return Ignore(topic, payload, "not a 16-character description");
            }
            // A shorter description ends at its first zero byte, as the gateway's would.
            std::memset(description, 0, sizeof description);
            std::memcpy(description, text.data(), text.size());
        } else if (d != json->end() && !d->is_null()) {
            model.ForgetSource(a);
            return Ignore(topic, payload, "not a 16-character description");
        }
        model.SetSource(a, bytes, description);
    } else if (rest.rfind("tally/", 0) == 0 &&
               Pair(rest.substr(6), TALLY_GROUPS, MAX_NUMBER, &a, &b)) {
        int value = 0;
        if (payload.size() != 1 || !Whole(payload, 0, 3, &value)) {
            model.ForgetTally(a, b);
            return Ignore(topic, payload, "not a tally from 0 to 3");
        }
        model.SetTally(a, b, value);
    } else {
        return Ignore(topic, payload, "not a topic of the hub");
    }
}

// --- What the outputs see ---

LinkState CBrokerSource::StateNow(Clock::time_point now) const {
    const CWatchBoard& board = m_pHost->Board();
    if (!board.HasTruth()) {
        return m_bConnected ? LinkState::CONNECTING : LinkState::WAITING;
    }
    if (!m_bConnected) {
        return LinkState::ERROR;
    }
    if (!m_bHubOnline) {
        return LinkState::CLOSED;
    }
    if (!m_bHubLive) {
        return m_eHubState == LinkState::LIVE ? LinkState::ERROR : m_eHubState;
    }
    const auto silent = std::chrono::milliseconds(BROKER_HUB_PERIOD_MS * BROKER_HUB_SILENT_PERIODS);
    if (!m_bBeat || now - m_lastBeat > silent) {
        return LinkState::ERROR; // the hub, or the broker between us, has gone quiet
    }
    if (board.UnknownEntries() > 0) {
        return LinkState::DOWNLOADING; // a watched value is on its way
    }
    return LinkState::LIVE;
}

void CBrokerSource::Publish() {
    if (m_pHost == nullptr) {
        return;
    }
    CWatchBoard& board = m_pHost->Board();
    m_pHost->FeedModelChanged();
    Follow();
    FlushSubscriptions();
    if (!board.HasTruth() && board.UnknownEntries() == 0 && m_bConnected) {
        board.SetTruth();
        LogEvent("source: every watched crosspoint has arrived, after %d messages", m_nMessages);
    }
    // "Not live" reaches the outputs before the states it no longer vouches for, "live" only
    // after the states it vouches for.
    const LinkState eState = StateNow(Clock::now());
    if (eState != LinkState::LIVE) {
        m_pHost->FeedState(eState);
    }
    m_pHost->FeedEndRead();
    if (eState == LinkState::LIVE) {
        m_pHost->FeedState(eState);
    }
}

void CBrokerSource::CheckHub(Clock::time_point now) {
    if (m_pHost != nullptr && m_pHost->Board().HasTruth()) {
        m_pHost->FeedState(StateNow(now));
    }
}
