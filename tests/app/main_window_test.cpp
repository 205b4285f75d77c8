// The main window: its layout, status bar, menus, system commands, closing and teardown.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/app_env.h"
#include "res/resource.h"
#include "tests/app/listener.h"
#include "tests/app/modal_driver.h"
#include "tests/app/window_fixture.h"
#include "ui/icon_origin.h"

using testing_support::SpinUntil;

namespace {

// Converts to a CRect whose right and bottom lie one past the last pixel. QRect::right() is left +
// width - 1, so the edges are added up from the width and height: left 0 and width 10 give right
// 10, not 9. The position is relative to the parent widget.
CRect Geometry(QWidget* pWidget) {
    const QRect r = pWidget->geometry();
    return CRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Reads all IMAGE_SIZE bytes unless an earlier one is nonzero, so the image must hold at least
// that many.
bool ImageAllZero(const RouterImage& image) {
    for (int i = 0; i < IMAGE_SIZE; ++i) {
        if (image.Data()[i] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

using MainWindowTest = WindowFixture;

// Checks the window as it stands right after opening, before the event loop has been spun for a
// connection. The ASSERT lines guard pointers and counts that later lines rely on.
TEST_F(MainWindowTest, OpensWithTemplateLayoutStatusBarAndMenus) {
    Open(LoopbackSettings(8123, "ID=7\n"));
    EXPECT_EQ(Window()->windowTitle().toStdString(), "Tavrin");

    // Client area and the three panels at their dialog-unit places.
    CRect client;
    m_pDlg->GetClientRect(&client);
    // The expected size is template 102's 343 by 66 dialog units, converted by the dialog itself,
    // so the check doesn't depend on the pixel size of the font.
    EXPECT_EQ(client, m_pDlg->MapDialogRect(CRect{0, 0, 343, 66}));
    // These are edges, while the template stores sizes: the name panel at x 53 with width 235 ends
    // at 288, and y 7 with height 28 ends at 35.
    const struct {
        int nID;
        CRect dlu;
    } panels[] = {{IDC_TALLY_LEFT, {7, 7, 36, 35}},
                  {IDC_NAME, {53, 7, 288, 35}},
                  {IDC_TALLY_RIGHT, {305, 7, 334, 35}}};
    for (const auto& p : panels) {
        EXPECT_EQ(Geometry(ControlOf(Window(), p.nID)), m_pDlg->MapDialogRect(p.dlu)) << p.nID;
    }
    // The template's text for this panel is "XXXX", so this also shows that opening the window
    // replaced it.
    EXPECT_EQ(m_pDlg->m_wndName.GetWindowText(), "Connect...");
    EXPECT_TRUE(m_pDlg->m_wndTallyLeft.IsWindow());
    EXPECT_TRUE(m_pDlg->m_wndTallyRight.IsWindow());

    // A 20-pixel status bar along the bottom, four panes, pane 0 stretching without border.
    ASSERT_TRUE(m_pDlg->m_wndStatusBar.IsWindow());
    EXPECT_EQ(Geometry(m_pDlg->m_wndStatusBar.GetWidget()),
              (CRect{0, client.bottom - 20, client.right, client.bottom}));
    ASSERT_EQ(m_pDlg->m_wndStatusBar.GetCount(), 4);
    const int widths[] = {10, 200, 100, 80};
    for (int i = 0; i < 4; ++i) {
        // The start values differ from what is expected, so a call that left its outputs untouched
        // would fail the checks.
        UINT nID = 99;
        UINT nStyle = 0;
        int cx = 0;
        m_pDlg->m_wndStatusBar.GetPaneInfo(i, nID, nStyle, cx);
        EXPECT_EQ(nID, ID_SEPARATOR);
        // For pane 0 this is the width it was given, 10, and not the stretched width it has on
        // screen.
        EXPECT_EQ(cx, widths[i]);
        EXPECT_EQ((nStyle & SBPS_STRETCH) != 0, i == 0) << i;
        EXPECT_EQ((nStyle & SBPS_NOBORDERS) != 0, i == 0) << i;
    }
    CRect pane[4];
    for (int i = 0; i < 4; ++i) {
        // Taken after the pane settings are checked; pane[1] is used again below to place the
        // progress bar.
        m_pDlg->m_wndStatusBar.GetItemRect(i, &pane[i]);
    }
    EXPECT_EQ(pane[0].left, 0);
    EXPECT_EQ(pane[3].right, client.Width()); // pane 0 took the rest
    // Only lower bounds are checked here, so the layout may make a fixed pane wider than its set
    // width.
    EXPECT_GE(pane[1].Width(), 200);
    EXPECT_GE(pane[2].Width(), 100);
    EXPECT_GE(pane[3].Width(), 80);
    // The 7 comes from the "ID=7" line added to the settings above.
    EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(0), "ID: 7");
    EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(1), "");
    EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(2), "IP: 127.0.0.1");
    EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(3), "Port: 8123");

    // The progress bar covers pane 1, range 0 to 100, empty.
    ASSERT_TRUE(m_pDlg->m_wndProgress.IsWindow());
    // The widget's geometry is relative to its parent and the pane's rectangle to the status bar,
    // so they match when the progress bar is placed inside the status bar.
    EXPECT_EQ(Geometry(m_pDlg->m_wndProgress.GetWidget()), pane[1]);
    int lower = -1;
    int upper = -1;
    m_pDlg->m_wndProgress.GetRange(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 100);
    EXPECT_EQ(m_pDlg->m_wndProgress.GetPos(), 0);

    // Menu 130 above the client area.
    CMenu* menu = m_pDlg->GetMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->GetMenuItemCount(), 1);
    EXPECT_EQ(menu->GetMenuString(0), "Setup");
    CMenu* setup = menu->GetSubMenu(0);
    ASSERT_NE(setup, nullptr);
    ASSERT_EQ(setup->GetMenuItemCount(), 3);
    EXPECT_EQ(setup->GetMenuItemID(0), ID_SETUP_CONNECT);
    EXPECT_EQ(setup->GetMenuString(0), "Connect");
    EXPECT_EQ(setup->GetMenuItemID(1), ID_SETUP_UMD);
    EXPECT_EQ(setup->GetMenuString(1), "UMD");
    EXPECT_EQ(setup->GetMenuItemID(2), ID_SETUP_SENDCOMMAND);
    EXPECT_EQ(setup->GetMenuString(2), "Send Command");
    ASSERT_NE(m_pDlg->GetMenuBarWidget(), nullptr);
    EXPECT_LE(m_pDlg->GetMenuBarWidget()->geometry().bottom(),
              m_pDlg->GetClientWidget()->geometry().top());

