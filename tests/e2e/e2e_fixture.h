// The end-to-end fixture: a private X server, the stand-in gateway and the real display on
// it, and the screen read back as a user sees it. Every display it starts reads a settings
// file of its own whose IP is 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/umd_view.h"
#include "tests/e2e/virtual_screen.h"

namespace e2e {

using namespace std::chrono_literals;

struct CDisplaySettings {
    int nDst = 1;
    int nLevel = 1;
    int nTallyGroup = 1;
    int nId = 1;
    int bDescription = 0;
    std::string strExtra{}; // more sections, after [Setup]
};

class CEndToEndTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts tavrin-gateway with the options on 127.0.0.1, on port (0: a free one, read back
    // from its first line). False when it does not report listening.
    bool StartGateway(const std::vector<std::string>& options, int port = 0);
    // Stops it (SIGTERM) and returns its exit status.
    int StopGateway() { return m_gateway.Stop(); }
    // Writes a settings file for the gateway's port and starts the display on the screen.
    bool StartDisplay(const CDisplaySettings& settings = CDisplaySettings());
    void StopDisplay() { m_display.Stop(); }

    CUmdView View();
    // Reads the screen until pred holds or the timeout passes; returns the last view read.
    CUmdView WaitFor(const std::function<bool(const CUmdView&)>& pred,
                     std::chrono::milliseconds timeout);
    CUmdView WaitForShows(const std::string& name, ELamp left, ELamp right,
                          std::chrono::milliseconds timeout = 15s) {
        return WaitFor([&](const CUmdView& v) { return v.Shows(name, left, right); }, timeout);
    }
    // How often the gateway's output holds text.
    int CountInGatewayOutput(const std::string& text) const;

    std::string m_strDir; // this test's files: logs, settings, renders, screenshots
    std::string m_strBinDir;
    CVirtualScreen m_screen;
    CPanelRenders m_renders;
    std::unique_ptr<CUmdViewReader> m_pReader;
    CChildProcess m_gateway;
    CChildProcess m_display;
    int m_nPort = 0;
    int m_nGatewayRuns = 0;
    int m_nDisplayRuns = 0;
    QImage m_lastScreen;
};

} // namespace e2e
