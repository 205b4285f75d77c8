// The main window's lamps while the link is not live: the display's one stale policy applied
// to them (keep the last tally, dim it under a hatch, or dark). The [Display] modes use it, and
// it runs on its own when only other sections beyond [Setup] are present, so that the window
// never shows a tally brighter than the wall, the web pages or TSL output do.
#pragma once

#include "image/watch_board.h"

class CUmdDlg;

class CStaleLamps : public IWatchConsumer {
public:
    explicit CStaleLamps(CUmdDlg& dlg) : m_dlg(dlg) {}
    ~CStaleLamps() override;
    CStaleLamps(const CStaleLamps&) = delete;
    CStaleLamps& operator=(const CStaleLamps&) = delete;

    // Registers with the board and shows the lamps as the link stands now (before the first
    // download nothing is live).
    void Start();
    void Stop();

    void OnWatchesChanged(const CWatchBoard&, std::span<const int>) override {}
    void OnLinkChanged(const CWatchBoard& board) override { Show(board); }

private:
    void Show(const CWatchBoard& board);

    CUmdDlg& m_dlg;
    bool m_bStarted = false;
};