    // The system menu ends with a separator and the About entry.
    CMenu* sys = m_pDlg->GetSystemMenu(FALSE);
    ASSERT_NE(sys, nullptr);
    const int n = sys->GetMenuItemCount();
    // At least two entries are needed, or the index n - 2 below would be negative.
    ASSERT_GE(n, 2);
    // The state is a set of flags, so only the separator bit is compared.
    EXPECT_EQ(sys->GetMenuState(n - 2) & MF_SEPARATOR, MF_SEPARATOR);
    EXPECT_EQ(sys->GetMenuItemID(n - 1), IDM_ABOUTBOX);
    EXPECT_EQ(sys->GetMenuString(n - 1), "&About Tavrin...");

    // Icons, buffers, the zeroed image and the armed connect timer.
    EXPECT_NE(m_pDlg->GetIcon(TRUE), nullptr);
    EXPECT_EQ(m_pDlg->GetIcon(TRUE), m_pDlg->GetIcon(FALSE));
    EXPECT_FALSE(Window()->windowIcon().isNull());
    // The message returns the icon pointer itself, carried as an LRESULT.
    EXPECT_EQ(m_pDlg->SendMessage(WM_QUERYDRAGICON),
              reinterpret_cast<LRESULT>(m_pDlg->GetIcon(TRUE)));
    for (std::uint8_t* frame : m_pDlg->m_pFrames) {
        EXPECT_NE(frame, nullptr);
    }
    ASSERT_NE(m_pDlg->m_pImage, nullptr);
    EXPECT_TRUE(ImageAllZero(*m_pDlg->m_pImage));
    // No socket exists yet although the connect timer is armed, so opening the window doesn't
    // itself connect.
    EXPECT_EQ(m_pDlg->m_pSocket, nullptr);
    EXPECT_TRUE(m_pDlg->IsTimerArmed(TIMER_CONNECT));
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(MainWindowTest, StatusBarShowsSettingsAsStored) {
    Open(LoopbackSettings(8002));
    // Set before the updates below, so that the last two checks can tell whether UpdateStatusBar
    // disturbs the progress bar.
    m_pDlg->m_wndProgress.SetPos(40);
    m_pDlg->m_wndProgress.SetWindowText("40%");
    const struct {
        std::string ip;
        int id;
        int port;
        const char* idText;
        const char* ipText;
        const char* portText;
    } cases[] = {
        {"", 0, 0, "ID: 0", "IP: ", "Port: 0"},
        {"gateway.local", -5, 80000, "ID: -5", "IP: gateway.local", "Port: 80000"},
        {"127.0.0.1", 254, -1, "ID: 254", "IP: 127.0.0.1", "Port: -1"},
    };
    // Writes the members directly, without going through the settings file. Values outside the
    // usual range, such as port 80000 or -1, must appear unchanged, neither clamped nor replaced.
    for (const auto& c : cases) {
        m_pDlg->m_strIp = c.ip;
        m_pDlg->m_nId = c.id;
        m_pDlg->m_nPort = c.port;
        m_pDlg->UpdateStatusBar();
        EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(0), c.idText);
        EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(2), c.ipText);
        EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(3), c.portText);
    }
    // The progress bar in pane 1 keeps its position and text.
    EXPECT_EQ(m_pDlg->m_wndProgress.GetPos(), 40);
    EXPECT_EQ(m_pDlg->m_wndProgress.GetWindowText(), "40%");
}

