// The name panel and the lamps, rendered through their own paint handler.
#include <QLabel>

#include <gtest/gtest.h>

#include "tests/ui/paint_probe.h"
#include "ui/panel_static.h"

using paint_probe::Box;
using paint_probe::Pixel;
using paint_probe::Render;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0); // 0x0000FF
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kPanelBlack = 0;

// Letters of the default green: green only, at least half bright.
bool GreenInk(COLORREF c) {
    return GetRValue(c) == 0 && GetBValue(c) == 0 && GetGValue(c) >= 128;
}

class PanelTest : public testing::Test {
protected:
    // A panel of w x h pixels inside the host window.
    CSpecialStatic& Make(int w, int h, const std::string& text = std::string()) {
        auto& panel = m_panels.emplace_back(std::make_unique<CSpecialStatic>());
        EXPECT_TRUE(panel->Create(text, WS_CHILD | WS_VISIBLE, CRect{4, 4, 4 + w, 4 + h},
                                  &m_host.wnd, 1007));
        return *panel;
    }
    static QRect Face(int w, int h) { return QRect(4, 4, w - 8, h - 8); } // inside both bevels

    paint_probe::Host m_host;
    std::vector<std::unique_ptr<CSpecialStatic>> m_panels;
};

struct BevelPixel {
    int x, y;
    int nColor; // system colour; 0 = the face colour
};

} // namespace

// A lamp of 60 x 40: the raised ring covers columns/rows 0-1 (and 58-59 / 38-39), the sunken
// ring lies on the face's outermost pixels, 2-3 (and 56-57 / 36-37).
TEST_F(PanelTest, LampShowsFaceInsideRaisedAndSunkenBevels) {
    CSpecialStatic& lamp = Make(60, 40);
    const QImage image = Render(lamp);
    ASSERT_EQ(image.size(), QSize(60, 40));
    const BevelPixel expected[] = {
        {0, 20, COLOR_3DLIGHT},
        {30, 0, COLOR_3DLIGHT},
        {0, 0, COLOR_3DLIGHT},
        {59, 20, COLOR_3DDKSHADOW},
        {30, 39, COLOR_3DDKSHADOW},
        {59, 0, COLOR_3DDKSHADOW},
        {0, 39, COLOR_3DDKSHADOW},
        {1, 20, COLOR_3DHILIGHT},
        {30, 1, COLOR_3DHILIGHT},
        {58, 20, COLOR_3DSHADOW},
        {30, 38, COLOR_3DSHADOW},
        {2, 20, COLOR_3DSHADOW},
        {30, 2, COLOR_3DSHADOW},
        {57, 20, COLOR_3DHILIGHT},
        {30, 37, COLOR_3DHILIGHT},
        {3, 20, COLOR_3DDKSHADOW},
        {30, 3, COLOR_3DDKSHADOW},
        {56, 20, COLOR_3DLIGHT},
        {30, 36, COLOR_3DLIGHT},
        {4, 4, 0},
        {55, 35, 0},
    };
    for (const BevelPixel& p : expected) {
        const COLORREF colour = p.nColor == 0 ? kPanelBlack : GetSysColor(p.nColor);
        EXPECT_EQ(Pixel(image, p.x, p.y), colour) << "at " << p.x << "," << p.y;
    }
    EXPECT_EQ(paint_probe::Count(
                  image, [](COLORREF c) { return c != kPanelBlack; }, Face(60, 40)),
              0)
        << "an empty lamp's face is all background";
}

TEST_F(PanelTest, LampFaceTakesTheColourGivenForBoth) {
    CSpecialStatic& lamp = Make(60, 40);
    for (COLORREF colour : {kRed, kGreen, kPanelBlack}) {
        lamp.SetColors(colour, colour);
        lamp.Invalidate(TRUE);
        const QImage image = Render(lamp);
        EXPECT_EQ(paint_probe::Count(
                      image, [&](COLORREF c) { return c != colour; }, Face(60, 40)),
                  0)
            << std::hex << colour;
        EXPECT_EQ(Pixel(image, 0, 20), GetSysColor(COLOR_3DLIGHT)) << "bevels stay";
    }
}

