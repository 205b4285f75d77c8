// A hub and a broker-fed display fed the same random messages agree key by key: the hub's board
// takes the gateway's messages through the decoder and publishes its router model to a real
// Mosquitto; a broker-fed source in the same process follows it onto another board. After every
// batch, once the follower is live again, every crosspoint it watches shows exactly the source,
// text and tally the hub's model holds.
#include <csignal>
#include <cstring>
#include <random>

#include "image/board_host.h"
#include "mqtt/broker_source.h"
#include "mqtt/mqtt_publisher.h"
#include "tests/mqtt/broker_fixture.h"

namespace broker_test {
namespace {

class CSink : public IWatchConsumer {
public:
    void OnWatchesChanged(const CWatchBoard&, std::span<const int>) override {}
    void OnLinkChanged(const CWatchBoard&) override {}
};

class CDifferentialTest : public CBrokerTest {
protected:
    // Where the follower disagrees with the hub's model; empty when nowhere.
    std::string Disagreement() const {
        const CRouterModel& truth = *m_hub.board.Router();
        for (std::size_t i = 0; i < m_slots.size(); ++i) {
            const CrosspointModel& got = m_host.Board().State(m_slots[i]);
            const CrosspointWatch& w = got.Watch();
            const int source = truth.Crosspoint(w.nLevel, w.nDst);
            char text[CROSSPOINT_TEXT_SIZE + 1];
            truth.SourceText(source, w.bDescription, text);
            const int tally = truth.Tally(w.nTallyGroup, source);
            if (got.Source() != source || got.Text() != text || got.Tally() != tally) {
                return "dst " + std::to_string(w.nDst) + " level " + std::to_string(w.nLevel) +
                       " group " + std::to_string(w.nTallyGroup) +
                       (w.bDescription ? " desc" : "") + ": follower " +
                       std::to_string(got.Source()) + " \"" + std::string(got.Text()) + "\" " +
                       std::to_string(got.Tally()) + ", hub " + std::to_string(source) + " \"" +
                       text + "\" " + std::to_string(tally);
            }
        }
        return {};
    }

    // A few bytes where names, prefixes, tallies and crosspoints of the watched range live.
    void Scribble(std::mt19937& rng, int* pFirst, int* pEnd) {
        const int bank = rng() % 2;
        int offset = 0;
        switch (rng() % 5) {
        case 0:
            offset = PREFIX_TABLE + PREFIX_ENTRY_SIZE * (rng() % 4);
            break;
        case 1:
            offset = NAME_TABLE + NAME_ENTRY_SIZE * (rng() % 16);
            break;
        case 2:
            offset = TALLY_GROUPS_1_4 + rng() % TALLY_BLOCK_SIZE;
            break;
        default:
            offset = XPT_TABLES + XPT_TABLE_SIZE * (rng() % 2) + XPT_ENTRY_SIZE * (rng() % 8);
            break;
        }
        std::uint8_t data[4];
        for (std::uint8_t& b : data) {
            b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 16);
        }
        m_hub.image.StoreBytes(bank, offset, data, 1 + rng() % 4);
        *pFirst = BANK_SIZE * bank + offset;
        *pEnd = *pFirst + 4;
    }

    MqttPublishSettings HubSettings(const std::string& id) const {
        MqttPublishSettings pub;
        pub.connection.strHost = "127.0.0.1";
        pub.connection.nPort = m_nBrokerPort;
        pub.connection.strClientId = id;
        pub.connection.strWillTopic = "d/hub/status";
        pub.connection.strWillPayload = "offline";
        pub.strPrefix = "d/hub";
        return pub;
    }
    MqttSourceSettings FollowerSettings(const std::string& id) const {
        MqttSourceSettings src;
        src.connection.strHost = "127.0.0.1";
        src.connection.nPort = m_nBrokerPort;
        src.connection.strClientId = id;
        src.strPrefix = "d/hub";
        return src;
    }

