#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/router_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class RouterImageTest : public ::testing::Test {
protected:
    void Store(int bank, int address, const Bytes& data) {
        m_img->StoreBytes(bank, address, data.data(), static_cast<int>(data.size()));
    }
    void SetPrefix(int bank, int entry, const Bytes& text4) { Store(bank, 8 * entry, text4); }
    // Writes H and L of source's name entry.
    void SetName(int source, std::uint8_t h, std::uint8_t l) {
        const int bank = source < 513 ? 0 : 1;
        const int n = bank == 0 ? source : source - 512;
        Store(bank, 0x0100 + 4 * (n - 1), {h, l, 0xEE, 0xEE});
    }
    void SetExtendedNaming(bool on) { Store(1, 0x00FD, {static_cast<std::uint8_t>(on ? 1 : 0)}); }
    std::string Name(int source) {
        std::uint8_t out[8] = {};
        EXPECT_EQ(m_img->FormatSourceName(source, out), 0);
        EXPECT_EQ(out[7], 0) << "the caller's terminator was overwritten";
        return std::string(reinterpret_cast<const char*>(out));
    }

    // Heap like the window's, so that a store past the end shows under AddressSanitizer.
    std::unique_ptr<RouterImage> m_img = std::make_unique<RouterImage>();
};

TEST_F(RouterImageTest, StartsZeroed) {
    const std::uint8_t* d = m_img->Data();
    for (int i = 0; i < IMAGE_SIZE; ++i) {
        ASSERT_EQ(d[i], 0) << i;
    }
}

// What a store reaches: bytes inside the 32 KB image only.
TEST_F(RouterImageTest, StoreBytesKeepsInsideTheImage) {
    struct Case {
        int bank, address, count;
        int first, stored; // image offset of the first byte stored, bytes stored
    };
    const Case cases[] = {
        {0, 0x0010, 4, 0x0010, 4},  {1, 0x0010, 4, 0x4010, 4},
        {0, 0x3FFE, 4, 0x3FFE, 4},  // a bank-0 store runs on into bank 1
        {0, 0x7FFE, 4, 0x7FFE, 2},  // clipped at the end of the image
        {1, 0x3FFE, 4, 0x7FFE, 2},  // clipped at the end of the image
        {1, 0x4000, 4, 0, 0},       // starts past the image
        {0, 0xFFFF, 4, 0, 0},       // largest 16-bit address
        {0, 0x0000, 0, 0, 0},       // nothing to store
        {0, 0x0010, -3, 0, 0},      // negative count
        {0, -2, 4, 0, 0},           // negative address
        {2, 0x0000, 4, 0, 0},       // no such bank
        {-1, 0x4000, 4, 0, 0},      // no such bank, even if the sum lands inside
        {1, 0x7FFFFFF0, 100, 0, 0}, // no wrap-around on huge addresses
    };
    const Bytes data(100, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bank << "/" << c.address << "/" << c.count);
        m_img = std::make_unique<RouterImage>();
        m_img->StoreBytes(c.bank, c.address, data.data(), c.count);
        int stored = 0;
        for (int i = 0; i < IMAGE_SIZE; ++i) {
            if (m_img->Data()[i] != 0) {
                EXPECT_GE(i, c.first);
                EXPECT_LT(i, c.first + c.stored);
                ++stored;
            }
        }
        EXPECT_EQ(stored, c.stored);
    }
}

TEST_F(RouterImageTest, ClearBank0KeepsBank1) {
    const Bytes ff(BANK_SIZE, 0xFF);
    Store(0, 0, ff);
    Store(1, 0, ff);
    m_img->ClearBank0();
    for (int i = 0; i < IMAGE_SIZE; ++i) {
        ASSERT_EQ(m_img->Data()[i], i < BANK_SIZE ? 0 : 0xFF) << i;
    }
}

