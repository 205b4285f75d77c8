/*
 * Builds the numbered list of displays and tracks which have changed. MakeRosterList turns
 * settings into labelled crosspoints; Start registers them with the board, main watch first, and
 * remembers which display each slot belongs to. MarkSlots uses that map to flag displays, MarkAll
 * flags them all, and TakeChanged hands over the flagged numbers and clears the flags. Display
 * numbers start at 1, positions in m_displays at 0.
 */
#include "image/display_roster.h"

#include <algorithm>
#include <cctype>

#include "image/display_list.h"
#include "image/person_text.h"

namespace {

std::string CrosspointLabel(const CrosspointWatch& watch) {
    return "Dst " + std::to_string(watch.nDst) + " Level " + std::to_string(watch.nLevel);
}

} // namespace

CRosterList MakeRosterList(const CRosterSettings& settings) {
    CRosterList list;
    list.strMainLabel = PersonText(settings.strMainLabel);
    const std::vector<DisplayEntry> tiles = ParseTileList(settings.strTiles, nullptr);
    // The tiles the wall keeps, no more: the outputs number what the wall shows.
    for (std::size_t i = 0; i < tiles.size() && i < std::size_t(settings.nMaxTiles); ++i) {
        // An unlabelled tile is named by its place counted from 1: i = 0 gives "Tile 1".
        const DisplayEntry& tile = tiles[i];
        list.displays.push_back(
            {tile.strLabel.empty() ? "Tile " + std::to_string(i + 1) : tile.strLabel, tile.watch});
    }
    // "wall" and "main" name displays that are listed already.
    std::string word = settings.strTslDisplays;
    // tolower needs the unsigned char: a negative char from 8-bit text would be undefined
    // behaviour.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (word != "wall" && word != "main" && !word.empty()) {
        // Item "5=2/1/1" gets the label "TSL 5: Dst 2 Level 1".
        for (const DisplayEntry& item :
             ParseIndexedList(settings.strTslDisplays, settings.nTslMaxIndex, nullptr)) {
            list.displays.push_back(
                {"TSL " + std::to_string(item.nIndex) + ": " + CrosspointLabel(item.watch),
                 item.watch});
        }
    }
    return list;
}

std::string MainDisplayLabel(std::string_view configured, const CrosspointWatch& watch) {
    return configured.empty() ? CrosspointLabel(watch) : std::string(configured);
}

void CDisplayRoster::Start(CWatchBoard& board, IWatchConsumer* pOwner, const CRosterList& list) {
    const auto add = [&](int slot, std::string label) {
        m_displays.push_back(Display{slot, std::move(label), false});
        // Slots not added here stay at -1: if the board returned 4 and then 7, entries 5 and 6
        // would be -1.
        if (static_cast<int>(m_displayOfSlot.size()) <= slot) {
            m_displayOfSlot.resize(std::size_t(slot) + 1, -1);
        }
        m_displayOfSlot[slot] = Count() - 1;
    };
    add(board.AddMainWatch(pOwner), list.strMainLabel);
    for (const CRosterDisplay& display : list.displays) {
        add(board.AddWatch(pOwner, display.watch), display.strLabel);
    }
}

std::string CDisplayRoster::Label(const CWatchBoard& board, int number) const {
    // The main watch can be pointed elsewhere, so its fallback label is made from the current
    // watch at each call. at() throws for a number outside the roster.
    const Display& display = m_displays.at(number - 1);
    return number == 1 ? MainDisplayLabel(display.strLabel, board.State(display.nSlot).Watch())
                       : display.strLabel;
}

void CDisplayRoster::MarkSlots(std::span<const int> changed) {
    for (const int slot : changed) {
        // Other slots of the same owner (a router overview's) are not displays.
        if (slot < 0 || slot >= static_cast<int>(m_displayOfSlot.size()) ||
            m_displayOfSlot[slot] < 0) {
            continue;
        }
        Display& display = m_displays[m_displayOfSlot[slot]];
        // A slot reported again before TakeChanged must not count twice.
        if (!display.bChanged) {
            display.bChanged = true;
            ++m_nChanged;
        }
    }
}

void CDisplayRoster::MarkAll() {
    for (Display& display : m_displays) {
        display.bChanged = true;
    }
    m_nChanged = Count();
}

std::vector<int> CDisplayRoster::TakeChanged() {
    std::vector<int> numbers;
    // m_nChanged matches the number of set flags, so one allocation holds them all.
    numbers.reserve(m_nChanged);
    for (int i = 0; i < Count(); ++i) {
        if (m_displays[i].bChanged) {
            m_displays[i].bChanged = false;
            numbers.push_back(i + 1);
        }
    }
    m_nChanged = 0;
    return numbers;
}
