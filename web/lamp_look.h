// How the pages show a tally now, decided on the display by its one stale policy
// ([Display] StaleTally, the board's StalePolicy) and the link's liveness: the pages show what
// they are sent and decide nothing of their own.
#pragma once

#include "image/watch_board.h"

namespace web {

struct CLampLook {
    bool bShow = false; // a tally is shown at all (nothing before the truth; dark with "off")
    bool bDim = false;  // shown dimmed and hatched: not live, with "dim"

    bool operator==(const CLampLook&) const = default;
    // The tally to send for a true tally of value.
    int Shown(int tally) const { return bShow ? tally : 0; }
};

inline CLampLook LampLook(const CWatchBoard& board) {
    const bool bStale = !board.Live();
    CLampLook look;
    look.bShow = board.HasTruth() && (!bStale || board.StalePolicy() != EStaleTally::OFF);
    look.bDim = board.HasTruth() && bStale && board.StalePolicy() == EStaleTally::DIM;
    return look;
}

} // namespace web