TEST_F(RouterImageTest, CopyPrefixCopiesFourBytesFromEitherBank) {
    SetPrefix(0, 15, {'A', 0, 'B', 'C'});
    SetPrefix(1, 0, {'W', 'X', 'Y', 'Z'});
    struct Case {
        int index;
        Bytes want;
    };
    const Case cases[] = {
        {15, {'A', 0, 'B', 'C'}}, // zero bytes copied too
        {16, {'W', 'X', 'Y', 'Z'}},
        {32, {0, 0, 0, 0}},
        {-1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::uint8_t out[4] = {1, 1, 1, 1};
        EXPECT_EQ(m_img->CopyPrefix(c.index, out), 0);
        EXPECT_EQ(Bytes(out, out + 4), c.want) << c.index;
    }
}

TEST_F(RouterImageTest, NamesWithPlainNaming) {
    SetPrefix(0, 0, {'Z', 'Z', 'Z', 0});
    SetPrefix(0, 1, {'V', 'T', 'R', 0});
    SetPrefix(0, 2, {'C', 'A', 'M', '1'});
    SetPrefix(0, 3, {0, 'A', 'B', 'C'});
    SetPrefix(1, 1, {'B', 'A', 'D', 0}); // bank 1 prefixes are not used with plain naming
    struct Case {
        int source;
        std::uint8_t h, l;
        const char* want;
    };
    const Case cases[] = {
        {5, 0x12, 0x34, "VTR234"},    // BCD digits in bank 0
        {517, 0x12, 0x34, "VTR564"},  // 10-bit number in bank 1, prefix from bank 0
        {6, 0x10, 0x00, "VTR000"},    // prefix 1: a name, not the dots
        {7, 0x00, 0x00, "......."},   // empty entry, whatever prefix 0 holds
        {600, 0x00, 0x00, "......."}, // empty entry in bank 1
        {8, 0x21, 0x23, "CAM1123"},   // four-character prefix, seven characters
        {9, 0x31, 0x23, "123C"},      // prefix begins with zero: byte 3 stays after the digits
        {10, 0x0F, 0xAB, "ZZZ?:;"},   // BCD nibbles above 9 are 0x30 + value
        {1024, 0x1F, 0xFF, "VTR:23"}, // N = 1023: hundreds value 10; bits 3-2 not read
        {513, 0x04, 0x00, "......."}, // bank 1: H bit 2 not read, so N = 0 and prefix 0
        {1, 0x12, 0x01, "VTR201"},    // first entry
        {512, 0x12, 0x99, "VTR299"},  // last entry of bank 0
    };
    for (const Case& c : cases) {
        SetName(c.source, c.h, c.l);
        EXPECT_EQ(Name(c.source), c.want) << c.source;
    }
}

TEST_F(RouterImageTest, NamesWithExtendedNaming) {
    SetExtendedNaming(true);
    EXPECT_EQ(m_img->IsExtendedNaming(), 1);
    SetPrefix(0, 1, {'V', 'T', 'R', 0});
    SetPrefix(1, 1, {'C', 'A', 'M', 0});
    struct Case {
        int source;
        std::uint8_t h, l;
        const char* want;
    };
    const Case cases[] = {
        {5, 0x1A, 0x2C, "CAM556"},   // H bit 3: prefix 1 + 16; N = 2*256 + 44
        {517, 0x1A, 0x2C, "CAM556"}, // same in bank 1
        {6, 0x12, 0x34, "VTR564"},   // bank 0 uses the 10-bit number too
        {7, 0x18, 0x00, "CAM000"},   {8, 0x08, 0x00, "......."}, // prefix bits of H zero and N = 0
        {9, 0x00, 0x00, "......."},
    };
    for (const Case& c : cases) {
        SetName(c.source, c.h, c.l);
        EXPECT_EQ(Name(c.source), c.want) << c.source;
    }
    SetExtendedNaming(false);
    EXPECT_EQ(m_img->IsExtendedNaming(), 0);
    EXPECT_EQ(Name(6), "VTR234");
}

// Sources without a name entry read as the dots and touch nothing outside the table.
TEST_F(RouterImageTest, NamesOfSourcesWithoutEntry) {
    Store(0, 0, Bytes(BANK_SIZE, 0x11));
    Store(1, 0, Bytes(BANK_SIZE, 0x11));
    for (int source : {0, -1, 1025, 2048, 4095}) {
        EXPECT_EQ(Name(source), ".......") << source;
    }
}

TEST_F(RouterImageTest, TallyFromSparseBlock) {
    // Group 1 of bank 0: mask byte 0 = 0x01, data byte 0 = 0xE4.
    Store(0, 0x17C0, {0x01});
    Store(0, 0x17C0 + 16, {0xE4});
    const int first[] = {0, 1, 2, 3};
    for (int s = 1; s <= 4; ++s) {
        EXPECT_EQ(m_img->TallyState(s, 1), first[s - 1]) << s;
    }
    for (int s = 5; s <= 512; ++s) {
        ASSERT_EQ(m_img->TallyState(s, 1), 0) << s;
    }
    // Mask byte 1 = 0x01 takes the second data byte for table byte 8: sources 33-36.
    Store(0, 0x17C0 + 1, {0x01});
    Store(0, 0x17C0 + 17, {0x03});
    EXPECT_EQ(m_img->TallyState(33, 1), 3);
    EXPECT_EQ(m_img->TallyState(34, 1), 0);
    EXPECT_EQ(m_img->TallyState(36, 1), 0);
    EXPECT_EQ(m_img->TallyState(4, 1), 3);
    EXPECT_EQ(m_img->TallyState(33, 2), 0);  // other group
    EXPECT_EQ(m_img->TallyState(545, 1), 0); // same place in bank 1
}

TEST_F(RouterImageTest, TallyMaskWithMoreThanSixteenBitsFeedsTheFirstSixteen) {
    // All 128 bits set; data bytes give table bytes 0-15 only.
    Store(0, 0x17C0, Bytes(16, 0xFF));
    Bytes data(16);
    for (int i = 0; i < 16; ++i) {
        data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i == 15 ? 0xC0 : 0x01);
    }
    Store(0, 0x17C0 + 16, data);
    EXPECT_EQ(m_img->TallyState(1, 1), 1);   // table byte 0, bits 1-0
    EXPECT_EQ(m_img->TallyState(64, 1), 3);  // table byte 15, bits 7-6
    EXPECT_EQ(m_img->TallyState(65, 1), 0);  // table byte 16: set bit without data
    EXPECT_EQ(m_img->TallyState(512, 1), 0); // table byte 127
}

