// The main window of a broker-fed display: what it shows for the hub's retained topics (with the
// hub's heartbeat published as a hub would), as the Setup dialog moves its crosspoint and as
// routes, names and the hub's availability change, and which topics it holds subscribed for
// that.
#include <cstdlib>

#include "mqtt/broker_source.h"
#include "mqtt/source_failover.h"
#include "ui/umd_dlg.h"
#include "platform/app_env.h"
#include "platform/interval_timer.h"
#include "tests/mqtt/broker_fixture.h"

namespace broker_test {
namespace {

constexpr COLORREF RED = 0x0000FF;
constexpr COLORREF GREEN = 0x00FF00;

class CBrokerWindowTest : public CBrokerTest {
protected:
    void TearDown() override {
        m_beat.Stop();
        m_pFailover.reset();
        m_pSource.reset();
        m_pDlg.reset();
        AfxSetCommandLine(std::string());
        testing_support::SpinFor(5ms);
        CBrokerTest::TearDown();
    }
    void Publish(const std::string& topic, const std::string& payload, bool bRetain = true) {
        const std::string command = "mosquitto_pub -h 127.0.0.1 -p " +
                                    std::to_string(m_nBrokerPort) + " -q 1 " +
                                    (bRetain ? "-r " : "") + "-t '" + topic + "' -m '" +
                                    payload + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << topic;
    }
    // The hub's heartbeat: its link, published (not retained) with a seq that moves.
    void StartBeating() {
        m_beat.Start(500, [this] {
            Publish("t/hub/link",
                    R"({"state":"live","live":true,"since":1,"seq":)" + std::to_string(++m_nSeq) +
                        "}",
                    false);
        });
    }
    bool Shows(const std::string& text, bool bRed, bool bGreen) const {
        return m_pDlg->m_wndName.GetWindowText() == text &&
               (m_pDlg->m_wndTallyLeft.GetBackColor() == RED) == bRed &&
               (m_pDlg->m_wndTallyRight.GetBackColor() == GREEN) == bGreen;
    }
    // What the Setup dialog's OK does with a new crosspoint.
    void OpenAt(int dst, bool bDescription) {
        m_pDlg->m_nDst = dst;
        m_pDlg->m_bDescription = bDescription ? TRUE : FALSE;
        m_pDlg->Board().SetMainWatch(m_pDlg->MonitoredCrosspoint());
        m_pDlg->Board().EndRead();
        m_pDlg->RestartLink();
    }

    std::unique_ptr<CUmdDlg> m_pDlg;
    std::unique_ptr<CSourceFailover> m_pFailover; // before the window: it lets go of it
    std::unique_ptr<CBrokerSource> m_pSource;
    CIntervalTimer m_beat;
    int m_nSeq = 0;
};

TEST_F(CBrokerWindowTest, WindowFollowsTheHubsTopicsAndTheSetup) {
    ASSERT_TRUE(StartBroker());
    for (const auto& [topic, payload] : std::initializer_list<std::pair<const char*, const char*>>{
             {"t/hub/status", "online"},
             {"t/hub/link", "{\"state\":\"live\",\"live\":true,\"since\":1}"},
             {"t/hub/xpt/1/1", "9"},
             {"t/hub/xpt/1/2", "30"},
             {"t/hub/source/9", "{\"name\":\"VTR001\",\"description\":\"Video tape 1\"}"},
             {"t/hub/source/30", "{\"name\":\"STU005\",\"description\":null}"},
             {"t/hub/tally/1/9", "1"},
             {"t/hub/tally/1/30", "3"}}) {
        Publish(topic, payload);
    }
    const std::string ini = m_dir.File("feed.ini");
    testing_support::WriteFile(ini, Ini("feed", 1, false, ""));
    AfxSetCommandLine("-f " + ini);
    m_pDlg = std::make_unique<CUmdDlg>(nullptr, LinkTiming{60000, 500, 2000, 1000});
    ASSERT_TRUE(m_pDlg->Create());
    ASSERT_EQ(m_pDlg->m_strIp, "127.0.0.1");
    EXPECT_TRUE(Shows("Connect...", false, false));

    MqttSourceSettings settings;
    settings.connection.strHost = "127.0.0.1";
    settings.connection.nPort = m_nBrokerPort;
    settings.strPrefix = "t/hub";
    m_pSource = std::make_unique<CBrokerSource>(settings);
    std::string error;
    ASSERT_TRUE(m_pSource->Start(*m_pDlg, &error)) << error;
    StartBeating();
    // The status bar names the hub and the broker, not a bus ID or the gateway it never dials.
    EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(0), "Hub: t/hub");
    EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(2), "MQTT: 127.0.0.1");
    EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(3), "Port: " + std::to_string(m_nBrokerPort));
    ASSERT_TRUE(WaitFor([&] { return Shows("VTR001", false, true); }, 10s))
        << m_pDlg->m_wndName.GetWindowText();
    ASSERT_TRUE(WaitFor([&] { return m_pDlg->Board().Live(); }, 10s));
    // Only what the window needs: the hub, its crosspoint, the sources' names and its group's
    // tallies (so that a new route finds them held).
    const std::set<std::string> needed = {"t/hub/status", "t/hub/link", "t/hub/xpt/1/1",
                                          "t/hub/source/+", "t/hub/tally/1/+"};
    EXPECT_EQ(m_pSource->Subscribed(), needed);

    // The Setup dialog moves the crosspoint; then description mode.
    OpenAt(2, false);
    ASSERT_TRUE(WaitFor([&] { return Shows("STU005", true, true); }, 10s));
    OpenAt(1, true);
    ASSERT_TRUE(WaitFor([&] { return Shows("Video tape 1", false, true); }, 10s))
        << m_pDlg->m_wndName.GetWindowText();

    // A live route change: the new source's text (never described: dots) and lamps.
    Publish("t/hub/xpt/1/1", "30");
    ASSERT_TRUE(WaitFor([&] { return Shows("................", true, true); }, 10s))
        << m_pDlg->m_wndName.GetWindowText();

    // Garbage for the shown source is ignored and leaves it unknown: not live, and nothing of
    // the garbage shows; the hub's next word makes it live again.
    Publish("t/hub/source/30", "{\"name\":\"not a name\"}");
    ASSERT_TRUE(WaitFor([&] { return !m_pDlg->Board().Live(); }, 10s));
    EXPECT_EQ(m_pDlg->m_wndName.GetWindowText(), "................");
    Publish("t/hub/source/30", "{\"name\":\"STU005\",\"description\":null}");
    ASSERT_TRUE(WaitFor([&] { return m_pDlg->Board().Live(); }, 10s));
    // The hub going offline, or silent, makes it stale.
    Publish("t/hub/status", "offline");
    ASSERT_TRUE(WaitFor([&] { return !m_pDlg->Board().Live(); }, 10s));
    Publish("t/hub/status", "online");
    ASSERT_TRUE(WaitFor([&] { return m_pDlg->Board().Live(); }, 10s));
    m_beat.Stop();
    ASSERT_TRUE(WaitFor([&] { return !m_pDlg->Board().Live(); }, 10s)) << "a silent hub";
    EXPECT_EQ(m_pDlg->m_wndName.GetWindowText(), "................");
}

