// The "Setup" commands on the main window: OK applies everything, also unchanged values;
// anything else applies nothing.
#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include "res/resource.h"
#include "tests/app/listener.h"
#include "tests/app/modal_driver.h"
#include "tests/app/window_fixture.h"

using testing_support::ReadFile;
using testing_support::SpinFor;
using testing_support::SpinUntil;

namespace {

// The seven keys as SaveSettings writes them.
bool HasAllKeys(const std::string& file, const std::string& ip, int port, int dst, int id,
                int level, int tally, int description) {
    // Each line is searched for on its own, so the order of the keys in the file does not matter.
    const std::string lines[] = {"IP=" + ip,
                                 "IPPort=" + std::to_string(port),
                                 "Dst=" + std::to_string(dst),
                                 "ID=" + std::to_string(id),
                                 "LV=" + std::to_string(level),
                                 "TALLY=" + std::to_string(tally),
                                 "DESCRIPTION=" + std::to_string(description)};
    for (const std::string& line : lines) {
        if (file.find(line) == std::string::npos) {
            ADD_FAILURE() << "missing " << line << " in\n" << file;
            return false;
        }
    }
    return true;
}

} // namespace

class SetupCommandTest : public WindowFixture {
protected:
    // The listener must have its port before the window opens, since the settings file names that
    // port. The file's text is kept so that tests can show that a command left it untouched.
    void SetUp() override {
        ASSERT_NE(m_gateway.Port(), 0);
        // Only IP and port in the file: the rest are defaults until a command writes them.
        Open(LoopbackSettings(m_gateway.Port()));
        m_original = ReadFile(m_iniPath);
    }

    // Runs a menu command with a script for its dialog.
    bool Run(UINT nCommand, const char* caption, ModalDriver::Script script) {
        // The driver is set up first because SendMessage comes back only after the dialog has
        // closed. By then the script has run or the deadline has passed, so the result can be read
        // without waiting.
        ModalDriver driver(caption, std::move(script));
        m_pDlg->SendMessage(WM_COMMAND, nCommand, 0);
        return driver.Seen() && !driver.TimedOut();
    }
    // Whether the display connects to the gateway within a short while.
    bool Reconnects() {
        return SpinUntil([&] { return m_gateway.TryAccept(); });
    }
    bool StaysQuiet() {
        // The absence of a connection cannot be waited for, so a connect already under way gets
        // 150 ms to show itself. The null socket then shows that the window has not begun one
        // either.
        SpinFor(std::chrono::milliseconds(150));
        return !m_gateway.TryAccept() && m_pDlg->m_pSocket == nullptr;
    }

    // Its port is the one in the settings file, so a connect made with unchanged settings arrives
    // here.
    CListener m_gateway;
    std::string m_original;
};

TEST_F(SetupCommandTest, ConnectOkWithUnchangedValuesSavesAllKeysAndReconnects) {
    // A recognisable text, so that a panel cleared by the reconnect would be noticed below.
    m_pDlg->m_wndName.SetWindowText("VTR001");
    ASSERT_TRUE(Run(ID_SETUP_CONNECT, "Connection Setup", [](QDialog* d) { PressEnter(d); }));
    // The file held only address and port before; destination 1, ID 2, level 1, tally 1 and
    // description 1 are the defaults that OK writes out.
    EXPECT_TRUE(HasAllKeys(ReadFile(m_iniPath), "127.0.0.1", m_gateway.Port(), 1, 2, 1, 1, 1));
    EXPECT_TRUE(Reconnects());
    EXPECT_NE(m_pDlg->m_pSocket, nullptr);
    // With no text, the panel keeps what it showed.
    EXPECT_EQ(m_pDlg->m_wndName.GetWindowText(), "VTR001");
}

TEST_F(SetupCommandTest, ConnectOkAppliesNewPortToMembersFileStatusBarAndLink) {
    // A second listener gives a free port that differs from the fixture's, so a connection
    // arriving on it can only come from the new setting.
    CListener other;
    ASSERT_TRUE(Run(ID_SETUP_CONNECT, "Connection Setup", [&](QDialog* d) {
        TypeInto(d, IDC_PORT, std::to_string(other.Port()));
        Press(d, IDOK);
    }));
    EXPECT_EQ(m_pDlg->m_nPort, other.Port());
    EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(3), "Port: " + std::to_string(other.Port()));
    EXPECT_TRUE(HasAllKeys(ReadFile(m_iniPath), "127.0.0.1", other.Port(), 1, 2, 1, 1, 1));
    EXPECT_TRUE(SpinUntil([&] { return other.TryAccept(); }));
}

