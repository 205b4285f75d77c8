// The one numbering of displays that the web pages and the broker share, and its labels.
#include <gtest/gtest.h>

#include "image/display_roster.h"

namespace {

// Rosters and watches need a consumer as their owner; this one ignores what it is told, since the
// tests ask the roster directly.
class CNobody : public IWatchConsumer {
public:
    void OnWatchesChanged(const CWatchBoard&, std::span<const int>) override {}
    void OnLinkChanged(const CWatchBoard&) override {}
};

TEST(DisplayRoster, NumbersTilesThenTslDisplaysWithTheirLabels) {
    struct Case {
        const char* tiles;
        int nMaxTiles;
        const char* tsl;
        std::vector<std::string> labels; // displays 2, 3, ...
    };
    // Numbering starts at 2 because display 1 is the main one. With nMaxTiles 2 the third tile is
    // dropped, and the second, having no label, is named by its place as "Tile 2". TSL labels show
    // the index given in the list, so 7 stays 7 although it is only the second item. In the last
    // row 200 and x are left out and index 0 remains.
    const Case cases[] = {
        {"", 4, "", {}},
        {"3/1/1:CAM 3, 4/1/1, 5/1/1", 2, "", {"CAM 3", "Tile 2"}},
        {"3/1/1",
         4,
         "0=9/2/1, 7=10/1/1/d",
         {"Tile 1", "TSL 0: Dst 9 Level 2", "TSL 7: Dst 10 Level 1"}},
        // "wall" and "main" send displays that are numbered already; a bad item is left out.
        {"3/1/1", 4, "Wall", {"Tile 1"}},
        {"", 4, "main", {}},
        {"", 4, "0=9/1/1, 200=9/1/1, x", {"TSL 0: Dst 9 Level 1"}},
    };
    for (const Case& c : cases) {
        const CRosterList list =
            MakeRosterList(CRosterSettings{"", c.tiles, c.nMaxTiles, c.tsl, 126});
        std::vector<std::string> labels;
        for (const CRosterDisplay& display : list.displays) {
            labels.push_back(display.strLabel);
        }
        EXPECT_EQ(labels, c.labels) << c.tiles << " | " << c.tsl;
    }
}

TEST(DisplayRoster, DisplayOneIsNamedByTheLabelElseByTheCrosspointItFollows) {
    CWatchBoard board;
    CNobody owner;
    board.SetMainWatch(CrosspointWatch{5, 1, 1, false});
    CDisplayRoster unnamed, named;
    // Both rosters share one board, so they follow the same main watch and differ only in the
    // label setting.
    unnamed.Start(board, &owner, MakeRosterList(CRosterSettings{"", "3/1/1:CAM 3", 4, "", 126}));
    // A label typed in a Latin-1 editor is read as such and kept as UTF-8.
    named.Start(board, &owner, MakeRosterList(CRosterSettings{"Studio \xC9", "", 4, "", 126}));
    EXPECT_EQ(unnamed.Label(board, 1), "Dst 5 Level 1");
    EXPECT_EQ(unnamed.Label(board, 2), "CAM 3");
    EXPECT_EQ(named.Label(board, 1), "Studio \xC3\x89");
    // The label of display 1 is worked out from the board when asked for, so the unnamed roster
    // shows the new crosspoint without being started again, while a configured label stays.
    board.SetMainWatch(CrosspointWatch{9, 2, 1, false});
    EXPECT_EQ(unnamed.Label(board, 1), "Dst 9 Level 2");
    EXPECT_EQ(named.Label(board, 1), "Studio \xC3\x89");
}

TEST(DisplayRoster, MarksOnlyItsOwnDisplaysAndTakesThemOnce) {
    CWatchBoard board;
    CNobody owner;
    // This watch has the same owner as the roster's but was added outside it, so a roster that
    // went by owner instead of slot would wrongly mark it.
    const int other = board.AddWatch(&owner, CrosspointWatch{1, 1, 1, false});
    CDisplayRoster roster;
    roster.Start(board, &owner, MakeRosterList(CRosterSettings{"", "3/1/1, 4/1/1", 4, "", 126}));
    ASSERT_EQ(roster.Count(), 3);
    // Slot 3 comes twice and ahead of slot 1, yet the result is {1, 3}: display numbers in
    // ascending order, each once. The foreign slot, 9999 and -1 must be ignored without indexing
    // out of range.
    const int slots[] = {other, roster.Slot(3), roster.Slot(3), roster.Slot(1), 9999, -1};
    roster.MarkSlots(slots);
    EXPECT_EQ(roster.TakeChanged(), (std::vector<int>{1, 3}));
    EXPECT_FALSE(roster.AnyChanged());
    EXPECT_TRUE(roster.TakeChanged().empty());
    roster.MarkAll();
    EXPECT_EQ(roster.TakeChanged(), (std::vector<int>{1, 2, 3}));
}

} // namespace