// Each group's block sits where the layout says, in both banks; the gap between groups 4 and
// 5 is never read.
TEST_F(RouterImageTest, TallyBlockOfEachGroupAndBank) {
    const int blocks[] = {0x17C0, 0x17E0, 0x1800, 0x1820, 0x18E4, 0x1904, 0x1924, 0x1944};
    for (int group = 1; group <= 8; ++group) {
        for (int bank = 0; bank <= 1; ++bank) {
            SCOPED_TRACE(::testing::Message() << "group " << group << " bank " << bank);
            m_img = std::make_unique<RouterImage>();
            Store(bank, 0x1840, Bytes(0xA4, 0xFF)); // the unread gap
            const int base = blocks[group - 1];
            Store(bank, base + 15, {0x80}); // table byte 127: sources 509-512
            Store(bank, base + 16, {0x80}); // value 2 for the fourth of them
            const int source = 512 * bank + 512;
            for (int g = 1; g <= 8; ++g) {
                EXPECT_EQ(m_img->TallyState(source, g), g == group ? 2 : 0) << g;
            }
            EXPECT_EQ(m_img->TallyState(512 * (1 - bank) + 512, group), 0);
        }
    }
}

// A whole bank's tallies read at once agree with each source read alone, for sparse and
// over-full masks alike.
TEST_F(RouterImageTest, BankTalliesAgreeWithEachSourceAlone) {
    std::mt19937 random(17);
    for (int round = 0; round < 20; ++round) {
        m_img = std::make_unique<RouterImage>();
        for (int bank = 0; bank <= 1; ++bank) {
            Bytes bytes(BANK_SIZE);
            // Early rounds leave most mask bits clear; later ones set more than 16.
            const unsigned threshold = 256u * static_cast<unsigned>(round) / 20u;
            for (std::uint8_t& b : bytes) {
                b = static_cast<std::uint8_t>(random() % 256u < threshold ? random() : 0u);
            }
            Store(bank, 0, bytes);
        }
        for (int group = 1; group <= 8; ++group) {
            for (int bank = 0; bank <= 1; ++bank) {
                std::uint8_t values[512];
                m_img->BankTallies(bank, group, values);
                for (int n = 1; n <= 512; ++n) {
                    ASSERT_EQ(values[n - 1], m_img->TallyState(512 * bank + n, group))
                        << "round " << round << " group " << group << " source "
                        << 512 * bank + n;
                }
            }
        }
    }
}

