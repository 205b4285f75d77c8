// Start-up: the default settings file, the main window's modal run and a clean end.
#include <QApplication>
#include <QDialog>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "app/umd_app.h"
#include "platform/app_env.h"
#include "platform/event_log.h"
#include "tests/app/modal_driver.h"
#include "tests/app/window_fixture.h"

TEST(StartupTest, RunsTheMainWindowModallyAndEndsCleanly) {
    testing_support::TempDir dir;
    testing_support::BoxRecorder boxes;
    const std::string ini = dir.File("umd.ini");
    testing_support::WriteFile(ini, LoopbackSettings(8002, "ID=12\n"));
    // Must come before InitInstance, which takes the settings file from the command line. The
    // setting is global, so the test empties it again at its end.
    AfxSetCommandLine("-f " + ini);

    CUmdApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    std::string shownId;
    bool mainWindowSet = false;
    ModalDriver driver("Tavrin", [&](QDialog* w) {
        // Looked at inside the modal run, because the pointer is null again once InitInstance has
        // returned.
        mainWindowSet = app.m_pMainWnd != nullptr;
        auto* dlg = static_cast<CUmdDlg*>(app.m_pMainWnd);
        shownId = dlg != nullptr ? dlg->m_wndStatusBar.GetPaneText(0) : std::string();
        PressEscape(w);
    });
    // The whole life of the window passes inside this call. As in MFC, FALSE means that no message
    // loop is to follow.
    EXPECT_EQ(app.InitInstance(), FALSE);
    EXPECT_TRUE(driver.Seen());
    EXPECT_TRUE(mainWindowSet);
    EXPECT_EQ(shownId, "ID: 12"); // the -f file was read
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    // The default settings file sits beside the executable, whatever its directory's length.
    EXPECT_EQ(app.m_strProfilePath, AfxGetModuleDirectory() + "/VNX.INI");
    // The profile path names the default file even though -f had the settings read from umd.ini.
    EXPECT_EQ(AfxGetProfilePath(), app.m_strProfilePath);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(app.ExitInstance(), 0);
    // ExitInstance has cleared the path.
    EXPECT_TRUE(app.m_strProfilePath.empty());
    EXPECT_TRUE(boxes.Boxes().empty());
    AfxSetCommandLine(std::string());
}

// The start-up lines, exactly, with the log's clock held still: the version, the settings file,
// the gateway, the crosspoint watched, then each extension with where it is.
TEST(StartupTest, LogsWhatTheDisplayIsAboutToDo) {
    testing_support::TempDir dir;
    testing_support::BoxRecorder boxes;
    const std::string ini = dir.File("umd.ini");
    testing_support::WriteFile(
        ini, LoopbackSettings(8002, "ID=12\nDst=5\nLV=2\nTALLY=3\nDESCRIPTION=0\n") +
                 "[Display]\nResizable=1\nStaleTally=dim\nLabel=Studio 4\n"
                 "[Wall]\nTiles=1/1/1,2/1/1,3/1/1\n");
    AfxSetCommandLine("-f " + ini);
    const char* oldTz = std::getenv("TZ");
    // Copied because the setenv below may invalidate the pointer getenv returned; afterwards oldTz
    // is only compared with null.
    const std::string savedTz = oldTz != nullptr ? oldTz : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the new TZ, so that local times in the log come out as UTC on
    // every machine.
    tzset();
    std::vector<std::string> lines;
    // The sink writes into a local vector and the log is global, so it must be removed before this
    // test ends.
    CEventLog::Global().SetSink([&](const std::string& line) { lines.push_back(line); });
    // 2026-12-17 08:28:10.912 UTC
    CEventLog::Global().SetWallClock([] {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(1797496090912LL));
    });

    CUmdApp app;
    // With a Label in the settings, the caption becomes the label followed by " - Tavrin"; the
    // driver would not find the plain name.
    ModalDriver driver("Studio 4 - Tavrin", [&](QDialog* w) { PressEscape(w); });
    app.InitInstance();
    // Sink, clock, time zone and command line are put back before the first assertion, which could
    // otherwise return early and leave them changed for later tests.
    CEventLog::Global().SetSink({});
    CEventLog::Global().SetWallClock({});
    // A TZ that was not set has to be removed again, since an empty TZ is not the same as none.
    if (oldTz != nullptr) {
        setenv("TZ", savedTz.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    AfxSetCommandLine(std::string());

    const std::string t = "2026-12-17 08:28:10.912 tavrin: ";
    // The lines follow from the settings above: DESCRIPTION=0 gives "short names", StaleTally=dim
    // the stale tally line, and the three entries in Tiles the tile count.
    const std::vector<std::string> expected = {
        t + "version 1.0\n",
        t + "settings: " + ini + "\n",
        t + "gateway: 127.0.0.1:8002\n",
        t + "watching: destination 5, level 2, tally group 3, short names (bus ID 12)\n",
        t + "stale tally: dim, for every output\n",
        t + "display: sizable window, label \"Studio 4\"\n",
        t + "wall: 3 tiles in 2 columns, a window\n",
    };
    // Guards the iterator arithmetic below, which would run past the end with fewer lines. Further
    // lines may follow and are not compared.
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
    EXPECT_TRUE(boxes.Boxes().empty());
}