// The expected values fit (size - icon + 1) / 2 in integer division. 36 gives 5 / 2 = 2 and 37
// gives 6 / 2 = 3, while 28 gives -3 / 2 = -1 and 30 gives -1 / 2 = 0, where rounding down would
// give -2 and -1.
TEST(IconOriginTest, CentresTruncatingTowardZero) {
    const struct {
        int w, h, cx, cy, x, y;
    } cases[] = {{36, 36, 32, 32, 2, 2},
                 {30, 30, 32, 32, 0, 0},
                 {28, 40, 32, 32, -1, 4},
                 {37, 37, 32, 32, 3, 3}};
    for (const auto& c : cases) {
        const CPoint p = IconOrigin(c.w, c.h, c.cx, c.cy);
        EXPECT_EQ(p.x, c.x) << c.w;
        EXPECT_EQ(p.y, c.y) << c.h;
    }
}

TEST_F(MainWindowTest, AboutBoxOpensOnlyForItsSystemCommands) {
    Open(LoopbackSettings(8002));
    // The low four bits of a system command don't count, so 0x0010 to 0x001F all mean About, while
    // 0x0000 and 0x0020 on either side do not.
    const struct {
        UINT nCommand;
        bool about;
    } cases[] = {{0x0010, true},  {0x0011, true},   {0x001F, true},     {0x0000, false},
                 {0x0020, false}, {SC_MOVE, false}, {SC_RESTORE, false}};
    for (const auto& c : cases) {
        bool bLabel = false;
        bool bOk = false;
        // The driver has to exist before the command is sent, because SendMessage returns only
        // after the modal box has closed. Cases that expect no box get a much shorter limit.
        ModalDriver driver(
            "About Tavrin",
            [&](QDialog* about) {
                // The label is searched for by its text because its number in the template is -1,
                // which it shares with the icon and the version line.
                for (QLabel* label : about->findChildren<QLabel*>()) {
                    bLabel = bLabel || label->text() == "Tavrin (KYT Sample)";
                }
                bOk = ControlOf(about, IDOK) != nullptr;
                PressEscape(about);
            },
            c.about ? 5000 : 100);
        m_pDlg->SendMessage(WM_SYSCOMMAND, c.nCommand, 0);
        EXPECT_EQ(driver.Seen(), c.about) << std::hex << c.nCommand;
        EXPECT_EQ(bLabel, c.about);
        EXPECT_EQ(bOk, c.about);
        // Escape must have closed the About box alone and left the main window open.
        EXPECT_TRUE(Window()->isVisible());
    }
}

