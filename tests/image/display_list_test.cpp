// The crosspoint lists of the settings file: one item, tile lists and indexed lists.
#include <gtest/gtest.h>

#include "image/display_list.h"

namespace {

// Each row feeds one item to ParseCrosspoint. The label column does double duty: the expected
// label when the item parses, the expected error text when it does not.
TEST(DisplayListTest, OneCrosspoint) {
    struct Case {
        const char* text;
        bool ok;
        CrosspointWatch watch;
        const char* label; // or the error
    };
    // Blanks around the parts are dropped, and the label starts after the first colon, so "CAM 1:
    // wide" keeps its own. A part that is no number gets the same error as one out of range. The
    // literals are split before "d" because a hex escape would otherwise take that letter as
    // another digit.
    const Case cases[] = {
        {"1/1/1", true, {1, 1, 1, false}, ""},
        {" 17 / 1 / 2 /d : VTR A ", true, {17, 1, 2, true}, "VTR A"},
        {"1024/8/8/D:Last", true, {1024, 8, 8, true}, "Last"},
        {"2/3/4:CAM 1: wide", true, {2, 3, 4, false}, "CAM 1: wide"},
        {"5/1/1:", true, {5, 1, 1, false}, ""},
        // Labels are UTF-8; bytes that are not are read as Windows-1252.
        {"3/1/1:Kamera S\xC3\xBC" "d", true, {3, 1, 1, false}, "Kamera S\xC3\xBC" "d"},
        {"3/1/1:Kamera S\xFC" "d \x80", true, {3, 1, 1, false}, "Kamera S\xC3\xBC" "d \xE2\x82\xAC"},
        {"1/1", false, {}, "not dst/level/group"},
        {"0/1/1", false, {}, "destination not from 1 to 1024"},
        {"1025/1/1", false, {}, "destination not from 1 to 1024"},
        {"1/9/1", false, {}, "level not from 1 to 8"},
        {"1/1/0", false, {}, "tally group not from 1 to 8"},
        {"1/x/1", false, {}, "level not from 1 to 8"},
        {"1/1/1/e", false, {}, "only /d may follow the tally group"},
        {"1/1/1/d/d", false, {}, "more than dst/level/group/d"},
        {"", false, {}, "not dst/level/group"},
    };
    for (const Case& c : cases) {
        DisplayEntry display;
        std::string error;
        const bool ok = ParseCrosspoint(c.text, &display, &error);
        EXPECT_EQ(ok, c.ok) << c.text;
        // The watch and label are compared only after success; the {} watch of the failing rows is
        // a filler.
        if (ok) {
            EXPECT_EQ(display.watch, c.watch) << c.text;
            EXPECT_EQ(display.strLabel, c.label) << c.text;
        } else {
            EXPECT_EQ(error, c.label) << c.text;
        }
    }
}

TEST(DisplayListTest, TileListKeepsTheGoodItemsInOrder) {
    std::vector<std::string> errors;
    // The index counts accepted items, not positions in the text. "1/9/1:bad" is reported and uses
    // up no index, and the blank item is skipped without an error, so 17/1/2/d becomes tile 1 and
    // 3/2/1 becomes tile 2.
    const auto tiles = ParseTileList("1/1/1:CAM 1, 1/9/1:bad, , 17/1/2/d:VTR A,3/2/1", &errors);
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0].strLabel, "CAM 1");
    EXPECT_EQ(tiles[1].nIndex, 1);
    EXPECT_EQ(tiles[1].watch, (CrosspointWatch{17, 1, 2, true}));
    EXPECT_EQ(tiles[2].nIndex, 2);
    EXPECT_EQ(tiles[2].watch.nLevel, 2);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "\"1/9/1:bad\": level not from 1 to 8");
    EXPECT_TRUE(ParseTileList("", nullptr).empty());
}

TEST(DisplayListTest, IndexedListTakesEachIndexOnce) {
    std::vector<std::string> errors;
    // The limit 8 is itself a valid index, as the error text "0 to 8" says. For a repeated index
    // the first item wins: 5 stays with 2/1/1/d and 5=3/1/1 is reported.
    const auto list =
        ParseIndexedList("0=1/1/1, 5=2/1/1/d, 5=3/1/1, 9=1/1/1, x=1/1/1, 1/1/1", 8, &errors);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].nIndex, 5);
    EXPECT_EQ(list[1].watch, (CrosspointWatch{2, 1, 1, true}));
    const std::vector<std::string> expected = {
        "\"5=3/1/1\": index 5 given before",
        "\"9=1/1/1\": index not from 0 to 8",
        "\"x=1/1/1\": index not from 0 to 8",
        "\"1/1/1\": not index=dst/level/group",
    };
    // Errors come in the order of the items, each quoting its item, and a bad item does not stop
    // those after it.
    EXPECT_EQ(errors, expected);
}

} // namespace
