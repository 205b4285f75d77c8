// The hub and a broker-fed display against each other, with no broker and no network: the
// fuzzer's bytes become the gateway's messages to a hub's board (memory writes, crosspoint
// records, extended writes, descriptions, downloads, the link lost and regained), whose
// publisher's messages are taken through its outbox as the client's thread takes them (the
// topic store's latest payload per topic, "live" last, "not live" first). A broker in this file
// keeps the retained topics and the follower's subscriptions, and sends the follower what it
// subscribed to, in the order a broker does: one client's messages in the order sent, a
// retained copy when a subscription begins. The follower's client thread puts what arrives into
// the inbox (the latest payload per topic), and the window's thread drains it into the
// broker-fed source, which writes its own board. The bytes also choose when each of those
// steps runs, so every interleaving of hub, broker and follower is reachable.
//
// Checked:
// - whenever the follower's board says live, every watched crosspoint shows a source, text and
//   tally that its key had in the hub's model at some read (never a value the hub never had);
// - after a batch, once everything in flight has arrived and a heartbeat went round, the
//   follower is live exactly when the hub is, and then every watched crosspoint agrees key by
//   key with the hub's model.
// A disagreement aborts with a description (libFuzzer saves the input).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <QCoreApplication>

#include "image/board_host.h"
#include "mqtt/broker_source.h"
#include "mqtt/mqtt_inbox.h"
#include "mqtt/mqtt_publisher.h"
#include "platform/event_log.h"
#include "tests/image/image_scribbler.h"

namespace {

// Short, so that every topic's name fits in a string without an allocation of its own.
constexpr const char* kPrefix = "h";

// The destinations the records and the follower's watches meet at.
constexpr int kDst[] = {1, 2, 3, 512, 513, 1024, 4, 1023};

CrosspointWatch PickWatch(int b) {
    static constexpr int kLevel[] = {1, 2, 8};
    return CrosspointWatch{kDst[b % 6], kLevel[(b / 6) % 3], 1 + (b / 18) % 8,
                           (b / 144) % 2 == 1};
}

std::string Describe(const CrosspointWatch& w) {
    return "dst " + std::to_string(w.nDst) + " level " + std::to_string(w.nLevel) + " group " +
           std::to_string(w.nTallyGroup) + (w.bDescription ? " desc" : "");
}

class CSink : public IWatchConsumer {
public:
    void OnWatchesChanged(const CWatchBoard&, std::span<const int>) override {}
    void OnLinkChanged(const CWatchBoard&) override {}
};

// Every value each key of the hub's model held at the end of a read: the crosspoints of the
// levels watches may use, every source's text in both modes and every tally.
class CHubHistory : public IWatchConsumer {
public:
    CHubHistory() : m_text(2 * ROUTER_SOURCES), m_tally(TALLY_GROUPS * MAX_NUMBER) {}

    void OnWatchesChanged(const CWatchBoard&, std::span<const int>) override {}
    void OnLinkChanged(const CWatchBoard&) override {}
    void OnRouterChanged(const CWatchBoard& board) override {
        const CRouterModel& m = *board.Router();
        if (m.Downloaded()) {
            for (int s = 1; s <= ROUTER_SOURCES; ++s) {
                RecordSource(m, s);
            }
            for (int g = 1; g <= TALLY_GROUPS; ++g) {
                for (int s = 1; s <= MAX_NUMBER; ++s) {
                    RecordTally(m, g, s);
                }
            }
            for (int l = 1; l <= LEVELS; ++l) {
                for (int d = 1; d <= MAX_NUMBER; ++d) {
                    RecordXpt(m, l, d);
                }
            }
            return;
        }
        for (const CRouterKey& k : m.Changed()) {
            switch (k.eKind) {
            case CRouterKey::EKind::XPT:
                RecordXpt(m, k.nA, k.nB);
                break;
            case CRouterKey::EKind::SOURCE:
                RecordSource(m, k.nA);
                break;
            case CRouterKey::EKind::TALLY:
                RecordTally(m, k.nA, k.nB);
                break;
            }
        }
    }

