// The main window with a [Display] section: the stale lamps for each way the link stops being
// live, the label and status bar, the layout of a sizable window, full screen, the locked keys
// and bad values.
#include <QDialog>
#include <QFontMetrics>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/extensions.h"
#include "platform/section_settings.h"
#include "display/display_mode.h"
#include "platform/app_env.h"
#include "platform/window_mode.h"
#include "res/resource.h"
#include "tests/app/modal_driver.h"
#include "tests/app/window_fixture.h"
#include "tests/ui/paint_probe.h"

using testing_support::SpinUntil;

namespace {

using EStale = CSpecialStatic::EStale;

CRect Geometry(CWnd& wnd) {
    const QRect r = wnd.GetWidget()->geometry();
    return CRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

LinkStatus Status(LinkState eState, int nDownloaded = 254, int nUnanswered = 0) {
    LinkStatus status;
    status.eState = eState;
    status.nDownloaded = nDownloaded;
    status.nUnanswered = nUnanswered;
    return status;
}

// The window opened through the extensions, as start-up does it.
class DisplayWindowTest : public WindowFixture {
protected:
    void OpenWith(const std::string& display) {
        m_iniPath = m_dir.File("umd.ini");
        testing_support::WriteFile(m_iniPath,
                                   LoopbackSettings(8002, "Dst=12\nLV=2\nTALLY=3\n") + display);
        AfxSetCommandLine("-f " + m_iniPath);
        m_pDlg = std::make_unique<CUmdDlg>(nullptr, QuietTiming());
        m_pDlg->m_pfnOpened = [this] { m_extensions.Start(*m_pDlg); };
        m_pDlg->m_pfnClosing = [this] { m_extensions.Stop(); };
        ASSERT_TRUE(m_pDlg->Create());
    }
    void TearDown() override {
        WindowFixture::TearDown();
        m_extensions.Stop();
    }
    std::string Pane(int n) const { return m_pDlg->m_wndStatusBar.GetPaneText(n); }

    CExtensions m_extensions;
};

} // namespace

// Each way the link stops being live, for each StaleTally value: the lamps' drawing mode and
// the status bar's clock; the next completed download makes them live again. One unanswered
// heartbeat period is still live.
TEST_F(WindowFixture, StaleTallyTable) {
    Open(LoopbackSettings(8002));
    const struct {
        const char* way;
        LinkStatus status;
    } ways[] = {
        {"socket error", Status(LinkState::ERROR)},
        {"clean close", Status(LinkState::CLOSED)},
        {"setup restart", Status(LinkState::WAITING, 0)},
        {"two heartbeats unanswered", Status(LinkState::LIVE, 254, 2)},
        {"primary error", Status(LinkState::PRIMARY_ERROR)},
    };
    const struct {
        EStaleTally eOption;
        EStale eLamp;
    } options[] = {
        {EStaleTally::KEEP, EStale::NONE},
        {EStaleTally::DIM, EStale::DIM},
        {EStaleTally::OFF, EStale::OFF},
    };
    CSpecialStatic& left = m_pDlg->m_wndTallyLeft;
    CSpecialStatic& right = m_pDlg->m_wndTallyRight;
    for (const auto& option : options) {
        DisplayOptions opts;
        m_pDlg->Board().SetStalePolicy(option.eOption);
        CDisplayMode mode(*m_pDlg, opts);
        mode.Start();
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(way.way) + ", option " +
                         std::to_string(static_cast<int>(option.eOption)));
            m_pDlg->Board().SetLinkStatus(Status(LinkState::LIVE));
            m_pDlg->Board().SetLinkStatus(Status(LinkState::LIVE, 254, 1));
            EXPECT_EQ(left.GetStale(), EStale::NONE);
            EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(DISPLAY_PANE_LINK), "live");
            EXPECT_FALSE(m_pDlg->IsTimerArmed(TIMER_DISPLAY_CLOCK)) << "idle while live";

