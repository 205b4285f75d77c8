// Where a minimised window draws its icon: centred in the client area, rounding half a pixel
// to the right and down, truncated toward zero when the icon is the larger.
#pragma once

#include "platform/types.h"

constexpr CPoint IconOrigin(int cxClient, int cyClient, int cxIcon, int cyIcon) {
    return CPoint{(cxClient - cxIcon + 1) / 2, (cyClient - cyIcon + 1) / 2};
}