TEST_F(MainWindowTest, SystemMenuOpensWithAltSpaceAndRightClickAndSendsItsCommands) {
    Open(LoopbackSettings(8002));
    Window()->activateWindow();
    QTest::keyClick(Window(), Qt::Key_Space, Qt::AltModifier);
    ASSERT_TRUE(SpinUntil([&] { return m_pDlg->GetSystemMenuPopup() != nullptr; }));
    m_pDlg->GetSystemMenuPopup()->close();
    // The first popup has to be gone before the right click, or the next wait would be met by the
    // old one.
    ASSERT_TRUE(SpinUntil([&] { return m_pDlg->GetSystemMenuPopup() == nullptr; }));

    QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(3, 3),
                              m_pDlg->GetClientWidget()->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(m_pDlg->GetClientWidget(), &context);
    QMenu* popup = nullptr;
    // The assignment inside the condition keeps the popup that ended the wait for the search
    // below.
    ASSERT_TRUE(SpinUntil([&] { return (popup = m_pDlg->GetSystemMenuPopup()) != nullptr; }));

    // Choosing the About entry opens the About box once the popup has gone.
    QAction* about = nullptr;
    for (QAction* action : popup->actions()) {
        if (action->text() == "&About Tavrin...") {
            about = action;
        }
    }
    ASSERT_NE(about, nullptr);
    ModalDriver driver("About Tavrin", [](QDialog* box) { PressEnter(box); });
    // trigger() runs the action without a mouse click, so the popup has to be closed by hand. The
    // driver is already waiting by then.
    about->trigger();
    popup->close();
    ASSERT_TRUE(SpinUntil([&] { return driver.Seen(); }));
    EXPECT_FALSE(driver.TimedOut());
}

TEST_F(MainWindowTest, MinimiseCommandMinimisesAndCloseCommandCloses) {
    Open(LoopbackSettings(8002));
    m_pDlg->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // The change of window state is awaited in the event loop rather than expected at once;
    // restoring is checked the same way.
    EXPECT_TRUE(SpinUntil([&] { return m_pDlg->IsIconic() != FALSE; }));
    m_pDlg->SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(SpinUntil([&] { return m_pDlg->IsIconic() == FALSE; }));
    m_pDlg->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    // Closing needs no wait: the result is set and the window hidden by the time SendMessage
    // returns.
    EXPECT_EQ(m_pDlg->GetModalResult(), IDCANCEL);
    EXPECT_FALSE(Window()->isVisible());
}

