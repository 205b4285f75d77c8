// The readout: the monitored source's name or description in the panel, and the lamps.
#include <cstring>

#include "ui/umd_dlg.h"

namespace {

constexpr COLORREF LAMP_OFF = 0x000000;
constexpr COLORREF LAMP_RED = 0x0000FF;
constexpr COLORREF LAMP_GREEN = 0x00FF00;

// Bit 1 of the tally value lights the left, red lamp; bit 0 the right, green one.
constexpr COLORREF LEFT_LAMP[4] = {LAMP_OFF, LAMP_OFF, LAMP_RED, LAMP_RED};
constexpr COLORREF RIGHT_LAMP[4] = {LAMP_OFF, LAMP_GREEN, LAMP_OFF, LAMP_GREEN};

constexpr int DESC_SOURCES = 2048; // two banks of 1024 descriptions

} // namespace

void CUmdDlg::ShowSource(int source) {
    char text[DESC_TEXT_SIZE + 1] = {};
    if (m_bDescription) {
        // Sources without an entry (0, above 2048) read like an entry never described.
        if (source >= 1 && source <= DESC_SOURCES) {
            std::memcpy(text, m_Descriptions.Entry(source - 1), DESC_TEXT_SIZE);
        } else {
            std::memset(text, '.', DESC_TEXT_SIZE);
        }
    } else if (m_pImage != nullptr) {
        std::uint8_t name[8] = {};
        m_pImage->FormatSourceName(source, name);
        std::memcpy(text, name, sizeof name);
    }
    // Live messages that leave the monitored source's text as it is cost no repaint.
    if (m_wndName.GetWindowText() != text) {
        m_wndName.SetWindowText(text);
        m_wndName.Invalidate(TRUE);
    }
}

void CUmdDlg::ShowTally(int source, int group) {
    const int value = m_pImage != nullptr ? (m_pImage->TallyState(source, group) & 3) : 0;
    // Both lamps are set on every call; they are repainted only when a colour changes, so a
    // stream of live messages that leave the tally as it is costs no repaint.
    const bool changed = m_wndTallyLeft.GetBackColor() != LEFT_LAMP[value] ||
                         m_wndTallyLeft.GetTextColor() != LEFT_LAMP[value] ||
                         m_wndTallyRight.GetBackColor() != RIGHT_LAMP[value] ||
                         m_wndTallyRight.GetTextColor() != RIGHT_LAMP[value];
    m_wndTallyLeft.SetColors(LEFT_LAMP[value], LEFT_LAMP[value]);
    m_wndTallyRight.SetColors(RIGHT_LAMP[value], RIGHT_LAMP[value]);
    if (changed) {
        m_wndTallyLeft.Invalidate(TRUE);
        m_wndTallyRight.Invalidate(TRUE);
    }
}
