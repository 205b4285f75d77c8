// Start-up: the default settings file, the main window's modal run and a clean end.
#include <QApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include "app/umd_app.h"
#include "platform/app_env.h"
#include "tests/app/modal_driver.h"
#include "tests/app/window_fixture.h"

TEST(StartupTest, RunsTheMainWindowModallyAndEndsCleanly) {
    testing_support::TempDir dir;
    testing_support::BoxRecorder boxes;
    const std::string ini = dir.File("umd.ini");
    testing_support::WriteFile(ini, LoopbackSettings(8002, "ID=12\n"));
    AfxSetCommandLine("-f " + ini);

    CUmdApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    std::string shownId;
    bool mainWindowSet = false;
    ModalDriver driver("Tavrin", [&](QDialog* w) {
        mainWindowSet = app.m_pMainWnd != nullptr;
        auto* dlg = static_cast<CUmdDlg*>(app.m_pMainWnd);
        shownId = dlg != nullptr ? dlg->m_wndStatusBar.GetPaneText(0) : std::string();
        PressEscape(w);
    });
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_TRUE(driver.Seen());
    EXPECT_TRUE(mainWindowSet);
    EXPECT_EQ(shownId, "ID: 12"); // the -f file was read
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    // The default settings file sits beside the executable, whatever its directory's length.
    EXPECT_EQ(app.m_strProfilePath, AfxGetModuleDirectory() + "/VNX.INI");
    EXPECT_EQ(AfxGetProfilePath(), app.m_strProfilePath);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_TRUE(app.m_strProfilePath.empty());
    EXPECT_TRUE(boxes.Boxes().empty());
    AfxSetCommandLine(std::string());
}
