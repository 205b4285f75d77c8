/*
 * Opens the main window on a settings file written to a temporary directory and named on the
 * command line, then clears both window and command line after each test.
 */
#include "tests/app/window_fixture.h"

#include "platform/app_env.h"

std::string LoopbackSettings(int nPort, const std::string& extra) {
    return "[Setup]\nIP=127.0.0.1\nIPPort=" + std::to_string(nPort) + "\n" + extra;
}

void WindowFixture::Open(const std::string& settings, LinkTiming timing) {
    m_iniPath = m_dir.File("umd.ini");
    testing_support::WriteFile(m_iniPath, settings);
    AfxSetCommandLine("-f " + m_iniPath);
    m_pDlg = std::make_unique<CUmdDlg>(nullptr, timing);
    ASSERT_TRUE(m_pDlg->Create());
    ASSERT_EQ(m_pDlg->m_strIp, "127.0.0.1");
}

void WindowFixture::TearDown() {
    // The window goes while its settings file and command line still exist.
    m_pDlg.reset();
    AfxSetCommandLine(std::string());
    // Let deferred deletions run before the next test.
    testing_support::SpinFor(std::chrono::milliseconds(5));
}
