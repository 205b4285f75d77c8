/*
 * Keeps the last reported state of each source and decides from the caller's time which one is
 * active. Update stores a report, and Choose judges every source again at the time of the
 * decision. Both stamp usableSince only on the step from unusable to usable, so the stamp measures
 * an unbroken run. Choose then picks a first source, replaces an unusable active one or moves to a
 * better one.
 */
#include "image/source_selector.h"

CSourceSelector::CSourceSelector(int nSources, std::chrono::milliseconds failover)
    : m_failover(failover), m_sources(static_cast<std::size_t>(nSources)) {}

bool CSourceSelector::Usable(int i, Clock::time_point now) const {
    const SourceState& s = m_sources[i].state;
    // The limit is exclusive: with a failover of 3000 ms, a source last heard 2999 ms ago is
    // usable and one heard 3000 ms ago is not.
    return s.bTruth && s.bLive && s.bHeard && now - s.lastHeard < m_failover;
}

void CSourceSelector::Update(int i, const SourceState& state, Clock::time_point now) {
    Entry& e = m_sources[i];
    e.state = state;
    const bool usable = Usable(i, now);
    if (usable && !e.bUsable) {
        e.usableSince = now;
    }
    e.bUsable = usable;
}

// Reads the stored bUsable, so Update or the first loop of Choose must have brought it up to date.
bool CSourceSelector::Steady(int i, Clock::time_point now) const {
    return m_sources[i].bUsable && now - m_sources[i].usableSince >= m_failover;
}

void CSourceSelector::SwitchTo(int i, std::string strReason) {
    m_nActive = i;
    ++m_nSwitches;
    m_strReason = std::move(strReason);
}

int CSourceSelector::Choose(Clock::time_point now) {
    const int n = static_cast<int>(m_sources.size());
    // Silence is a matter of time: a source heard from too long ago stops being usable
    // without any news of it.
    for (int i = 0; i < n; ++i) {
        Entry& e = m_sources[i];
        const bool usable = Usable(i, now);
        if (usable && !e.bUsable) {
            e.usableSince = now;
        }
        e.bUsable = usable;
    }
    const auto best = [&](bool bSteady) {
        for (int i = 0; i < n; ++i) {
            if (m_sources[i].bUsable && (!bSteady || Steady(i, now))) {
                return i;
            }
        }
        return -1;
    };
    if (m_nActive < 0) {
        const int i = best(false);
        if (i >= 0) {
            SwitchTo(i, "the first source that is live");
        }
        return m_nActive;
    }
    if (!m_sources[m_nActive].bUsable) {
        int i = best(true);
        if (i < 0) {
            i = best(false);
        }
        if (i >= 0) {
            const SourceState& s = m_sources[m_nActive].state;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - s.lastHeard);
            SwitchTo(i, !s.bLive || !s.bTruth
                            ? "the active source is not live"
                            : "the active source was silent for " + std::to_string(ms.count()) +
                                  " ms");
        }
        return m_nActive;
    }
    // Only sources ahead of the active one are tried. With source 2 active and a failover of 3 s,
    // source 0 usable for 1 s is passed over and source 1 usable for 5 s takes over.
    for (int i = 0; i < m_nActive; ++i) {
        if (Steady(i, now)) {
            SwitchTo(i, "a better source has been live for " +
                            std::to_string(m_failover.count()) + " ms");
            break;
        }
    }
    return m_nActive;
}
