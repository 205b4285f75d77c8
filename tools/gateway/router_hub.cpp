#include "tools/gateway/router_hub.h"

#include <algorithm>
#include <cstdio>

#include "link/protocol.h"
#include "tools/gateway/demo_router.h"
#include "tools/gateway/gateway_log.h"
#include "tools/gateway/gateway_session.h"

namespace {

using Clock = CRouterHub::Clock;

Clock::time_point After(Clock::time_point from, double seconds) {
    return from +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Wall-clock milliseconds since the epoch, with microseconds: lets a browser on this machine
// measure how long a demo step took to reach it.
std::string WallClockMs() {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(us / 1000),
                  static_cast<long long>(us % 1000));
    return text;
}

} // namespace

CRouterHub::CRouterHub(const CGatewayOptions& options, CGatewayRouter& router)
    : m_options(options), m_router(router) {}

void CRouterHub::Attach(CGatewaySession* pSession) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_members.push_back({pSession, false, false});
}

void CRouterHub::Detach(CGatewaySession* pSession) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_members.erase(std::remove_if(m_members.begin(), m_members.end(),
                                   [&](const SMember& m) { return m.pSession == pSession; }),
                    m_members.end());
    if (LiveCount() == 0) {
        m_tpDemo = Clock::time_point::max();
        m_tpFlip = Clock::time_point::max();
    }
}

CRouterHub::SMember* CRouterHub::Find(CGatewaySession* pSession) {
    for (SMember& member : m_members)
        if (member.pSession == pSession)
            return &member;
    return nullptr;
}

int CRouterHub::LiveCount() const {
    return static_cast<int>(std::count_if(m_members.begin(), m_members.end(),
                                          [](const SMember& m) { return m.bLive; }));
}

void CRouterHub::Join(CGatewaySession* pSession) {
    if (SMember* member = Find(pSession))
        member->bJoined = true;
}

// The live changes run while a display is live, and start afresh (timers and flip count)
// with the first one, as they did when one display at a time was served.
void CRouterHub::GoLive(CGatewaySession* pSession) {
    SMember* member = Find(pSession);
    if (member == nullptr || member->bLive)
        return;
    const bool bFirst = LiveCount() == 0;
    member->bLive = true;
    if (!bFirst)
        return;
    const Clock::time_point now = Clock::now();
    if (m_options.m_bDemo && m_options.m_dDemoInterval > 0)
        m_tpDemo = After(now, m_options.m_dDemoInterval);
    if (m_options.m_nTallyFlips > 0) {
        m_nFlipsSent = 0;
        m_tpFlip = After(now, m_options.m_dFlipInterval);
    }
}

void CRouterHub::WakeAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const SMember& member : m_members)
        member.pSession->Wake();
}

void CRouterHub::RequestStop() {
    m_bStop = true;
    WakeAll();
}

void CRouterHub::Broadcast(const std::vector<Frame>& frames) {
    for (const SMember& member : m_members)
        if (member.bJoined)
            member.pSession->Deliver(frames);
}

void CRouterHub::RunTimers(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (now >= m_tpDemo) {
        m_tpDemo = After(now, m_options.m_dDemoInterval);
        MakeDemoStep();
    }
    if (now >= m_tpFlip) {
        m_tpFlip = ++m_nFlipsSent < m_options.m_nTallyFlips ? After(now, m_options.m_dFlipInterval)
                                                            : Clock::time_point::max();
        TallyFlip();
    }
}

Clock::time_point CRouterHub::NextTimer() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::min(m_tpDemo, m_tpFlip);
}

// Description numbers 1-1024 of bank 0 serve sources 1-1024, bank 1 sources 1025-2048.
Frame CRouterHub::Description(int source, const std::string& text) const {
    const int bank = source > MAX_SOURCE ? 1 : 0;
    return BuildDescription(bank, source - bank * MAX_SOURCE, text);
}

