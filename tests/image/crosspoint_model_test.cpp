// The model of a monitored crosspoint and the change list consumers are told: what each kind
// of message changes, and that a read's changes apply in the order they arrived.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "image/crosspoint_model.h"

namespace {

// Sources 1-4 are CAM001-CAM004 with tallies 0, 1, 2, 3 in group 1; destination 1 on level 1
// shows source 2, destination 2 on level 2 source 4.
class CrosspointModelTest : public ::testing::Test {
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
    }
    void SetTallies(std::uint8_t data) {
        const std::uint8_t mask = 0x01;
        m_image.StoreBytes(0, 0x17C0, &mask, 1);
        m_image.StoreBytes(0, 0x17C0 + 16, &data, 1);
    }
    void Route(int dst, int level, int source) {
        const std::uint8_t entry[] = {static_cast<std::uint8_t>(source >> 8),
                                      static_cast<std::uint8_t>(source)};
        m_image.StoreBytes(0, 0x2000 + 0x400 * (level - 1) + 2 * (dst - 1), entry, 2);
    }
    static void Expect(const CrosspointModel& m, int source, const char* text, int tally) {
        EXPECT_EQ(m.Source(), source);
        EXPECT_EQ(m.Text(), text);
        EXPECT_EQ(m.Tally(), tally);
    }

    RouterImage m_image;
    DescriptionTable m_desc;
};

TEST_F(CrosspointModelTest, MemoryWriteRecomputesSourceTextAndTally) {
    CrosspointModel model(CrosspointWatch{1, 1, 1, false});
    EXPECT_TRUE(model.OnMemoryWrite(m_image, m_desc));
    Expect(model, 2, "CAM002", 1);
    EXPECT_FALSE(model.OnMemoryWrite(m_image, m_desc)) << "nothing changed";

    Route(1, 1, 3);
    EXPECT_TRUE(model.OnMemoryWrite(m_image, m_desc));
    Expect(model, 3, "CAM003", 2);
    // A tally change alone is a change.
    SetTallies(3 << 4);
    EXPECT_TRUE(model.OnMemoryWrite(m_image, m_desc));
    Expect(model, 3, "CAM003", 3);

    CrosspointModel other(CrosspointWatch{2, 2, 1, false});
    other.OnMemoryWrite(m_image, m_desc);
    Expect(other, 4, "CAM004", 0);
}

TEST_F(CrosspointModelTest, CrosspointRecordAppliesAtLevelOneToItsDestinationOnly) {
    CrosspointModel level1(CrosspointWatch{1, 1, 1, false});
    CrosspointModel level2(CrosspointWatch{2, 2, 1, false});
    level1.OnMemoryWrite(m_image, m_desc);
    level2.OnMemoryWrite(m_image, m_desc);

    EXPECT_FALSE(level1.OnCrosspointRecord(2, 1, m_image, m_desc)) << "another destination";
    Expect(level1, 2, "CAM002", 1);
    EXPECT_TRUE(level1.OnCrosspointRecord(1, 4, m_image, m_desc));
    Expect(level1, 4, "CAM004", 3); // name and tally of the new source
    EXPECT_FALSE(level1.OnCrosspointRecord(1, 4, m_image, m_desc)) << "same source again";

    EXPECT_FALSE(level2.OnCrosspointRecord(2, 1, m_image, m_desc)) << "records are level 1's";
    Expect(level2, 4, "CAM004", 3);
}

TEST_F(CrosspointModelTest, ExtWriteRefreshesTheTextAndKeepsTheTally) {
    CrosspointModel model(CrosspointWatch{1, 1, 1, false});
    model.OnMemoryWrite(m_image, m_desc);
    SetTallies(0);                                     // source 2's tally drops in the image
    const std::uint8_t renamed[] = {0x11, 0x02, 0, 0}; // CAM102
    m_image.StoreBytes(0, 0x0100 + 4, renamed, 4);

    EXPECT_TRUE(model.OnExtWrite(m_image, m_desc));
    Expect(model, 2, "CAM102", 1);
    EXPECT_TRUE(model.OnMemoryWrite(m_image, m_desc));
    Expect(model, 2, "CAM102", 0);
}

TEST_F(CrosspointModelTest, DescriptionModeShowsTheDescription) {
    CrosspointModel model(CrosspointWatch{1, 1, 1, true});
    model.OnMemoryWrite(m_image, m_desc);
    Expect(model, 2, "................", 1); // never described

    std::uint8_t text[16];
    std::memcpy(text, "Camera 2 Stage B", 16);
    m_desc.StoreDescription(0, 2, text);
    EXPECT_TRUE(model.OnExtWrite(m_image, m_desc));
    EXPECT_EQ(model.Text(), "Camera 2 Stage B"); // all 16 bytes
    text[2] = 0;
    m_desc.StoreDescription(0, 2, text);
    model.OnExtWrite(m_image, m_desc);
    EXPECT_EQ(model.Text(), "Ca");

    model.Clear();
    Expect(model, 0, "", 0);
}

// A write reaches a model only where the model reads: the result after any sequence of ranged
// writes is what recomputing after every write gives.
TEST_F(CrosspointModelTest, RangedWritesSkipBytesTheModelDoesNotRead) {
    CrosspointModel model(CrosspointWatch{1, 1, 1, false}); // source 2 in bank 0, group 1
    model.OnMemoryWrite(m_image, m_desc);
    const struct {
        int first, end;
        bool reads;
        const char* what;
    } cases[] = {
        {0x2000, 0x2002, true, "its crosspoint entry"},
        {0x2002, 0x2004, false, "the next destination's entry"},
        {0x2400, 0x2402, false, "its destination on level 2"},
        {0x0104, 0x0108, true, "the routed source's name entry"},
        {0x0108, 0x010C, false, "another source's name entry"},
        {0x0040, 0x0041, true, "a prefix in bank 0"},
        {0x4070, 0x4080, true, "a prefix in bank 1"},
        {0x40FD, 0x40FE, true, "the extended-naming flag"},
        {0x17C0, 0x17E0, true, "the tally block of group 1"},
        {0x17E0, 0x1800, false, "the tally block of group 2"},
        {0x57C0, 0x57E0, false, "group 1's block in bank 1"},
        {0x3000, 0x3100, false, "bytes nothing reads"},
        {0, IMAGE_SIZE, true, "the whole image"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(model.Reads(c.first, c.end), c.reads) << c.what;
    }

    // A write of the tally block is seen; one elsewhere costs nothing and changes nothing.
    SetTallies(3 << 2);
    CrosspointModel seen = model;
    EXPECT_FALSE(model.OnMemoryWrite(m_image, m_desc, 0x3000, 0x3100));
    EXPECT_TRUE(seen.OnMemoryWrite(m_image, m_desc, 0x17C0, 0x17E0));
    Expect(seen, 2, "CAM002", 3);

    // After an extended write (which may have written tally bytes in bank 1) left the tally
    // behind, the next write reads everything anew, wherever it wrote, as the window does.
    Route(1, 1, 4);
    EXPECT_TRUE(seen.OnExtWrite(m_image, m_desc));
    Expect(seen, 4, "CAM004", 3);
    SetTallies(0);
    EXPECT_TRUE(seen.OnMemoryWrite(m_image, m_desc, 0x3000, 0x3001));
    Expect(seen, 4, "CAM004", 0);
    EXPECT_FALSE(seen.Reads(0x3000, 0x3001));
}

} // namespace
