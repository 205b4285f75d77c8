// Consumers of the router state, registered with a window that talks to a scripted peer: they
// hear what each read changed and every state of the link.
#include <algorithm>

#include "tests/linkctl/link_fixture.h"

namespace {

using testing_support::SpinUntil;

class CRecordingConsumer : public IRouterConsumer {
public:
    struct Read {
        std::vector<RouterChanges::Kind> kinds;
        std::vector<std::pair<int, int>> records;
    };

    void OnRouterChanged(const RouterChanges& changes, const RouterImage& image,
                         const DescriptionTable& descriptions) override {
        Read read;
        for (const auto& event : changes.Events()) {
            read.kinds.push_back(event.eKind);
            for (const CrosspointRecord& r : changes.Records(event)) {
                read.records.emplace_back(r.nDst, r.nSource);
            }
        }
        reads.push_back(read);
        changes.Apply(model, image, descriptions);
    }
    void OnLinkStatus(const LinkStatus& status) override { statuses.push_back(status); }

    std::vector<Read> reads;
    std::vector<LinkStatus> statuses;
    CrosspointModel model{CrosspointWatch{1, 1, 1, false}};
};

class RouterConsumers : public LinkFixture {
protected:
    void TearDown() override {
        if (m_pDlg) {
            m_pDlg->RemoveConsumer(&m_consumer);
        }
        LinkFixture::TearDown();
    }
    CRecordingConsumer m_consumer;
};

TEST_F(RouterConsumers, HearTheLinkStatesOfAConnectDownloadCycle) {
    StartDisplay("", FastTiming(), false);
    m_pDlg->AddConsumer(&m_consumer);
    ASSERT_TRUE(m_peer.Accept());
    Download();

    const auto& s = m_consumer.statuses;
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s.front().eState, LinkState::CONNECTING);
    EXPECT_EQ(s.back(), (LinkStatus{LinkState::LIVE, 254, 0}));
    // Every counted download message is heard, in order.
    int expected = 0;
    for (const LinkStatus& status : s) {
        if (status.eState == LinkState::DOWNLOADING) {
            EXPECT_EQ(status.nDownloaded, expected++);
        }
    }
    EXPECT_EQ(expected, 255); // 0 (the image asked for) to 254, then live
    // The whole download is one change: the image as a whole.
    ASSERT_EQ(m_consumer.reads.size(), 1u);
    EXPECT_EQ(m_consumer.reads[0].kinds,
              std::vector<RouterChanges::Kind>{RouterChanges::Kind::MEMORY_WRITE});
    EXPECT_EQ(m_consumer.model.Source(), 5);
    EXPECT_EQ(m_consumer.model.Text(), "VTR234");
    EXPECT_EQ(m_consumer.model.Tally(), 3);

    // A reset: the error, then a new connection from the start.
    m_consumer.statuses.clear();
    m_peer.Reset();
    ASSERT_TRUE(SpinUntil([&] { return !s.empty() && s.back().eState == LinkState::CONNECTING; }));
    EXPECT_EQ(s.front().eState, LinkState::ERROR);
    EXPECT_EQ(s.back().nDownloaded, 0);
    ASSERT_TRUE(m_peer.Accept());

    // A removed consumer hears nothing more.
    m_pDlg->RemoveConsumer(&m_consumer);
    const std::size_t heard = s.size();
    Handshake();
    EXPECT_EQ(s.size(), heard);
}

TEST_F(RouterConsumers, HearTheChangesOfOneReadInOrder) {
    StartDisplay();
    Download();
    // A consumer added after the download starts from the window's image and status.
    m_pDlg->AddConsumer(&m_consumer);
    m_consumer.model.OnMemoryWrite(*m_pDlg->Image(), m_pDlg->Descriptions());
    EXPECT_EQ(m_pDlg->CurrentLinkStatus().eState, LinkState::LIVE);

    // One read: a description, a write routing source 6, then records for destinations 1
    // and 2.
    const Bytes read =
        Concat({DescriptionFrame(0, 7, "Seven           "), WriteFrame(0xC4, 0x2000, {0x00, 0x06}),
                CrosspointFrame({{1, 7}, {2, 5}})});
    m_peer.Clear();
    m_peer.Send(read);
    ASSERT_TRUE(m_peer.WaitFrames(3));
    ASSERT_TRUE(SpinUntil([&] { return !m_consumer.reads.empty(); }));
    ASSERT_EQ(m_consumer.reads.size(), 1u) << "one notification per read";
    using K = RouterChanges::Kind;
    EXPECT_EQ(m_consumer.reads[0].kinds,
              (std::vector<K>{K::EXT_WRITE, K::MEMORY_WRITE, K::CROSSPOINT}));
    EXPECT_EQ(m_consumer.reads[0].records, (std::vector<std::pair<int, int>>{{1, 7}, {2, 5}}));
    // The record came after the write: source 7 with its tally, as the window shows it.
    EXPECT_EQ(m_consumer.model.Source(), 7);
    EXPECT_EQ(m_consumer.model.Text(), "VTR236");
    EXPECT_EQ(m_consumer.model.Tally(), 2);
    EXPECT_EQ(PanelText(), "VTR236");

    // A read that changes nothing (a status poll) is not told.
    Exchange(DataFrame(0xC3, {0x1F, 0xFF, 0x00, 0x01}), 2);
    EXPECT_EQ(m_consumer.reads.size(), 1u);
}

} // namespace
