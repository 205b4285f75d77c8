#include "mqtt/broker_source.h"

#include <charconv>

#include "image/person_text.h"
#include "mqtt/flat_json.h"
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

} // namespace

CBrokerSource::CBrokerSource(MqttSourceSettings settings) : m_settings(std::move(settings)) {}

CBrokerSource::~CBrokerSource() {
    Stop();
}

bool CBrokerSource::Start(CUmdDlg& dlg, std::string* pError) {
    if (dlg.FeedImage() == nullptr) {
        *pError = "no memory for the router image";
        return false;
    }
    m_pDlg = &dlg;
    dlg.AttachFeed(this);
    if (!m_client.Start(m_settings.connection, this, pError)) {
        dlg.AttachFeed(nullptr);
        m_pDlg = nullptr;
        return false;
    }
    m_bStarted = true;
    LogEvent("source: the router's state from the broker %s:%d%s, hub %s; no gateway link",
             m_settings.connection.strHost.c_str(), m_settings.connection.nPort,
             m_settings.connection.bTls ? " (TLS)" : "", m_settings.strPrefix.c_str());
    return true;
}

void CBrokerSource::Stop() {
    if (!m_bStarted) {
        return;
    }
    m_bStarted = false;
    m_client.Stop();
    if (m_pDlg != nullptr) {
        m_pDlg->AttachFeed(nullptr);
        m_pDlg = nullptr;
    }
}

std::set<std::string> CBrokerSource::Needed(bool* pComplete) const {
    std::set<std::string> topics = {Topic("status"), Topic("link")};
    bool complete = true;
    const CWatchBoard& board = m_pDlg->Board();
    for (int i = 0; i < board.Entries(); ++i) {
        const CrosspointWatch& w = board.EntryState(i).Watch();
        if (w.nDst < 1 || w.nDst > MAX_NUMBER || w.nLevel < 1 || w.nLevel > LEVELS) {
            continue; // nothing is routed there: the image reads source 0
        }
        topics.insert(Topic("xpt/" + std::to_string(w.nLevel) + "/" + std::to_string(w.nDst)));
        const auto it = m_xpt.find({w.nLevel, w.nDst});
        if (it == m_xpt.end()) {
            complete = false;
            continue;
        }
        const int s = it->second;
        if (s >= 1 && s <= ROUTER_SOURCES) {
            topics.insert(Topic("source/" + std::to_string(s)));
        }
        if (s >= 1 && s <= MAX_NUMBER && w.nTallyGroup >= 1 && w.nTallyGroup <= TALLY_GROUPS) {
            topics.insert(
                Topic("tally/" + std::to_string(w.nTallyGroup) + "/" + std::to_string(s)));
        }
        complete = complete && SourceReady(s, w.nLevel, w.nDst);
    }
    *pComplete = complete;
    return topics;
}

bool CBrokerSource::SourceReady(int source, int level, int dst) const {
    if (source >= 1 && source <= ROUTER_SOURCES && m_sources.count(source) == 0) {
        return false;
    }
    if (source < 1 || source > MAX_NUMBER) {
        return true;
    }
    const CWatchBoard& board = m_pDlg->Board();
    for (int i = 0; i < board.Entries(); ++i) {
        const CrosspointWatch& w = board.EntryState(i).Watch();
        if (w.nLevel == level && w.nDst == dst && w.nTallyGroup >= 1 &&
            w.nTallyGroup <= TALLY_GROUPS && m_tally.count({w.nTallyGroup, source}) == 0) {
            return false;
        }
    }
    return true;
}

