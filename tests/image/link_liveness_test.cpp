// The one stale rule: when the router state counts as live, and the "no link" time.
#include <gtest/gtest.h>

#include "image/link_liveness.h"

namespace {

using namespace std::chrono_literals;

// The verdict depends on state and count together: one unanswered heartbeat is tolerated, a second
// is not, and no other state passes even with none unanswered.
TEST(LinkLivenessTest, LiveOnlyWithTheDownloadDoneAndHeartbeatsAnswered) {
    struct Case {
        LinkState eState;
        int nUnanswered;
        bool bLive;
    };
    const Case cases[] = {
        {LinkState::LIVE, 0, true},           {LinkState::LIVE, 1, true},
        {LinkState::LIVE, 2, false},          {LinkState::WAITING, 0, false},
        {LinkState::CONNECTING, 0, false},    {LinkState::DOWNLOADING, 0, false},
        {LinkState::PRIMARY_ERROR, 0, false}, {LinkState::ERROR, 0, false},
        {LinkState::CLOSED, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CLinkLiveness::IsLive(LinkStatus{c.eState, 254, c.nUnanswered}), c.bLive)
            << static_cast<int>(c.eState) << "/" << c.nUnanswered;
    }
}

// The steps share one object and build on each other, so their order matters.
TEST(LinkLivenessTest, DownSinceIsWhenItStoppedBeingLive) {
    const auto t0 = CLinkLiveness::Clock::time_point{} + 1000s;
    CLinkLiveness liveness(t0);
    EXPECT_FALSE(liveness.Live());
    // Not live yet, so the time counts from the constructor's t0.
    EXPECT_EQ(liveness.DownText(t0 + 5s), "no link 0:05");

    EXPECT_TRUE(liveness.Update(LinkStatus{LinkState::LIVE, 254, 0}, t0 + 10s));
    // Update returns whether liveness changed, not whether the link is live.
    EXPECT_FALSE(liveness.Update(LinkStatus{LinkState::LIVE, 254, 1}, t0 + 11s));
    EXPECT_TRUE(liveness.Live());

    // The state is still LIVE; the second unanswered heartbeat alone ends liveness.
    EXPECT_TRUE(liveness.Update(LinkStatus{LinkState::LIVE, 254, 2}, t0 + 20s));
    EXPECT_EQ(liveness.DownSince(), t0 + 20s);
    // Further states while down keep the time it went down.
    EXPECT_FALSE(liveness.Update(LinkStatus{LinkState::ERROR, 0, 0}, t0 + 25s));
    // 95 - 20 = 75 s, or 1:15; counting from the ERROR at 25 s would give 1:10.
    EXPECT_EQ(liveness.DownText(t0 + 95s), "no link 1:15");
    // 3725 s = 3600 + 120 + 5: with hours shown, minutes take two digits.
    EXPECT_EQ(liveness.DownText(t0 + 20s + 3725s), "no link 1:02:05");
    EXPECT_EQ(liveness.DownText(t0), "no link 0:00") << "a clock read before it went down";
}

} // namespace