            m_pDlg->Board().SetLinkStatus(way.status);
            EXPECT_EQ(left.GetStale(), option.eLamp);
            EXPECT_EQ(right.GetStale(), option.eLamp);
            EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(DISPLAY_PANE_LINK), "no link 0:00");
            EXPECT_TRUE(m_pDlg->IsTimerArmed(TIMER_DISPLAY_CLOCK)) << "the clock counts";
        }
        m_pDlg->Board().SetLinkStatus(Status(LinkState::DOWNLOADING, 100));
        EXPECT_EQ(left.GetStale(), option.eLamp) << "a download under way is not live yet";
        m_pDlg->Board().SetLinkStatus(Status(LinkState::LIVE));
        EXPECT_EQ(left.GetStale(), EStale::NONE) << "the completed download is live again";
        mode.Stop();
    }
}

// Before the first download nothing is live: a lamp the readout lights shows dimmed, and the
// name panel keeps the window's own status texts.
TEST_F(DisplayWindowTest, LampsAreStaleUntilTheFirstDownload) {
    OpenWith("[Display]\nStaleTally=dim\n");
    m_pDlg->m_wndTallyLeft.SetColors(RGB(255, 0, 0), RGB(255, 0, 0));
    // The window tells its consumers; the display mode is one of them.
    m_pDlg->SendMessage(WM_LINK_ERROR, 0, 0);
    QImage lamp = paint_probe::Render(m_pDlg->m_wndTallyLeft);
    const QRect face(4, 4, lamp.width() - 8, lamp.height() - 8);
    EXPECT_EQ(paint_probe::Count(
                  lamp, [](COLORREF c) { return c == RGB(255, 0, 0); }, face),
              0);
    EXPECT_GT(paint_probe::Count(
                  lamp, [](COLORREF c) { return c == RGB(85, 0, 0); }, face),
              face.width() * face.height() / 2);
    EXPECT_EQ(m_pDlg->m_wndName.GetWindowText(), "Connect Err");
    EXPECT_EQ(Pane(DISPLAY_PANE_LINK), "no link 0:00");
}

TEST_F(DisplayWindowTest, LabelGoesToTheCaptionAndTheStatusBarShowsTheCrosspoint) {
    OpenWith("[Display]\nLabel=Studio 4 PGM\n");
    EXPECT_EQ(Window()->windowTitle().toStdString(), "Studio 4 PGM - Tavrin");
    EXPECT_EQ(Pane(0), "Studio 4 PGM   Dst 12 / Lv 2 / Tally 3");
    EXPECT_EQ(Pane(2), "IP: 127.0.0.1");
    EXPECT_EQ(Pane(3), "Port: 8002");
    // The setup writes the fixed window's texts; the crosspoint comes back on top.
    ModalDriver driver("UMD Setup", [](QDialog* w) { w->accept(); });
    m_pDlg->SendMessage(WM_COMMAND, ID_SETUP_UMD, 0);
    EXPECT_TRUE(driver.Seen());
    EXPECT_EQ(Pane(0), "Studio 4 PGM   Dst 12 / Lv 2 / Tally 3");
}

