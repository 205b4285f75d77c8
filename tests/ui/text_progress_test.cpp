// The download progress bar, rendered through its own paint handler.
#include <QApplication>

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/ui/paint_probe.h"
#include "ui/text_progress.h"

using paint_probe::Pixel;
using paint_probe::Render;

namespace {

// Colours whose channels tell the passes apart, even at anti-aliased letter edges: the empty
// part mixes black and blue (no red, no green), the filled part green and red (no blue).
constexpr COLORREF kFace = RGB(0, 0, 0);
constexpr COLORREF kBar = RGB(0, 255, 0);

QPalette ChannelPalette() {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Button, QColor(0, 0, 0));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    palette.setColor(QPalette::Highlight, QColor(0, 255, 0));
    palette.setColor(QPalette::HighlightedText, QColor(255, 0, 0));
    return palette;
}

// The control as the main window makes it: 200 x 20, so the interior is 198 x 18.
class ProgressTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            m_bar.Create(WS_CHILD | WS_VISIBLE | PBS_SMOOTH, CRect{0, 0, 200, 20}, &m_host.wnd, 1));
        m_bar.SetRange(0, 100);
        LOGFONT lf{};
        lf.lfHeight = -14;
        lf.lfWeight = FW_BOLD; // ignored: the text is always of normal weight
        std::strcpy(lf.lfFaceName, "DejaVu Sans");
        m_bar.SetTextFont(lf);
    }
    // Columns of the interior's middle row in the bar colour.
    static int FilledColumns(const QImage& image) {
        int n = 0;
        while (1 + n < 199 && Pixel(image, 1 + n, 10) == kBar) {
            ++n;
        }
        return n;
    }

    paint_probe::ScopedPalette m_palette{ChannelPalette()};
    paint_probe::Host m_host;
    CTextProgressCtrl m_bar;
};

} // namespace

struct BarCase {
    int lower, upper, pos;
    int len; // filled columns of the 198-pixel interior
};

class BarLengthTest : public ProgressTest, public testing::WithParamInterface<BarCase> {};

TEST_P(BarLengthTest, FillsTruncatedShareOfWidthLessOne) {
    const BarCase c = GetParam();
    m_bar.SetRange(static_cast<short>(c.lower), static_cast<short>(c.upper));
    m_bar.SetPos(c.pos);
    const QImage image = Render(m_bar);
    EXPECT_EQ(FilledColumns(image), c.len);
    for (int x = 1 + c.len; x < 199; ++x) {
        ASSERT_EQ(Pixel(image, x, 10), kFace) << "empty part at column " << x;
    }
    for (int x = 0; x < 200; ++x) {
        ASSERT_EQ(Pixel(image, x, 0), kFace) << "frame row at column " << x;
        ASSERT_EQ(Pixel(image, x, 19), kFace) << "frame row at column " << x;
    }
    EXPECT_EQ(Pixel(image, 0, 10), kFace);
    EXPECT_EQ(Pixel(image, 199, 10), kFace);
}

INSTANTIATE_TEST_SUITE_P(Positions, BarLengthTest,
                         testing::Values(BarCase{0, 100, 50, 98}, BarCase{0, 100, 100, 197},
                                         BarCase{0, 100, 0, 0}, BarCase{0, 100, 1, 1},
                                         BarCase{0, 100, 99, 195}, BarCase{10, 20, 15, 98},
                                         BarCase{0, 100, 250, 197}, // kept inside the range
                                         BarCase{5, 5, 5, 0}));     // empty range: no bar

TEST_F(ProgressTest, TextChangesColourAtTheBarsEdge) {
    m_bar.SetPos(50);
    m_bar.SetWindowText("50%");
    const QImage image = Render(m_bar);
    const int edge = 1 + 98; // first empty column
    const QRect filled(1, 1, 98, 18);
    const QRect empty(edge, 1, 199 - edge, 18);
    auto hasRed = [](COLORREF c) { return GetRValue(c) != 0; };
    auto hasBlue = [](COLORREF c) { return GetBValue(c) != 0; };
    EXPECT_GT(paint_probe::Count(image, hasRed, filled), 10) << "highlight text over the bar";
    // Over the bar the second pass covers the first: a letter's anti-aliased rim keeps at most
    // a trace of the plain colour (coverage a leaves a(1 - a) of it, a quarter at most).
    EXPECT_EQ(paint_probe::Count(
                  image, [](COLORREF c) { return GetBValue(c) > 255 / 4 + 1; }, filled),
              0)
        << "no plain text over the bar";
    EXPECT_GT(paint_probe::Count(image, hasBlue, empty), 10) << "plain text beside the bar";
    EXPECT_EQ(paint_probe::Count(image, hasRed, empty), 0) << "no highlight text beside it";
    EXPECT_EQ(paint_probe::Count(
                  image, [](COLORREF c) { return GetGValue(c) != 0; }, empty),
              0)
        << "the bar ends at its edge";
    // The text straddles the edge: ink on both sides of it within a few columns.
    EXPECT_GT(paint_probe::Count(image, hasRed, QRect(edge - 12, 1, 12, 18)), 0);
    EXPECT_GT(paint_probe::Count(image, hasBlue, QRect(edge, 1, 12, 18)), 0);
}

