/*
 * Runs each test against real gateway and display processes on a private screen, and reads the
 * result back from that screen's pixels. SetUp makes a temporary directory that holds every file
 * of the test, starts the screen and renders the candidate texts that readings are matched
 * against. StartGateway must come before StartDisplay, because it learns the port that goes into
 * the display's settings. WaitFor then polls View until the screen shows what the test expects.
 */
#include "tests/e2e/e2e_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/bin_dir.h"

namespace e2e {

namespace {

// Every text the panel may show in these tests.
const std::vector<std::string> kCandidates = {
    "Connect...",
    "Connect Err",
    "Primary Err",
    "Initialize 0%",
    "Initialize 25%",
    "Initialize 50%",
    "Initialize 75%",
    "CAM001",
    "VTR001",
    "GFX001",
    "SAT001",
    "SRV001",
    "STU005",
    "FEED001",
    "RPL100",
    "CAM002",
    "Camera 1 Stage A",
    "XXXX",
    "",
};

} // namespace

void CEndToEndTest::SetUp() {
    char templ[] = "/tmp/tavrin-e2e-XXXXXX";
    // mkdtemp replaces the X's in templ with the name it made, so the buffer must be a writable
    // array. A failed ASSERT here skips the test body, but TearDown still runs.
    ASSERT_NE(mkdtemp(templ), nullptr);
    m_strDir = templ;
    m_strBinDir = testing_support::BinDir();
    ASSERT_TRUE(m_screen.Start(m_strDir)) << "Xvfb did not start; see " << m_strDir;
    ASSERT_TRUE(m_renders.Make(m_strBinDir + "/tavrin-e2e-panel", m_screen.Display(), m_strDir,
                               kCandidates))
        << "cannot render the panel; see " << m_strDir;
    m_pReader = std::make_unique<CUmdViewReader>(m_renders);
}

void CEndToEndTest::TearDown() {
    // Both clients and servers end before the screen does, so the display does not lose its X
    // server while running.
    m_display.Stop();
    m_gateway.Stop();
    if (HasFailure()) {
        if (!m_lastScreen.isNull()) {
            m_lastScreen.save(QString::fromStdString(m_strDir + "/screen-last.png"));
        }
        m_screen.Stop();
        std::printf("end-to-end files kept in %s\n", m_strDir.c_str());
        return;
    }
    m_screen.Stop();
    std::error_code ec;
    std::filesystem::remove_all(m_strDir, ec);
}

bool CEndToEndTest::StartGateway(const std::vector<std::string>& options, int port) {
    // A new number per start keeps the earlier log when a test restarts the gateway:
    // gateway-1.log, then gateway-2.log.
    const std::string log = m_strDir + "/gateway-" + std::to_string(++m_nGatewayRuns) + ".log";
    std::vector<std::string> argv = {m_strBinDir + "/tavrin-gateway", "--listen", "127.0.0.1",
                                     "--port", std::to_string(port)};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!m_gateway.Start(argv, log)) {
        return false;
    }
    const std::string prefix = "listening on 127.0.0.1:";
    if (!m_gateway.WaitForOutput(prefix, 10s)) {
        return false;
    }
    const std::string out = m_gateway.Output();
    m_nPort = std::atoi(out.c_str() + out.find(prefix) + prefix.size());
    return m_nPort > 0;
}

bool CEndToEndTest::StartDisplay(const CDisplaySettings& s) {
    const std::string ini = m_strDir + "/settings.ini";
    {
        // Only ever the loopback address: the display must not reach any other machine.
        std::ofstream out(ini);
        // The enclosing block closes the stream, so the settings are on file before the display
        // starts.
        out << "[Setup]\nIP=127.0.0.1\nIPPort=" << m_nPort << "\nDst=" << s.nDst << "\nID=" << s.nId
            << "\nLV=" << s.nLevel << "\nTALLY=" << s.nTallyGroup
            << "\nDESCRIPTION=" << s.bDescription << "\n"
            << s.strExtra;
        if (!out) {
            return false;
        }
    }
    const std::string log = m_strDir + "/display-" + std::to_string(++m_nDisplayRuns) + ".log";
    return m_display.Start({m_strBinDir + "/tavrin", "-f", ini}, log,
                           {{"DISPLAY", m_screen.Display()},
                            {"QT_QPA_PLATFORM", "xcb"},
                            {"WAYLAND_DISPLAY", ""},
                            {"XDG_RUNTIME_DIR", m_strDir}});
}

CUmdView CEndToEndTest::View() {
    m_lastScreen = m_screen.Grab();
    return m_pReader->Read(m_lastScreen);
}

CUmdView CEndToEndTest::WaitFor(const std::function<bool(const CUmdView&)>& pred,
                                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const CUmdView view = View();
        // The deadline is checked after a reading, so even a zero timeout reads once. A timeout
        // also returns a view, so callers must test it again.
        if (pred(view) || std::chrono::steady_clock::now() >= deadline) {
            return view;
        }
        std::this_thread::sleep_for(25ms);
    }
}

int CEndToEndTest::CountInGatewayOutput(const std::string& text) const {
    const std::string out = m_gateway.Output();
    int n = 0;
    // Matches do not overlap: "aa" occurs twice in "aaaa". text must not be empty, or the search
    // would never advance.
    for (std::size_t at = out.find(text); at != std::string::npos;
         at = out.find(text, at + text.size())) {
        ++n;
    }
    return n;
}

} // namespace e2e