    // Empty when the hub's model had each value the follower shows for w; else why not.
    std::string Check(const CRouterModel& hub, const CrosspointWatch& w, int source,
                      std::string_view text, int tally) const {
        const auto xpt = m_xpt.find(Index(w.nLevel, w.nDst));
        if (xpt == m_xpt.end() || xpt->second.count(source) == 0) {
            return "source " + std::to_string(source) + " was never routed there on the hub";
        }
        char now[CROSSPOINT_TEXT_SIZE + 1];
        hub.SourceText(source, w.bDescription, now);
        if (source >= 1 && source <= ROUTER_SOURCES) {
            const auto& had = m_text[std::size_t((w.bDescription ? ROUTER_SOURCES : 0) + source - 1)];
            if (std::find(had.begin(), had.end(), text) == had.end()) {
                return "text \"" + std::string(text) + "\" of source " + std::to_string(source) +
                       " was never the hub's (now \"" + now + "\")";
            }
        } else if (text != now) {
            return "text \"" + std::string(text) + "\" of source " + std::to_string(source) +
                   " is not the hub's \"" + now + "\"";
        }
        const int tallyNow = hub.Tally(w.nTallyGroup, source);
        const bool had = source >= 1 && source <= MAX_NUMBER
                             ? tally >= 0 && tally <= 3 &&
                                   (m_tally[Index(w.nTallyGroup, source)] >> tally & 1) != 0
                             : tally == tallyNow;
        if (!had) {
            return "tally " + std::to_string(tally) + " of source " + std::to_string(source) +
                   " was never the hub's (now " + std::to_string(tallyNow) + ")";
        }
        return {};
    }

private:
    static std::size_t Index(int a, int b) { return std::size_t((a - 1) * MAX_NUMBER + b - 1); }
    void RecordXpt(const CRouterModel& m, int l, int d) {
        if (l == 1 || l == 2 || l == 8) {
            m_xpt[Index(l, d)].insert(m.Crosspoint(l, d));
        }
    }
    void RecordTally(const CRouterModel& m, int g, int s) {
        m_tally[Index(g, s)] |= static_cast<std::uint8_t>(1 << (m.Tally(g, s) & 3));
    }
    void RecordSource(const CRouterModel& m, int s) {
        char text[CROSSPOINT_TEXT_SIZE + 1];
        for (const bool desc : {false, true}) {
            m.SourceText(s, desc, text);
            auto& had = m_text[std::size_t((desc ? ROUTER_SOURCES : 0) + s - 1)];
            if (std::find(had.begin(), had.end(), std::string_view(text)) == had.end()) {
                had.emplace_back(text);
            }
        }
    }

    std::unordered_map<std::size_t, std::set<int>> m_xpt;
    std::vector<std::vector<std::string>> m_text;
    std::vector<std::uint8_t> m_tally; // a bit for each value held
};

// MQTT's topic filter: '+' stands for one level, a last '#' for any levels that follow.
bool Matches(std::string_view filter, std::string_view topic) {
    while (true) {
        const std::size_t f = filter.find('/');
        const std::size_t t = topic.find('/');
        const std::string_view fl = filter.substr(0, f);
        if (fl == "#") {
            return true;
        }
        if (fl != "+" && fl != topic.substr(0, t)) {
            return false;
        }
        if (f == std::string_view::npos || t == std::string_view::npos) {
            return f == std::string_view::npos && t == std::string_view::npos;
        }
        filter.remove_prefix(f + 1);
        topic.remove_prefix(t + 1);
    }
}

bool Wildcard(const std::string& filter) {
    return filter.find_first_of("+#") != std::string::npos;
}

// One message on its way: from the hub to the broker (nKey: the outbox's key), or from the
// broker to the follower.
struct Wire {
    int nKey = -1;
    std::string strTopic;
    std::string strPayload;
    bool bRetained = false;
};

class CHubFuzz {
public:
    CHubFuzz(const std::uint8_t* data, std::size_t size)
        : m_data(data), m_size(size), m_publisher(HubSettings()), m_source(FollowerSettings()) {}

    ~CHubFuzz() {
        m_source.Stop();
        m_publisher.Stop();
    }

