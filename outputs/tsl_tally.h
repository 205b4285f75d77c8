// How the display's two lamps travel in each TSL version. The router's 2-bit tally value has
// bit 1 for the red lamp (left) and bit 0 for the green lamp (right).
//   3.1:      tally 1 = red lamp, tally 2 = green lamp.
//   4.0, 5.0: the left tally shows red while the red lamp is lit, the right tally green while
//             the green lamp is lit; the text tally shows red, green, or amber for both. The
//             4.0 control byte also carries tallies 1 and 2 as in 3.1, for 3.1 receivers.
#pragma once

struct TslTallies {
    bool bTally1 = false; // 3.1 tally 1
    bool bTally2 = false; // 3.1 tally 2
    int nLeft = 0;        // colour codes (TSL_COLOUR_...)
    int nText = 0;
    int nRight = 0;
};

TslTallies MapTally(int tally);
