// The router overview's rows on the board of watches: for a level and a tally group, every
// destination the image holds, each as two slots (the source's name and its description; the
// tally is the same in both). Sets are made when a page first asks for their level and group
// and stay for the life of the display, so that the board's size is bounded by
// MAX_ROUTER_SETS x destinations x 2 slots, whatever the pages ask for. Like the display board
// it remembers which rows changed since the pages were last told.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "image/watch_board.h"

namespace web {

// Level and tally group combinations kept on the board at most: every level in one group, or
// a few levels in a few groups. A further one is refused (the page says so).
inline constexpr int MAX_ROUTER_SETS = 8;
// Levels and tally groups a router page may name.
inline constexpr int ROUTER_LEVELS = 8;
inline constexpr int ROUTER_GROUPS = 8;

class CRouterBoard {
public:
    // The set of level and group, made (with its slots on board) when not yet there; -1 when
    // MAX_ROUTER_SETS sets exist already.
    int Want(CWatchBoard& board, IWatchConsumer* pOwner, int nLevel, int nGroup);
    int Count() const { return static_cast<int>(m_Sets.size()); }
    int Level(int set) const { return m_Sets[set].nLevel; }
    int Group(int set) const { return m_Sets[set].nGroup; }
    // Destinations of every set: 1 to Rows().
    static int Rows();

    // Marks the rows of the board's slots that are ours (others are ignored).
    void MarkSlots(std::span<const int> changed);
    // Row dst of set as JSON: {"d":12,"s":7,"n":"VTR007","x":"Tape 7","t":2}; no source, texts
    // or tally before the board holds the truth.
    std::string Json(const CWatchBoard& board, int set, int dst) const;
    // The destinations of set marked since the last call, ascending; clears the marks.
    std::vector<int> TakeChanged(int set);
    bool AnyChanged() const { return m_nChanged > 0; }

private:
    struct Set {
        int nLevel = 1;
        int nGroup = 1;
        int nFirstSlot = 0; // name slot of destination d: first + 2(d-1); description: +1
        std::vector<bool> changed;
    };
    struct Place {
        int nSet = -1;
        int nDst = 0;
    };

    std::vector<Set> m_Sets;
    std::vector<Place> m_placeOfSlot;
    int m_nChanged = 0;
};

} // namespace web
