// What each of the gateway's messages changes in the router model, seen through the board's
// watches: one rule set for the window and every output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/watch_board.h"

namespace {

class CTold : public IWatchConsumer {
public:
    void OnWatchesChanged(const CWatchBoard&, std::span<const int> changed) override {
        told.insert(told.end(), changed.begin(), changed.end());
    }
    void OnLinkChanged(const CWatchBoard&) override {}
    std::vector<int> told;
};

// Sources 1-4 are CAM001-CAM004 with tallies 0, 1, 2, 3 in group 1; destination 1 on level 1
// shows source 2, destination 2 on level 2 source 4.
class ImageDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::uint8_t prefix[] = {'C', 'A', 'M', 0};
        m_image.StoreBytes(0, 8 * 1, prefix, 4);
        for (int s = 1; s <= 4; ++s) {
            const std::uint8_t name[] = {0x10, static_cast<std::uint8_t>(s), 0, 0};
            m_image.StoreBytes(0, 0x0100 + 4 * (s - 1), name, 4);
        }
        SetTallies(0 | 1 << 2 | 2 << 4 | 3 << 6);
        Route(1, 1, 2);
        Route(2, 2, 4);
        m_board.AddConsumer(&m_told);
        m_main = m_board.AddWatch(&m_told, CrosspointWatch{1, 1, 1, false});
        m_level2 = m_board.AddWatch(&m_told, CrosspointWatch{2, 2, 1, false});
        m_board.OnDownloadComplete(m_image, m_desc);
        m_board.EndRead();
        m_told.told.clear();
    }
    void SetTallies(std::uint8_t data, int bank = 0) {
        const std::uint8_t mask = 0x01;
        m_image.StoreBytes(bank, 0x17C0, &mask, 1);
        m_image.StoreBytes(bank, 0x17C0 + 16, &data, 1);
    }
    void Route(int dst, int level, int source, int bank = 0) {
        const std::uint8_t entry[] = {static_cast<std::uint8_t>(source >> 8),
                                      static_cast<std::uint8_t>(source)};
        m_image.StoreBytes(bank, 0x2000 + 0x400 * (level - 1) + 2 * (dst - 1), entry, 2);
    }
    void Expect(int slot, int source, const char* text, int tally) {
        const CrosspointModel& m = m_board.State(slot);
        EXPECT_EQ(m.Source(), source);
        EXPECT_EQ(m.Text(), text);
        EXPECT_EQ(m.Tally(), tally);
    }
    std::vector<int> Read() {
        m_board.EndRead();
        std::vector<int> told = m_told.told;
        m_told.told.clear();
        return told;
    }

    RouterImage m_image;
    DescriptionTable m_desc;
    CWatchBoard m_board;
    CTold m_told;
    int m_main = 0;
    int m_level2 = 0;
};

TEST_F(ImageDecoderTest, MemoryWriteRecomputesSourceTextAndTally) {
    Expect(m_main, 2, "CAM002", 1);
    Expect(m_level2, 4, "CAM004", 3);
    EXPECT_EQ(m_board.Router()->Crosspoint(1, 1), 2);
    EXPECT_EQ(m_board.Router()->Tally(1, 4), 3);

    Route(1, 1, 3);
    m_board.OnMemoryWrite(m_image, m_desc, 0x2000, 0x2002);
    EXPECT_EQ(Read(), std::vector<int>{m_main}) << "only the watch that reads the entry";
    Expect(m_main, 3, "CAM003", 2);

    SetTallies(0);
    m_board.OnMemoryWrite(m_image, m_desc, 0x17C0, 0x17E0);
    EXPECT_EQ(Read(), (std::vector<int>{m_main, m_level2}));
    Expect(m_main, 3, "CAM003", 0);

    m_board.OnMemoryWrite(m_image, m_desc, 0x3000, 0x3100);
    EXPECT_TRUE(Read().empty()) << "bytes nothing reads change nothing";
}

TEST_F(ImageDecoderTest, CrosspointRecordAppliesAtLevelOneAndHoldsUntilTheNextReadout) {
    m_board.OnCrosspointRecord(2, 1, m_image, m_desc);
    EXPECT_TRUE(Read().empty()) << "another destination, and records are level 1's";

    m_board.OnCrosspointRecord(1, 4, m_image, m_desc);
    EXPECT_EQ(Read(), std::vector<int>{m_main});
    Expect(m_main, 4, "CAM004", 3);
    EXPECT_EQ(m_board.Router()->Crosspoint(1, 1), 4);

    // Any later readout, wherever it wrote, shows what the image holds again.
    m_board.OnMemoryWrite(m_image, m_desc, 0x3000, 0x3001);
    EXPECT_EQ(Read(), std::vector<int>{m_main});
    Expect(m_main, 2, "CAM002", 1);

    m_board.OnCrosspointRecord(1, 3, m_image, m_desc);
    m_board.OnExtWrite(m_image, m_desc, 0, 0, 0);
    Read();
    Expect(m_main, 2, "CAM002", 1);
}