TEST_F(DisplayWindowTest, WithoutLabelTheCaptionStaysTavrin) {
    OpenWith("[Display]\nStayOnTop=1\n");
    EXPECT_EQ(Window()->windowTitle().toStdString(), "Tavrin");
    EXPECT_EQ(Pane(0), "Dst 12 / Lv 2 / Tally 3");
    EXPECT_TRUE(Window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(Window()->windowFlags() & Qt::WindowMaximizeButtonHint) << "not sizable";
}

// Sizable: at any size the lamps are square at both ends, the panel fills the width between
// them, the status bar is below, the progress bar in its pane.
// At its opening size the sizable window shows every pane of its status bar whole, a label
// included: the stretching crosspoint pane is never cut to "Dst 12 / Lv 2 /".
TEST_F(DisplayWindowTest, SizableWindowOpensWideEnoughForItsStatusBar) {
    for (const char* display :
         {"[Display]\nResizable=1\n", "[Display]\nResizable=1\nLabel=Studio 4 PGM\n"}) {
        SCOPED_TRACE(display);
        OpenWith(display);
        CStatusBar& bar = m_pDlg->m_wndStatusBar;
        ASSERT_TRUE(SpinUntil([&] { return Window()->isVisible(); }));
        ASSERT_TRUE(SpinUntil([&] {
            return bar.GetWidget()->width() == m_pDlg->GetClientWidget()->width();
        })) << "the status bar spans the window";
        const QFontMetrics fm(bar.GetWidget()->font());
        for (int i = 0; i < bar.GetCount(); ++i) {
            CRect pane;
            bar.GetItemRect(i, &pane);
            const std::string text = bar.GetPaneText(i);
            // The text with the pane's borders (3 pixels each side).
            EXPECT_LE(fm.horizontalAdvance(QString::fromLatin1(text.c_str())) + 6, pane.Width())
                << i << ": " << text;
        }
        EXPECT_NE(bar.GetPaneText(0).find("Tally 3"), std::string::npos);
        m_extensions.Stop();
        m_pDlg.reset();
    }
}

TEST_F(DisplayWindowTest, SizableWindowLaysOutTheRowForEachSize) {
    OpenWith("[Display]\nResizable=1\n");
    EXPECT_TRUE(Window()->windowFlags() & Qt::WindowMaximizeButtonHint);
    QWidget* client = m_pDlg->GetClientWidget();
    for (QSize size : {QSize(1200, 300), QSize(700, 500), QSize(400, 80)}) {
        SCOPED_TRACE(size.width());
        Window()->resize(size + QSize(0, Window()->height() - client->height()));
        ASSERT_TRUE(SpinUntil([&] { return client->width() == size.width(); }));
        const int w = client->width();
        const int h = client->height();
        const CRect left = Geometry(m_pDlg->m_wndTallyLeft);
        const CRect name = Geometry(m_pDlg->m_wndName);
        const CRect right = Geometry(m_pDlg->m_wndTallyRight);
        const CRect bar = Geometry(m_pDlg->m_wndStatusBar);
        EXPECT_EQ(left.Width(), left.Height());
        EXPECT_EQ(right.Width(), right.Height());
        EXPECT_EQ(name.Height(), left.Height());
        EXPECT_EQ(left.left, w - right.right) << "same margin at both ends";
        EXPECT_EQ(name.left - left.right, right.left - name.right) << "same gaps";
        EXPECT_GE(name.Width(), 3 * left.Width() - 1);
        EXPECT_NEAR(left.top + left.Height() / 2.0, (h - 20) / 2.0, 1.0) << "centred";
        EXPECT_EQ(bar.top, h - 20);
        EXPECT_EQ(bar.Width(), w);
        EXPECT_LE(left.bottom, bar.top);
        CRect pane;
        m_pDlg->m_wndStatusBar.GetItemRect(1, &pane);
        EXPECT_EQ(Geometry(m_pDlg->m_wndProgress), pane);
    }
}

// Full screen: no menu bar, no status bar, the row over the whole screen; the system menu has
// the Setup commands and the way back to a window.
TEST_F(DisplayWindowTest, FullScreenHidesMenuAndStatusBarAndTheSystemMenuLeadsBack) {
    OpenWith("[Display]\nFullScreen=1\n");
    EXPECT_TRUE(IsDialogFullScreen(*m_pDlg));
    EXPECT_FALSE(m_pDlg->GetMenuBarWidget()->isVisible());
    EXPECT_FALSE(m_pDlg->m_wndStatusBar.GetWidget()->isVisible());
    CMenu* pSysMenu = m_pDlg->GetSystemMenu(FALSE);
    ASSERT_NE(pSysMenu, nullptr);
    std::vector<UINT> ids;
    for (int i = 0; i < pSysMenu->GetMenuItemCount(); ++i) {
        ids.push_back(pSysMenu->GetMenuItemID(i));
    }
    for (UINT id : {IDM_DISPLAY_CONNECT, IDM_DISPLAY_UMD, IDM_DISPLAY_SENDCOMMAND,
                    IDM_DISPLAY_FULLSCREEN, IDM_ABOUTBOX}) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    }
    // The system menu's Setup command opens the Setup dialog.
    ModalDriver driver("UMD Setup", [](QDialog* w) { w->reject(); });
    m_pDlg->SendMessage(WM_SYSCOMMAND, IDM_DISPLAY_UMD, 0);
    EXPECT_TRUE(driver.Seen());

    m_pDlg->SendMessage(WM_SYSCOMMAND, IDM_DISPLAY_FULLSCREEN, 0);
    EXPECT_FALSE(IsDialogFullScreen(*m_pDlg));
    EXPECT_TRUE(m_pDlg->GetMenuBarWidget()->isVisible());
    EXPECT_TRUE(m_pDlg->m_wndStatusBar.GetWidget()->isVisible());
}

