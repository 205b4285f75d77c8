// The wall drawn offscreen: where the tiles lie, how a tile shows its tally (the same table as
// the main window's lamps), the stale states, and the coalescing of repaints.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <cstring>

#include "tests/support/test_support.h"
#include "wall/tile_look.h"
#include "wall/wall_constants.h"
#include "image/person_text.h"
#include "wall/wall_wnd.h"

namespace {

using testing_support::SpinFor;
using testing_support::SpinUntil;

// COLORREF keeps red in its lowest byte, QRgb in the third with an opaque alpha above it: RGB(255,
// 0, 0) is 0x000000FF and becomes 0xFFFF0000. Comparing the two without this would swap red and
// blue.
QRgb Rgb(COLORREF cr) {
    return qRgb(GetRValue(cr), GetGValue(cr), GetBValue(cr));
}

// Checks the choice of grid, then that the tile rectangles divide a client area without gaps or
// overlaps.
TEST(WallLayout, GridsAndTilesFillTheClient) {
    struct Case {
        int nTiles, nColumns, nExpectColumns, nExpectRows;
    };
    // With 0 columns the grid is as near to square as the count allows: 5 tiles take 3 columns and
    // 2 rows, 10 take 4 and 3. A given column count is kept (12 tiles in 4 columns make 3 rows)
    // but is cut to the number of tiles, so 3 tiles in 10 columns become 3 columns.
    const Case cases[] = {{1, 0, 1, 1},  {2, 0, 2, 1},  {5, 0, 3, 2},  {9, 0, 3, 3},
                          {10, 0, 4, 3}, {64, 0, 8, 8}, {12, 4, 4, 3}, {3, 10, 3, 1}};
    for (const Case& c : cases) {
        const WallGrid grid = WallGridFor(c.nTiles, c.nColumns);
        EXPECT_EQ(grid.nColumns, c.nExpectColumns) << c.nTiles << "/" << c.nColumns;
        EXPECT_EQ(grid.nRows, c.nExpectRows) << c.nTiles << "/" << c.nColumns;
    }
    // The cells cover 1001 x 500 pixels exactly once, none more than a pixel off the others.
    const WallGrid grid = WallGridFor(12, 4);
    // Neither side divides evenly: 1001 / 4 leaves 1 pixel over and 500 / 3 leaves 2, so the
    // remainders have to be shared out among the tiles.
    const CRect client{0, 0, 1001, 500};
    // One counter for each client pixel, row by row. A gap would leave a 0 and an overlap a 2, so
    // the count of ones reaches 1001 * 500 only for an exact cover.
    std::vector<int> cover(1001 * 500, 0);
    for (int i = 0; i < 12; ++i) {
        const CRect r = WallTileRect(grid, client, i);
        EXPECT_LE(std::abs(r.Width() - 1001 / 4), 1);
        EXPECT_LE(std::abs(r.Height() - 500 / 3), 1);
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                ++cover[y * 1001 + x];
            }
        }
    }
    EXPECT_EQ(std::count(cover.begin(), cover.end(), 1), 1001 * 500);
}