    std::string Run() {
        // The follower's watches, its main crosspoint, and the hub's start.
        const int watches = 1 + Byte() % 8;
        for (int i = 0; i < watches; ++i) {
            m_slots.push_back(m_host.Board().AddWatch(&m_sink, PickWatch(Word())));
        }
        m_main = PickWatch(Word());
        m_host.SetMain(m_main);
        m_slots.push_back(m_host.Board().AddMainWatch(&m_sink));
        m_host.Board().AddConsumer(&m_sink);
        m_hub.AddConsumer(&m_history);
        std::string error;
        if (!m_publisher.Start(m_hub, {}, &error, false)) {
            return "the hub does not start: " + error;
        }
        // The hub's client says it is online as it connects (its birth message).
        m_retained[Topic("status")] = "online";
        if (!m_source.Start(m_host, &error, false)) {
            return "the follower does not start: " + error;
        }
        m_source.OnMqttConnected();
        Subscriptions();
        if (Byte() % 4 != 0) {
            Download(); // usually the hub knows the router before the follower comes
        }

        for (int step = 0; step < 4096 && !m_bEnd; ++step) {
            if (std::string fault = Step(); !fault.empty()) {
                return "step " + std::to_string(step) + ": " + fault;
            }
        }
        return SettleAndCompare();
    }

private:
    static MqttPublishSettings HubSettings() {
        MqttPublishSettings s;
        s.connection.strHost = "127.0.0.1";
        s.connection.strClientId = "fuzz-hub";
        s.strPrefix = kPrefix;
        s.bRouter = true;
        // The harness drains the outbox at once after each read: no topic rests for its pace
        // (which only spaces publications in time, and never changes what a subscriber ends with).
        s.nPaceMs = 0;
        return s;
    }
    static MqttSourceSettings FollowerSettings() {
        MqttSourceSettings s;
        s.connection.strHost = "127.0.0.1";
        s.connection.strClientId = "fuzz-follower";
        s.strPrefix = kPrefix;
        return s;
    }
    static std::string Topic(const std::string& rest) { return std::string(kPrefix) + "/" + rest; }

    int Byte() {
        if (m_nAt >= m_size) {
            m_bEnd = true;
            return 0;
        }
        return m_data[m_nAt++];
    }
    // Two bytes, low first (in statements of their own: an input means the same whichever
    // order a compiler evaluates operands in).
    int Word() {
        auto byte = [this] { return Byte(); };
        return image_scribbler::Word(byte);
    }

    // --- The gateway's messages to the hub (as the board's own differential check makes them)

    std::pair<int, int> Scribble(int bankBit = 0) {
        return image_scribbler::Scribble(m_image, [this] { return Byte(); }, bankBit);
    }

    // A new connection of the hub's gateway link: the link is not live while the image is
    // read again, then live with the truth.
    void Download() {
        m_hub.SetLinkStatus(LinkStatus{LinkState::DOWNLOADING, 0, 0});
        for (int i = 0; i < 64; ++i) {
            Scribble();
        }
        m_hub.OnDownloadComplete(m_image, m_desc);
        m_hub.EndRead();
        m_hub.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
    }

    // One read of the hub's link: a few messages, then the read ends.
    void Read() {
        const int messages = 1 + Byte() % 5;
        for (int i = 0; i < messages; ++i) {
            const int kind = Byte() % 8;
            if (kind < 4) {
                const auto [first, end] = Scribble();
                m_hub.OnMemoryWrite(m_image, m_desc, first, end);
            } else if (kind < 6) {
                const int dst = kDst[Byte() % 8];
                const int low = Byte() % 24;
                const int source = low + (Byte() % 4 == 0 ? 510 : 0);
                m_hub.OnCrosspointRecord(dst, source, m_image, m_desc);
            } else {
                const int form = Byte() % 3;
                if (form == 0) {
                    const auto [first, end] = Scribble(BANK_SIZE);
                    m_hub.OnExtWrite(m_image, m_desc, first, end, 0);
                } else if (form == 1) {
                    std::uint8_t text[DESC_ENTRY_SIZE];
                    std::memset(text, 'a' + Byte() % 26, sizeof text);
                    const int cut = Byte() % (DESC_ENTRY_SIZE + 4);
                    if (cut < DESC_ENTRY_SIZE) {
                        text[cut] = 0; // a shorter description
                    }
                    const int bank = Byte() % 2;
                    const int number = 1 + Byte() % 24;
                    m_desc.StoreDescription(bank, number, text);
                    m_hub.OnExtWrite(m_image, m_desc, 0, 0, DESC_NUMBERS * bank + number);
                } else {
                    m_hub.OnExtWrite(m_image, m_desc, 0, 0, 0);
                }
            }
        }
        m_hub.EndRead();
    }