TEST_F(ProgressTest, TextIsCentredAndDrawnOnceWithoutABar) {
    for (const BarCase& c : {BarCase{0, 100, 0, 0}, BarCase{7, 7, 7, 0}}) {
        m_bar.SetRange(static_cast<short>(c.lower), static_cast<short>(c.upper));
        m_bar.SetPos(c.pos);
        m_bar.SetWindowText("HH");
        const QImage image = Render(m_bar);
        const auto ink =
            paint_probe::BoundingBox(image, [](COLORREF c) { return GetBValue(c) >= 128; });
        ASSERT_FALSE(ink.IsEmpty());
        EXPECT_NEAR(ink.CenterX(), 100, 1.0);
        EXPECT_EQ(
            paint_probe::Count(
                image, [](COLORREF c) { return c != kFace && GetRValue(c) + GetGValue(c) != 0; }),
            0)
            << "no bar and no second pass";
    }
}

TEST_F(ProgressTest, TooLongTextIsCutAtBothSidesOfTheInterior) {
    m_bar.SetWindowText(std::string(80, '_'));
    const QImage image = Render(m_bar);
    const auto ink =
        paint_probe::BoundingBox(image, [](COLORREF c) { return GetBValue(c) >= 128; });
    ASSERT_FALSE(ink.IsEmpty());
    EXPECT_EQ(ink.left, 1);
    EXPECT_EQ(ink.right, 198);
    EXPECT_GE(ink.top, 1);
    EXPECT_LE(ink.bottom, 18);
}

TEST_F(ProgressTest, EmptyTextAtZeroLeavesTheButtonFace) {
    m_bar.SetWindowText("12%");
    m_bar.SetPos(12);
    m_bar.SetPos(0);
    m_bar.SetWindowText("");
    EXPECT_EQ(paint_probe::Count(Render(m_bar), [](COLORREF c) { return c != kFace; }), 0);
}

TEST_F(ProgressTest, SystemColoursAreReadAtEachPaint) {
    m_bar.SetPos(100);
    EXPECT_EQ(Pixel(Render(m_bar), 50, 10), kBar);
    QPalette other = ChannelPalette();
    other.setColor(QPalette::Highlight, QColor(10, 20, 30));
    paint_probe::ScopedPalette changed(other);
    EXPECT_EQ(Pixel(Render(m_bar), 50, 10), RGB(10, 20, 30));
}

namespace {

// Records what reaches the control and what falls through to the default processing.
class CRecordingProgress : public CTextProgressCtrl {
public:
    struct Call {
        UINT message;
        LRESULT result;
    };
    std::vector<Call> m_handled;
    std::vector<UINT> m_defaulted;

    bool Saw(UINT message) const {
        for (const Call& c : m_handled) {
            if (c.message == message) {
                return true;
            }
        }
        return false;
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        const LRESULT result = CTextProgressCtrl::WindowProc(message, wParam, lParam);
        m_handled.push_back({message, result});
        return result;
    }
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        m_defaulted.push_back(message);
        return CTextProgressCtrl::DefWindowProc(message, wParam, lParam);
    }
};

} // namespace

TEST(TextProgressMessages, TextChangeStoresTextAndRepaintsWithoutErase) {
    paint_probe::Host host;
    CRecordingProgress bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE | PBS_SMOOTH, CRect{0, 0, 200, 20}, &host.wnd, 1));
    host.widget.show();
    ASSERT_TRUE(testing_support::SpinUntil([&] { return bar.Saw(WM_PAINT); }));
    bar.m_handled.clear();
    bar.m_defaulted.clear();

    bar.SetWindowText("Initialize 25%");
    EXPECT_EQ(bar.GetWindowText(), "Initialize 25%") << "the default processing stored it";
    ASSERT_FALSE(bar.m_handled.empty());
    EXPECT_EQ(bar.m_handled.front().message, WM_SETTEXT);
    EXPECT_EQ(bar.m_handled.front().result, TRUE);
    EXPECT_FALSE(bar.IsErasePending());
    EXPECT_TRUE(testing_support::SpinUntil([&] { return bar.Saw(WM_PAINT); }))
        << "the change repaints";
    EXPECT_FALSE(bar.Saw(WM_ERASEBKGND));

    // An erase asked for by someone else is answered as done, and nothing is erased.
    bar.m_handled.clear();
    bar.Invalidate(TRUE);
    ASSERT_TRUE(testing_support::SpinUntil([&] { return bar.Saw(WM_PAINT); }));
    ASSERT_TRUE(bar.Saw(WM_ERASEBKGND));
    for (const auto& call : bar.m_handled) {
        if (call.message == WM_ERASEBKGND) {
            EXPECT_EQ(call.result, TRUE);
        }
    }
    for (UINT message : bar.m_defaulted) {
        EXPECT_NE(message, WM_ERASEBKGND) << "the default erase ran";
    }
}

struct LengthCase {
    int pos, lower, upper, width;
    int len;
};

// Wide bars whose 32-bit product (pos - lower) * (width - 1) would overflow.
TEST(ProgressBarLength, TruncatesAndNeverOverflows) {
    const LengthCase cases[] = {
        {50, 0, 100, 198, 98},
        {100, 0, 100, 198, 197},
        {0, 0, 100, 198, 0},
        {65535, 0, 65535, 40000, 39999},
        {32768, 0, 65535, 70000, 35000},
        {5, 5, 5, 198, 0},
        {50, 0, 100, 0, 0},
        {50, 0, 100, 1, 0},
    };
    for (const LengthCase& c : cases) {
        EXPECT_EQ(ProgressBarLength(c.pos, c.lower, c.upper, c.width), c.len)
            << c.pos << " in " << c.lower << ".." << c.upper << " over " << c.width;
    }
}
