// The drawing layer on memory contexts: bevels, one-line text with mnemonic prefixes,
// clipping, copies, fonts and system colours.
#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

#include <cstring>
#include <gtest/gtest.h>
#include <limits>

#include "platform/dc.h"
#include "tests/ui/paint_probe.h"

using paint_probe::Box;
using paint_probe::Pixel;

namespace {

// Serves as the marker for pixels nothing has drawn on, so it must differ from the bevel colours;
// a test below checks that.
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// A memory context drawing into a w x h bitmap.
struct MemoryCanvas {
    // The order matters: the bitmap is made for an existing context and then selected into it. The
    // previously selected bitmap is kept so the destructor can put it back.
    MemoryCanvas(int w, int h) {
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateCompatibleBitmap(&dc, w, h);
        pOld = dc.SelectObject(&bitmap);
    }
    // Members are destroyed in reverse order, bitmap before dc, so the bitmap is deselected here
    // while both still exist.
    ~MemoryCanvas() { dc.SelectObject(pOld); }
    const QImage& Image() const { return *bitmap.GetImage(); }

    CDC dc;
    CBitmap bitmap;
    CBitmap* pOld = nullptr;
};

// Text as the panels draw it: black on white, in a 20-pixel font.
QImage DrawLine(const std::string& text, UINT nFormat) {
    MemoryCanvas canvas(120, 40);
    canvas.dc.FillSolidRect(CRect{0, 0, 120, 40}, kWhite);
    LOGFONT lf{};
    // A negative height asks for the character height, without the internal leading.
    lf.lfHeight = -20;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    CFont font;
    font.CreateFontIndirect(&lf);
    CFont* pOldFont = canvas.dc.SelectObject(&font);
    canvas.dc.SetBkMode(TRANSPARENT);
    canvas.dc.SetTextColor(kBlack);
    CRect rect{0, 0, 120, 40};
    canvas.dc.DrawText(text, &rect, nFormat);
    // font is destroyed before canvas, being declared later, so it must be out of the context
    // before the function ends.
    canvas.dc.SelectObject(pOldFont);
    return canvas.Image().convertToFormat(QImage::Format_RGB32);
}

// Anything not pure white counts, including the grey pixels of smoothed letter edges.
bool Inked(COLORREF c) {
    return c != kWhite;
}

} // namespace

struct EdgeCase {
    UINT nEdge;
    int x, y;
    int nColor; // system colour expected at (x, y); 0 = untouched
};

class DrawEdgeTest : public testing::TestWithParam<EdgeCase> {};

// A 10 x 8 rectangle: the outer ring is columns 0 and 9, rows 0 and 7; the inner ring is one
// pixel further in; the bottom and right lines own the corners they share with top and left.
TEST_P(DrawEdgeTest, RingsHaveTheClassicColours) {
    const EdgeCase c = GetParam();
    MemoryCanvas canvas(10, 8);
    // The background marker makes a pixel that DrawEdge left alone recognisable; the cases with
    // colour 0 look for it inside both rings.
    canvas.dc.FillSolidRect(CRect{0, 0, 10, 8}, kMagenta);
    CRect rect{0, 0, 10, 8};
    ASSERT_TRUE(canvas.dc.DrawEdge(&rect, c.nEdge, BF_RECT));
    EXPECT_EQ(rect, (CRect{0, 0, 10, 8})) << "the rectangle is not shrunk without BF_ADJUST";
    const COLORREF expected = c.nColor == 0 ? kMagenta : GetSysColor(c.nColor);
    EXPECT_EQ(Pixel(canvas.Image(), c.x, c.y), expected) << "at " << c.x << "," << c.y;
}

