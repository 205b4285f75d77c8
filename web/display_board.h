// The displays the web pages show: the main window's crosspoint (display 1), the wall's tiles
// and the TSL displays, each a slot on the display's board of watches with its label. It
// remembers which displays changed since the pages were last told, so that sends can be
// coalesced to one per display per frame interval.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "image/watch_board.h"

namespace web {

class CDisplayBoard {
public:
    // Display 1 follows the main window's crosspoint; its label follows it too.
    void AddMain(CWatchBoard& board, IWatchConsumer* pOwner);
    // The next display, numbered in the order of adding.
    void Add(CWatchBoard& board, IWatchConsumer* pOwner, const std::string& label,
             const CrosspointWatch& watch);
    int Count() const { return static_cast<int>(m_Displays.size()); }
    // Display number's slot on the board.
    int Slot(int number) const { return m_Displays.at(number - 1).nSlot; }

    // Marks the displays of the board's slots that are displays (others are ignored).
    void MarkSlots(std::span<const int> changed);
    // Display number's state as JSON (see json_text.h): nothing of the router's before the
    // board holds the truth.
    std::string Json(const CWatchBoard& board, int number) const;
    // Numbers of the displays marked since the last call, in order; clears the marks.
    std::vector<int> TakeChanged();
    bool AnyChanged() const { return m_nChanged > 0; }

private:
    struct Display {
        int nSlot = 0;
        bool bMain = false;
        std::string strLabel;
        bool bChanged = false;
    };

    std::vector<Display> m_Displays;
    std::vector<int> m_displayOfSlot;
    int m_nChanged = 0;
};

// Display 1's label: the main window's crosspoint.
std::string MainLabel(const CrosspointWatch& watch);

} // namespace web