// Bit 0 of the tally lights green and bit 1 red. With both set, 3, the outer border is red and the
// inner one green; with one set, both borders share its colour.
TEST(WallLayout, TileLookFollowsTheLampTable) {
    const COLORREF R = WALL_RED, G = WALL_GREEN, U = WALL_UNLIT;
    struct Case {
        int tally;
        bool live;
        EStaleTally stale;
        COLORREF outer, inner, red, green;
        bool hatch;
    };
    // The share is taken with truncating integer division, and the colours are compared exactly,
    // so TileLookFor() has to round the same way.
    const COLORREF dimR = RGB(255 * WALL_DIM_SHARE / 100, 0, 0);
    const COLORREF dimG = RGB(0, 255 * WALL_DIM_SHARE / 100, 0);
    // The stale policy counts only while live is false: the last row is DIM but live and keeps its
    // full colours. Dimming an unlit tile changes nothing, and it gets no hatch either.
    const Case cases[] = {
        {0, true, EStaleTally::KEEP, U, U, U, U, false},
        {1, true, EStaleTally::KEEP, G, G, U, G, false},
        {2, true, EStaleTally::KEEP, R, R, R, U, false},
        {3, true, EStaleTally::KEEP, R, G, R, G, false},
        {3, false, EStaleTally::KEEP, R, G, R, G, false},
        {3, false, EStaleTally::OFF, U, U, U, U, false},
        {2, false, EStaleTally::DIM, dimR, dimR, dimR, U, true},
        {3, false, EStaleTally::DIM, dimR, dimG, dimR, dimG, true},
        {0, false, EStaleTally::DIM, U, U, U, U, false},
        {3, true, EStaleTally::DIM, R, G, R, G, false},
    };
    for (const Case& c : cases) {
        const TileLook look = TileLookFor(c.tally, c.live, c.stale);
        SCOPED_TRACE(testing::Message()
                     << c.tally << " live " << c.live << " stale " << static_cast<int>(c.stale));
        EXPECT_EQ(look.crBorderOuter, c.outer);
        EXPECT_EQ(look.crBorderInner, c.inner);
        EXPECT_EQ(look.crRedMark, c.red);
        EXPECT_EQ(look.crGreenMark, c.green);
        EXPECT_EQ(look.bHatch, c.hatch);
    }
}

// Four tiles, destinations 1-4 on level 1 routed to sources 1-4: "CAM001" to "CAM004" with
// the tallies 0, 1, 2, 3 in group 1. Tile 4 shows the description of source 4.
class WallWindow : public ::testing::Test {
protected:
    // Fills the image and the descriptions before a board sees them. Source s has its name record
    // at 0x0100 + 4 * (s - 1) and destination s its route at 0x2000 + 2 * (s - 1), so for s = 3
    // these are 0x0108 and 0x2004.
    void SetUp() override {
        const std::uint8_t prefix[] = {'C', 'A', 'M', 0};
        m_image.StoreBytes(0, 8, prefix, 4);
        for (int s = 1; s <= 4; ++s) {
            const std::uint8_t name[] = {0x10, static_cast<std::uint8_t>(s), 0, 0};
            m_image.StoreBytes(0, 0x0100 + 4 * (s - 1), name, 4);
            const std::uint8_t route[] = {0, static_cast<std::uint8_t>(s)};
            m_image.StoreBytes(0, 0x2000 + 2 * (s - 1), route, 2);
        }
        // Two bits for each source, the first lowest: 0 + 4 + 32 + 192 = 0xE4.
        SetTallies(0 | 1 << 2 | 2 << 4 | 3 << 6);
        std::uint8_t text[16];
        std::memcpy(text, "Caf\xe9 \x80 4       ", 16); // Windows-1252: e acute, euro sign
        m_desc.StoreDescription(0, 4, text);
    }
    // Changes only the image. An open wall learns of it through the board, so the tests follow
    // this with Written().
    void SetTallies(std::uint8_t data) {
        const std::uint8_t mask = 0x01;
        m_image.StoreBytes(0, 0x17C0, &mask, 1);
        m_image.StoreBytes(0, 0x17C0 + 16, &data, 1);
    }
    // Builds a new board and a wall on it, with the stale policy set first and the link status
    // last. The fixture owns the board and the next Open() replaces it, so a wall from an earlier
    // call must be gone by then. The image is handed over only if the link is to be live.
    std::unique_ptr<CWallWnd> Open(EStaleTally stale,
                                   LinkStatus status = {LinkState::LIVE, 254, 0}) {
        WallOptions options;
        std::vector<std::string> errors;
        options.tiles = ParseTileList("1/1/1:ONE, 2/1/1:TWO, 3/1/1:THREE, 4/1/1/d:FOUR", &errors);
        m_pBoard = std::make_unique<CWatchBoard>();
        m_pBoard->SetStalePolicy(stale);
        auto wall = std::make_unique<CWallWnd>(options);
        // The ASSERT macros return without a value, which a function with a result cannot do, so
        // this is an EXPECT.
        EXPECT_TRUE(wall->Open(nullptr, *m_pBoard));
        wall->GetWidget()->resize(800, 450);
        if (status.eState == LinkState::LIVE) {
            m_pBoard->OnDownloadComplete(m_image, m_desc);
            m_pBoard->EndRead();
        }
        m_pBoard->SetLinkStatus(status);
        return wall;
    }
    // A live write of the whole image, handled as a read.
    void Written() {
        m_pBoard->OnMemoryWrite(m_image, m_desc);
        m_pBoard->EndRead();
    }
    // grab() paints the widget into a pixmap at once, even if it was never shown. RGB32 pixels
    // read back opaque, as Rgb() makes them.
    static QImage Grab(CWallWnd& wall) {
        return wall.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Worked out from the wall's present client area, so call it after any resize.
    static TileParts Parts(CWallWnd& wall, int i) {
        return TilePartsFor(WallTileRect(wall.Grid(), wall.GetClientRect(), i));
    }
    // Pixels of the colour inside the rectangle.
    static int Count(const QImage& image, const CRect& r, COLORREF cr) {
        // Only exact matches count. The blended rims of letters are left out, which is why the
        // text checks ask for a minimum and the filled marks for their full area.
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                n += image.pixel(x, y) == Rgb(cr);
            }
        }
        return n;
    }

    RouterImage m_image;
    DescriptionTable m_desc;
    std::unique_ptr<CWatchBoard> m_pBoard;
};

