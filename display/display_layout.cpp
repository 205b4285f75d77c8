#include "display/display_layout.h"

#include <algorithm>
#include <cmath>

DisplayLayout LayOutDisplay(const DisplayTemplate& t, int cx, int cy) {
    const double row = std::max(1, t.rcName.Height());
    const double margin = t.rcLeft.left / row;
    const double gap = (t.rcName.left - t.rcLeft.right) / row;
    // The row's height is limited by the height (with a margin above and below) and by the
    // width (margins, two lamps, two gaps and the narrowest panel).
    const double byHeight = cy / (1 + 2 * margin);
    const double byWidth = cx / (2 * margin + 2 + 2 * gap + DISPLAY_MIN_PANEL_LAMPS);
    const int side = std::max(1, static_cast<int>(std::min(byHeight, byWidth)));
    const int x0 = static_cast<int>(std::lround(side * margin));
    const int g = static_cast<int>(std::lround(side * gap));
    const int top = std::max(0, (cy - side) / 2);

    DisplayLayout layout;
    layout.rcLeft = CRect{x0, top, x0 + side, top + side};
    layout.rcRight = CRect{cx - x0 - side, top, cx - x0, top + side};
    layout.rcName =
        CRect{layout.rcLeft.right + g, top,
              std::max(layout.rcLeft.right + g + 1, layout.rcRight.left - g), top + side};
    return layout;
}