// Both bevels are probed on all four sides of both rings and once inside them. Corners are probed
// for the raised one: (9,0) and (0,7) must be dark, and (8,1) shows the same ownership for the
// inner ring.
INSTANTIATE_TEST_SUITE_P(
    Bevels, DrawEdgeTest,
    testing::Values(
        // raised: outer light / dark shadow, inner highlight / shadow
        EdgeCase{EDGE_RAISED, 0, 3, COLOR_3DLIGHT}, EdgeCase{EDGE_RAISED, 4, 0, COLOR_3DLIGHT},
        EdgeCase{EDGE_RAISED, 0, 0, COLOR_3DLIGHT}, EdgeCase{EDGE_RAISED, 9, 3, COLOR_3DDKSHADOW},
        EdgeCase{EDGE_RAISED, 4, 7, COLOR_3DDKSHADOW},
        EdgeCase{EDGE_RAISED, 9, 0, COLOR_3DDKSHADOW},
        EdgeCase{EDGE_RAISED, 0, 7, COLOR_3DDKSHADOW}, EdgeCase{EDGE_RAISED, 1, 3, COLOR_3DHILIGHT},
        EdgeCase{EDGE_RAISED, 4, 1, COLOR_3DHILIGHT}, EdgeCase{EDGE_RAISED, 8, 3, COLOR_3DSHADOW},
        EdgeCase{EDGE_RAISED, 4, 6, COLOR_3DSHADOW}, EdgeCase{EDGE_RAISED, 8, 1, COLOR_3DSHADOW},
        EdgeCase{EDGE_RAISED, 4, 3, 0},
        // sunken: outer shadow / highlight, inner dark shadow / light
        EdgeCase{EDGE_SUNKEN, 0, 3, COLOR_3DSHADOW}, EdgeCase{EDGE_SUNKEN, 4, 0, COLOR_3DSHADOW},
        EdgeCase{EDGE_SUNKEN, 9, 3, COLOR_3DHILIGHT}, EdgeCase{EDGE_SUNKEN, 4, 7, COLOR_3DHILIGHT},
        EdgeCase{EDGE_SUNKEN, 1, 3, COLOR_3DDKSHADOW},
        EdgeCase{EDGE_SUNKEN, 4, 1, COLOR_3DDKSHADOW}, EdgeCase{EDGE_SUNKEN, 8, 3, COLOR_3DLIGHT},
        EdgeCase{EDGE_SUNKEN, 4, 6, COLOR_3DLIGHT}, EdgeCase{EDGE_SUNKEN, 5, 4, 0}));

TEST(DrawEdge, TheFourEdgeColoursDifferInTheTestPalette) {
    // Otherwise the bevel cases above could not tell the rings apart.
    const COLORREF colours[] = {GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DHILIGHT),
                                GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DDKSHADOW)};
    // Compares each pair once, and each colour with the fill marker, which stands for an untouched
    // pixel.
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            EXPECT_NE(colours[i], colours[j]);
        }
        EXPECT_NE(colours[i], kMagenta);
    }
}

TEST(DrawEdge, AdjustShrinksByTheDrawnRings) {
    MemoryCanvas canvas(10, 8);
    CRect rect{0, 0, 10, 8};
    canvas.dc.DrawEdge(&rect, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    // Two rings of one pixel are taken off each side: left and top go from 0 to 2, right from 10
    // to 8, bottom from 8 to 6.
    EXPECT_EQ(rect, (CRect{2, 2, 8, 6}));
}

struct PrefixCase {
    const char* prefixed; // drawn with prefixes
    const char* plain;    // drawn without (DT_NOPREFIX)
    bool bUnderline;      // the prefixed one adds an underline
};

class DrawTextPrefixTest : public testing::TestWithParam<PrefixCase> {};

// Draws the same visible text twice, once through prefix parsing and once literally, and compares
// the two images, so no expected glyph shapes have to be stored.
TEST_P(DrawTextPrefixTest, AmpersandsAreParsed) {
    const PrefixCase c = GetParam();
    const UINT centred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    const QImage withPrefix = DrawLine(c.prefixed, centred);
    const QImage plain = DrawLine(c.plain, centred | DT_NOPREFIX);
    // Without a usable font both images would be blank and equal, and the cases without an
    // underline would pass without testing anything.
    ASSERT_GT(paint_probe::Count(plain, Inked), 0) << "no font drew the text";
    if (!c.bUnderline) {
        // The images must match pixel for pixel, so the markers that are removed must not count
        // towards the width used for centring either.
        EXPECT_EQ(withPrefix, plain);
        return;
    }
    // The only difference is a line below the letters of the plain text.
    const Box letters = paint_probe::BoundingBox(plain, Inked);
    // Starts inside out, so the first differing pixel sets all four sides; if none differs, right
    // stays -1 and the box is empty.
    Box extra{withPrefix.width(), withPrefix.height(), -1, -1};
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            if (withPrefix.pixel(x, y) != plain.pixel(x, y)) {
                extra.left = std::min(extra.left, x);
                extra.right = std::max(extra.right, x);
                extra.top = std::min(extra.top, y);
                extra.bottom = std::max(extra.bottom, y);
            }
        }
    }
    ASSERT_FALSE(extra.IsEmpty()) << "no underline";
    // The line may start up to four pixels above the lowest letter row, which leaves room for an
    // underline touching the letters' feet.
    EXPECT_GE(extra.top, letters.bottom - 4) << "the underline is below the letters";
    EXPECT_LE(extra.Height(), 3);
    EXPECT_GE(extra.Width(), 8) << "as wide as the letter";
    EXPECT_LE(extra.right, letters.CenterX() + 1) << "under the first of the two letters";
}

