/*
 * Checks which of the table's 16-byte entries a bank and a number select, and what reads back
 * where nothing was stored. The tests store through StoreDescription and compare whole entries
 * through EntryText, with kDots standing for an entry that was not written. Storing test cases
 * scan the full table, so a write that strays into a neighbouring entry fails too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "image/description_table.h"

namespace {

std::string EntryText(const DescriptionTable& t, int e) {
    return std::string(reinterpret_cast<const char*>(t.Entry(e)), 16);
}

const std::string kDots(16, '.');

TEST(DescriptionTable, StartsAsDots) {
    const auto t = std::make_unique<DescriptionTable>();
    for (int e = 0; e < DESC_ENTRIES; ++e) {
        ASSERT_EQ(EntryText(*t, e), kDots) << e;
    }
}

TEST(DescriptionTable, StoresIntoTheEntryOfBankAndNumber) {
    struct Case {
        int bank, number, entry; // entry -1: nothing stored anywhere
    };
    // The entry is bank * 1024 + number - 1, so bank 1, number 1024 gives 2047. Range checks must
    // come before that sum: bank 1, number 0 would otherwise hit entry 1023, which belongs to bank
    // 0.
    const Case cases[] = {
        {0, 1, 0},  {0, 600, 599}, {0, 1024, 1023}, {1, 1, 1024}, {1, 1024, 2047}, {0, 0, -1},
        {1, 0, -1}, {0, 1025, -1}, {0, 65535, -1},  {2, 1, -1},   {-1, 1, -1},     {1, -5, -1},
    };
    const std::uint8_t text[16] = {'C', 'a', 'm', 'e', 'r', 'a', ' ',  'O',
                                   'n', 'e', 0,   'x', 'y', 'z', 0xE9, '!'};
    const std::string stored(reinterpret_cast<const char*>(text), 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bank << "/" << c.number);
        auto t = std::make_unique<DescriptionTable>();
        t->StoreDescription(c.bank, c.number, text);
        for (int e = 0; e < DESC_ENTRIES; ++e) {
            ASSERT_EQ(EntryText(*t, e), e == c.entry ? stored : kDots) << e;
        }
    }
}

TEST(DescriptionTable, LaterDescriptionReplacesEarlier) {
    DescriptionTable t;
    const std::uint8_t a[16] = {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A',
                                'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'};
    const std::uint8_t b[16] = {'B', 0};
    t.StoreDescription(1, 1, a);
    t.StoreDescription(1, 1, b);
    // The explicit length keeps the 15 zero bytes, which must overwrite the earlier A's.
    EXPECT_EQ(EntryText(t, 1024), std::string("B\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));
}

TEST(DescriptionTable, EntriesOutsideTheTableReadAsDots) {
    DescriptionTable t;
    for (int e : {-1, 2048, 4095}) {
        EXPECT_EQ(EntryText(t, e), kDots) << e;
    }
}

} // namespace