void CBrokerSource::Resubscribe() {
    if (!m_bConnected) {
        return;
    }
    bool complete = false;
    const std::set<std::string> needed = Needed(&complete);
    std::vector<std::string> add, drop;
    for (const std::string& t : needed) {
        if (m_subscribed.count(t) == 0) {
            add.push_back(t);
        }
    }
    for (const std::string& t : m_subscribed) {
        if (needed.count(t) == 0) {
            drop.push_back(t);
        }
    }
    if (!drop.empty()) {
        m_client.Unsubscribe(drop);
        // What is no longer watched is forgotten: it would be out of date when watched again.
        for (const std::string& t : drop) {
            const std::string rest = t.substr(m_settings.strPrefix.size() + 1);
            int a = 0, b = 0;
            if (rest.rfind("source/", 0) == 0 && Whole(rest.substr(7), 1, ROUTER_SOURCES, &a)) {
                m_sources.erase(a);
            } else if (rest.rfind("tally/", 0) == 0 &&
                       Pair(rest.substr(6), TALLY_GROUPS, MAX_NUMBER, &a, &b)) {
                m_tally.erase({a, b});
            } else if (rest.rfind("xpt/", 0) == 0 &&
                       Pair(rest.substr(4), LEVELS, MAX_NUMBER, &a, &b)) {
                m_xpt.erase({a, b});
            }
        }
    }
    if (!add.empty()) {
        m_client.Subscribe(add);
    }
    m_subscribed = needed;
}

void CBrokerSource::RestartFeed() {
    // The setup moved the main crosspoint: its topics replace the old ones, and the window
    // reads it anew as soon as it is known.
    m_bReread = true;
    Resubscribe();
    Sync();
}

void CBrokerSource::OnMqttConnected() {
    LogEvent("source: connected to %s:%d", m_settings.connection.strHost.c_str(),
             m_settings.connection.nPort);
    m_bConnected = true;
    // A new session holds no subscription of the last one.
    m_subscribed.clear();
    Resubscribe();
    UpdateState();
}