// Full screen has no status bar: a link that is not live says so on the window itself, below
// the row, in letters half as tall as the name's; a live link, or a framed window, hides it.
TEST_F(DisplayWindowTest, FullScreenSaysNoLinkOnTheWindowItself) {
    OpenWith("[Display]\nFullScreen=1\n");
    m_pDlg->ShowWindow(SW_SHOW);
    m_pDlg->SendMessage(WM_LINK_ERROR, 0, 0);
    // The extensions own the display mode; its banner is a child of the window below the row.
    ASSERT_TRUE(SpinUntil([&] {
        for (QWidget* w : Window()->findChildren<QWidget*>()) {
            if (w->isVisible() && w->geometry().top() >= m_pDlg->m_wndName.GetWidget()->geometry().bottom()) {
                return true;
            }
        }
        return false;
    }));
    const QRect name = m_pDlg->m_wndName.GetWidget()->geometry();
    QWidget* banner = nullptr;
    for (QWidget* w : Window()->findChildren<QWidget*>()) {
        if (w->isVisible() && w->geometry().top() >= name.bottom()) {
            banner = w;
        }
    }
    ASSERT_NE(banner, nullptr);
    EXPECT_GE(banner->height(), name.height() / 2 - 1);
    EXPECT_LE(banner->geometry().bottom(), Window()->height());
    const QImage shot = banner->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int yellow = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            yellow += shot.pixel(x, y) == qRgb(255, 255, 0);
        }
    }
    EXPECT_GT(yellow, shot.width() * shot.height() / 40) << "\"no link 0:00\" in yellow";

    m_pDlg->Board().SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
    EXPECT_FALSE(banner->isVisible()) << "a live link hides it";
    m_pDlg->Board().SetLinkStatus(LinkStatus{LinkState::CLOSED, 254, 0});
    EXPECT_TRUE(banner->isVisible());
    m_pDlg->SendMessage(WM_SYSCOMMAND, IDM_DISPLAY_FULLSCREEN, 0);
    EXPECT_FALSE(banner->isVisible()) << "a framed window has its status bar";
}

TEST_F(DisplayWindowTest, PointerHidesAfterIdleTimeAndShowsOnMove) {
    OpenWith("[Display]\nResizable=1\n");
    HideCursorWhenIdle(*m_pDlg, 30);
    EXPECT_TRUE(SpinUntil([&] { return IsCursorHidden(*m_pDlg) != FALSE; }));
    QTest::mouseMove(m_pDlg->m_wndName.GetWidget(), QPoint(5, 5));
    EXPECT_FALSE(IsCursorHidden(*m_pDlg));
    EXPECT_TRUE(SpinUntil([&] { return IsCursorHidden(*m_pDlg) != FALSE; }));
    HideCursorWhenIdle(*m_pDlg, 0);
    EXPECT_FALSE(IsCursorHidden(*m_pDlg));
}