// A doubled ampersand draws one and marks nothing, so "&&HN" leaves the H without a line. A single
// one at the end has no letter to mark and simply disappears.
INSTANTIATE_TEST_SUITE_P(Mnemonics, DrawTextPrefixTest,
                         testing::Values(PrefixCase{"&HN", "HN", true},
                                         PrefixCase{"H&&N", "H&N", false},
                                         PrefixCase{"&&&&", "&&", false},
                                         PrefixCase{"HN&", "HN", false},
                                         PrefixCase{"&&HN", "&HN", false}));

TEST(DrawText, CentresOneLineAndClipsToTheRectangle) {
    MemoryCanvas canvas(100, 40);
    canvas.dc.FillSolidRect(CRect{0, 0, 100, 40}, kWhite);
    canvas.dc.SetBkMode(TRANSPARENT);
    canvas.dc.SetTextColor(kBlack);
    CRect rect{20, 10, 80, 30};
    // The text is far wider than the 60-pixel rectangle, so centring pushes it out on both sides
    // and clipping has to cut both ends.
    canvas.dc.DrawText("HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH", &rect,
                       DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    const QImage image = canvas.Image().convertToFormat(QImage::Format_RGB32);
    const Box ink = paint_probe::BoundingBox(image, Inked);
    ASSERT_FALSE(ink.IsEmpty());
    // The rectangle excludes its right and bottom edges, so from (20,10) to (80,30) the last
    // pixels that may carry ink are 79 and 29.
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.right, 79);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 29);
    // Ink must also come close to both sides; two pixels are allowed for a gap between letters
    // falling on the cut.
    EXPECT_LE(ink.left, 22) << "cut at the left side";
    EXPECT_GE(ink.right, 77) << "cut at the right side";
}

