// How every output shows a tally that is no longer live: one policy for the whole display (the
// window's lamps, the wall's tiles, the web pages, TSL output). The [Display] StaleTally key
// sets it.
#pragma once

enum class EStaleTally {
    KEEP, // the last tally, as the fixed window does
    DIM,  // the last colour at a third of its brightness, hatched
    OFF,  // dark
};

// The policy as the settings file writes it: keep, dim or off.
inline const char* StaleTallyWord(EStaleTally eStale) {
    switch (eStale) {
    case EStaleTally::DIM:
        return "dim";
    case EStaleTally::OFF:
        return "off";
    case EStaleTally::KEEP:
        break;
    }
    return "keep";
}
