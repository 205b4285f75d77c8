// The display and the stand-in gateway as a user meets them: real executables on a private X
// server, the screen read back pixel by pixel.
#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using EndToEnd = CEndToEndTest;

struct ShownCase {
    const char* what;
    CDisplaySettings settings;
    const char* name;
    ELamp left, right;
};

// The demo router: destination 1 on levels 1, 6 and 8, destination 2, and a description.
TEST_F(EndToEnd, DownloadsAndShowsRoutedSourceWithItsLamps) {
    ASSERT_TRUE(StartGateway({}));
    const ShownCase cases[] = {
        {"level 1", {}, "CAM001", ELamp::Red, ELamp::Dark},
        {"level 6", {.nLevel = 6}, "STU005", ELamp::Red, ELamp::Green},
        {"level 8", {.nLevel = 8}, "RPL100", ELamp::Dark, ELamp::Green},
        {"destination 2", {.nDst = 2}, "CAM002", ELamp::Red, ELamp::Green},
        {"description", {.bDescription = 1}, "Camera 1 Stage A", ELamp::Red, ELamp::Dark},
    };
    bool bFirst = true;
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(StartDisplay(c.settings));
        if (bFirst) {
            // The window opens with "Connect..." and dark lamps and connects a second later.
            const CUmdView first = WaitFor([](const CUmdView& v) { return v.bFound; }, 10s);
            EXPECT_TRUE(first.Shows("Connect...", ELamp::Dark, ELamp::Dark)) << first.Describe();
            bFirst = false;
        }
        const CUmdView view = WaitForShows(c.name, c.left, c.right);
        EXPECT_TRUE(view.Shows(c.name, c.left, c.right)) << view.Describe();
        EXPECT_TRUE(m_display.Running());
        StopDisplay();
    }
    EXPECT_EQ(CountInGatewayOutput("fault:"), 0) << m_gateway.Output();
}

TEST_F(EndToEnd, ShowsPrimaryErrorUntilTheGatewayClearsIt) {
    ASSERT_TRUE(StartGateway({"--primary-error", "--primary-error-hold", "2"}));
    ASSERT_TRUE(StartDisplay());
    CUmdView view = WaitForShows("Primary Err", ELamp::Dark, ELamp::Dark);
    EXPECT_TRUE(view.Shows("Primary Err", ELamp::Dark, ELamp::Dark)) << view.Describe();
    view = WaitForShows("CAM001", ELamp::Red, ELamp::Dark);
    EXPECT_TRUE(view.Shows("CAM001", ELamp::Red, ELamp::Dark)) << view.Describe();
    EXPECT_EQ(CountInGatewayOutput("fault:"), 0) << m_gateway.Output();
}

// Each demo step routes another source to the monitored crosspoint and sets its tally; the
// screen must pass through every step's result, in order.
TEST_F(EndToEnd, FollowsLiveRoutingAndTallyChanges) {
    ASSERT_TRUE(StartGateway({"--demo", "--demo-interval", "0.8"}));
    ASSERT_TRUE(StartDisplay());
    struct Step {
        const char* name;
        ELamp left, right;
    };
    const Step steps[] = {
        {"VTR001", ELamp::Dark, ELamp::Green}, {"STU005", ELamp::Red, ELamp::Green},
        {"FEED001", ELamp::Dark, ELamp::Dark}, {"RPL100", ELamp::Red, ELamp::Dark},
        {"CAM001", ELamp::Red, ELamp::Dark},
    };
    for (const Step& step : steps) {
        const CUmdView view = WaitForShows(step.name, step.left, step.right, 10s);
        ASSERT_TRUE(view.Shows(step.name, step.left, step.right))
            << "waiting for " << step.name << ": " << view.Describe();
    }
    EXPECT_EQ(CountInGatewayOutput("fault:"), 0) << m_gateway.Output();
}

struct MisbehaviourCase {
    std::vector<std::string> options;
    bool bReconnects; // the gateway ends the connection and the display comes back
};

// Frames cut into single bytes, coalesced frames, an oversized length field and a reset
// connection: the display keeps running, keeps its readout and, after a reset, connects
// again at once and downloads anew.
TEST_F(EndToEnd, SurvivesMisbehavingGateway) {
    const MisbehaviourCase cases[] = {
        {{"--split"}, false},
        {{"--merge"}, false},
        {{"--bad-length"}, false},
        {{"--reset-after", "1"}, true},
    };
    for (const MisbehaviourCase& c : cases) {
        SCOPED_TRACE(c.options.front());
        ASSERT_TRUE(StartGateway(c.options));
        ASSERT_TRUE(StartDisplay());
        CUmdView view = WaitForShows("CAM001", ELamp::Red, ELamp::Dark, 30s);
        EXPECT_TRUE(view.Shows("CAM001", ELamp::Red, ELamp::Dark)) << view.Describe();
        if (c.bReconnects) {
            EXPECT_TRUE(m_gateway.WaitForOutput("resetting the connection", 5s));
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (CountInGatewayOutput("connection from") < 2 &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
            }
            EXPECT_GE(CountInGatewayOutput("connection from"), 2) << m_gateway.Output();
        } else {
            // Long enough for a status poll and a few heartbeats to pass.
            std::this_thread::sleep_for(2500ms);
        }
        view = WaitForShows("CAM001", ELamp::Red, ELamp::Dark, 10s);
        EXPECT_TRUE(view.Shows("CAM001", ELamp::Red, ELamp::Dark)) << view.Describe();
        EXPECT_TRUE(m_display.Running()) << "display ended";
        EXPECT_EQ(CountInGatewayOutput("fault:"), 0) << m_gateway.Output();
        StopDisplay();
        EXPECT_EQ(StopGateway(), 0);
    }
}

} // namespace
} // namespace e2e