TEST_F(WallWindow, TilesShowNameLabelAndTally) {
    auto wall = Open(EStaleTally::KEEP);
    // Stops here on a wrong count, before the tiles are fetched by index.
    ASSERT_EQ(wall->TileCount(), 4);
    EXPECT_EQ(wall->Tile(0).Text(), "CAM001");
    EXPECT_EQ(wall->Tile(3).Text(), "Caf\xe9 \x80 4       ");
    EXPECT_EQ(Cp1252ToUtf8(wall->Tile(3).Text()), "Café € 4       ");
    const QImage image = Grab(*wall);
    const COLORREF expected[4][4] = {
        // outer border, inner border, red mark, green mark
        {WALL_UNLIT, WALL_UNLIT, WALL_UNLIT, WALL_UNLIT},
        {WALL_GREEN, WALL_GREEN, WALL_UNLIT, WALL_GREEN},
        {WALL_RED, WALL_RED, WALL_RED, WALL_UNLIT},
        {WALL_RED, WALL_GREEN, WALL_RED, WALL_GREEN},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TileParts p = Parts(*wall, i);
        const int x = (p.rcBorder.left + p.rcBorder.right) / 2;
        EXPECT_EQ(image.pixel(x, p.rcBorder.top), Rgb(expected[i][0]));
        EXPECT_EQ(image.pixel(p.rcBorder.left, (p.rcBorder.top + p.rcBorder.bottom) / 2),
                  Rgb(expected[i][0]));
        // The innermost line of the border. With nBorder 6 and top 0 the upper border is rows 0 to
        // 5, so row 5 is read; bottom is exclusive, so for bottom 100 the lower border is rows 94
        // to 99 and row 94 is read.
        EXPECT_EQ(image.pixel(x, p.rcBorder.top + p.nBorder - 1), Rgb(expected[i][1]));
        EXPECT_EQ(image.pixel(x, p.rcBorder.bottom - p.nBorder), Rgb(expected[i][1]));
        EXPECT_EQ(Count(image, p.rcRedMark, expected[i][2]),
                  p.rcRedMark.Width() * p.rcRedMark.Height());
        EXPECT_EQ(Count(image, p.rcGreenMark, expected[i][3]),
                  p.rcGreenMark.Width() * p.rcGreenMark.Height());
        // The name in white, the label in grey, no status line while live.
        EXPECT_GT(Count(image, p.rcName, WALL_NAME_TEXT), 50);
        EXPECT_GT(Count(image, p.rcLabel, WALL_LABEL_TEXT), 10);
        EXPECT_EQ(Count(image, p.rcStatus, WALL_STALE_TEXT), 0);
        EXPECT_EQ(Count(image, p.rcTile, WALL_NAME_TEXT), Count(image, p.rcName, WALL_NAME_TEXT))
            << "the name stays inside its line";
    }
}

