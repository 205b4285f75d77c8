// The rule of failover on its own: a timeline of source states per case, and the source shown
// after each step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/source_selector.h"

namespace {

using namespace std::chrono_literals;
using Clock = CSourceSelector::Clock;

// A source's state at a step: '-' nothing, 'd' has the truth but is not live, 'L' live and
// heard at this step, 's' live but not heard since it last was ('L' earlier).
struct Step {
    int nMs;              // time of the step
    std::string states;   // one letter per source, in priority order
    int nActive;          // the source shown after it
};

struct Case {
    const char* pszName;
    std::chrono::milliseconds failover;
    std::vector<Step> steps;
};

const Case CASES[] = {
    {"the best live source is shown first, and kept while it is live",
     2500ms,
     {{0, "--", -1}, {10, "-L", 1}, {20, "LL", 1}, {2000, "LL", 1}}},
    {"a clean loss switches at once to the best live one",
     2500ms,
     {{0, "LLL", 0}, {10, "dLL", 1}, {20, "ddL", 2}}},
    {"a better source comes back only after it has been live for the failover time",
     1000ms,
     {{0, "LL", 0}, {10, "dL", 1}, {100, "LL", 1}, {1050, "LL", 1}, {1100, "LL", 0}}},
    {"a flapping better source never takes over",
     1000ms,
     {{0, "dL", 1}, {100, "LL", 1}, {900, "dL", 1}, {1000, "LL", 1}, {1900, "dL", 1},
      {2100, "LL", 1}}},
    {"a silent active source is given up after the failover time, while another is live",
     1000ms,
     {{0, "LL", 0}, {500, "sL", 0}, {999, "sL", 0}, {1001, "sL", 1}}},
    {"with nothing else live the lost source stays shown (the display goes stale)",
     1000ms,
     {{0, "LL", 0}, {10, "dd", 0}, {3000, "ss", 0}, {3010, "dL", 1}}},
    {"on a loss a steady lower source is preferred to a better one just back",
     1000ms,
     {{0, "dLL", 1}, {10, "dLL", 1}, {2000, "LLL", 1}, {2100, "LdL", 2}}},
};

TEST(SourceSelector, FollowsEachTimeline) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.pszName);
        const int n = static_cast<int>(c.steps.front().states.size());
        CSourceSelector selector(n, c.failover);
        const Clock::time_point t0 = Clock::now();
        std::vector<Clock::time_point> heard(n, t0);
        std::vector<bool> everHeard(n, false);
        for (const Step& step : c.steps) {
            const Clock::time_point now = t0 + std::chrono::milliseconds(step.nMs);
            for (int i = 0; i < n; ++i) {
                const char s = step.states[i];
                CSourceSelector::SourceState state;
                state.bTruth = s != '-';
                state.bLive = s == 'L' || s == 's';
                if (s == 'L') {
                    heard[i] = now;
                    everHeard[i] = true;
                }
                state.bHeard = everHeard[i];
                state.lastHeard = heard[i];
                selector.Update(i, state, now);
            }
            EXPECT_EQ(selector.Choose(now), step.nActive) << "at " << step.nMs << " ms";
        }
    }
}

TEST(SourceSelector, SaysWhyItSwitched) {
    CSourceSelector selector(2, 1000ms);
    const Clock::time_point t0 = Clock::now();
    const CSourceSelector::SourceState live{true, true, true, t0};
    selector.Update(0, live, t0);
    selector.Update(1, live, t0);
    EXPECT_EQ(selector.Choose(t0), 0);
    selector.Update(1, CSourceSelector::SourceState{true, true, true, t0 + 1500ms}, t0 + 1500ms);
    EXPECT_EQ(selector.Choose(t0 + 1500ms), 1);
    EXPECT_EQ(selector.Reason(), "the active source was silent for 1500 ms");
    selector.Update(0, CSourceSelector::SourceState{false, false, true, t0}, t0 + 1600ms);
    EXPECT_EQ(selector.Switches(), 2);
}

} // namespace
