// Whether the router state is live, and since when it is not: the one rule behind every stale
// tally (the main window's lamps, the wall's tiles, the web page). The link is live while the
// download is complete, no primary error is reported and fewer than two heartbeat periods in
// a row went unanswered.
#pragma once

#include <chrono>
#include <string>

#include "image/link_status.h"

// Unanswered heartbeat periods after which the tally no longer counts as live.
inline constexpr int STALE_UNANSWERED_PERIODS = 2;

class CLinkLiveness {
public:
    using Clock = std::chrono::steady_clock;

    explicit CLinkLiveness(Clock::time_point start = Clock::now()) : m_down(start) {}

    static bool IsLive(const LinkStatus& status) {
        return status.eState == LinkState::LIVE &&
               status.nUnanswered < STALE_UNANSWERED_PERIODS;
    }

    // Takes the new status; true when liveness changed.
    bool Update(const LinkStatus& status, Clock::time_point now = Clock::now()) {
        const bool live = IsLive(status);
        if (live == m_bLive) {
            return false;
        }
        m_bLive = live;
        if (!live) {
            m_down = now;
        }
        return true;
    }

    bool Live() const { return m_bLive; }
    // When the link stopped being live (the start, before it ever was).
    Clock::time_point DownSince() const { return m_down; }
    // "no link m:ss" (h:mm:ss past an hour) for the time since the link stopped being live.
    std::string DownText(Clock::time_point now = Clock::now()) const;

private:
    bool m_bLive = false;
    Clock::time_point m_down;
};
