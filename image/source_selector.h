// Which of several sources of the router's state the display shows: the rule of failover,
// apart from any source, so that it can be checked on its own.
//
// Sources are in priority order (0 first). A source is usable while it holds the truth, says
// it is live and has been heard from within the failover time. The active source is kept while
// it is usable; once it is not, the best usable source takes over at once (the best that has
// been usable for the failover time, else the best usable one). A better source than the
// active one takes over again once it has been usable for the failover time without a break,
// so a source that comes and goes cannot make the display come and go with it. While no source
// is usable the active one stays, and the display shows its state (not live).
#pragma once

#include <chrono>
#include <string>
#include <vector>

class CSourceSelector {
public:
    using Clock = std::chrono::steady_clock;

    struct SourceState {
        bool bTruth = false; // holds the router's state (a download completed, or every value)
        bool bLive = false;  // its own link says live
        bool bHeard = false; // heard from at least once
        Clock::time_point lastHeard;
    };

    CSourceSelector(int nSources, std::chrono::milliseconds failover);

    // The state of source i now.
    void Update(int i, const SourceState& state, Clock::time_point now);
    // Decides, and returns the active source (-1: none has been usable yet). Why the last
    // switch happened is in Reason().
    int Choose(Clock::time_point now);
    int Active() const { return m_nActive; }
    bool Usable(int i, Clock::time_point now) const;
    const std::string& Reason() const { return m_strReason; }
    int Switches() const { return m_nSwitches; }
    std::chrono::milliseconds Failover() const { return m_failover; }

private:
    struct Entry {
        SourceState state;
        bool bUsable = false;
        Clock::time_point usableSince;
    };
    bool Steady(int i, Clock::time_point now) const;
    void SwitchTo(int i, std::string strReason);

    std::chrono::milliseconds m_failover;
    std::vector<Entry> m_sources;
    int m_nActive = -1;
    int m_nSwitches = 0;
    std::string m_strReason;
};
