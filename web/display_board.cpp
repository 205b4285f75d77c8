/*
 * Keeps displays in the order they were added and a table from board slot back to display, so that
 * changes reported by slot turn into display numbers. AddMain and Add fill both; MarkSlots sets
 * marks that TakeChanged collects and clears, and Json reads the current state from the board when
 * asked. Numbers handed out start at 1, indexes at 0.
 */
#include "web/display_board.h"

#include "web/json_text.h"

namespace web {

std::string MainLabel(const CrosspointWatch& watch) {
    return "Dst " + std::to_string(watch.nDst) + " Level " + std::to_string(watch.nLevel);
}

void CDisplayBoard::AddMain(CWatchBoard& board, IWatchConsumer* pOwner) {
    const int slot = board.AddMainWatch(pOwner);
    m_Displays.push_back(Display{slot, true, std::string(), false});
    // Grows the table to reach this slot, with -1 for slots that are no display: slot 5 on an
    // empty table gives six entries, 0 to 4 being -1.
    if (static_cast<int>(m_displayOfSlot.size()) <= slot) {
        m_displayOfSlot.resize(std::size_t(slot) + 1, -1);
    }
    m_displayOfSlot[slot] = Count() - 1;
}

void CDisplayBoard::Add(CWatchBoard& board, IWatchConsumer* pOwner, const std::string& label,
                        const CrosspointWatch& watch) {
    const int slot = board.AddWatch(pOwner, watch);
    m_Displays.push_back(Display{slot, false, label, false});
    if (static_cast<int>(m_displayOfSlot.size()) <= slot) {
        m_displayOfSlot.resize(std::size_t(slot) + 1, -1);
    }
    m_displayOfSlot[slot] = Count() - 1;
}

void CDisplayBoard::MarkSlots(std::span<const int> changed) {
    for (int slot : changed) {
        // The router overview's slots share the owner: they are not displays.
        if (slot < 0 || slot >= static_cast<int>(m_displayOfSlot.size()) ||
            m_displayOfSlot[slot] < 0) {
            continue;
        }
        Display& display = m_Displays[m_displayOfSlot[slot]];
        // Counted once however often its slot changes, so m_nChanged is the number of marked
        // displays.
        if (!display.bChanged) {
            display.bChanged = true;
            ++m_nChanged;
        }
    }
}

std::string CDisplayBoard::Json(const CWatchBoard& board, int number) const {
    const Display& display = m_Displays.at(number - 1);
    const CrosspointModel& state = board.State(display.nSlot);
    const std::string label = display.bMain ? MainLabel(state.Watch()) : display.strLabel;
    // The label is still sent, with source 0, no name and tally 0.
    if (!board.HasTruth()) {
        return DisplayJson(number, label, 0, std::string_view(), 0);
    }
    return DisplayJson(number, label, state.Source(), state.Text(), state.Tally());
}

std::vector<int> CDisplayBoard::TakeChanged() {
    std::vector<int> numbers;
    numbers.reserve(m_nChanged);
    for (int i = 0; i < Count(); ++i) {
        if (m_Displays[i].bChanged) {
            m_Displays[i].bChanged = false;
            numbers.push_back(i + 1);
        }
    }
    m_nChanged = 0;
    return numbers;
}

} // namespace web
