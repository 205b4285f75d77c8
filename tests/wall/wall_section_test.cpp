// The [Wall] section: an absent section is no wall; each bad value is named once and its
// default used.
#include <gtest/gtest.h>

#include "wall/wall_section.h"
#include "tests/support/test_support.h"

namespace {

// A missing section and a faulty one both return false here, so the empty problem list is what
// tells them apart: a file without [Wall] must stay silent.
TEST(WallSection, AbsentSectionIsNoWall) {
    testing_support::TempDir dir;
    const std::string file = dir.File("a.ini");
    testing_support::WriteFile(file, "[Setup]\nIP=127.0.0.1\n");
    WallOptions options;
    std::vector<std::string> problems;
    EXPECT_FALSE(ReadWallSection(file, &options, &problems));
    EXPECT_TRUE(problems.empty());
}

TEST(WallSection, KeysAndBadValues) {
    testing_support::TempDir dir;
    const std::string file = dir.File("a.ini");
    // Three tiles go in and two come out. Level 9 in 2/9/1 is outside 1 to 8, so that entry is
    // dropped alone and "VTR A" moves up to index 1. Its /d suffix is what sets bDescription.
    testing_support::WriteFile(file, "[Wall]\nTiles=1/1/1:CAM 1, 2/9/1:X, 17/1/2/d:VTR A\n"
                                     "Columns=5\nFullScreen=yes\nScreen=1\nStayOnTop=1\n"
                                     "StaleTally=Dim\n");
    WallOptions options;
    std::vector<std::string> problems;
    ASSERT_TRUE(ReadWallSection(file, &options, &problems));
    ASSERT_EQ(options.tiles.size(), 2u);
    EXPECT_EQ(options.tiles[1].strLabel, "VTR A");
    EXPECT_TRUE(options.tiles[1].watch.bDescription);
    EXPECT_EQ(options.nColumns, 5);
    EXPECT_TRUE(options.bFullScreen);
    EXPECT_EQ(options.nScreen, 1);
    EXPECT_TRUE(options.bStayOnTop);
    // The whole list is compared, so an extra, missing or reordered message fails too. StaleTally
    // is reported whatever its value: Dim here, blink below.
    EXPECT_EQ(problems,
              (std::vector<std::string>{
                  "[Wall] Tiles=\"2/9/1:X\": level not from 1 to 8; the tile is left out.",
                  "[Wall] StaleTally=Dim: the wall follows [Display] StaleTally like every output; "
                  "[Display] StaleTally is used instead."}));

    // The same options object is read into again, so the 5 columns, screen 1 and full screen of
    // the first read must give way to the defaults.
    testing_support::WriteFile(file, "[Wall]\nTiles=1/1/1\nColumns=many\nScreen=9\n"
                                     "StaleTally=blink\nFullScreen=2\nPosition=-5,-5\n"
                                     "Size=1920 x 1080\n");
    problems.clear();
    ASSERT_TRUE(ReadWallSection(file, &options, &problems));
    EXPECT_EQ(options.nColumns, 0);
    EXPECT_EQ(options.nScreen, 0);
    EXPECT_FALSE(options.bFullScreen);
    EXPECT_FALSE(options.bPosition);
    // Blanks around the numbers are allowed.
    EXPECT_TRUE(options.bSize);
    EXPECT_EQ(options.szSize.cx, 1920);
    EXPECT_EQ(options.szSize.cy, 1080);
    // The messages do not follow the order of the keys in the file: StaleTally comes before
    // FullScreen there but last here. The texts for Screen and Position count the monitors, so
    // they hold for a display with exactly one.
    const std::vector<std::string> expected = {
        "[Wall] Columns=many: not a whole number from 0 to 64; 0 is used instead.",
        "[Wall] FullScreen=2: not 0 or 1; 0 is used instead.",
        "[Wall] Screen=9: not a whole number from 0 to 1; 0 is used instead.",
        "[Wall] Position=-5,-5: not on any monitor (1 found); the centre of the screen is used "
        "instead.",
        "[Wall] StaleTally=blink: the wall follows [Display] StaleTally like every output; "
        "[Display] StaleTally is used instead.",
    };
    EXPECT_EQ(problems, expected);

    // Without a tile that can be used there is no wall, and it is said.
    testing_support::WriteFile(file, "[Wall]\nTiles=0/1/1\n");
    problems.clear();
    EXPECT_FALSE(ReadWallSection(file, &options, &problems));
    // Both the bad tile and the missing wall are reported, the wall last.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[1], "[Wall] Tiles=0/1/1: no tile to show; no wall is shown.");
}

} // namespace