TEST_F(SetupCommandTest, UmdOkStoresSavesShowsAndReconnects) {
    ASSERT_TRUE(Run(ID_SETUP_UMD, "UMD Setup", [](QDialog* d) {
        // All five values differ from their defaults (ID 2, the others 1), so a field that was not
        // stored shows up below.
        TypeInto(d, IDC_ID, "9");
        TypeInto(d, IDC_DST, "4093");
        TypeInto(d, IDC_LEVEL, "8");
        TypeInto(d, IDC_TALLY_GROUP, "-3");
        Press(d, IDC_DESCRIPTION); // defaults to 1: ticked; this clears it
        Press(d, IDOK);
    }));
    EXPECT_EQ(m_pDlg->m_nId, 9);
    EXPECT_EQ(m_pDlg->m_nDst, 4093);
    EXPECT_EQ(m_pDlg->m_nLevel, 8);
    EXPECT_EQ(m_pDlg->m_nTallyGroup, -3);
    EXPECT_EQ(m_pDlg->m_bDescription, 0);
    EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(0), "ID: 9");
    // HasAllKeys takes the destination before the ID, hence 4093 and then 9.
    EXPECT_TRUE(HasAllKeys(ReadFile(m_iniPath), "127.0.0.1", m_gateway.Port(), 4093, 9, 8, -3, 0));
    EXPECT_TRUE(Reconnects());
}

// Covers Cancel, Escape, and a refused OK followed by closing or by Cancel. The rows share one
// window, so anything a row applied by mistake would also upset the rows after it.
TEST_F(SetupCommandTest, CancelAndRefusedValuesApplyNothing) {
    const struct {
        UINT nCommand;
        const char* caption;
        ModalDriver::Script script;
    } cases[] = {
        {ID_SETUP_CONNECT, "Connection Setup",
         [](QDialog* d) {
             TypeInto(d, IDC_PORT, "8100");
             Press(d, IDCANCEL);
         }},
        {ID_SETUP_CONNECT, "Connection Setup",
         [](QDialog* d) {
             TypeInto(d, IDC_PORT, "80001");
             Press(d, IDOK); // refused
             // A refused OK leaves the dialog open, and the driver's timer has stopped by the time
             // a script runs. The script must therefore end the dialog itself, or the modal run
             // would never return.
             d->close();
         }},
        {ID_SETUP_UMD, "UMD Setup",
         [](QDialog* d) {
             TypeInto(d, IDC_ID, "9");
             PressEscape(d);
         }},
        {ID_SETUP_UMD, "UMD Setup",
         [](QDialog* d) {
             // One above the highest level, 8.
             TypeInto(d, IDC_LEVEL, "9");
             PressEnter(d); // refused
             Press(d, IDCANCEL);
         }},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Run(c.nCommand, c.caption, c.script));
        // File, members, status bar and link are checked separately, because an OK changes each of
        // them.
        EXPECT_EQ(ReadFile(m_iniPath), m_original);
        EXPECT_EQ(m_pDlg->m_nPort, m_gateway.Port());
        EXPECT_EQ(m_pDlg->m_nId, 2);
        EXPECT_EQ(m_pDlg->m_nLevel, 1);
        EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(0), "ID: 2");
        EXPECT_TRUE(StaysQuiet());
    }
}

// This dialog's values go nowhere: even after OK the settings file stays the same and no
// connection is made, unlike the other two commands.
TEST_F(SetupCommandTest, SendCommandChangesNothingWithOkOrCancel) {
    for (const bool ok : {true, false}) {
        ASSERT_TRUE(Run(ID_SETUP_SENDCOMMAND, "Send Command Setup", [ok](QDialog* d) {
            TypeInto(d, IDC_SNDCMD_TIME, "10");
            TypeInto(d, IDC_SNDCMD_PATH, "/tmp/commands.txt");
            Press(d, ok ? IDOK : IDCANCEL);
        }));
        EXPECT_EQ(ReadFile(m_iniPath), m_original);
        EXPECT_TRUE(StaysQuiet());
    }
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(SetupCommandTest, MenuItemsOpenTheirDialogs) {
    QMenuBar* bar = m_pDlg->GetMenuBarWidget();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 1);
    QMenu* setup = bar->actions()[0]->menu();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(bar->actions()[0]->text().toStdString(), "Setup");
    const char* captions[] = {"Connection Setup", "UMD Setup", "Send Command Setup"};
    ASSERT_EQ(setup->actions().size(), 3);
    for (int i = 0; i < 3; ++i) {
        // A new driver for each item, since a driver serves one dialog only. It stays alive
        // through the wait below, which allows for a dialog that opens after trigger() has
        // returned.
        ModalDriver driver(captions[i], [](QDialog* d) { PressEscape(d); });
        setup->actions()[i]->trigger();
        EXPECT_TRUE(SpinUntil([&] { return driver.Seen(); })) << captions[i];
    }
    // All three dialogs were left with Escape, so none of them may have started a connection.
    EXPECT_TRUE(StaysQuiet());
}
