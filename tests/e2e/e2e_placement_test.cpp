// Where the windows open under a window manager: the [Display] and [Wall] keys Position, Size
// and Show, and a main window that keeps off a full-screen wall. The windows' places and states
// are read from the X server (xwininfo, xprop), as the window manager left them.
#include <array>
#include <cstdio>
#include <regex>
#include <thread>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// A top-level window as the X server has it: the client area's place on the screen and size,
// and whether it is on the screen, iconic (minimized) or neither (never shown).
struct XWindow {
    bool bFound = false;
    QRect rc;
    std::string strMap;   // "IsViewable", "IsUnMapped"
    std::string strState; // WM_STATE: "Normal", "Iconic", or empty
};

std::string Run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.append(buffer.data(), n);
    }
    pclose(pipe);
    return out;
}

// The largest window titled exactly title (toolkits make small helper windows too).
XWindow FindWindow(const std::string& display, const std::string& title) {
    const std::string env = "DISPLAY=" + display + " ";
    const std::string tree = Run(env + "xwininfo -root -tree 2>/dev/null");
    // 0x1200007 "Tavrin": ("tavrin" "tavrin")  700x260+0+0  +101+99
    const std::regex line(
        "(0x[0-9a-f]+) \"" + title +
        "\":[^\\n]*?  ([0-9]+)x([0-9]+)[+-][0-9]+[+-][0-9]+  \\+(-?[0-9]+)\\+(-?[0-9]+)");
    XWindow best;
    std::string bestId;
    for (std::sregex_iterator it(tree.begin(), tree.end(), line), end; it != end; ++it) {
        const QRect rc(std::stoi((*it)[4]), std::stoi((*it)[5]), std::stoi((*it)[2]),
                       std::stoi((*it)[3]));
        if (!best.bFound || rc.width() * rc.height() > best.rc.width() * best.rc.height()) {
            best.bFound = true;
            best.rc = rc;
            bestId = (*it)[1];
        }
    }
    if (!best.bFound) {
        return best;
    }
    // Place, size and map state from one reading: the tree above may predate the window
    // manager's placing of a window that is on the screen by now.
    std::smatch m;
    const std::string info = Run(env + "xwininfo -id " + bestId + " 2>/dev/null");
    const auto field = [&](const char* name) {
        std::smatch f;
        return std::regex_search(info, f, std::regex(std::string(name) + ": +(-?[0-9]+)"))
                   ? std::stoi(f[1])
                   : -1;
    };
    best.rc = QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                    field("Height"));
    if (std::regex_search(info, m, std::regex("Map State: (\\w+)"))) {
        best.strMap = m[1];
    }
    const std::string state = Run(env + "xprop -id " + bestId + " WM_STATE 2>/dev/null");
    if (std::regex_search(state, m, std::regex("window state: (\\w+)"))) {
        best.strState = m[1];
    }
    return best;
}

class EndToEndPlacement : public CEndToEndTest {
protected:
    void SetUp() override {
        CEndToEndTest::SetUp();
        ASSERT_TRUE(m_wm.Start({"/usr/bin/openbox", "--sm-disable"}, m_strDir + "/openbox.log",
                               {{"DISPLAY", m_screen.Display()}}));
        std::this_thread::sleep_for(500ms); // the manager takes the screen before windows map
        ASSERT_TRUE(StartGateway({}));
    }
    void TearDown() override {
        StopDisplay();
        m_wm.Stop();
        CEndToEndTest::TearDown();
    }
    // Waits until pred holds for the window titled title; returns the last reading.
    XWindow WaitForWindow(const std::string& title, const std::function<bool(const XWindow&)>& pred,
                          std::chrono::milliseconds timeout = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const XWindow w = FindWindow(m_screen.Display(), title);
            if ((w.bFound && pred(w)) || std::chrono::steady_clock::now() >= deadline) {
                return w;
            }
            std::this_thread::sleep_for(100ms);
        }
    }
    CChildProcess m_wm;
};

constexpr const char* kMain = "Tavrin";
constexpr const char* kWall = "Wall - Tavrin";

bool Viewable(const XWindow& w) {
    return w.strMap == "IsViewable";
}