// Enter and Esc do nothing; the close button and the system menu's Close ask once, and only a
// Yes closes.
TEST_F(DisplayWindowTest, LockedKeysKeepTheWindowOpenAndCloseAsksOnce) {
    OpenWith("[Display]\nLockKeys=1\n");
    QTest::keyClick(Window(), Qt::Key_Return);
    QTest::keyClick(Window(), Qt::Key_Escape);
    EXPECT_EQ(m_pDlg->GetModalResult(), -1);
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_TRUE(m_boxes.Boxes().empty());

    m_boxes.m_nYesNo = IDNO;
    Window()->close();
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_TRUE(Window()->isVisible());
    m_pDlg->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(m_boxes.Boxes().size(), 2u);
    EXPECT_EQ(m_pDlg->GetModalResult(), -1);

    m_boxes.m_nYesNo = IDYES;
    m_pDlg->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(m_boxes.Boxes().size(), 3u) << "one question";
    EXPECT_EQ(m_pDlg->GetModalResult(), IDCANCEL);
    EXPECT_FALSE(Window()->isVisible());
}

TEST_F(DisplayWindowTest, BadValuesAreNamedOnceAndTheDisplayRuns) {
    OpenWith("[Display]\nStaleTally=blink\nScreen=9\nResizable=maybe\nLabel=A\n");
    EXPECT_TRUE(SpinUntil([&] { return !m_boxes.Boxes().empty(); }));
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    const std::string& text = m_boxes.Boxes()[0].text;
    for (const char* line :
         {"[Display] Resizable=maybe: not 0 or 1; 0 is used instead.",
          "[Display] StaleTally=blink: not one of keep, dim, off; dim is used instead.",
          "[Display] Screen=9: there is no monitor 9 (1 found); the primary monitor is used "
          "instead."}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    }
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Window()->windowTitle().toStdString(), "A - Tavrin");
}

TEST(DisplayOptionsTest, ReadsEveryKeyAndRefusesNumbersThatAreNotMonitors) {
    testing_support::TempDir dir;
    const std::string ini = dir.File("d.ini");
    testing_support::WriteFile(ini, "[Display]\nResizable=1\nFullScreen=yes\nScreen=2\n"
                                    "StayOnTop=on\nLabel=\"CAM 3\"\nLockKeys=1\nStaleTally=OFF\n");
    std::vector<std::string> problems;
    const DisplayOptions o = ReadDisplayOptions(CSectionSettings(ini, "Display", &problems), 2);
    EXPECT_TRUE(problems.empty());
    EXPECT_TRUE(o.bResizable && o.bFullScreen && o.bStayOnTop && o.bLockKeys);
    EXPECT_EQ(o.nScreen, 2);
    EXPECT_EQ(o.strLabel, "CAM 3");
    EXPECT_EQ(ReadStalePolicy(CSectionSettings(ini, "Display", &problems), true), EStaleTally::OFF);

    testing_support::WriteFile(ini, "[Display]\nScreen=two\n");
    EXPECT_EQ(ReadDisplayOptions(CSectionSettings(ini, "Display", &problems), 2).nScreen, 0);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "[Display] Screen=two: not a whole number from 0 to 64; 0 is used "
                           "instead.");
}

