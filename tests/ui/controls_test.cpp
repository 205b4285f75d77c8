// Static and progress controls made with Create: state, messages and widget lifetime.
#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include "platform/controls.h"
#include "platform/dc.h"
#include "tests/ui/paint_probe.h"

TEST(ProgressCtrl, RangeAndPositionThroughTheMessages) {
    paint_probe::Host host;
    CProgressCtrl bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | PBS_SMOOTH, CRect{0, 0, 100, 10}, &host.wnd, 1));
    int lower = -1;
    int upper = -1;
    bar.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 100);

    // PBM_SETRANGE returns the previous limits packed into one value, low word first: here the
    // default 0 and 100.
    EXPECT_EQ(bar.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(10, 60)), MAKELPARAM(0, 100));
    EXPECT_EQ(bar.SendMessage(PBM_GETRANGE, TRUE, 0), 10);
    EXPECT_EQ(bar.SendMessage(PBM_GETRANGE, FALSE, 0), 60);
    PBRANGE range{};
    // With a pointer in lParam the message fills in both limits at once; without one, as above,
    // wParam chooses which limit is returned.
    bar.SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 10);
    EXPECT_EQ(range.iHigh, 60);
    // SetPos has not been called yet, so the 10 comes from raising the starting position to the
    // new lower limit.
    EXPECT_EQ(bar.GetPos(), 10) << "the position moved into the new range";

    EXPECT_EQ(bar.SetPos(30), 10) << "returns the previous position";
    EXPECT_EQ(bar.SendMessage(PBM_GETPOS), 30);
    // Positions outside 10 to 60 are pulled to the nearer limit: 1000 becomes 60 and -5 becomes
    // 10.
    bar.SetPos(1000);
    EXPECT_EQ(bar.GetPos(), 60);
    bar.SetPos(-5);
    EXPECT_EQ(bar.GetPos(), 10);

    bar.SetWindowText("40%");
    EXPECT_EQ(bar.GetWindowText(), "40%");
    EXPECT_EQ(bar.GetDlgCtrlID(), 1);
}

TEST(ProgressCtrl, PlainBarStillShowsItsPosition) {
    paint_probe::Host host;
    CProgressCtrl bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect{0, 0, 100, 10}, &host.wnd, 1));
    // Half of the default range fills the left half of the 100-pixel bar, so x = 10 has the bar
    // colour and x = 90 the background.
    bar.SetPos(50);
    const QImage image = paint_probe::Render(bar);
    EXPECT_EQ(paint_probe::Pixel(image, 10, 5), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(paint_probe::Pixel(image, 90, 5), GetSysColor(COLOR_BTNFACE));
}

TEST(Static, CreateShowsTheTextAndCarriesItsNumber) {
    paint_probe::Host host;
    CStatic label;
    ASSERT_TRUE(label.Create("Bus ID", WS_CHILD | WS_VISIBLE | 0x0001 /* centred */,
                             CRect{5, 6, 85, 26}, &host.wnd, 1234));
    auto* widget = qobject_cast<QLabel*>(label.GetWidget());
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->text(), "Bus ID");
    // CRect holds two corners and QRect a corner and a size: 85 - 5 gives the width 80, 26 - 6 the
    // height 20.
    EXPECT_EQ(widget->geometry(), QRect(5, 6, 80, 20));
    // The lookup must return this very object, not another wrapper around the same widget.
    EXPECT_EQ(host.wnd.GetDlgItem(1234), &label);
    label.SetWindowText("ID 3");
    EXPECT_EQ(widget->text(), "ID 3");
}

// The control's widget goes with the control; a parent taken down first takes the widget with
// it, and the control must not touch it afterwards.
TEST(Static, WidgetLifetimeFollowsWhicheverGoesFirst) {
    auto* parent = new QWidget;
    CWnd parentWnd;
    parentWnd.Attach(parent);
    {
        // The inner scope destroys the control first; its QLabel must then be gone from a parent
        // that is still alive.
        CStatic label;
        label.Create("a", WS_CHILD, CRect{0, 0, 10, 10}, &parentWnd, 1);
    }
    EXPECT_TRUE(parent->findChildren<QLabel*>().isEmpty());

    CStatic label;
    CProgressCtrl bar;
    label.Create("b", WS_CHILD, CRect{0, 0, 10, 10}, &parentWnd, 2);
    bar.Create(WS_CHILD, CRect{0, 0, 10, 10}, &parentWnd, 3);
    // The binding is released before the widget is deleted, so parentWnd holds no pointer to it.
    // Deleting the parent then makes Qt delete the child widgets under both controls.
    parentWnd.Detach();
    delete parent;
    EXPECT_FALSE(label.IsWindow());
    EXPECT_FALSE(bar.IsWindow());
    bar.SetPos(40); // state only: nothing to repaint
    EXPECT_EQ(bar.GetPos(), 40);
}
