// The [Display] section in a real window: full screen under a window manager, and a lamp that
// goes stale on the screen when the gateway goes away.
#include <QImage>

#include <cstdlib>
#include <thread>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using EndToEndDisplay = CEndToEndTest;

constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kDimRed = 0xFF550000; // a third of the red
constexpr QRgb kHatch = 0xFF707070;

QRect BoundsOf(const QImage& image, QRgb colour, QRect area = QRect()) {
    if (area.isNull()) {
        area = image.rect();
    }
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) == colour) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

int CountOf(const QImage& image, QRgb colour, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            n += image.pixel(x, y) == colour ? 1 : 0;
        }
    }
    return n;
}

// Waits for the screen to satisfy pred; returns the last screen read.
QImage WaitForScreen(CVirtualScreen& screen, const std::function<bool(const QImage&)>& pred,
                     std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        QImage image = screen.Grab().convertToFormat(QImage::Format_RGB32);
        if ((!image.isNull() && pred(image)) || std::chrono::steady_clock::now() >= deadline) {
            return image;
        }
        std::this_thread::sleep_for(25ms);
    }
}

} // namespace

// Under a window manager the full-screen window covers the whole screen, without a frame, a
// menu bar or a status bar: the lamps are square at both ends of a row across the screen.
TEST_F(EndToEndDisplay, FullScreenCoversTheScreenUnderAWindowManager) {
    CChildProcess wm;
    ASSERT_TRUE(wm.Start({"/usr/bin/openbox", "--sm-disable"}, m_strDir + "/openbox.log",
                         {{"DISPLAY", m_screen.Display()}}));
    std::this_thread::sleep_for(500ms); // the manager takes the screen before the window maps
    ASSERT_TRUE(StartGateway({}));
    ASSERT_TRUE(StartDisplay({.strExtra = "[Display]\nFullScreen=1\n"}));
    const int w = CVirtualScreen::WIDTH;
    const int h = CVirtualScreen::HEIGHT;
    // The red lamp (CAM001 lights the left one) is lit and big: the row fills the width. The
    // window manager may show it at other sizes on the way: wait for a settled square.
    m_lastScreen = WaitForScreen(
        m_screen,
        [&](const QImage& s) {
            const QRect red = BoundsOf(s, kRed);
            return red.width() > w / 10 && std::abs(red.width() - red.height()) <= 1 &&
                   s.pixel(0, 0) != 0xFFFFFFFF && s.pixel(w - 1, h - 1) != 0xFFFFFFFF;
        },
        20s);
    const QRect red = BoundsOf(m_lastScreen, kRed);
    ASSERT_GT(red.width(), w / 10) << "no big red lamp on the screen";
    EXPECT_NEAR(red.width(), red.height(), 1) << "square";
    // Nothing of the root window (white) or of a frame shows at the screen's edges: the
    // window's background covers the screen to its very corners.
    const QRgb background = m_lastScreen.pixel(w / 2, 1);
    EXPECT_NE(background, 0xFFFFFFFFu);
    for (QPoint p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1),
                     QPoint(w / 2, h - 1), QPoint(0, h / 4)}) {
        EXPECT_EQ(m_lastScreen.pixel(p), background) << p.x() << "," << p.y();
    }
    // The row sits in the middle of the height: the menu bar and status bar are gone.
    EXPECT_NEAR(red.center().y(), h / 2.0, 2.0);
    // The right lamp (dark) mirrors the left one: same margin at the screen's right edge.
    const QRect mirror(w - 1 - red.right() - 4, 0, red.width() + 8, h);
    const QRect dark = BoundsOf(m_lastScreen, 0xFF000000, mirror);
    ASSERT_TRUE(dark.isValid());
    EXPECT_NEAR(w - 1 - dark.right(), red.left(), 2);
    EXPECT_NEAR(dark.width(), red.width(), 2);

    // No status bar in full screen: when the gateway goes, the window itself says "no link"
    // in yellow below the row, in letters half as tall as the row, while the lamps dim.
    StopGateway();
    const QRect below(0, red.bottom() + 1, w, h - red.bottom() - 1);
    m_lastScreen = WaitForScreen(
        m_screen,
        [&](const QImage& s) {
            return CountOf(s, 0xFFFFFF00, below) > 200 && CountOf(s, kRed, red) == 0;
        },
        10s);
    const QRect text = BoundsOf(m_lastScreen, 0xFFFFFF00, below);
    ASSERT_TRUE(text.isValid()) << "no yellow \"no link\" below the row";
    EXPECT_GE(text.height(), red.height() / 4) << "readable from where the name is";
    EXPECT_LE(text.bottom(), h - 1);
    EXPECT_EQ(CountOf(m_lastScreen, kRed, red), 0) << "the lamp is no longer the live red";
    EXPECT_TRUE(m_display.Running());
    wm.Stop();
}

// A red lamp, then the gateway stops: the lamp is dimmed and hatched on the screen, never the
// live red; the name panel keeps the window's status text.
TEST_F(EndToEndDisplay, GatewayStoppedWhileALampIsRedShowsTheStaleLamp) {
    ASSERT_TRUE(StartGateway({}));
    ASSERT_TRUE(StartDisplay({.strExtra = "[Display]\nStaleTally=dim\n"}));
    CUmdView view = WaitForShows("CAM001", ELamp::Red, ELamp::Dark);
    ASSERT_TRUE(view.Shows("CAM001", ELamp::Red, ELamp::Dark)) << view.Describe();
    const QImage live = m_lastScreen.convertToFormat(QImage::Format_RGB32);
    const QRect lamp = BoundsOf(live, kRed);
    ASSERT_TRUE(lamp.isValid());

    StopGateway();
    m_lastScreen = WaitForScreen(
        m_screen, [&](const QImage& s) { return CountOf(s, kRed, lamp) == 0; }, 10s);
    EXPECT_EQ(CountOf(m_lastScreen, kRed, lamp), 0) << "still the live red";
    const int area = lamp.width() * lamp.height();
    EXPECT_GT(CountOf(m_lastScreen, kDimRed, lamp), area / 2);
    EXPECT_GT(CountOf(m_lastScreen, kHatch, lamp), area / 10);
    EXPECT_TRUE(m_display.Running());
}

} // namespace e2e