// Takes a live wall down and up again under each policy. The last tile is used since its tally of
// 3 lights the red mark.
TEST_F(WallWindow, StaleTilesFollowStaleTally) {
    for (EStaleTally stale : {EStaleTally::KEEP, EStaleTally::DIM, EStaleTally::OFF}) {
        SCOPED_TRACE(static_cast<int>(stale));
        auto wall = Open(stale);
        m_pBoard->SetLinkStatus(LinkStatus{LinkState::ERROR, 0, 0});
        EXPECT_FALSE(wall->Live());
        const QImage image = Grab(*wall);
        const TileParts p = Parts(*wall, 3); // red and green
        const int lit = Count(image, p.rcRedMark, WALL_RED);
        const int dimmed = Count(image, p.rcRedMark, RGB(255 * WALL_DIM_SHARE / 100, 0, 0));
        const int hatch = Count(image, p.rcRedMark, WALL_HATCH);
        const int area = p.rcRedMark.Width() * p.rcRedMark.Height();
        switch (stale) {
        case EStaleTally::KEEP:
            EXPECT_EQ(lit, area);
            break;
        case EStaleTally::DIM:
            // The hatch lines cover part of the dimmed mark, so neither colour can fill the whole
            // area.
            EXPECT_GT(dimmed, area / 2);
            EXPECT_GT(hatch, 0);
            break;
        case EStaleTally::OFF:
            EXPECT_EQ(Count(image, p.rcRedMark, WALL_UNLIT), area);
            break;
        }
        // Every tile says the link is down, and the names stay.
        for (int i = 0; i < 4; ++i) {
            EXPECT_GT(Count(image, Parts(*wall, i).rcStatus, WALL_STALE_TEXT), 10) << i;
            EXPECT_GT(Count(image, Parts(*wall, i).rcName, WALL_NAME_TEXT), 50) << i;
        }
        // Live again: the tally as it is.
        m_pBoard->SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
        const QImage again = Grab(*wall);
        EXPECT_EQ(Count(again, p.rcRedMark, WALL_RED), area);
        EXPECT_EQ(Count(again, p.rcStatus, WALL_STALE_TEXT), 0);
    }
}

// A crosspoint record touches only the tiles of its destination, while a memory write goes over
// them all.
TEST_F(WallWindow, ReadsUpdateOnlyTheirTiles) {
    auto wall = Open(EStaleTally::KEEP);
    // A record for destination 2 at level 1: only tile 2 changes.
    m_pBoard->OnCrosspointRecord(2, 4, m_image, m_desc);
    // No tile shows destination 9, so this record must leave the wall as it is.
    m_pBoard->OnCrosspointRecord(9, 1, m_image, m_desc);
    m_pBoard->EndRead();
    // The record says source 4, although the image still routes destination 2 to source 2. The
    // tile takes both the name and the tally of source 4.
    EXPECT_EQ(wall->Tile(1).Text(), "CAM004");
    EXPECT_EQ(wall->Tile(1).Tally(), 3);
    EXPECT_EQ(wall->Tile(0).Text(), "CAM001");
    // A memory write recomputes every tile from the image.
    SetTallies(3 | 3 << 2 | 3 << 4 | 3 << 6);
    Written();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(wall->Tile(i).Tally(), 3) << i;
    }
    // Back to source 2: the write reads the route from the image, which the record never changed.
    EXPECT_EQ(wall->Tile(1).Text(), "CAM002");
}

