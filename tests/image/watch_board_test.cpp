// The board of watches against a naive recompute of every watch after every message, from
// random reads with a fixed seed (the fuzzer runs the same check from its own bytes), and the
// cases that once set the outputs apart from the window.
#include <gtest/gtest.h>

#include <random>

#include "image/watch_board.h"
#include "tests/image/board_differential.h"

namespace {

TEST(WatchBoardDifferential, EveryWatchAgreesWithARecomputeAfterEveryRead) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        const std::string fault =
            board_check::Run([&] { return static_cast<int>(random() & 0xFF); }, 400);
        ASSERT_EQ(fault, "") << "seed " << seed;
    }
}

class CCounting : public IWatchConsumer {
public:
    void OnWatchesChanged(const CWatchBoard&, std::span<const int> changed) override {
        reads.emplace_back(changed.begin(), changed.end());
    }
    void OnLinkChanged(const CWatchBoard&) override { ++links; }
    std::vector<std::vector<int>> reads;
    int links = 0;
};

class WatchBoardTest : public testing::Test {
protected:
    void SetUp() override {
        // Destination 1, level 1: source 1 (no tally); source 2 has red in group 1.
        Route(1, 1);
        const std::uint8_t mask = 0x01; // sources 1-4 have data byte 0
        m_image.StoreBytes(0, TALLY_GROUPS_1_4, &mask, 1);
        const std::uint8_t data = 0x02 << 2; // source 2: red
        m_image.StoreBytes(0, TALLY_GROUPS_1_4 + TALLY_MASK_SIZE, &data, 1);
    }
    void Route(int dst, int source) {
        const std::uint8_t entry[2] = {0, static_cast<std::uint8_t>(source)};
        m_image.StoreBytes(0, XPT_TABLES + 2 * (dst - 1), entry, 2);
    }
    RouterImage m_image;
    DescriptionTable m_desc;
    CWatchBoard m_board;
    CCounting m_out;
};

TEST_F(WatchBoardTest, ARecordHoldsOnlyUntilTheNextWriteAnywhere) {
    const int slot = m_board.AddWatch(&m_out, CrosspointWatch{1, 1, 1, false});
    m_board.AddConsumer(&m_out);
    m_board.OnDownloadComplete(m_image, m_desc);
    m_board.EndRead();
    const int tally = m_board.State(slot).Tally();
    m_board.OnCrosspointRecord(1, 2, m_image, m_desc);
    m_board.EndRead();
    EXPECT_EQ(m_board.State(slot).Source(), 2);
    // A write of bytes the crosspoint does not read: the image's source is back.
    const std::uint8_t any = 7;
    m_image.StoreBytes(0, 0x3F00, &any, 1);
    m_board.OnMemoryWrite(m_image, m_desc, 0x3F00, 0x3F01);
    m_board.EndRead();
    EXPECT_EQ(m_board.State(slot).Source(), 1);
    EXPECT_EQ(m_board.State(slot).Tally(), tally);
    ASSERT_EQ(m_out.reads.size(), 3u);
    EXPECT_EQ(m_out.reads[2], std::vector<int>{slot});
}

// An output that starts watching while the link is live (a router overview opened then) sees
// the router at once, not after the next message that happens to touch its crosspoint.
TEST_F(WatchBoardTest, AWatchAddedOnceTheBoardHoldsTheTruthReadsTheImageAtOnce) {
    m_board.AddWatch(&m_out, CrosspointWatch{1, 1, 1, false});
    m_board.OnDownloadComplete(m_image, m_desc);
    m_board.EndRead();
    Route(3, 2);
    m_board.OnMemoryWrite(m_image, m_desc, XPT_TABLES + 4, XPT_TABLES + 6);
    m_board.EndRead();
    const int slot = m_board.AddWatch(&m_out, CrosspointWatch{3, 1, 1, false});
    EXPECT_EQ(m_board.State(slot).Source(), 2);
    EXPECT_EQ(m_board.State(slot).Tally(), 2);
    char text[CROSSPOINT_TEXT_SIZE + 1] = {};
    CrosspointModel::SourceText(2, false, m_image, m_desc, text);
    EXPECT_EQ(m_board.State(slot).Text(), std::string_view(text));
}

TEST_F(WatchBoardTest, SharedWatchesAreComputedOnceAndNothingIsKnownBeforeTheDownload) {
    CCounting other;
    const int a = m_board.AddWatch(&m_out, CrosspointWatch{1, 1, 1, false});
    const int b = m_board.AddWatch(&other, CrosspointWatch{1, 1, 1, false});
    const int main = m_board.AddMainWatch(&other);
    EXPECT_EQ(m_board.Entries(), 2) << "the main entry and one shared entry";
    m_board.AddConsumer(&m_out);
    m_board.AddConsumer(&other);
    EXPECT_FALSE(m_board.HasTruth());
    EXPECT_EQ(m_board.SentTally(a), 0);
    // The setup moves the main crosspoint before any download: its label follows at once.
    m_board.SetMainWatch(CrosspointWatch{1, 1, 2, false});
    m_board.EndRead();
    ASSERT_EQ(other.reads.size(), 1u);
    EXPECT_EQ(other.reads[0], std::vector<int>{main});

    Route(1, 2);
    m_board.OnDownloadComplete(m_image, m_desc);
    m_board.EndRead();
    EXPECT_TRUE(m_board.HasTruth());
    EXPECT_EQ(m_out.reads.back(), std::vector<int>{a});
    EXPECT_EQ(other.reads.back(), (std::vector<int>{b, main}));
    EXPECT_EQ(m_board.State(a).Source(), 2);
    EXPECT_EQ(m_board.State(main).Source(), 2);
}

// What an output that cannot dim sends: the true tally while live, the last one with the keep
// policy, nothing otherwise.
TEST_F(WatchBoardTest, SentTallyFollowsLivenessAndThePolicy) {
    Route(1, 2);
    const int slot = m_board.AddWatch(&m_out, CrosspointWatch{1, 1, 1, false});
    m_board.AddConsumer(&m_out);
    m_board.OnDownloadComplete(m_image, m_desc);
    m_board.EndRead();
    ASSERT_EQ(m_board.State(slot).Tally(), 2);
    struct Case {
        LinkStatus status;
        EStaleTally eStale;
        int nSent;
    } cases[] = {
        {{LinkState::LIVE, 254, 0}, EStaleTally::OFF, 2},
        {{LinkState::LIVE, 254, 1}, EStaleTally::DIM, 2},
        {{LinkState::LIVE, 254, 2}, EStaleTally::DIM, 0},
        {{LinkState::CLOSED, 254, 0}, EStaleTally::OFF, 0},
        {{LinkState::ERROR, 254, 0}, EStaleTally::KEEP, 2},
        {{LinkState::PRIMARY_ERROR, 254, 0}, EStaleTally::DIM, 0},
        {{LinkState::DOWNLOADING, 30, 0}, EStaleTally::DIM, 0},
    };
    for (const Case& c : cases) {
        m_board.SetStalePolicy(c.eStale);
        m_board.SetLinkStatus(c.status);
        EXPECT_EQ(m_board.SentTally(slot), c.nSent)
            << static_cast<int>(c.status.eState) << " " << c.status.nUnanswered;
    }
    EXPECT_EQ(m_out.links, 7);
}

} // namespace