    CBoardFeed m_hub;
    CBoardHost m_host;
    CSink m_sink;
    std::vector<int> m_slots;
};

TEST_F(CDifferentialTest, HubAndBrokerFedDisplayAgreeKeyByKeyThroughRandomMessages) {
    ASSERT_TRUE(StartBroker());
    CMqttPublisher publisher(HubSettings("diff-hub"));
    std::string error;
    ASSERT_TRUE(publisher.Start(m_hub.board, {}, &error)) << error;

    // The follower watches destinations 1-8 and 513-520 on levels 1 and 2, in both name modes
    // and two tally groups.
    for (int dst : {1, 2, 3, 4, 5, 6, 7, 8, 513, 514, 515, 516, 517, 518, 519, 520}) {
        for (int level = 1; level <= 2; ++level) {
            m_slots.push_back(m_host.Board().AddWatch(
                &m_sink, CrosspointWatch{dst, level, 1 + dst % 2, (dst + level) % 3 == 0}));
        }
    }
    m_host.Board().AddConsumer(&m_sink);
    CBrokerSource source(FollowerSettings("diff-follower"));
    ASSERT_TRUE(source.Start(m_host, &error)) << error;

    std::mt19937 rng(20261218);
    for (int i = 0; i < 64; ++i) {
        int first = 0, end = 0;
        Scribble(rng, &first, &end);
    }
    m_hub.Download();
    std::string why;
    const auto agreed = [&] {
        why = Disagreement();
        if (why.empty() && !m_host.Board().Live()) {
            why = std::string("not live: ") + LinkStateWord(m_host.Board().Status().eState) + ", " +
                  std::to_string(m_host.Board().UnknownEntries()) + " watches unknown";
        }
        return why.empty();
    };
    ASSERT_TRUE(testing_support::SpinUntil(agreed, 15s)) << why;

    for (int batch = 0; batch < 40; ++batch) {
        const int messages = 1 + rng() % 4;
        for (int m = 0; m < messages; ++m) {
            const int kind = rng() % 6;
            int first = 0, end = 0;
            if (kind < 3) {
                Scribble(rng, &first, &end);
                m_hub.board.OnMemoryWrite(m_hub.image, m_hub.desc, first, end);
            } else if (kind == 3) {
                m_hub.board.OnCrosspointRecord(1 + rng() % 8, rng() % 24, m_hub.image,
                                               m_hub.desc);
            } else if (kind == 4) {
                std::uint8_t text[DESC_ENTRY_SIZE];
                std::memset(text, 'a' + rng() % 26, sizeof text);
                const int number = 1 + rng() % 8;
                m_hub.desc.StoreDescription(0, number, text);
                m_hub.board.OnExtWrite(m_hub.image, m_hub.desc, 0, 0, number);
            } else {
                Scribble(rng, &first, &end);
                m_hub.board.OnExtWrite(m_hub.image, m_hub.desc, first, end, 0);
            }
        }
        m_hub.board.EndRead();
        ASSERT_TRUE(testing_support::SpinUntil(agreed, 10s)) << "batch " << batch << ": " << why;
    }
    source.Stop();
    publisher.Stop();
}

// A frozen broker (SIGSTOP) keeps the follower's session open but lets no heartbeat through: the
// follower is stale within three heartbeat periods, and live again once the broker thaws.
TEST_F(CDifferentialTest, AFrozenBrokerMakesTheFollowerStaleWithinThreeSeconds) {
    ASSERT_TRUE(StartBroker());
    CMqttPublisher publisher(HubSettings("frozen-hub"));
    std::string error;
    ASSERT_TRUE(publisher.Start(m_hub.board, {}, &error)) << error;
    m_hub.Download();
    CBrokerSource source(FollowerSettings("frozen-follower"));
    ASSERT_TRUE(source.Start(m_host, &error)) << error;
    ASSERT_TRUE(testing_support::SpinUntil([&] { return m_host.Board().Live(); }, 15s));

    ASSERT_EQ(kill(m_broker.Pid(), SIGSTOP), 0);
    const auto frozen = std::chrono::steady_clock::now();
    const bool stale = testing_support::SpinUntil([&] { return !m_host.Board().Live(); }, 6s);
    const auto took = std::chrono::steady_clock::now() - frozen;
    kill(m_broker.Pid(), SIGCONT);
    ASSERT_TRUE(stale);
    // Three periods after the last heartbeat that got through: at most 3 s after the freeze,
    // plus the check's own period and a loaded machine's slack - far from the 10 s keepalive
    // that was the only thing to notice before.
    EXPECT_LT(took, 4000ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_TRUE(testing_support::SpinUntil([&] { return m_host.Board().Live(); }, 15s));
    source.Stop();
    publisher.Stop();
}

} // namespace
} // namespace broker_test