// SetBkMode is deliberately not called: a fresh context must start in opaque mode and paint the
// background colour behind the letter.
TEST(DrawText, OpaqueModeFillsBehindTheText) {
    MemoryCanvas canvas(100, 40);
    canvas.dc.FillSolidRect(CRect{0, 0, 100, 40}, kWhite);
    canvas.dc.SetBkColor(kMagenta);
    CRect rect{0, 0, 100, 40};
    canvas.dc.DrawText("H", &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_GT(paint_probe::Count(canvas.Image().convertToFormat(QImage::Format_RGB32),
                                 [](COLORREF c) { return c == kMagenta; }),
              0);
}

TEST(ClipRegion, LimitsFillsUntilRemoved) {
    MemoryCanvas canvas(20, 20);
    canvas.dc.FillSolidRect(CRect{0, 0, 20, 20}, kWhite);
    CRgn region;
    region.CreateRectRgn(5, 5, 10, 10);
    // SIMPLEREGION reports that the resulting clip is a single rectangle.
    EXPECT_EQ(canvas.dc.SelectClipRgn(&region), SIMPLEREGION);
    region.DeleteObject(); // the context keeps its own copy
    // Fills the whole canvas, but the clip from 5 up to, not including, 10 lets through only
    // columns and rows 5 to 9.
    canvas.dc.FillSolidRect(CRect{0, 0, 20, 20}, kBlack);
    const Box black =
        paint_probe::BoundingBox(canvas.Image(), [](COLORREF c) { return c == kBlack; });
    EXPECT_EQ(black.left, 5);
    EXPECT_EQ(black.top, 5);
    EXPECT_EQ(black.right, 9);
    EXPECT_EQ(black.bottom, 9);
    // Selecting no region removes the clip, so the next fill reaches (0,0), which lay outside it.
    canvas.dc.SelectClipRgn(nullptr);
    canvas.dc.FillSolidRect(CRect{0, 0, 20, 20}, kMagenta);
    EXPECT_EQ(Pixel(canvas.Image(), 0, 0), kMagenta);
}

TEST(BitBlt, CopiesTheSourceRectangleExactly) {
    MemoryCanvas source(8, 8);
    source.dc.FillSolidRect(CRect{0, 0, 8, 8}, kWhite);
    source.dc.FillSolidRect(CRect{2, 3, 4, 5}, kMagenta);
    MemoryCanvas target(8, 8);
    target.dc.FillSolidRect(CRect{0, 0, 8, 8}, kBlack);
    // Source (2,3), the magenta corner, lands on target (1,1). Magenta is two pixels wide, so
    // target (3,3) comes from source (4,5) and is white; the 4 x 4 block ends at 4, so (5,5) keeps
    // its black.
    ASSERT_TRUE(target.dc.BitBlt(1, 1, 4, 4, &source.dc, 2, 3, SRCCOPY));
    EXPECT_EQ(Pixel(target.Image(), 1, 1), kMagenta);
    EXPECT_EQ(Pixel(target.Image(), 2, 2), kMagenta);
    EXPECT_EQ(Pixel(target.Image(), 3, 3), kWhite);
    EXPECT_EQ(Pixel(target.Image(), 5, 5), kBlack);
    EXPECT_EQ(Pixel(target.Image(), 0, 0), kBlack);
}

TEST(Bitmap, DeletedWhileSelectedLeavesTheContextUsable) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    {
        CBitmap bitmap;
        bitmap.CreateCompatibleBitmap(&dc, 4, 4);
        // The bitmap goes out of scope while still selected, so the context has to notice and let
        // go of it.
        dc.SelectObject(&bitmap);
    }
    dc.FillSolidRect(CRect{0, 0, 4, 4}, kWhite); // must not touch the deleted bitmap
    CBitmap other;
    other.CreateCompatibleBitmap(&dc, 4, 4);
    // Selecting returns the previous bitmap, and even after the deletion that must not be null, so
    // code that saves the result to restore it later keeps working.
    EXPECT_NE(dc.SelectObject(&other), nullptr);
}

struct HeightCase {
    LONG lfHeight;
    int nMin, nMax; // expected character height (negative) or cell height (positive)
};

class FontHeightTest : public testing::TestWithParam<HeightCase> {};

// A negative height is compared with the font's pixel size, a positive one with ascent plus
// descent.
TEST_P(FontHeightTest, HeightSignChoosesCharacterOrCell) {
    const HeightCase c = GetParam();
    LOGFONT lf{};
    lf.lfHeight = c.lfHeight;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    CFont font;
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    const QFontMetrics fm(*font.GetQFont());
    const int cell = fm.ascent() + fm.descent();
    const int measured = c.lfHeight < 0 ? font.GetQFont()->pixelSize() : cell;
    EXPECT_GE(measured, c.nMin);
    EXPECT_LE(measured, c.nMax);
    if (c.lfHeight < 0) {
        // The cell is taller than the letters by the internal leading.
        EXPECT_GT(cell, measured);
    }
    // The font must give back the height that was asked for, not the one measured, even where the
    // request was far out of range.
    LOGFONT back{};
    EXPECT_EQ(font.GetLogFont(&back), static_cast<int>(sizeof(LOGFONT)));
    EXPECT_EQ(back.lfHeight, c.lfHeight);
    EXPECT_STREQ(back.lfFaceName, "DejaVu Sans");
}

