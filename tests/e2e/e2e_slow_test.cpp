// End-to-end cases that wait for the watchdog: five unanswered heartbeat periods at the
// link's real intervals (2 s each) before the display resets the link.
#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using EndToEndSlow = CEndToEndTest;

// A clean close by the gateway only drops the socket; the watchdog notices the silence and
// the display connects again and downloads anew.
TEST_F(EndToEndSlow, ReconnectsAfterCleanCloseByTheGateway) {
    ASSERT_TRUE(StartGateway({"--close-after", "1"}));
    ASSERT_TRUE(StartDisplay());
    CUmdView view = WaitForShows("CAM001", ELamp::Red, ELamp::Dark);
    ASSERT_TRUE(view.Shows("CAM001", ELamp::Red, ELamp::Dark)) << view.Describe();
    ASSERT_TRUE(m_gateway.WaitForOutput("closing the connection", 5s));
    // Still showing its last readout right after the close.
    view = View();
    EXPECT_TRUE(view.Shows("CAM001", ELamp::Red, ELamp::Dark)) << view.Describe();
    view = WaitForShows("Connect...", ELamp::Red, ELamp::Dark, 20s);
    EXPECT_EQ(view.strName, "Connect...") << view.Describe();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (CountInGatewayOutput("connection from") < 2 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(CountInGatewayOutput("connection from"), 2) << m_gateway.Output();
    view = WaitForShows("CAM001", ELamp::Red, ELamp::Dark);
    EXPECT_TRUE(view.Shows("CAM001", ELamp::Red, ELamp::Dark)) << view.Describe();
    EXPECT_TRUE(m_display.Running());
    EXPECT_EQ(CountInGatewayOutput("fault:"), 0) << m_gateway.Output();
}

// The gateway goes away and comes back on the same port: the display keeps trying and, once
// it is back, downloads and follows it again.
TEST_F(EndToEndSlow, RecoversAfterGatewayStopsAndStartsAgain) {
    ASSERT_TRUE(StartGateway({}));
    const int port = m_nPort;
    ASSERT_TRUE(StartDisplay());
    CUmdView view = WaitForShows("CAM001", ELamp::Red, ELamp::Dark);
    ASSERT_TRUE(view.Shows("CAM001", ELamp::Red, ELamp::Dark)) << view.Describe();
    EXPECT_EQ(StopGateway(), 0);

    // No gateway: the link is reset and every attempt fails.
    view = WaitFor(
        [](const CUmdView& v) { return v.strName == "Connect..." || v.strName == "Connect Err"; },
        20s);
    EXPECT_TRUE(view.strName == "Connect..." || view.strName == "Connect Err") << view.Describe();
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(m_display.Running());

    // Back on the same port, now with live changes: the first demo step proves a new download.
    ASSERT_TRUE(StartGateway({"--demo", "--demo-interval", "1"}, port));
    view = WaitForShows("VTR001", ELamp::Dark, ELamp::Green, 20s);
    EXPECT_TRUE(view.Shows("VTR001", ELamp::Dark, ELamp::Green)) << view.Describe();
    EXPECT_EQ(CountInGatewayOutput("fault:"), 0) << m_gateway.Output();
}

} // namespace
} // namespace e2e
