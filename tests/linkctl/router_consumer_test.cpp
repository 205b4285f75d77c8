// Outputs on the window's board of watches, with a window that talks to a scripted peer: they
// hear which of their slots each read changed, and every state of the link, and what they
// hold is what the window shows.
#include <algorithm>

#include "tests/linkctl/link_fixture.h"

namespace {

using testing_support::SpinUntil;

class CRecordingConsumer : public IWatchConsumer {
public:
    void OnWatchesChanged(const CWatchBoard&, std::span<const int> changed) override {
        reads.emplace_back(changed.begin(), changed.end());
    }
    void OnLinkChanged(const CWatchBoard& board) override { statuses.push_back(board.Status()); }

    std::vector<std::vector<int>> reads;
    std::vector<LinkStatus> statuses;
};

class BoardConsumers : public LinkFixture {
protected:
    // Slots: destination 1 level 1 (the window's own crosspoint, as a fixed watch), destination
    // 2 level 1, and one that follows the window.
    void Watch() {
        CWatchBoard& board = m_pDlg->Board();
        m_nDst1 = board.AddWatch(&m_consumer, CrosspointWatch{1, 1, 1, false});
        m_nDst2 = board.AddWatch(&m_consumer, CrosspointWatch{2, 1, 1, false});
        m_nMain = board.AddMainWatch(&m_consumer);
        board.AddConsumer(&m_consumer);
    }
    void TearDown() override {
        if (m_pDlg) {
            m_pDlg->Board().RemoveConsumer(&m_consumer);
        }
        LinkFixture::TearDown();
    }
    const CrosspointModel& State(int slot) const { return m_pDlg->Board().State(slot); }

    CRecordingConsumer m_consumer;
    int m_nDst1 = -1;
    int m_nDst2 = -1;
    int m_nMain = -1;
};

TEST_F(BoardConsumers, HearTheLinkStatesOfAConnectDownloadCycle) {
    // Heartbeats 2 s apart: one sent into the reset below before the display reads would take
    // the reset's error, and the read would then see a clean close.
    StartDisplay("", LinkTiming{50, 25, 2000, 50}, false);
    Watch();
    EXPECT_FALSE(m_pDlg->Board().HasTruth());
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
    // The download is one change of every slot: the truth, for the first time.
    ASSERT_EQ(m_consumer.reads.size(), 1u);
    EXPECT_EQ(m_consumer.reads[0], (std::vector<int>{m_nDst1, m_nDst2, m_nMain}));
    EXPECT_TRUE(m_pDlg->Board().HasTruth());
    EXPECT_EQ(State(m_nMain).Source(), 5);
    EXPECT_EQ(State(m_nMain).Text(), "VTR234");
    EXPECT_EQ(State(m_nMain).Tally(), 3);

    // A reset: the error, then a new connection from the start; the last truth is kept.
    m_consumer.statuses.clear();
    m_peer.Reset();
    ASSERT_TRUE(SpinUntil([&] { return !s.empty() && s.back().eState == LinkState::CONNECTING; }));
    EXPECT_EQ(s.front().eState, LinkState::ERROR);
    EXPECT_EQ(s.back().nDownloaded, 0);
    EXPECT_FALSE(m_pDlg->Board().Live());
    EXPECT_EQ(State(m_nMain).Text(), "VTR234");
    ASSERT_TRUE(m_peer.Accept());

    // A removed consumer hears nothing more.
    m_pDlg->Board().RemoveConsumer(&m_consumer);
    const std::size_t heard = s.size();
    Handshake();
    EXPECT_EQ(s.size(), heard);
}

TEST_F(BoardConsumers, HearTheSlotsOneReadChanged) {
    StartDisplay();
    Watch();
    Download();
    m_consumer.reads.clear();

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
    EXPECT_EQ(m_consumer.reads[0], (std::vector<int>{m_nDst1, m_nDst2, m_nMain}));
    // The record came after the write: source 7 with its tally, as the window shows it.
    for (int slot : {m_nDst1, m_nMain}) {
        EXPECT_EQ(State(slot).Source(), 7);
        EXPECT_EQ(State(slot).Text(), "VTR236");
        EXPECT_EQ(State(slot).Tally(), 2);
    }
    EXPECT_EQ(PanelText(), "VTR236");
    EXPECT_EQ(State(m_nDst2).Source(), 5);

    // A read that changes nothing (a status poll) is not told.
    Exchange(DataFrame(0xC3, {0x1F, 0xFF, 0x00, 0x01}), 2);
    EXPECT_EQ(m_consumer.reads.size(), 1u);
}

// A crosspoint record holds only until the image is read again: a later write anywhere, even
// of bytes no output reads, brings the window back to the image's source - and every output
// with it.
TEST_F(BoardConsumers, ARecordThenAnUnrelatedWriteLeavesEveryOutputWithTheWindow) {
    StartDisplay();
    Watch();
    Download();
    Exchange(CrosspointFrame({{1, 7}}), 1);
    EXPECT_EQ(PanelText(), "VTR236");
    EXPECT_EQ(State(m_nDst1).Text(), "VTR236");

    // Destination 500's entry on level 1: watched by no one.
    m_consumer.reads.clear();
    Exchange(WriteFrame(0xC4, 0x2000 + 2 * 499, {0x00, 0x09}), 1);
    EXPECT_EQ(PanelText(), "VTR234");
    for (int slot : {m_nDst1, m_nMain}) {
        EXPECT_EQ(State(slot).Source(), 5);
        EXPECT_EQ(State(slot).Text(), "VTR234");
        EXPECT_EQ(State(slot).Tally(), 3);
    }
    ASSERT_EQ(m_consumer.reads.size(), 1u);
    EXPECT_EQ(m_consumer.reads[0], (std::vector<int>{m_nDst1, m_nMain}));
}

} // namespace
