// The display against a peer driven frame by frame: handshake, download, live messages.
#include "tests/linkctl/link_fixture.h"

namespace {

using testing_support::SpinUntil;

class MessageHandling : public LinkFixture {};

TEST_F(MessageHandling, ImageRequestedOncePerConnection) {
    StartDisplay();
    Handshake();
    // A second all-clear in the same download phase is only acknowledged.
    EXPECT_EQ(Exchange(Frame(CMD_PRIMARY_OK), 1), (std::vector<Bytes>{AckFrame(300)}));
    EXPECT_EQ(m_pDlg->m_bPrimaryError.load(), 0);
}

TEST_F(MessageHandling, DownloadCountsTextsAndCompletes) {
    StartDisplay();
    Handshake();
    auto frames = DownloadFrames(TestImage());
    struct Step {
        std::size_t counted; // counted messages sent so far
        int position;
        const char* progressText;
        const char* panel;
    };
    const Step steps[] = {
        {1, 0, "0%", "Initialize 0%"},     {2, 0, "0%", "Initialize 0%"},
        {64, 24, "25%", "Initialize 25%"}, {128, 49, "50%", "Initialize 50%"},
        {192, 74, "75%", "Initialize 75%"}, {253, 98, "98%", "Initialize 75%"},
    };
    std::size_t sent = 0;
    for (const Step& step : steps) {
        while (sent < step.counted) {
            ASSERT_EQ(Exchange(frames[sent], 1), std::vector<Bytes>{AckFrame(300)});
            ++sent;
        }
        SCOPED_TRACE(step.counted);
        EXPECT_EQ(m_pDlg->m_nDownloadCount, static_cast<int>(step.counted));
        EXPECT_EQ(m_pDlg->m_wndProgress.GetPos(), step.position);
        EXPECT_EQ(m_pDlg->m_wndProgress.GetWindowText(), step.progressText);
        EXPECT_EQ(PanelText(), step.panel);
    }
    // An uncounted copy (high nibble 8) stores its data without advancing the count, and a
    // status poll during the download gets only the acknowledgement.
    Bytes uncounted = WriteFrame(0x84, 0x4000 - 1, {0x5A});
    EXPECT_EQ(Exchange(uncounted, 1).size(), 1u);
    EXPECT_EQ(m_pDlg->m_nDownloadCount, 253);
    EXPECT_EQ(m_pDlg->m_pImage->Data()[0x3FFF], 0x5A);
    EXPECT_EQ(Exchange(DataFrame(0xC3, {0x1F, 0xFF, 0x00, 0x01}), 1).size(), 1u);

    ASSERT_EQ(Exchange(frames[sent], 1).size(), 1u);
    EXPECT_TRUE(m_pDlg->m_bInitialized);
    EXPECT_EQ(m_pDlg->m_wndProgress.GetPos(), 0);
    EXPECT_EQ(m_pDlg->m_wndProgress.GetWindowText(), "");
    EXPECT_EQ(m_pDlg->m_nSource, 5);
    EXPECT_EQ(PanelText(), "VTR234");
    EXPECT_EQ(LeftLamp(), 0x0000FFu);
    EXPECT_EQ(RightLamp(), 0x00FF00u);
    EXPECT_TRUE(m_pDlg->m_pWatchdog != nullptr);
}

TEST_F(MessageHandling, LiveMessagesKeepTheDisplayCurrent) {
    StartDisplay();
    Download();

    // A write to the crosspoint: full readout, name and lamps.
    Exchange(WriteFrame(0xC4, 0x2000, {0x00, 0x06}), 1);
    EXPECT_EQ(PanelText(), "VTR235");
    EXPECT_EQ(LeftLamp(), 0u);
    EXPECT_EQ(RightLamp(), 0x00FF00u);

    // An extended write is read out in full, the lamps included: with bank-1 source 513
    // routed here, a bank-1 write of its tally block lights the red lamp at once.
    Exchange(WriteFrame(0xC4, 0x2000, {0x02, 0x01}), 1);
    EXPECT_EQ(m_pDlg->m_nSource, 513);
    Exchange(Bank1Frame(0x8C, 0x17C0, {0x01}), 1); // mask: data byte 0 is sources 513-516
    Exchange(Bank1Frame(0x8C, 0x17D0, {0x02}), 1); // 513 red
    EXPECT_EQ(m_pDlg->m_pImage->Data()[0x57D0], 0x02);
    EXPECT_EQ(LeftLamp(), 0x0000FFu);
    EXPECT_EQ(RightLamp(), 0u);
    Exchange(Bank1Frame(0x8C, 0x17D0, {0x01}), 1); // 513 green
    EXPECT_EQ(LeftLamp(), 0u);
    EXPECT_EQ(RightLamp(), 0x00FF00u);
    Exchange(WriteFrame(0xC4, 0x2000, {0x00, 0x06}), 1);
    EXPECT_EQ(PanelText(), "VTR235");

    // Crosspoint records: the last one for the monitored destination stays; others skipped.
    Exchange(CrosspointFrame({{1, 7}, {2, 5}, {1, 6}, {1, 7}}), 1);
    EXPECT_EQ(m_pDlg->m_nSource, 7);
    EXPECT_EQ(PanelText(), "VTR236");
    EXPECT_EQ(LeftLamp(), 0x0000FFu);
    EXPECT_EQ(RightLamp(), 0u);
    // Records do not change the image: a write elsewhere brings back the image's source.
    Exchange(WriteFrame(0xC4, 0x0500, {0x00}), 1);
    EXPECT_EQ(m_pDlg->m_nSource, 6);

    // A status poll is answered with the acknowledgement and the status reply; any other
    // poll with the acknowledgement alone.
    const auto poll = Exchange(DataFrame(0x83, {0x1F, 0xFF, 0x00, 0x01}), 2);
    ASSERT_EQ(poll.size(), 2u);
    EXPECT_EQ(poll[0], AckFrame(300));
    EXPECT_EQ(poll[1], (Bytes{0x00, 0x0C, 0x00, 0x06, 0x00, 0x2C, 0x00, 0x00, 0x01, 0x04, 0x2C,
                              0x1F, 0xFF, 0xFF}));
    EXPECT_EQ(Exchange(DataFrame(0xC3, {0x1F, 0xFF, 0x00, 0x02}), 1).size(), 1u);
}

TEST_F(MessageHandling, CrosspointRecordsApplyAtLevelOneOnly) {
    StartDisplay("LV=2\n");
    Download();
    const int before = m_pDlg->m_nSource;
    Exchange(CrosspointFrame({{1, 7}}), 1);
    EXPECT_EQ(m_pDlg->m_nSource, before);
}

TEST_F(MessageHandling, DescriptionsAreStoredAndShown) {
    StartDisplay("DESCRIPTION=1\n");
    Download();
    EXPECT_EQ(PanelText(), "................"); // never described
    struct Case {
        int bank, number, source;
        std::string text, shown;
    };
    const Case cases[] = {
        {0, 5, 5, "Camera five     ", "Camera five     "},
        {0, 5, 5, std::string("AB\0CDEFGHIJKLMNO", 16), "AB"},
        {1, 1, 1025, "Bank one first  ", "Bank one first  "},
        {0, 600, 600, "Six hundred     ", "Six hundred     "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(Exchange(DescriptionFrame(c.bank, c.number, c.text), 1).size(), 1u);
        m_pDlg->ShowSource(c.source);
        EXPECT_EQ(PanelText(), c.shown);
    }
    // Number 0, bank 2 and numbers past the table store nothing, but are acknowledged.
    for (auto [bank, number] : {std::pair{0, 0}, std::pair{2, 5}, std::pair{0, 1025}}) {
        EXPECT_EQ(Exchange(DescriptionFrame(bank, number, "XXXXXXXXXXXXXXXX"), 1).size(), 1u);
    }
    m_pDlg->ShowSource(5);
    EXPECT_EQ(PanelText(), "AB");
    m_pDlg->ShowSource(0);
    EXPECT_EQ(PanelText(), "................");
    m_pDlg->ShowSource(4095);
    EXPECT_EQ(PanelText(), "................");
}

TEST_F(MessageHandling, AnswersFollowTheCommandTable) {
    StartDisplay();
    Download();
    struct Case {
        Bytes frame;
        std::size_t answers;
    };
    const Case cases[] = {
        {Frame(0x20), 0},
        {Frame(0x23), 0},
        {Frame(0x25), 0},
        {Frame(0x26), 0},
        {Frame(CMD_ACK), 0},
        {Frame(0x30), 1},
        {Frame(CMD_PRIMARY_OK), 1}, // live phase: no second image request
        {DataFrame(0x54, {0x20, 0x00, 0x00, 0x09}), 1}, // another high nibble: ack only
        {DataFrame(0xC4, {0x20}), 1},                    // too short for its address
        {Frame(CMD_DATA, {0x00}), 1},                    // too short for its type
        {DataFrame(0xCC, {0x04}), 1},                    // bank-1 form cut short
        {DataFrame(0xCC, {0x1B, 0, 0}), 1},              // not a description: payload length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.frame));
        const auto answers = Exchange(c.frame, c.answers);
        ASSERT_EQ(answers.size(), c.answers);
        for (const auto& a : answers) {
            EXPECT_EQ(a, AckFrame(300));
        }
    }
    // A frame shorter than the header is dropped without an answer; the next one is handled.
    EXPECT_EQ(Exchange(Concat({Bytes{0x00, 0x05, 1, 2, 3, 4, 5}, Frame(0x30)}), 1).size(), 1u);
    // A description frame whose length field cuts it short of its text is only acknowledged.
    Bytes cut = DescriptionFrame(0, 5, "Cut short text..");
    cut.resize(20);
    cut[1] = 18;
    EXPECT_EQ(Exchange(cut, 1).size(), 1u);
    EXPECT_EQ(m_pDlg->m_Descriptions.Entry(4)[0], '.');
    // An acknowledgement clears the count of unanswered heartbeats.
    g_nMissedHeartbeats = 3;
    Exchange(Frame(CMD_ACK), 0);
    EXPECT_LT(g_nMissedHeartbeats.load(), 3); // the watchdog may have counted since
}

TEST_F(MessageHandling, PrimaryErrorShowsStartsOneWatchdogAndMarksHeartbeats) {
    StartDisplay();
    EXPECT_EQ(Exchange(Frame(CMD_PRIMARY_ERROR), 1)[0], AckFrame(300));
    EXPECT_EQ(PanelText(), "Primary Err");
    ASSERT_TRUE(m_pDlg->m_pWatchdog != nullptr);
    const std::thread::id first = m_pDlg->m_pWatchdog->get_id();
    Exchange(Frame(CMD_PRIMARY_ERROR), 1);
    EXPECT_EQ(m_pDlg->m_pWatchdog->get_id(), first);
    // Heartbeats carry the primary-error flag and the low 8 bits of the ID.
    ASSERT_TRUE(SpinUntil([&] {
        m_peer.Poll();
        return m_peer.Heartbeats() > 0;
    }));
    for (const auto& f : m_peer.HeartbeatFrames()) {
        EXPECT_EQ(f, (Bytes{0x00, 0x07, 0x00, 0x01, 0x20, 0x2C, 0x00, 0x00, 0x01}));
    }
}

TEST_F(MessageHandling, SplitAndMergedReadsThroughTheSocket) {
    StartDisplay();
    Handshake();
    auto frames = DownloadFrames(TestImage());
    // The first messages one byte per write, the rest merged with the acknowledgements'
    // worth of frames per write.
    m_peer.Clear();
    m_peer.SendInPieces(Concat({frames[0], frames[1]}), 1);
    ASSERT_TRUE(m_peer.WaitFrames(2));
    m_peer.SendInPieces(Concat(std::vector<Bytes>(frames.begin() + 2, frames.end())), 997);
    ASSERT_TRUE(m_peer.WaitFrames(frames.size()));
    EXPECT_TRUE(m_pDlg->m_bInitialized);
    EXPECT_EQ(PanelText(), "VTR234");
    const Bytes image = TestImage();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), m_pDlg->m_pImage->Data()));
}

} // namespace