// The tally block first, then the route (as a change record, which the display applies at
// level 1, and as the crosspoint entry, which every level reads), then the description: the
// display ends showing the new source with its new tally whichever message it acts on.
void CRouterHub::MakeDemoStep() {
    const int dst = m_options.m_nDst;
    const int level = m_options.m_nLevel;
    const int group = m_options.m_nTally;
    if (m_options.m_bDemoTallyOnly) {
        DemoTally(m_router.Crosspoint(dst, level), group);
        return;
    }
    const SDemoStep& step = DemoStep(m_nDemoStep++);
    if (!m_router.SetTally(step.nSource, group, step.nTally))
        PrintLine("demo: tally group " + std::to_string(group) + " is full");
    std::vector<Frame> frames;
    const std::size_t block = CGatewayRouter::TallyBlockOffset(step.nSource, group);
    frames.push_back(BuildImageWrite(TYPE_LIVE_WRITE, TYPE_LIVE_EXT, block, m_router.Data() + block,
                                     TALLY_BLOCK_SIZE));
    frames.push_back(BuildCrosspointChange(level, dst, step.nSource));
    m_router.SetCrosspoint(dst, level, step.nSource);
    const std::size_t entry = CGatewayRouter::CrosspointOffset(dst, level);
    frames.push_back(BuildImageWrite(TYPE_LIVE_WRITE, TYPE_LIVE_EXT, entry, m_router.Data() + entry,
                                     XPT_ENTRY_SIZE));
    const auto description = m_router.Descriptions().find(step.nSource);
    if (description != m_router.Descriptions().end())
        frames.push_back(Description(step.nSource, description->second));
    StampDemo();
    Broadcast(frames);
    if (m_options.m_bVerbose)
        PrintLine("demo: destination " + std::to_string(dst) + " level " + std::to_string(level) +
                  " <- source " + std::to_string(step.nSource) + ", tally " +
                  std::to_string(step.nTally) + " at " + WallClockMs());
}

// The routed source's tally alone: red, then off, then red again.
void CRouterHub::DemoTally(int source, int group) {
    const int tally = m_router.Tally(source, group) == TALLY_DEMO_RED ? 0 : TALLY_DEMO_RED;
    m_router.SetTally(source, group, tally);
    const std::size_t block = CGatewayRouter::TallyBlockOffset(source, group);
    StampDemo();
    Broadcast({BuildImageWrite(TYPE_LIVE_WRITE, TYPE_LIVE_EXT, block, m_router.Data() + block,
                               TALLY_BLOCK_SIZE)});
}

void CRouterHub::StampDemo() {
    if (m_options.m_bStampDemo) {
        // steady_clock is CLOCK_MONOTONIC: the same clock in every process of the machine.
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
                .count();
        PrintLine("demo-sent " + std::to_string(us));
    }
}

// One write of group 1's tally block for sources 1-4: all 3 on odd flips, all 0 on even ones,
// so that every display watching them changes at once (the wall's figures).
// With --flip-route N the next source S of 1-N is routed to the monitored crosspoint instead,
// and only S's tally changes: 3 and 0 in turn from one round of the N sources to the next,
// neighbouring sources opposite. The shown tally flips every time, and each source's tally
// holds from one of its turns to the next, so a display's (source, tally) can be checked
// against the router's even while the tally block and the route travel in separate frames.
void CRouterHub::TallyFlip() {
    const int routed = m_options.m_nFlipRoute;
    int value = m_nFlipsSent % 2 ? 3 : 0;
    int source = 0;
    if (routed > 0) {
        source = (m_nFlipsSent - 1) % routed + 1;
        const int round = (m_nFlipsSent - 1) / routed;
        value = (round + source) % 2 ? 3 : 0;
        m_router.SetTally(source, 1, value);
    } else {
        for (int s = 1; s <= 4; ++s)
            m_router.SetTally(s, 1, value);
    }
    const std::size_t block = CGatewayRouter::TallyBlockOffset(1, 1);
    std::vector<Frame> frames;
    frames.push_back(BuildImageWrite(TYPE_LIVE_WRITE, TYPE_LIVE_EXT, block,
                                     m_router.Data() + block, TALLY_BLOCK_SIZE));
    if (routed > 0) {
        const int dst = m_options.m_nDst;
        const int level = m_options.m_nLevel;
        frames.push_back(BuildCrosspointChange(level, dst, source));
        m_router.SetCrosspoint(dst, level, source);
        const std::size_t entry = CGatewayRouter::CrosspointOffset(dst, level);
        frames.push_back(BuildImageWrite(TYPE_LIVE_WRITE, TYPE_LIVE_EXT, entry,
                                         m_router.Data() + entry, XPT_ENTRY_SIZE));
    }
    const auto sent =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
            .count();
    Broadcast(frames);
    PrintLine("flip: n=" + std::to_string(m_nFlipsSent) + " value=" + std::to_string(value) +
              " t_us=" + std::to_string(sent) +
              (routed > 0 ? " source=" + std::to_string(source) : std::string()));
}