    // --- The hub's client, the broker, the follower's client ---

    // The client's thread takes up to n messages from the hub's outbox; true when any.
    bool TakeFromHub(int n) {
        std::vector<IMqttOutbox::Message> batch;
        if (!m_publisher.Take(&batch, n)) {
            return false;
        }
        for (IMqttOutbox::Message& m : batch) {
            m_toBroker.push_back(Wire{m.nKey, std::move(m.strTopic), std::move(m.strPayload)});
        }
        return true;
    }

    // The broker takes a retained publication: stores it and sends it to a subscriber.
    // A topic the follower subscribed to, by name or by a filter (overlapping subscriptions
    // still bring one copy).
    bool Subscribed(const std::string& topic) const {
        if (m_brokerSubs.count(topic) != 0) {
            return true;
        }
        for (const std::string& filter : m_brokerFilters) {
            if (Matches(filter, topic)) {
                return true;
            }
        }
        return false;
    }

    void Publication(std::string topic, std::string payload) {
        if (Subscribed(topic)) {
            m_toFollower.push_back(Wire{-1, topic, payload, false});
        }
        if (payload.empty()) {
            m_retained.erase(topic);
        } else {
            m_retained.insert_or_assign(std::move(topic), std::move(payload));
        }
    }

    // The broker handles the next of the hub's messages; false when none waits.
    bool BrokerHub() {
        if (m_toBroker.empty()) {
            return false;
        }
        Wire w = std::move(m_toBroker.front());
        m_toBroker.pop_front();
        Publication(std::move(w.strTopic), std::move(w.strPayload));
        return true;
    }

    // The broker handles the follower's next (un)subscription; false when none waits.
    bool BrokerFollower() {
        if (m_subOps.empty()) {
            return false;
        }
        const auto [bSubscribe, topic] = m_subOps.front();
        m_subOps.pop_front();
        if (!Wildcard(topic)) {
            if (!bSubscribe) {
                m_brokerSubs.erase(topic);
                return true;
            }
            m_brokerSubs.insert(topic);
            if (const auto it = m_retained.find(topic); it != m_retained.end()) {
                m_toFollower.push_back(Wire{-1, topic, it->second, true});
            }
            return true;
        }
        std::erase(m_brokerFilters, topic);
        if (!bSubscribe) {
            return true;
        }
        m_brokerFilters.push_back(topic);
        // Every retained topic the filter matches (in the order of their names, as a broker
        // may send them in any order).
        std::vector<std::pair<std::string, std::string>> matched;
        for (const auto& [name, payload] : m_retained) {
            if (Matches(topic, name)) {
                matched.emplace_back(name, payload);
            }
        }
        std::sort(matched.begin(), matched.end());
        for (auto& [name, payload] : matched) {
            m_toFollower.push_back(Wire{-1, std::move(name), std::move(payload), true});
        }
        return true;
    }

    // The follower's client thread receives up to n messages into its inbox.
    bool Receive(int n) {
        bool any = false;
        for (int i = 0; i < n && !m_toFollower.empty(); ++i) {
            Wire& w = m_toFollower.front();
            m_inbox.Put(MqttInbound{std::move(w.strTopic), std::move(w.strPayload), w.bRetained});
            m_toFollower.pop_front();
            any = true;
        }
        return any;
    }

    // The follower changed what it subscribes to: the requests go to the broker in order,
    // drops first (as the source sends them).
    void Subscriptions() {
        const std::set<std::string>& now = m_source.Subscribed();
        for (const std::string& t : m_known) {
            if (now.count(t) == 0) {
                m_subOps.emplace_back(false, t);
            }
        }
        for (const std::string& t : now) {
            if (m_known.count(t) == 0) {
                m_subOps.emplace_back(true, t);
            }
        }
        m_known = now;
    }

    // The window's thread drains the inbox into the follower; then a live follower must show
    // nothing the hub never had.
    std::string Drain() {
        std::vector<MqttInbound> messages;
        m_inbox.Take(&messages);
        if (messages.empty()) {
            return {};
        }
        for (const MqttInbound& m : messages) {
            m_source.OnMqttMessage(m.strTopic, m.strPayload, m.bRetained);
        }
        m_source.OnMqttMessagesTaken();
        Subscriptions();
        return CheckLive();
    }

