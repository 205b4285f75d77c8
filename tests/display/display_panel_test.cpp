// The panel and lamps in the [Display] drawing modes: scaled to their size, and stale.
#include <QFontMetrics>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include "tests/ui/paint_probe.h"
#include "ui/panel_static.h"

using paint_probe::Box;
using paint_probe::Render;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlack = 0;
// The height the controls have at scale 1.
constexpr int kBase = 50;

bool GreenInk(COLORREF c) {
    return GetRValue(c) == 0 && GetBValue(c) == 0 && GetGValue(c) >= 128;
}

class ScaledPanelTest : public testing::Test {
protected:
    CSpecialStatic& Make(int w, int h, const std::string& text = std::string()) {
        auto& panel = m_panels.emplace_back(std::make_unique<CSpecialStatic>());
        EXPECT_TRUE(
            panel->Create(text, WS_CHILD | WS_VISIBLE, CRect{0, 0, w, h}, &m_host.wnd, 1007));
        return *panel;
    }

    paint_probe::Host m_host;
    std::vector<std::unique_ptr<CSpecialStatic>> m_panels;
};

// Bevel ring width per ring at a height, as the control widens it.
int Ring(int h) {
    return std::max(1, (h + kBase / 2) / kBase);
}

bool BevelColour(COLORREF c) {
    for (int n : {COLOR_3DLIGHT, COLOR_3DHILIGHT, COLOR_3DSHADOW, COLOR_3DDKSHADOW}) {
        if (c == GetSysColor(n)) {
            return true;
        }
    }
    return false;
}

// Pixels of the raised ring (outside the face) that are not bevel colours.
int StraysOutsideFace(const QImage& image, int k) {
    const QRect face(2 * k, 2 * k, image.width() - 4 * k, image.height() - 4 * k);
    int strays = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!face.contains(x, y) && !BevelColour(paint_probe::Pixel(image, x, y))) {
                ++strays;
            }
        }
    }
    return strays;
}

} // namespace

// One panel taken through several sizes: the font follows each face, capitals as tall as the
// font of the face's height makes them; a 16-character description is shrunk to fit inside
// the sunken ring; nothing is drawn over the raised ring.
TEST_F(ScaledPanelTest, TextFillsEachFaceHeightAndALongTextFitsItsWidth) {
    CSpecialStatic& panel = Make(250, kBase, "HHH");
    panel.SetScaling(kBase);
    const struct { int w, h; } sizes[] = {{250, kBase}, {600, 120}, {1500, 333}, {180, 37}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const int k = Ring(s.h);
        const int face = s.h - 4 * k;
        panel.SetWindowText("HHH");
        panel.MoveWindow(0, 0, s.w, s.h);
        QImage image = Render(panel);
        ASSERT_EQ(image.height(), s.h);
        const Box ink = paint_probe::BoundingBox(image, GreenInk);
        ASSERT_FALSE(ink.IsEmpty());
        // The largest font whose whole line (ascent and descent) fits the face less its margins.
        const int cell = face - 2 * (2 * k + std::max(2, face / 20));
        QFont font = QGuiApplication::font();
        int pixels = cell;
        for (font.setPixelSize(pixels);
             pixels > 1 && QFontMetrics(font).ascent() + QFontMetrics(font).descent() > cell;
             font.setPixelSize(--pixels)) {
        }
        EXPECT_NEAR(ink.Height(), QFontMetrics(font).capHeight(), 1.0);
        EXPECT_NEAR(ink.CenterX(), s.w / 2.0, 1.0);
        EXPECT_EQ(StraysOutsideFace(image, k), 0);

        panel.SetWindowText("ABCDEFGHIJKLMNOP");
        image = Render(panel);
        const Box wide = paint_probe::BoundingBox(image, GreenInk);
        ASSERT_FALSE(wide.IsEmpty());
        // Inside the sunken ring on both sides: not cut off.
        EXPECT_GE(wide.left, 4 * k);
        EXPECT_LT(wide.right, s.w - 4 * k);
        EXPECT_GT(wide.Width(), (s.w - 8 * k) * 85 / 100) << "shrunk no more than needed";
        EXPECT_LT(wide.Height(), ink.Height()) << "shrunk";
        EXPECT_EQ(StraysOutsideFace(image, k), 0);
    }
}