TEST_F(PanelTest, FreshPanelShowsGreenTextOnBlack) {
    CSpecialStatic& panel = Make(300, 60, "HHH");
    const QImage image = Render(panel);
    const QRect face = Face(300, 60);
    EXPECT_EQ(paint_probe::Count(
                  image, [](COLORREF c) { return GetRValue(c) != 0 || GetBValue(c) != 0; }, face),
              0)
        << "only green and black on the face";
    EXPECT_GT(paint_probe::Count(
                  image, [](COLORREF c) { return c == kGreen; }, face),
              50);
    EXPECT_GT(paint_probe::Count(
                  image, [](COLORREF c) { return c == kPanelBlack; }, face),
              50);
}

struct CentreCase {
    int w, h;
    const char* text;
};

class PanelCentreTest : public PanelTest, public testing::WithParamInterface<CentreCase> {};

// Letters with equal side bearings, so their ink is centred where their advance box is. The
// ink of capitals sits a little above the cell's middle, so vertically allow a twentieth.
TEST_P(PanelCentreTest, TextIsCentredInTheFace) {
    const CentreCase c = GetParam();
    CSpecialStatic& panel = Make(c.w, c.h, c.text);
    const Box ink = paint_probe::BoundingBox(Render(panel), GreenInk);
    ASSERT_FALSE(ink.IsEmpty()) << "no text drawn";
    EXPECT_NEAR(ink.CenterX(), c.w / 2.0, 1.0);
    EXPECT_NEAR(ink.CenterY(), c.h / 2.0, c.h / 20.0 + 1);
    // A negative height asks for the letters to fill the face: capitals are most of it.
    EXPECT_GT(ink.Height(), (c.h - 4) * 6 / 10);
    EXPECT_LE(ink.Height(), c.h - 4);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PanelCentreTest,
                         testing::Values(CentreCase{300, 60, "HHH"}, CentreCase{201, 41, "HIH"},
                                         CentreCase{400, 100, "H"}, CentreCase{120, 24, "HH"}));

// Full blocks (U+2588) fill their whole cell, so the clipped text shows exactly where the
// clip lies: on the face, including the sunken ring, and nowhere else.
TEST_F(PanelTest, TooLongTextStaysOnOneLineCutAtTheFace) {
    const int w = 160;
    const int h = 40;
    // Em dashes (0x97 in the panel's code page) join into one line wider than the face.
    CSpecialStatic& panel = Make(w, h, std::string(40, '\x97'));
    const QImage image = Render(panel);
    const Box ink = paint_probe::BoundingBox(image, GreenInk);
    ASSERT_FALSE(ink.IsEmpty());
    EXPECT_EQ(ink.left, 2);
    EXPECT_EQ(ink.right, w - 3);
    EXPECT_LT(ink.Height(), h / 4) << "one line";
    EXPECT_EQ(Pixel(image, 1, h / 2), GetSysColor(COLOR_3DHILIGHT)) << "raised ring untouched";
    EXPECT_EQ(Pixel(image, w - 2, h / 2), GetSysColor(COLOR_3DSHADOW));
}

