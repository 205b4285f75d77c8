// The one router behind every port: its memory, the live changes made to it (demo steps and
// tally flips) and the displays connected on any port, which all receive the same changes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "tools/gateway/gateway_frames.h"
#include "tools/gateway/gateway_options.h"
#include "tools/gateway/gateway_router.h"

class CGatewaySession;

class CRouterHub {
public:
    using Clock = std::chrono::steady_clock;

    CRouterHub(const CGatewayOptions& options, CGatewayRouter& router);

    // Guards the router and the sessions' membership.
    std::mutex& Mutex() { return m_mutex; }
    // Only while Mutex() is held.
    CGatewayRouter& Router() { return m_router; }

    // A session is known from its start to its end, so that it can be woken.
    void Attach(CGatewaySession* pSession);
    void Detach(CGatewaySession* pSession);
    // With Mutex() held, in the same hold as the download is built from the router: from here
    // on the session receives every change (it holds them back until its download is out).
    void Join(CGatewaySession* pSession);
    // With Mutex() held: the session's download is out. The first live display starts the
    // live changes; they stop when no display is live.
    void GoLive(CGatewaySession* pSession);
    // Wakes every session to look at its port's state again.
    void WakeAll();

    // Makes the live changes that are due (server thread).
    void RunTimers(Clock::time_point now);
    Clock::time_point NextTimer();

    // Asked for by a session (--exit-after-flood); every session and the server end.
    void RequestStop();
    bool Stopping() const { return m_bStop; }

private:
    struct SMember {
        CGatewaySession* pSession;
        bool bJoined;
        bool bLive;
    };
    SMember* Find(CGatewaySession* pSession);
    int LiveCount() const;
    void Broadcast(const std::vector<Frame>& frames);
    void MakeDemoStep();
    void DemoTally(int source, int group);
    void TallyFlip();
    void StampDemo();
    Frame Description(int source, const std::string& text) const;

    const CGatewayOptions& m_options;
    CGatewayRouter& m_router;
    std::mutex m_mutex;
    std::vector<SMember> m_members;
    std::size_t m_nDemoStep = 0; // the demo cycle goes on from one connection to the next
    Clock::time_point m_tpDemo = Clock::time_point::max();
    Clock::time_point m_tpFlip = Clock::time_point::max();
    int m_nFlipsSent = 0;
    std::atomic<bool> m_bStop{false};
};