void CBrokerSource::OnMqttDown(const std::string& strWhy) {
    LogError("source: %s:%d: %s; retrying", m_settings.connection.strHost.c_str(),
             m_settings.connection.nPort, strWhy.c_str());
    m_bConnected = false;
    m_subscribed.clear();
    UpdateState();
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

void CBrokerSource::OnMqttMessage(const std::string& topic, const std::string& payload) {
    ++m_nMessages;
    const std::string head = m_settings.strPrefix + "/";
    if (topic.rfind(head, 0) != 0 || m_subscribed.count(topic) == 0) {
        return; // a message of a subscription since dropped
    }
    Take(topic.substr(head.size()), payload);
}

void CBrokerSource::Take(const std::string& rest, const std::string& payload) {
    const std::string topic = Topic(rest);
    RouterImage& image = *m_pDlg->FeedImage();
    int a = 0, b = 0;
    if (rest == "status") {
        if (payload != "online" && payload != "offline") {
            return Ignore(topic, payload, "not online or offline");
        }
        m_bHubOnline = payload == "online";
    } else if (rest == "link") {
        const auto json = ParseFlatJson(payload);
        LinkState eState = LinkState::WAITING;
        if (!json || json->count("live") == 0 ||
            json->at("live").eKind != CJsonValue::EKind::BOOL || json->count("state") == 0 ||
            !LinkStateFromWord(json->at("state").strText, &eState)) {
            return Ignore(topic, payload, "not the hub's link state");
        }
        m_bHubLive = json->at("live").bValue;
        m_eHubState = eState;
    } else if (rest.rfind("xpt/", 0) == 0 && Pair(rest.substr(4), LEVELS, MAX_NUMBER, &a, &b)) {
        int source = 0;
        if (!Whole(payload, 0, 4095, &source)) {
            return Ignore(topic, payload, "not a source number");
        }
        const auto it = m_xpt.find({a, b});
        const bool bMoved = it == m_xpt.end() || it->second != source;
        m_xpt[{a, b}] = source;
        if (bMoved) {
            Resubscribe(); // the new source's name and tally, in place of the old one's
        }
    } else if (rest.rfind("source/", 0) == 0 && Whole(rest.substr(7), 1, ROUTER_SOURCES, &a)) {
        const auto json = ParseFlatJson(payload);
        SourceText text;
        if (!json || json->count("name") == 0 ||
            json->at("name").eKind != CJsonValue::EKind::STRING ||
            !RouterBytes(json->at("name").strText, &text.strName)) {
            return Ignore(topic, payload, "no name");
        }
        const auto d = json->find("description");
        if (d != json->end() && d->second.eKind == CJsonValue::EKind::STRING) {
            if (!RouterBytes(d->second.strText, &text.strDescription) ||
                text.strDescription.empty() ||
                text.strDescription.size() > std::size_t(DESC_ENTRY_SIZE)) {
                return Ignore(topic, payload, "not a 16-character description");
            }
        } else if (d != json->end() && d->second.eKind != CJsonValue::EKind::NUL) {
            return Ignore(topic, payload, "not a 16-character description");
        }
        if (!m_writer.SetName(image, a, text.strName)) {
            return Ignore(topic, payload, "not a name the display can show");
        }
        m_bNamesChanged =
            m_writer.SetDescription(m_pDlg->FeedDescriptions(), a, text.strDescription) ||
            m_bNamesChanged;
        m_sources[a] = std::move(text);
    } else if (rest.rfind("tally/", 0) == 0 &&
               Pair(rest.substr(6), TALLY_GROUPS, MAX_NUMBER, &a, &b)) {
        int value = 0;
        if (payload.size() != 1 || !Whole(payload, 0, 3, &value)) {
            return Ignore(topic, payload, "not a tally from 0 to 3");
        }
        m_tally[{a, b}] = value;
        const int bank = b < FIRST_BANK1_NUMBER ? 0 : 1;
        std::map<int, int> values;
        for (const auto& [key, v] : m_tally) {
            if (key.first == a && (key.second < FIRST_BANK1_NUMBER ? 0 : 1) == bank) {
                values[key.second] = v;
            }
        }
        m_writer.SetTallies(image, a, bank, values);
    } else {
        return Ignore(topic, payload, "not a topic of the hub");
    }
    Sync();
}

void CBrokerSource::Sync() {
    RouterImage& image = *m_pDlg->FeedImage();
    // A crosspoint moves in the image only once its source's name and tallies are there, so
    // the window never shows a source without its own text and lamps.
    const CWatchBoard& board = m_pDlg->Board();
    for (int i = 0; i < board.Entries(); ++i) {
        const CrosspointWatch& w = board.EntryState(i).Watch();
        const auto it = m_xpt.find({w.nLevel, w.nDst});
        if (it != m_xpt.end() && SourceReady(it->second, w.nLevel, w.nDst)) {
            m_writer.SetCrosspoint(image, w.nLevel, w.nDst, it->second);
        }
    }
    bool complete = false;
    Needed(&complete);
    int first = 0, end = 0;
    const bool bWritten = m_writer.TakeRange(&first, &end);
    if (!m_bTruth) {
        if (complete) {
            m_bTruth = true;
            m_bReread = false;
            m_bNamesChanged = false;
            m_pDlg->FeedDownload();
            LogEvent("source: every watched crosspoint has arrived, after %d messages",
                     m_nMessages);
        }
    } else if (!m_bReread || complete) {
        if (bWritten || m_bReread) {
            // A watch that moved reads the image anew whatever was written.
            m_pDlg->FeedWrite(bWritten ? first : 0, bWritten ? end : 1);
        }
        if (m_bNamesChanged) {
            m_pDlg->FeedNames();
        }
        m_bReread = false;
        m_bNamesChanged = false;
    }
    UpdateState();
}

void CBrokerSource::UpdateState() {
    LinkState eState = LinkState::LIVE;
    if (!m_bTruth) {
        eState = m_bConnected ? LinkState::CONNECTING : LinkState::WAITING;
    } else if (!m_bConnected) {
        eState = LinkState::ERROR;
    } else if (!m_bHubOnline) {
        eState = LinkState::CLOSED;
    } else if (!m_bHubLive) {
        eState = m_eHubState == LinkState::LIVE ? LinkState::ERROR : m_eHubState;
    }
    m_pDlg->FeedState(eState);
}