TEST_F(PanelTest, AmpersandUnderlinesTheNextLetterAndIsNotShown) {
    const QImage plain = Render(Make(200, 40, "HN"));
    const QImage prefixed = Render(Make(200, 40, "&HN"));
    const Box letters = paint_probe::BoundingBox(plain, GreenInk);
    ASSERT_FALSE(letters.IsEmpty());
    // Above the letters' bottom the two are the same: no '&' drawn, no letter moved.
    const QRect above(0, 0, 200, letters.bottom + 1);
    EXPECT_EQ(prefixed.copy(above), plain.copy(above));
    const Box line =
        paint_probe::BoundingBox(prefixed, GreenInk, QRect(0, letters.bottom + 1, 200, 40));
    ASSERT_FALSE(line.IsEmpty()) << "no underline";
    EXPECT_LT(line.right, letters.CenterX()) << "under the H only";
    EXPECT_GE(line.Width(), letters.Width() / 3);

    const QImage doubled = Render(Make(200, 40, "H&&N"));
    const Box withAmpersand = paint_probe::BoundingBox(doubled, GreenInk);
    EXPECT_GT(withAmpersand.Width(), letters.Width()) << "one '&' shown between the letters";
    EXPECT_EQ(withAmpersand.bottom, letters.bottom) << "and no underline";
}

// Router text is 8-bit, one byte one character: each of these bytes draws its own glyph (in
// UTF-8 each alone would be the same replacement character), and the two bytes that UTF-8
// reads as one letter draw two.
TEST_F(PanelTest, BytesAbove127DrawTheirOwnCharacters) {
    const char bytes[] = {'\x80', '\x8A', '\x99', '\x9F', '\xC4', '\xE9', '\xF8', '\xFF'};
    std::vector<QImage> images;
    for (const char byte : bytes) {
        images.push_back(Render(Make(120, 40, std::string(1, byte))));
        EXPECT_FALSE(paint_probe::BoundingBox(images.back(), GreenInk).IsEmpty())
            << "byte " << int(static_cast<unsigned char>(byte));
        for (std::size_t i = 0; i + 1 < images.size(); ++i) {
            EXPECT_NE(images[i], images.back())
                << "bytes " << int(static_cast<unsigned char>(bytes[i])) << " and "
                << int(static_cast<unsigned char>(byte));
        }
    }
    const Box one = paint_probe::BoundingBox(Render(Make(120, 40, "\xE9")), GreenInk);
    const Box two = paint_probe::BoundingBox(Render(Make(120, 40, "\xC3\xA9")), GreenInk);
    EXPECT_GT(two.Width(), one.Width() * 3 / 2);
}

TEST_F(PanelTest, FontChosenAtFirstPaintIsKeptAfterAResize) {
    CSpecialStatic& panel = Make(200, 40, "H");
    const Box small = paint_probe::BoundingBox(Render(panel), GreenInk);
    panel.MoveWindow(4, 4, 200, 80);
    const QImage resized = Render(panel);
    ASSERT_EQ(resized.height(), 80);
    const Box after = paint_probe::BoundingBox(resized, GreenInk);
    EXPECT_EQ(after.Height(), small.Height());
    EXPECT_EQ(after.Width(), small.Width());
    EXPECT_NEAR(after.CenterY(), 40, 3) << "and centred in the new face";

    const Box fresh = paint_probe::BoundingBox(Render(Make(200, 80, "H")), GreenInk);
    EXPECT_GT(fresh.Height(), small.Height() * 3 / 2) << "a panel first painted tall is taller";
}

TEST_F(PanelTest, BoundTemplateControlPaintsItsTemplateText) {
    auto* label = new QLabel("HH", &m_host.widget);
    label->setGeometry(0, 0, 120, 40);
    CWnd::SetControlId(label, 1010);
    CSpecialStatic panel;
    ASSERT_TRUE(panel.SubclassDlgItem(1010, &m_host.wnd));
    EXPECT_EQ(panel.GetWindowText(), "HH");
    const Box ink = paint_probe::BoundingBox(Render(panel), GreenInk);
    EXPECT_FALSE(ink.IsEmpty());
    EXPECT_NEAR(ink.CenterX(), 60, 1.0);
    panel.SetWindowText("");
    EXPECT_TRUE(paint_probe::BoundingBox(Render(panel), GreenInk).IsEmpty());
    panel.Detach();
}
