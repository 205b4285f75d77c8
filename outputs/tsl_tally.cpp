/*
 * Translates the two lamp bits into the 3.1 flags and the 4.0/5.0 colour codes together, so each
 * message builder takes the fields it needs. Higher bits are ignored.
 */
#include "outputs/tsl_tally.h"

#include "outputs/tsl_constants.h"

TslTallies MapTally(int tally) {
    const bool bRed = (tally & 2) != 0;
    const bool bGreen = (tally & 1) != 0;
    TslTallies t;
    t.bTally1 = bRed;
    t.bTally2 = bGreen;
    t.nLeft = bRed ? TSL_COLOUR_RED : TSL_COLOUR_OFF;
    t.nRight = bGreen ? TSL_COLOUR_GREEN : TSL_COLOUR_OFF;
    // Both lamps are tested first, since bRed alone would also match them.
    t.nText = bRed && bGreen ? TSL_COLOUR_AMBER
              : bRed         ? TSL_COLOUR_RED
              : bGreen       ? TSL_COLOUR_GREEN
                             : TSL_COLOUR_OFF;
    return t;
}
