#include "display/display_layout.h"

#include <algorithm>
#include <cmath>

DisplayLayout LayOutDisplay(const DisplayTemplate& t, int cx, int cy) {
    const double scale =
        t.cx > 0 && t.cy > 0 ? std::max(0.0, std::min(double(cx) / t.cx, double(cy) / t.cy)) : 1.0;
    auto scaled = [scale](int n) { return static_cast<int>(std::lround(n * scale)); };
    const int side = std::max(1, scaled(t.rcName.Height()));
    const int margin = scaled(t.rcLeft.left);
    const int gap = scaled(t.rcName.left - t.rcLeft.right);
    // The row keeps its place above the spare height's middle, as in the fixed window.
    const int top = scaled(t.rcLeft.top) + static_cast<int>((cy - t.cy * scale) / 2);

    DisplayLayout layout;
    layout.rcLeft = CRect{margin, top, margin + side, top + side};
    layout.rcRight = CRect{cx - margin - side, top, cx - margin, top + side};
    layout.rcName = CRect{layout.rcLeft.right + gap, top,
                          std::max(layout.rcLeft.right + gap + 1, layout.rcRight.left - gap),
                          top + side};
    return layout;
}
