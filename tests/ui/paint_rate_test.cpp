// A self-painting window invalidated far more often than a screen refreshes repaints at
// most about once a frame interval, and its last state always reaches the screen.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QWidget>

#include "platform/dc.h"
#include "platform/wnd.h"
#include "tests/support/test_support.h"

namespace {

class CCountingWnd : public CWnd {
    TAVRIN_MESSAGE_MAP()

public:
    int m_nPaints = 0;

private:
    void OnPaint() {
        CPaintDC dc(this);
        ++m_nPaints;
    }
};

const AFX_MSGMAP_ENTRY CCountingWnd::messageEntries[] = {
    OnMessage<&CCountingWnd::OnPaint>(WM_PAINT),
    EndOfMessageMap(),
};
const AFX_MSGMAP CCountingWnd::messageMap = {&CWnd::messageMap, CCountingWnd::messageEntries};

TEST(PaintRate, InvalidationsAreCoalescedToTheFrameInterval) {
    QWidget widget;
    widget.resize(40, 20);
    CCountingWnd wnd;
    wnd.Attach(&widget);
    widget.show();
    ASSERT_TRUE(testing_support::SpinUntil([&] { return wnd.m_nPaints > 0; }));

    const int before = wnd.m_nPaints;
    QElapsedTimer clock;
    clock.start();
    int invalidations = 0;
    while (clock.elapsed() < 500) {
        wnd.Invalidate(TRUE);
        ++invalidations;
        testing_support::SpinFor(std::chrono::milliseconds(1));
    }
    const qint64 elapsed = clock.elapsed();
    testing_support::SpinFor(std::chrono::milliseconds(50)); // the last one is carried out
    const int paints = wnd.m_nPaints - before;
    EXPECT_GT(invalidations, 100);
    EXPECT_GE(paints, 5);
    EXPECT_LE(paints, elapsed / 16 + 3);
    EXPECT_FALSE(wnd.IsErasePending());
    wnd.Detach();
}

} // namespace