    std::string CheckLive() const {
        const CWatchBoard& board = m_host.Board();
        if (!board.Live()) {
            return {};
        }
        for (int slot : m_slots) {
            const CrosspointModel& got = board.State(slot);
            if (std::string why = m_history.Check(*m_hub.Router(), got.Watch(), got.Source(),
                                                  got.Text(), got.Tally());
                !why.empty()) {
                return "the live follower at " + Describe(got.Watch()) + ": " + why;
            }
        }
        return {};
    }

    // The follower's broker connection is lost (what its client had received is handed over
    // first, as the client posts it ahead of the loss), and a new one made now or later.
    std::string FollowerReconnects() {
        if (std::string fault = Drain(); !fault.empty()) {
            return fault;
        }
        m_toFollower.clear(); // on the wire: lost
        m_subOps.clear();
        m_brokerSubs.clear();
        m_brokerFilters.clear();
        m_source.OnMqttDown("lost");
        m_known = m_source.Subscribed();
        if (Byte() % 2 == 0) {
            m_source.OnMqttConnected();
            Subscriptions();
        } else {
            m_bFollowerDown = true;
        }
        return {};
    }

    // The hub's broker connection is lost: what the broker took stays, the rest waits in the
    // outbox again; the broker publishes the hub's last will; the hub reconnects, says it is
    // online and is told whether the broker kept its session.
    std::string HubReconnects() {
        const std::size_t reached = std::size_t(Byte()) % (m_toBroker.size() + 1);
        for (std::size_t i = 0; i < reached; ++i) {
            BrokerHub();
        }
        for (const Wire& w : m_toBroker) {
            m_publisher.Failed(w.nKey);
        }
        m_toBroker.clear();
        Publication(Topic("status"), "offline");
        const bool bRestarted = Byte() % 4 == 0;
        if (bRestarted) {
            // A broker that restarted without persistence: nothing retained, no session, and
            // the follower's connection went with it.
            m_retained.clear();
            if (std::string fault = FollowerReconnects(); !fault.empty()) {
                return fault;
            }
        }
        Publication(Topic("status"), "online");
        m_publisher.Reconnected(!bRestarted);
        return {};
    }

    std::string Step() {
        const int op = Byte() % 16;
        switch (op) {
        case 0:
        case 1:
        case 2:
            Read();
            return {};
        case 3: {
            // Now and then the hub's gateway link is lost, or downloads anew (a download
            // publishes the whole router again: kept rare, it costs the most).
            const int link = Byte() % 16;
            if (link == 0) {
                Download();
            } else if (link == 1) {
                m_hub.SetLinkStatus(LinkStatus{Byte() % 2 ? LinkState::ERROR : LinkState::CONNECTING,
                                               0, 0});
            } else {
                Read();
            }
            return {};
        }
        case 4:
            m_publisher.Beat();
            return {};
        case 5:
        case 6:
            TakeFromHub(1 + Byte() % MQTT_TAKE_BATCH);
            return {};
        case 7:
        case 8: {
            const int n = 1 + Byte() % 32;
            for (int i = 0; i < n && BrokerHub(); ++i) {
            }
            return {};
        }
        case 9:
            while (BrokerFollower()) {
            }
            return {};
        case 10:
            Receive(1 + Byte() % 16);
            return {};
        case 11:
        case 12:
            return Drain();
        case 13: {
            const int what = Byte() % 8;
            if (what == 0) {
                return HubReconnects();
            }
            if (what == 1) {
                return FollowerReconnects();
            }
            if (what == 2 && m_bFollowerDown) {
                m_bFollowerDown = false;
                m_source.OnMqttConnected();
                Subscriptions();
            } else if (what == 3) {
                // The setup moves the follower's main crosspoint.
                m_main = PickWatch(Word());
                m_host.SetMain(m_main);
                m_source.RestartFeed();
                Subscriptions();
                return CheckLive();
            }
            return {};
        }
        default:
            return SettleAndCompare();
        }
    }

    // Everything in flight goes where it goes; false when it never stops moving.
    bool Settle() {
        for (int round = 0; round < 10000; ++round) {
            bool moved = TakeFromHub(MQTT_TAKE_BATCH);
            while (BrokerFollower()) {
                moved = true;
            }
            while (BrokerHub()) {
                moved = true;
            }
            moved = Receive(1 << 30) || moved;
            if (m_inbox.Size() > 0) {
                moved = true;
                if (std::string fault = Drain(); !fault.empty()) {
                    m_strSettleFault = fault;
                    return false;
                }
            }
            if (!moved) {
                return true;
            }
        }
        m_strSettleFault = "the messages never stop moving";
        return false;
    }

