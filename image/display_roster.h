// The displays a hub numbers for every output that lists them (the web pages, the broker's
// display topics): display 1 is the main window's crosspoint, then the wall's tiles, then the
// TSL displays that are neither the wall nor the main crosspoint, each with its label. Both
// outputs take the numbering and the labels from here, so that "display 3" is the same
// crosspoint, and carries the same label, wherever it is shown.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/watch_board.h"

struct CRosterDisplay {
    std::string strLabel; // UTF-8
    CrosspointWatch watch;
};

// The settings the roster is made from, as their texts (the caller reads the file).
struct CRosterSettings {
    std::string strMainLabel;   // [Display] Label
    std::string strTiles;       // [Wall] Tiles
    int nMaxTiles = 0;          // tiles the wall keeps; those beyond are not shown anywhere
    std::string strTslDisplays; // [TSL] Displays
    int nTslMaxIndex = 0;       // the highest index the configured TSL protocol takes
};

// Display 1's configured label and the displays after it, in their order.
struct CRosterList {
    std::string strMainLabel; // UTF-8; empty: named after its crosspoint
    std::vector<CRosterDisplay> displays;
};

CRosterList MakeRosterList(const CRosterSettings& settings);

// Display 1's label: the configured one, else its crosspoint ("Dst 5 Level 1"), which follows
// the setup.
std::string MainDisplayLabel(std::string_view configured, const CrosspointWatch& watch);

// The roster on a board of watches: a slot per display, owned by one output, and which displays
// changed since that output last sent them, so that sends can be coalesced.
class CDisplayRoster {
public:
    void Start(CWatchBoard& board, IWatchConsumer* pOwner, const CRosterList& list);
    int Count() const { return static_cast<int>(m_displays.size()); }
    // Display number's slot on the board.
    int Slot(int number) const { return m_displays.at(number - 1).nSlot; }
    std::string Label(const CWatchBoard& board, int number) const;

    // Marks the displays of the board's slots that are displays (others are ignored).
    void MarkSlots(std::span<const int> changed);
    void MarkAll();
    // Numbers of the displays marked since the last call, ascending; clears the marks.
    std::vector<int> TakeChanged();
    bool AnyChanged() const { return m_nChanged > 0; }

private:
    struct Display {
        int nSlot = 0;
        std::string strLabel; // empty for display 1 without a configured label
        bool bChanged = false;
    };

    std::vector<Display> m_displays;
    std::vector<int> m_displayOfSlot;
    int m_nChanged = 0;
};