// Position puts the frame's top-left corner there (the client area lies within the frame's
// title bar and border of it); Size is the window's size inside its frame.
TEST_F(EndToEndPlacement, MainWindowAtItsPositionAndSize) {
    ASSERT_TRUE(
        StartDisplay({.strExtra = "[Display]\nResizable=1\nPosition=120,90\nSize=640x240\n"}));
    // The frame's title bar and border lie between the position and the client area.
    const auto near = [](const XWindow& x, QPoint at, QSize size) {
        return Viewable(x) && x.rc.size() == size && x.rc.left() >= at.x() &&
               x.rc.left() <= at.x() + 12 && x.rc.top() >= at.y() && x.rc.top() <= at.y() + 40;
    };
    const XWindow w = WaitForWindow(
        kMain, [&](const XWindow& x) { return near(x, QPoint(120, 90), QSize(640, 240)); });
    ASSERT_TRUE(w.bFound);
    EXPECT_TRUE(Viewable(w));
    EXPECT_EQ(w.rc.size(), QSize(640, 240));
    EXPECT_GE(w.rc.left(), 120);
    EXPECT_LE(w.rc.left(), 120 + 12);
    EXPECT_GE(w.rc.top(), 90);
    EXPECT_LE(w.rc.top(), 90 + 40);
    // A wall at a place and size of its own, as a window.
    StopDisplay();
    ASSERT_TRUE(
        StartDisplay({.strExtra = "[Wall]\nTiles=1/1/1,2/1/1\nPosition=300,400\nSize=500x150\n"}));
    const XWindow wall = WaitForWindow(
        kWall, [&](const XWindow& x) { return near(x, QPoint(300, 400), QSize(500, 150)); });
    EXPECT_EQ(wall.rc.size(), QSize(500, 150));
    EXPECT_GE(wall.rc.left(), 300);
    EXPECT_LE(wall.rc.left(), 300 + 12);
    EXPECT_GE(wall.rc.top(), 400);
    EXPECT_LE(wall.rc.top(), 400 + 40);
}

TEST_F(EndToEndPlacement, ShowMinimizedAndHidden) {
    struct Case {
        std::string extra;
        std::string mainState; // "Iconic", "Normal" or "" (never shown)
        bool bWall;
        std::string log; // a line the display writes
    };
    const Case cases[] = {
        {"[Display]\nShow=minimized\n", "Iconic", false, "display: fixed window, minimized"},
        {"[Display]\nShow=hidden\n[Wall]\nTiles=1/1/1\n", "", true,
         "display: the main window is hidden; still running: the wall"},
        // Hidden with nothing else to show would leave a display nobody can see.
        {"[Display]\nShow=hidden\n", "Normal", false,
         "[Display] Show=hidden: no other output (a wall, [TSL] or [Web]) runs, so nothing would "
         "show; normal is used instead."},
        // A full-screen wall on the only screen: the main window opens minimized beneath it.
        {"[Wall]\nTiles=1/1/1\nFullScreen=1\n", "Iconic", true,
         "display: the main window opens minimized: the full-screen wall covers the only monitor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        StopDisplay();
        ASSERT_TRUE(StartDisplay({.strExtra = c.extra}));
        EXPECT_TRUE(m_display.WaitForOutput(c.log, 10s)) << m_display.Output();
        if (c.bWall) {
            const bool bFull = c.extra.find("FullScreen=1") != std::string::npos;
            const QRect screen(0, 0, CVirtualScreen::WIDTH, CVirtualScreen::HEIGHT);
            // The manager maps a window first and makes it full screen after.
            const XWindow wall = WaitForWindow(kWall, [&](const XWindow& x) {
                return Viewable(x) && (!bFull || x.rc == screen);
            });
            EXPECT_TRUE(Viewable(wall));
            if (bFull) {
                EXPECT_EQ(wall.rc, screen);
            }
        }
        const XWindow w = WaitForWindow(kMain, [&](const XWindow& x) {
            return x.strState == c.mainState && (c.mainState == "Normal") == Viewable(x);
        });
        EXPECT_EQ(w.strState, c.mainState);
        EXPECT_EQ(Viewable(w), c.mainState == "Normal") << w.strMap;
        // Hidden or not, the display runs and follows the link.
        EXPECT_TRUE(m_display.Running());
        EXPECT_TRUE(m_display.WaitForOutput("download complete", 10s));
    }
}

} // namespace
} // namespace e2e