// The window with two hubs in priority order: it names the hub it shows in the status bar,
// shows the backup's state when the main hub falls silent, and the main one's again once it
// has been back for the failover time.
TEST_F(CBrokerWindowTest, WindowNamesTheHubItShowsAndFollowsTheStandby) {
    ASSERT_TRUE(StartBroker());
    for (const auto& [hub, source, name] :
         {std::tuple{"t/a", "9", "VTR001"}, std::tuple{"t/b", "30", "STU005"}}) {
        const std::string prefix = hub;
        Publish(prefix + "/status", "online");
        Publish(prefix + "/link", "{\"state\":\"live\",\"live\":true,\"since\":1}");
        Publish(prefix + "/xpt/1/1", source);
        Publish(prefix + "/source/" + source,
                "{\"name\":\"" + std::string(name) + "\",\"description\":null}");
        Publish(prefix + "/tally/1/" + source, "2");
    }
    const std::string ini = m_dir.File("feed.ini");
    testing_support::WriteFile(ini, Ini("feed", 1, false, ""));
    AfxSetCommandLine("-f " + ini);
    m_pDlg = std::make_unique<CUmdDlg>(nullptr, LinkTiming{60000, 500, 2000, 1000});
    ASSERT_TRUE(m_pDlg->Create());

    MqttSourceSettings settings;
    settings.connection.strHost = "127.0.0.1";
    settings.connection.nPort = m_nBrokerPort;
    settings.brokers = {settings.connection};
    settings.prefixes = {"t/a", "t/b"};
    settings.strPrefix = "t/a";
    settings.nFailoverMs = 1000;
    m_pFailover = std::make_unique<CSourceFailover>(settings, ini);
    std::string error;
    ASSERT_TRUE(m_pFailover->Start(*m_pDlg, &error)) << error;
    bool bMainBeats = true;
    m_beat.Start(300, [&] {
        for (const char* hub : {"t/a", "t/b"}) {
            if (hub[2] == 'a' && !bMainBeats) {
                continue;
            }
            Publish(std::string(hub) + "/link",
                    R"({"state":"live","live":true,"since":1,"seq":)" + std::to_string(++m_nSeq) +
                        "}",
                    false);
        }
    });
    ASSERT_TRUE(WaitFor([&] { return Shows("VTR001", true, false) && m_pDlg->Board().Live(); },
                        10s))
        << m_pDlg->m_wndName.GetWindowText();
    EXPECT_EQ(m_pDlg->m_wndStatusBar.GetPaneText(0), "via t/a");

    // The main hub falls silent: the backup's route, name and lamps, live, and its name.
    bMainBeats = false;
    ASSERT_TRUE(WaitFor([&] { return m_pDlg->m_wndStatusBar.GetPaneText(0) == "via t/b (standby)"; },
                        10s))
        << m_pDlg->m_wndStatusBar.GetPaneText(0);
    EXPECT_TRUE(Shows("STU005", true, false)) << m_pDlg->m_wndName.GetWindowText();
    EXPECT_TRUE(m_pDlg->Board().Live());

    // Back, and steady for the failover time: the main hub again.
    bMainBeats = true;
    ASSERT_TRUE(
        WaitFor([&] { return m_pDlg->m_wndStatusBar.GetPaneText(0) == "via t/a"; }, 10s));
    EXPECT_TRUE(Shows("VTR001", true, false)) << m_pDlg->m_wndName.GetWindowText();
    EXPECT_TRUE(m_pDlg->Board().Live());
}

} // namespace
} // namespace broker_test