// One stale policy for every output: the fixed window keeps its lamps; any section beyond
// [Setup] makes dim the default; a bad value falls back to dim, never to keep.
TEST(StalePolicy, FollowsDisplayStaleTallyWithASafeDefault) {
    struct Case {
        const char* file;
        bool bAnyExtension;
        EStaleTally eExpected;
        std::size_t nProblems;
    } cases[] = {
        {"[Setup]\nDst=1\n", false, EStaleTally::KEEP, 0},
        {"[Wall]\nTiles=1/1/1\n", true, EStaleTally::DIM, 0},
        {"[Display]\nResizable=1\n", true, EStaleTally::DIM, 0},
        {"[Display]\nStaleTally=keep\n", true, EStaleTally::KEEP, 0},
        {"[Display]\nStaleTally=Off\n", true, EStaleTally::OFF, 0},
        {"[Display]\nStaleTally=blink\n", true, EStaleTally::DIM, 1},
    };
    testing_support::TempDir dir;
    const std::string ini = dir.File("p.ini");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing_support::WriteFile(ini, c.file);
        std::vector<std::string> problems;
        EXPECT_EQ(ReadStalePolicy(CSectionSettings(ini, "Display", &problems), c.bAnyExtension),
                  c.eExpected);
        EXPECT_EQ(problems.size(), c.nProblems);
    }
}

// Position, Size and Show: what is taken, and the one line for a value that is not.
TEST(DisplayOptionsTest, PlaceSizeAndShowValues) {
    testing_support::TempDir dir;
    const std::string ini = dir.File("d.ini");
    struct Case {
        std::string keys;
        bool bPosition;
        CPoint pt;
        bool bSize;
        CSize sz;
        EDisplayShow eShow;
        std::string problem; // empty: none
    };
    const Case cases[] = {
        {"Position=10,20\nSize=900x260\nShow=Minimized\n", true, {10, 20}, true, {900, 260},
         EDisplayShow::MINIMIZED, ""},
        {"Position= 0 , 0\nSize=64X64\nShow=hidden\n", true, {0, 0}, true, {64, 64},
         EDisplayShow::HIDDEN, ""},
        {"Position=5000,10\n", false, {}, false, {}, EDisplayShow::NORMAL,
         "[Display] Position=5000,10: not on any monitor (1 found); the centre of the screen is "
         "used instead."},
        {"Position=10;20\n", false, {}, false, {}, EDisplayShow::NORMAL,
         "[Display] Position=10;20: not a place x,y in pixels; the centre of the screen is used "
         "instead."},
        {"Size=10x10\n", false, {}, false, {}, EDisplayShow::NORMAL,
         "[Display] Size=10x10: not a size WIDTHxHEIGHT from 64x64 to 16384x16384; the window's "
         "own size is used instead."},
        {"Size=800x600x2\n", false, {}, false, {}, EDisplayShow::NORMAL,
         "[Display] Size=800x600x2: not a size WIDTHxHEIGHT from 64x64 to 16384x16384; the "
         "window's own size is used instead."},
        {"Show=iconic\n", false, {}, false, {}, EDisplayShow::NORMAL,
         "[Display] Show=iconic: not one of normal, minimized, hidden; normal is used instead."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        testing_support::WriteFile(ini, "[Display]\nResizable=1\n" + c.keys);
        std::vector<std::string> problems;
        const DisplayOptions o = ReadDisplayOptions(CSectionSettings(ini, "Display", &problems), 1);
        EXPECT_EQ(o.bPosition, c.bPosition);
        EXPECT_EQ(o.ptPosition.x, c.pt.x);
        EXPECT_EQ(o.ptPosition.y, c.pt.y);
        EXPECT_EQ(o.bSize, c.bSize);
        EXPECT_EQ(o.szSize.cx, c.sz.cx);
        EXPECT_EQ(o.szSize.cy, c.sz.cy);
        EXPECT_EQ(o.eShow, c.eShow);
        EXPECT_EQ(problems, c.problem.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{c.problem});
    }
    // The fixed window keeps its size.
    testing_support::WriteFile(ini, "[Display]\nSize=900x260\n");
    std::vector<std::string> problems;
    EXPECT_FALSE(ReadDisplayOptions(CSectionSettings(ini, "Display", &problems), 1).bSize);
    EXPECT_EQ(problems, std::vector<std::string>{
                            "[Display] Size=900x260: only a sizable window (Resizable=1) takes a "
                            "size; the fixed size is used instead."});
}