// Every way of closing the modal window ends the run and tears the window down.
TEST(MainWindowCloseTest, EnterEscCloseButtonAndSystemCloseEndTheModalRun) {
    testing_support::TempDir dir;
    testing_support::BoxRecorder boxes;
    const std::string ini = dir.File("umd.ini");
    testing_support::WriteFile(ini, LoopbackSettings(8002));
    // The command line outlasts this test, so it is cleared at the end to keep later tests from
    // being pointed at this file.
    AfxSetCommandLine("-f " + ini);
    const struct {
        const char* how;
        std::function<void(QDialog*, CUmdDlg*)> close;
        int result;
    } cases[] = {
        {"Enter", [](QDialog* w, CUmdDlg*) { PressEnter(w); }, IDOK},
        {"Esc", [](QDialog* w, CUmdDlg*) { PressEscape(w); }, IDCANCEL},
        {"close button", [](QDialog* w, CUmdDlg*) { w->close(); }, IDCANCEL},
        {"system Close", [](QDialog*, CUmdDlg* d) { d->SendMessage(WM_SYSCOMMAND, SC_CLOSE); },
         IDCANCEL},
    };
    for (const auto& c : cases) {
        // Each case gets a new dialog, so nothing carries over from the run before.
        CUmdDlg dlg(nullptr, QuietTiming());
        // Set up before DoModal(), which blocks until the window is closed and so leaves no later
        // chance to act on it.
        ModalDriver driver("Tavrin", [&](QDialog* w) { c.close(w, &dlg); });
        EXPECT_EQ(dlg.DoModal(), c.result) << c.how;
        EXPECT_TRUE(driver.Seen()) << c.how;
        EXPECT_FALSE(driver.TimedOut()) << c.how;
        // The dialog object is still alive here, so its members can be read to show that teardown
        // happened when the run ended, not in the destructor.
        EXPECT_EQ(dlg.m_pImage, nullptr) << c.how;
        EXPECT_EQ(dlg.m_pFrames[0], nullptr) << c.how;
        EXPECT_FALSE(dlg.IsTimerArmed(TIMER_CONNECT)) << c.how;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    AfxSetCommandLine(std::string());
}

TEST_F(MainWindowTest, TeardownClosesTheConnectionAndFreesEverything) {
    CListener gateway;
    ASSERT_NE(gateway.Port(), 0);
    Open(LoopbackSettings(gateway.Port()), LinkTiming{20, 500, 2000, 1000});
    // TryAccept() doesn't wait, so it is repeated while the event loop runs and the display makes
    // its connection.
    ASSERT_TRUE(SpinUntil([&] { return gateway.TryAccept(); }));
    ASSERT_NE(m_pDlg->m_pSocket, nullptr);

    m_pDlg->DestroyWindow();
    EXPECT_EQ(m_pDlg->m_pSocket, nullptr);
    EXPECT_EQ(m_pDlg->m_pImage, nullptr);
    for (std::uint8_t* frame : m_pDlg->m_pFrames) {
        EXPECT_EQ(frame, nullptr);
    }
    // Seen from the other end, this shows that the connection was really closed and not merely
    // that the pointer was cleared.
    EXPECT_TRUE(SpinUntil([&] { return gateway.PeerClosed(); }));
    // Nothing connects again after the teardown.
    testing_support::SpinFor(std::chrono::milliseconds(100));
    // The listener is still open, so a new attempt during the spin would be pending here and make
    // this true.
    EXPECT_FALSE(gateway.TryAccept());
    EXPECT_EQ(m_pDlg->m_pSocket, nullptr);
}

// Destroys the window before any connection is made, so teardown has to cope with a null socket.
TEST_F(MainWindowTest, TeardownWithoutConnectionFreesBuffersAndImage) {
    Open(LoopbackSettings(8002));
    m_pDlg->DestroyWindow();
    EXPECT_EQ(m_pDlg->m_pSocket, nullptr);
    EXPECT_EQ(m_pDlg->m_pImage, nullptr);
    EXPECT_EQ(m_pDlg->m_pFrames[0], nullptr);
    EXPECT_FALSE(m_pDlg->IsWindow());
}

TEST(MainWindowLifetimeTest, ObjectIsSafeToDestroyWhetherOrNotItsWindowExists) {
    // Never made: every pointer is null and nothing is freed.
    { CUmdDlg never(nullptr, QuietTiming()); }

    // Still open at destruction: the window is destroyed and torn down once.
    testing_support::TempDir dir;
    testing_support::BoxRecorder boxes;
    const std::string ini = dir.File("umd.ini");
    testing_support::WriteFile(ini, LoopbackSettings(8002));
    AfxSetCommandLine("-f " + ini);
    {
        CUmdDlg open(nullptr, QuietTiming());
        // The block ends with the window still open, which leaves its teardown to the destructor.
        ASSERT_TRUE(open.Create());
    }
    // Destroyed before: the destructor adds nothing.
    {
        CUmdDlg closed(nullptr, QuietTiming());
        ASSERT_TRUE(closed.Create());
        closed.DestroyWindow();
        // The second call finds no window and must do nothing.
        closed.DestroyWindow();
    }
    // Runs the event loop after the objects are gone, which gives a leftover timer or queued event
    // the chance to show itself.
    testing_support::SpinFor(std::chrono::milliseconds(5));
    AfxSetCommandLine(std::string());
}