    std::string SettleAndCompare() {
        if (m_bFollowerDown) {
            m_bFollowerDown = false;
            m_source.OnMqttConnected();
            Subscriptions();
        }
        if (!Settle()) {
            return "settling: " + m_strSettleFault;
        }
        // A heartbeat goes round: the follower hears the hub is there now.
        m_publisher.Beat();
        if (!Settle()) {
            return "settling after a heartbeat: " + m_strSettleFault;
        }
        const CWatchBoard& board = m_host.Board();
        const bool hubLive = m_hub.Live() && m_hub.HasTruth();
        if (hubLive != board.Live()) {
            std::string unknown;
            for (int slot : m_slots) {
                const CrosspointModel& m = board.State(slot);
                if (!m.Known()) {
                    unknown += "; unknown: " + Describe(m.Watch()) + ", routed to source " +
                               std::to_string(m_hub.Router()->Crosspoint(m.Watch().nLevel,
                                                                         m.Watch().nDst));
                }
            }
            return std::string("everything arrived, the hub is ") + (hubLive ? "" : "not ") +
                   "live and the follower is " + LinkStateWord(board.Status().eState) + " (" +
                   std::to_string(board.UnknownEntries()) + " watches unknown" + unknown + ")";
        }
        if (!hubLive) {
            return {};
        }
        const CRouterModel& truth = *m_hub.Router();
        for (int slot : m_slots) {
            const CrosspointModel& got = board.State(slot);
            const CrosspointWatch& w = got.Watch();
            const int source = truth.Crosspoint(w.nLevel, w.nDst);
            char text[CROSSPOINT_TEXT_SIZE + 1];
            truth.SourceText(source, w.bDescription, text);
            const int tally = truth.Tally(w.nTallyGroup, source);
            if (got.Source() != source || got.Text() != text || got.Tally() != tally) {
                return "everything arrived, " + Describe(w) + ": follower " +
                       std::to_string(got.Source()) + " \"" + std::string(got.Text()) + "\" " +
                       std::to_string(got.Tally()) + ", hub " + std::to_string(source) + " \"" +
                       text + "\" " + std::to_string(tally);
            }
        }
        if (!(board.Main().Watch() == m_main)) {
            return "the follower's main crosspoint is not the setup's";
        }
        return {};
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_nAt = 0;
    bool m_bEnd = false;

    // The hub: its gateway's image, its board, its publisher.
    RouterImage m_image;
    DescriptionTable m_desc;
    CWatchBoard m_hub;
    CHubHistory m_history;
    CMqttPublisher m_publisher;

    // The broker.
    std::deque<Wire> m_toBroker;                       // the hub's, in the order sent
    std::deque<std::pair<bool, std::string>> m_subOps; // the follower's, in the order sent
    std::unordered_map<std::string, std::string> m_retained;
    std::set<std::string> m_brokerSubs;     // whole topics
    std::vector<std::string> m_brokerFilters; // with wildcards
    std::deque<Wire> m_toFollower;

    // The follower.
    CBoardHost m_host;
    CSink m_sink;
    std::vector<int> m_slots;
    CrosspointWatch m_main;
    CBrokerSource m_source;
    CMqttInbox m_inbox;
    std::set<std::string> m_known; // its subscriptions as last sent to the broker
    bool m_bFollowerDown = false;
    std::string m_strSettleFault;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The sources' timers are Qt's (they never fire here: nothing runs the event loop); the
    // log's lines would only slow the run down.
    static int argc = 1;
    static char name[] = "tavrin-fuzz-hub";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // TAVRIN_FUZZ_LOG=1 keeps them (to read what a saved input did).
    static const bool quiet = [] {
        if (std::getenv("TAVRIN_FUZZ_LOG") == nullptr) {
            CEventLog::Global().SetSink([](const std::string&) {});
        }
        return true;
    }();
    (void)quiet;

    std::string fault;
    {
        CHubFuzz check(data, size);
        fault = check.Run();
    }
    if (!fault.empty()) {
        std::fprintf(stderr, "hub and follower disagree: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
