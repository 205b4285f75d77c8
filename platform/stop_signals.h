// SIGTERM and SIGINT as requests to stop: the handler only writes the signal's number into a
// pipe (the one thing a signal handler may safely do here), and a notifier on the pipe's other
// end hands it to the UI thread, where the program ends through its ordinary teardown.
#pragma once

#include <functional>
#include <memory>

class CStopSignals {
public:
    // Called on the UI thread with the signal's number, once per signal received.
    using Handler = std::function<void(int nSignal)>;

    CStopSignals();
    // Puts back the handlers that were in place before Install.
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // Catches SIGTERM and SIGINT from now on; false (and nothing installed) when the pipe cannot
    // be made. One instance at a time catches them.
    bool Install(Handler handler);

private:
    struct Impl;
    std::unique_ptr<Impl> m_p;
};

// Ends every modal run above the main window (dialogs, message boxes, open menus), so that a
// request to stop reaches the main window's own run at once.
void EndNestedModalRuns(const class CDialog& mainDlg);
