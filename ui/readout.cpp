// The readout: the monitored source's name or description in the panel, and the lamps. What a
// message changes is the crosspoint model's to say; this file puts its state on the controls.
#include <cstring>

#include "ui/umd_dlg.h"

namespace {

constexpr COLORREF LAMP_OFF = 0x000000;
constexpr COLORREF LAMP_RED = 0x0000FF;
constexpr COLORREF LAMP_GREEN = 0x00FF00;

// Bit 1 of the tally value lights the left, red lamp; bit 0 the right, green one.
constexpr COLORREF LEFT_LAMP[4] = {LAMP_OFF, LAMP_OFF, LAMP_RED, LAMP_RED};
constexpr COLORREF RIGHT_LAMP[4] = {LAMP_OFF, LAMP_GREEN, LAMP_OFF, LAMP_GREEN};

} // namespace

void CUmdDlg::ShowSource(int source) {
    char text[CROSSPOINT_TEXT_SIZE + 1] = {};
    if (m_pImage != nullptr) {
        CrosspointModel::SourceText(source, m_bDescription != FALSE, *m_pImage, m_Descriptions,
                                    text);
    } else if (m_bDescription) {
        std::memset(text, DESC_FILL, DESC_ENTRY_SIZE);
    }
    ShowText(text);
}

void CUmdDlg::ShowTally(int source, int group) {
    ShowLamps(m_pImage != nullptr ? CrosspointModel::SourceTally(source, group, *m_pImage) : 0);
}

void CUmdDlg::ShowText(std::string_view text) {
    // Live messages that leave the monitored source's text as it is cost no repaint.
    if (m_wndName.GetWindowText() != text) {
        m_wndName.SetWindowText(std::string(text));
        m_wndName.Invalidate(TRUE);
    }
}

void CUmdDlg::ShowLamps(int value) {
    value &= 3;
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

CrosspointWatch CUmdDlg::MonitoredCrosspoint() const {
    return CrosspointWatch{m_nDst, m_nLevel, m_nTallyGroup, m_bDescription != FALSE};
}

void CUmdDlg::ShowLinkMonitor() {
    // Beside a feed the link's board is one of the feed's sources: the window shows what the
    // feed hands it.
    if (m_pLinkBoard == nullptr) {
        ShowMonitor();
    }
}

void CUmdDlg::ShowMonitor() {
    const CrosspointModel& monitor = m_Board.Main();
    m_nSource = monitor.Source();
    ShowText(monitor.Text());
    ShowLamps(monitor.Tally());
}

// Each readout hands the message to the board of watches, which applies it to the window's
// crosspoint and every output's alike; the controls then show the window's crosspoint. The
// setup dialogs change the monitored crosspoint in the members; the board follows.

void CUmdDlg::ReadoutDownload() {
    LinkBoard().SetMainWatch(MonitoredCrosspoint());
    LinkBoard().OnDownloadComplete(*m_pImage, m_Descriptions);
    ShowLinkMonitor();
}

void CUmdDlg::ReadoutFull(int first, int end) {
    LinkBoard().SetMainWatch(MonitoredCrosspoint());
    LinkBoard().OnMemoryWrite(*m_pImage, m_Descriptions, first, end);
    ShowLinkMonitor();
}

void CUmdDlg::ReadoutExtWrite(int first, int end, int descSource) {
    LinkBoard().SetMainWatch(MonitoredCrosspoint());
    // Read out in full, the lamps included: bank-1 bytes can move the crosspoint or the tally,
    // and keeping the lamps would light them for a source that is not tallied.
    LinkBoard().OnExtWrite(*m_pImage, m_Descriptions, first, end, descSource);
    ShowLinkMonitor();
}

void CUmdDlg::ReadoutRecord(int destination, int source) {
    LinkBoard().SetMainWatch(MonitoredCrosspoint());
    // The controls show the model's state: a record that changes nothing repaints nothing.
    LinkBoard().OnCrosspointRecord(destination, source, *m_pImage, m_Descriptions);
    ShowLinkMonitor();
}