// The worst cases for the room a line needs: descenders, an accent above a capital, sixteen of
// the widest capital. At every size from the smallest window to a 4K full screen the ink stays
// inside the face (within the sunken ring) with a margin on every side.
TEST_F(ScaledPanelTest, AccentsDescendersAndWideTextsFitInsideTheFace) {
    const struct {
        int w, h;
    } sizes[] = {{95, 19}, {180, 37}, {250, kBase}, {600, 120}, {1500, 333}, {2300, 570}};
    const char* const texts[] = {"Tape 1", "\xC5gp", "WWWWWWWWWWWWWWWW", "Wg\xC9j|_"};
    CSpecialStatic& panel = Make(250, kBase);
    panel.SetScaling(kBase);
    for (const auto& s : sizes) {
        panel.MoveWindow(0, 0, s.w, s.h);
        const int k = Ring(s.h);
        const QRect face(4 * k, 4 * k, s.w - 8 * k, s.h - 8 * k);
        for (const char* text : texts) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " " + text);
            panel.SetWindowText(text);
            const QImage image = Render(panel);
            const Box ink = paint_probe::BoundingBox(image, GreenInk);
            ASSERT_FALSE(ink.IsEmpty());
            const int margin = std::max(1, face.height() / 40);
            EXPECT_GE(ink.top, face.top() + margin);
            EXPECT_LE(ink.bottom, face.bottom() - margin);
            EXPECT_GE(ink.left, face.left() + margin);
            EXPECT_LE(ink.right, face.right() - margin);
        }
    }
}

TEST_F(ScaledPanelTest, BevelsWidenWithTheHeight) {
    CSpecialStatic& lamp = Make(300, 300);
    lamp.SetScaling(kBase);
    const QImage image = Render(lamp);
    const int k = Ring(300); // 6 pixels a ring
    ASSERT_EQ(k, 6);
    for (int x = 0; x < k; ++x) {
        EXPECT_EQ(paint_probe::Pixel(image, x, 150), GetSysColor(COLOR_3DLIGHT)) << x;
        EXPECT_EQ(paint_probe::Pixel(image, k + x, 150), GetSysColor(COLOR_3DHILIGHT)) << x;
        EXPECT_EQ(paint_probe::Pixel(image, 2 * k + x, 150), GetSysColor(COLOR_3DSHADOW)) << x;
        EXPECT_EQ(paint_probe::Pixel(image, 3 * k + x, 150), GetSysColor(COLOR_3DDKSHADOW)) << x;
    }
    EXPECT_EQ(paint_probe::Pixel(image, 4 * k, 150), kBlack) << "the face starts there";
}

// A stale lamp: dark, or its colour at a third under grey stripes; never the live colour.
// Back to live it shows its colour again.
TEST_F(ScaledPanelTest, StaleLampIsDarkOrDimmedAndHatched) {
    for (int base : {0, kBase}) {
        SCOPED_TRACE(base);
        CSpecialStatic& lamp = Make(120, 120);
        lamp.SetScaling(base);
        lamp.SetColors(kRed, kRed);
        const int k = base > 0 ? Ring(120) : 1;
        const QRect face(4 * k, 4 * k, 120 - 8 * k, 120 - 8 * k);
        auto count = [&](const QImage& image, COLORREF colour) {
            return paint_probe::Count(
                image, [&](COLORREF c) { return c == colour; }, face);
        };
        const int area = face.width() * face.height();

        lamp.SetStale(CSpecialStatic::EStale::DIM);
        QImage image = Render(lamp);
        const int dim = count(image, RGB(85, 0, 0));
        const int hatch = count(image, RGB(0x70, 0x70, 0x70));
        EXPECT_GT(dim, area / 2);
        EXPECT_GT(hatch, area / 8);
        EXPECT_EQ(dim + hatch, area) << "nothing else on the face";

        lamp.SetStale(CSpecialStatic::EStale::OFF);
        EXPECT_EQ(count(Render(lamp), kBlack), area);

        lamp.SetStale(CSpecialStatic::EStale::NONE);
        EXPECT_EQ(count(Render(lamp), kRed), area);
        EXPECT_EQ(lamp.GetBackColor(), kRed) << "the readout's colour is untouched";
    }
}

// Run with a device pixel ratio of 2 (a ctest entry of its own does): the control has twice
// the pixels each way, and the letters' edges fall between the pixels of the ratio-1 grid, as
// they cannot in a bitmap drawn at ratio 1 and enlarged.
TEST_F(ScaledPanelTest, SharpAtTheScreensPixelRatio) {
    CSpecialStatic& panel = Make(300, 60, "Wg&8");
    panel.SetScaling(kBase);
    const QImage image = Render(panel);
    if (image.width() != 600) {
        GTEST_SKIP() << "device pixel ratio 1; the ratio-2 ctest entry runs this";
    }
    ASSERT_EQ(image.height(), 120);
    int split = 0;
    for (int y = 0; y + 1 < image.height(); y += 2) {
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb c = image.pixel(x, y);
            split += (image.pixel(x + 1, y) != c || image.pixel(x, y + 1) != c ||
                      image.pixel(x + 1, y + 1) != c)
                         ? 1
                         : 0;
        }
    }
    EXPECT_GT(split, 100) << "every 2x2 block is one colour: an enlarged bitmap";
}