TEST_F(RouterImageTest, TallyWithoutValueIsZero) {
    Store(0, 0, Bytes(BANK_SIZE, 0xFF));
    Store(1, 0, Bytes(BANK_SIZE, 0xFF));
    EXPECT_EQ(m_img->TallyState(1, 1), 3);
    struct Case {
        int source, group;
    };
    const Case cases[] = {{0, 1}, {-3, 1}, {1025, 1}, {4095, 8}, {1, 0}, {1, 9}, {1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(m_img->TallyState(c.source, c.group), 0) << c.source << "/" << c.group;
    }
}

TEST_F(RouterImageTest, CrosspointEntries) {
    struct Case {
        int destination, level;
        int imageOffset; // where the entry lies
    };
    const Case cases[] = {
        {1, 1, 0x2000}, {513, 1, 0x6000}, {512, 8, 0x3FFE}, {1024, 8, 0x7FFE}, {3, 2, 0x2404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.destination << "/" << c.level);
        m_img = std::make_unique<RouterImage>();
        const int bank = c.imageOffset / BANK_SIZE;
        Store(bank, c.imageOffset % BANK_SIZE, {0xF1, 0x23}); // upper nibble not read
        EXPECT_EQ(m_img->CrosspointSource(c.destination, c.level), 0x123);
    }
    Store(1, 0x3FFE, {0x0F, 0xFF});
    EXPECT_EQ(m_img->CrosspointSource(1024, 8), 4095);
}

TEST_F(RouterImageTest, CrosspointWithoutEntryIsZero) {
    Store(0, 0, Bytes(BANK_SIZE, 0x01));
    Store(1, 0, Bytes(BANK_SIZE, 0x01));
    struct Case {
        int destination, level;
    };
    const Case cases[] = {{0, 1}, {-1, 1}, {1025, 8}, {4095, 1}, {1, 0}, {1, 9}, {1024, -2}};
    for (const Case& c : cases) {
        EXPECT_EQ(m_img->CrosspointSource(c.destination, c.level), 0)
            << c.destination << "/" << c.level;
    }
}

TEST_F(RouterImageTest, AfterClearBank0LookupsInBank0ReadZeros) {
    SetPrefix(0, 1, {'V', 'T', 'R', 0});
    SetName(5, 0x12, 0x34);
    SetName(517, 0x12, 0x34);
    Store(0, 0x2000, {0x01, 0x05});
    Store(1, 0x2000, {0x01, 0x05});
    m_img->ClearBank0();
    EXPECT_EQ(m_img->CrosspointSource(1, 1), 0);
    EXPECT_EQ(m_img->CrosspointSource(513, 1), 0x105);
    EXPECT_EQ(Name(5), ".......");
    EXPECT_EQ(Name(517), "564"); // bank 1 entry kept, bank 0's prefix table gone
}

} // namespace