// Character heights must match exactly, while a cell may come out up to two pixels short but not
// taller than asked. The two extreme values must still give a font of sensible size; the smallest
// LONG cannot even be negated without overflow.
INSTANTIATE_TEST_SUITE_P(Heights, FontHeightTest,
                         testing::Values(HeightCase{-36, 36, 36}, HeightCase{-11, 11, 11},
                                         HeightCase{40, 38, 40}, HeightCase{14, 12, 14},
                                         HeightCase{std::numeric_limits<LONG>::min(), 1, 4096},
                                         HeightCase{std::numeric_limits<LONG>::max(), 1, 4096}));

TEST(Font, StockGuiFontDescribesTheApplicationFont) {
    LOGFONT lf{};
    ASSERT_EQ(GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONT), &lf),
              static_cast<int>(sizeof(LOGFONT)));
    EXPECT_STREQ(lf.lfFaceName, QApplication::font().family().toLocal8Bit().constData());
    EXPECT_LT(lf.lfHeight, 0);
    EXPECT_EQ(lf.lfWeight, FW_NORMAL);
    // A buffer smaller than a LOGFONT yields 0 instead of a partly filled structure.
    EXPECT_EQ(GetObject(GetStockObject(DEFAULT_GUI_FONT), 4, &lf), 0) << "too small a buffer";
}

TEST(Font, WindowFontFollowsTheWidgetAndLivesWithIt) {
    paint_probe::Host host;
    QFont f("DejaVu Sans");
    f.setPixelSize(13);
    host.widget.setFont(f);
    CFont* pFont = GetWindowFont(&host.wnd);
    ASSERT_NE(pFont, nullptr);
    LOGFONT lf{};
    pFont->GetLogFont(&lf);
    // A widget font of 13 pixels is reported as a character height, hence the minus sign.
    EXPECT_EQ(lf.lfHeight, -13);
    EXPECT_STREQ(lf.lfFaceName, "DejaVu Sans");
    // A second call returns the same object, so the caller borrows the pointer and must not delete
    // it.
    EXPECT_EQ(GetWindowFont(&host.wnd), pFont);
    EXPECT_EQ(GetWindowFont(nullptr), nullptr);
}

TEST(SysColor, ComesFromTheApplicationPalette) {
    QPalette palette = QApplication::palette();
    const struct {
        int nIndex;
        QPalette::ColorRole role;
    } roles[] = {
        {COLOR_BTNFACE, QPalette::Button},      {COLOR_WINDOWTEXT, QPalette::WindowText},
        {COLOR_HIGHLIGHT, QPalette::Highlight}, {COLOR_HIGHLIGHTTEXT, QPalette::HighlightedText},
        {COLOR_3DLIGHT, QPalette::Midlight},    {COLOR_3DHILIGHT, QPalette::Light},
        {COLOR_3DSHADOW, QPalette::Dark},       {COLOR_3DDKSHADOW, QPalette::Shadow},
        {COLOR_WINDOW, QPalette::Base},
    };
    // Each role gets its own colour, with shade going from 10 to 90 in steps of 10, so two swapped
    // roles would show. All three components stay within a byte: the largest green is 180, the
    // smallest blue 165.
    int shade = 10;
    for (const auto& r : roles) {
        palette.setColor(r.role, QColor(shade, 2 * shade, 255 - shade));
        shade += 10;
    }
    paint_probe::ScopedPalette scoped(palette);
    // Restarts the same sequence; both loops must walk roles in the same order for the shades to
    // match.
    shade = 10;
    for (const auto& r : roles) {
        EXPECT_EQ(GetSysColor(r.nIndex), RGB(shade, 2 * shade, 255 - shade)) << r.nIndex;
        shade += 10;
    }
    EXPECT_EQ(GetSystemMetrics(SM_CXEDGE), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CYEDGE), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
}
