// A main window made from a settings file on 127.0.0.1, shown modeless for the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/test_support.h"
#include "ui/umd_dlg.h"

// The settings every window test starts from: the display may only ever reach 127.0.0.1.
std::string LoopbackSettings(int nPort, const std::string& extra = std::string());

// Connects only when a test asks it to: TIMER_CONNECT stays armed for a minute.
inline LinkTiming QuietTiming() {
    return LinkTiming{60000, 500, 2000, 1000};
}

class WindowFixture : public ::testing::Test {
protected:
    void TearDown() override;

    // Writes the settings file, names it with -f and opens the window.
    void Open(const std::string& settings, LinkTiming timing = QuietTiming());
    QDialog* Window() const { return m_pDlg->GetDialogWidget(); }

    testing_support::TempDir m_dir;
    testing_support::BoxRecorder m_boxes;
    std::string m_iniPath;
    std::unique_ptr<CUmdDlg> m_pDlg;
};