TEST_F(WallWindow, AWallOfSixtyFourIsReadableOnFullHd) {
    WallOptions options;
    std::string tiles;
    for (int i = 1; i <= 64; ++i) {
        // Destinations run 1 to 4 over and over, and odd numbers ask for the description. So index
        // 0 is "1/1/1/d:CAM 1" and index 1 is "2/1/1:CAM 2", the two kinds measured below.
        tiles += std::to_string(1 + (i - 1) % 4) + "/1/1" + (i % 2 ? "/d" : "") + ":CAM " +
                 std::to_string(i) + ",";
    }
    options.tiles = ParseTileList(tiles, nullptr);
    std::uint8_t text[16];
    std::memcpy(text, "WWWWWWWWWWWWWWWW", 16); // the widest description there is
    for (int s = 1; s <= 4; ++s) {
        m_desc.StoreDescription(0, s, text);
    }
    // Declared before the wall, so the wall is destroyed first.
    CWatchBoard board;
    CWallWnd wall(options);
    ASSERT_TRUE(wall.Open(nullptr, board));
    board.OnDownloadComplete(m_image, m_desc);
    board.EndRead();
    board.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
    // On a grid of 8 x 8 each tile gets 240 x 135 pixels, at most 15 pixels of width for each of
    // sixteen letters. Hence the much lower limit for the description.
    wall.GetWidget()->resize(1920, 1080);
    const QImage image = Grab(wall);
    // Letters of a name and of a full-width description: the height of their white pixels.
    auto textHeight = [&](int i) {
        const CRect r = Parts(wall, i).rcName;
        // The bounds start crossed over, so the first white pixel sets both. A tile without any
        // gives a negative height and fails the checks.
        int top = r.bottom, bottom = r.top;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                if (image.pixel(x, y) == Rgb(WALL_NAME_TEXT)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
            }
        }
        return bottom - top;
    };
    EXPECT_GE(textHeight(1), 30) << "CAM002";
    EXPECT_GE(textHeight(0), 9) << "sixteen Ws";
}

TEST_F(WallWindow, RepaintsAreCoalescedToTheFrameInterval) {
    auto wall = Open(EStaleTally::KEEP);
    wall->GetWidget()->show();
    // The first paint has to be over before the count is taken, or it would be added to those of
    // the reads.
    ASSERT_TRUE(SpinUntil([&] { return wall->PaintCount() > 0; }));
    const auto before = wall->PaintCount();
    QElapsedTimer clock;
    clock.start();
    int reads = 0;
    while (clock.elapsed() < 500) {
        // Every tile changes with every read.
        SetTallies(static_cast<std::uint8_t>(reads % 2 ? 0xFF : 0x00));
        Written();
        ++reads;
        // Runs the event loop between reads; without it no paint could happen until the loop ends.
        SpinFor(std::chrono::milliseconds(1));
    }
    const qint64 elapsed = clock.elapsed();
    SetTallies(0xFF);
    Written();
    SpinFor(std::chrono::milliseconds(50)); // the last state is carried out
    const auto paints = wall->PaintCount() - before;
    // More reads than frame intervals, else there is nothing to coalesce.
    ASSERT_GT(reads, elapsed / CANVAS_FRAME_INTERVAL_MS);
    // The lower limit shows that steady reads do not hold painting back until they stop. The upper
    // one allows one paint for each frame interval, plus a few for the start and for the last
    // state written after the clock was read.
    EXPECT_GE(paints, 5);
    EXPECT_LE(paints, elapsed / CANVAS_FRAME_INTERVAL_MS + 3);
    // Grab() paints by itself, so it comes after the paints have been counted.
    const QImage image = Grab(*wall);
    const TileParts p = Parts(*wall, 0);
    EXPECT_EQ(image.pixel((p.rcBorder.left + p.rcBorder.right) / 2, p.rcBorder.top), Rgb(WALL_RED));
}

} // namespace