// An extended write is read out in full: a bank-1 write that moves the crosspoint to a dark
// source leaves no lamp lit for it, and one that changes a bank-1 source's tally shows it.
TEST_F(ImageDecoderTest, ExtendedWriteIsReadOutInFullTallyIncluded) {
    const int dst600 = m_board.AddWatch(&m_told, CrosspointWatch{600, 1, 1, false});
    // Source 513 (bank 1, entry 1) is red; destination 600 shows it.
    SetTallies(2, 1);
    Route(600 - 512, 1, 513, 1);
    m_board.OnMemoryWrite(m_image, m_desc);
    Read();
    Expect(dst600, 513, ".......", 2);

    // The extended write routes a dark source (514) there.
    Route(600 - 512, 1, 514, 1);
    const int at = BANK_SIZE + 0x2000 + 2 * (600 - 512 - 1);
    m_board.OnExtWrite(m_image, m_desc, at, at + 2, 0);
    EXPECT_EQ(Read(), std::vector<int>{dst600});
    Expect(dst600, 514, ".......", 0);
    EXPECT_EQ(m_board.Router()->Crosspoint(1, 600), 514);

    // And one that writes bank 1's tally block lights 514 green at once.
    SetTallies(1 << 2, 1);
    m_board.OnExtWrite(m_image, m_desc, BANK_SIZE + 0x17C0, BANK_SIZE + 0x17E0, 0);
    EXPECT_EQ(Read(), std::vector<int>{dst600});
    Expect(dst600, 514, ".......", 1);
}

TEST_F(ImageDecoderTest, DescriptionModeShowsTheStoredDescription) {
    const int slot = m_board.AddWatch(&m_told, CrosspointWatch{1, 1, 1, true});
    Expect(slot, 2, "................", 1); // never described, read at once

    std::uint8_t text[16];
    std::memcpy(text, "Camera 2 Stage B", 16);
    m_desc.StoreDescription(0, 2, text);
    m_board.OnExtWrite(m_image, m_desc, 0, 0, 2);
    EXPECT_EQ(Read(), std::vector<int>{slot});
    EXPECT_EQ(m_board.State(slot).Text(), "Camera 2 Stage B"); // all 16 bytes
    EXPECT_EQ(m_board.Router()->Description(2), "Camera 2 Stage B");
    text[2] = 0;
    m_desc.StoreDescription(0, 2, text);
    m_board.OnExtWrite(m_image, m_desc, 0, 0, 2);
    Read();
    EXPECT_EQ(m_board.State(slot).Text(), "Ca");
}

// A watch that follows the setup reads its new crosspoint from the model at once, so no output
// shows the new crosspoint with the old source.
TEST_F(ImageDecoderTest, MainWatchReadsItsNewCrosspointAtOnce) {
    const int mainSlot = m_board.AddMainWatch(&m_told);
    m_board.SetMainWatch(CrosspointWatch{1, 1, 1, false});
    Read();
    Expect(mainSlot, 2, "CAM002", 1);
    m_board.SetMainWatch(CrosspointWatch{2, 2, 1, false});
    EXPECT_EQ(Read(), std::vector<int>{mainSlot});
    Expect(mainSlot, 4, "CAM004", 3);
}

// A model that learns value by value (a broker-fed display): a watch is unknown until its
// crosspoint, its source's name and its tally have arrived, and a forgotten value makes it
// unknown again.
TEST(RouterModelKnowledge, WatchIsKnownOnlyWhenEverythingItShowsHasArrived) {
    CWatchBoard board(false);
    CTold told;
    board.AddConsumer(&told);
    const int slot = board.AddWatch(&told, CrosspointWatch{5, 2, 3, false});
    EXPECT_FALSE(board.State(slot).Known());
    EXPECT_EQ(board.UnknownEntries(), 2) << "the main entry and the watch";

    CRouterModel& model = board.Model();
    model.SetCrosspoint(2, 5, 40);
    board.ModelChanged();
    EXPECT_FALSE(board.State(slot).Known());
    model.SetName(40, "VTR040");
    board.ModelChanged();
    EXPECT_FALSE(board.State(slot).Known()) << "no tally yet";
    model.SetTally(3, 40, 2);
    board.ModelChanged();
    EXPECT_TRUE(board.State(slot).Known());
    EXPECT_EQ(board.State(slot).Text(), "VTR040");
    EXPECT_EQ(board.State(slot).Tally(), 2);

    // Routed elsewhere: the new source is unknown until its own values arrive; nothing of 40
    // is shown for it.
    model.SetCrosspoint(2, 5, 2000);
    board.ModelChanged();
    EXPECT_EQ(board.State(slot).Source(), 2000);
    EXPECT_EQ(board.State(slot).Text(), "......."); // no short name above 1024
    EXPECT_EQ(board.State(slot).Tally(), 0);
    EXPECT_TRUE(board.State(slot).Known()) << "nothing to wait for above 1024 in name mode";
    model.SetCrosspoint(2, 5, 41);
    board.ModelChanged();
    EXPECT_FALSE(board.State(slot).Known());
    model.SetName(41, "X");
    model.SetTally(3, 41, 0);
    board.ModelChanged();
    EXPECT_TRUE(board.State(slot).Known());
    model.ForgetTally(3, 41);
    board.ModelChanged();
    EXPECT_FALSE(board.State(slot).Known());
    board.EndRead();
}

} // namespace
