// The web pages as a consumer of the window's router state: what the window tells them reaches
// a WebSocket client from the server's own thread, coalesced to the latest state.
#include <gtest/gtest.h>

#include <QWebSocket>

#include "platform/app_env.h"
#include "tests/app/window_fixture.h"
#include "web/web_pages.h"

namespace {

using namespace std::chrono_literals;
using testing_support::SpinFor;
using testing_support::SpinUntil;

class WebPagesTest : public WindowFixture {
protected:
    void SetUp() override {
        Open(LoopbackSettings(1, "Dst=5\nLV=1\n"));
        m_pDlg->Board().SetMainWatch(m_pDlg->MonitoredCrosspoint());
        web::CWebOptions options;
        options.nPort = 0;
        options.displays.push_back({"CAM 1", CrosspointWatch{7, 1, 1, false}});
        std::string error;
        m_pPages = web::CWebPages::Start(*m_pDlg, options, &error);
        ASSERT_NE(m_pPages, nullptr) << error;
        QObject::connect(&m_client, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { m_messages.push_back(text.toStdString()); });
    }
    void TearDown() override {
        m_pPages.reset();
        WindowFixture::TearDown();
    }
    bool Received(const std::string& text) const {
        for (const std::string& m : m_messages) {
            if (m.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    CWatchBoard& Board() { return m_pDlg->Board(); }
    // The window's image, as if its download had just completed.
    void Downloaded() {
        Board().OnDownloadComplete(*m_pDlg->Image(), m_pDlg->Descriptions());
        Board().EndRead();
    }
    void Record(int dst, int source) {
        Board().OnCrosspointRecord(dst, source, *m_pDlg->Image(), m_pDlg->Descriptions());
        Board().EndRead();
    }
    void Connect(const char* path) {
        m_client.open(QUrl(QString("ws://127.0.0.1:%1%2").arg(m_pPages->Port()).arg(path)));
        ASSERT_TRUE(SpinUntil([&] { return !m_messages.empty(); }));
    }

    std::unique_ptr<web::CWebPages> m_pPages;
    QWebSocket m_client;
    std::vector<std::string> m_messages;
};

TEST_F(WebPagesTest, AFloodOfChangesReachesAPageAsItsLatestStateOncePerFrame) {
    Connect("/ws/1");
    EXPECT_NE(m_messages[0].find("\"label\":\"Dst 5 Level 1\""), std::string::npos);
    EXPECT_NE(m_messages[0].find("\"live\":false"), std::string::npos);
    Downloaded();
    SpinFor(50ms);
    m_messages.clear();

    // A hundred reads in a row, each routing another source to the main crosspoint.
    for (int source = 1; source <= 100; ++source) {
        Record(5, source);
    }
    ASSERT_TRUE(SpinUntil([&] { return Received("\"src\":100,"); }));
    SpinFor(50ms);
    int updates = 0;
    for (const std::string& m : m_messages) {
        updates += m.find("\"t\":\"upd\"") != std::string::npos ? 1 : 0;
    }
    EXPECT_LE(updates, 2);
    EXPECT_FALSE(Received("\"src\":50,"));
    // Display 2 (another destination) did not change, so nothing of it was sent.
    EXPECT_FALSE(Received("CAM 1"));
}

TEST_F(WebPagesTest, LinkLivenessAndTheMainCrosspointFollowTheWindow) {
    Connect("/ws");
    Downloaded();
    Board().SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
    EXPECT_TRUE(SpinUntil([&] { return Received("\"live\":true"); }));
    // Two unanswered heartbeat periods make the tally stale, as in the window.
    Board().SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 2});
    EXPECT_TRUE(SpinUntil([&] { return Received("\"live\":false"); }));

    // The Setup dialog moved the main window to destination 7: display 1's label follows at
    // once, and its state with the next message.
    m_messages.clear();
    Board().SetMainWatch(CrosspointWatch{7, 1, 1, false});
    Board().EndRead();
    EXPECT_TRUE(SpinUntil([&] { return Received("\"n\":1,\"label\":\"Dst 7 Level 1\""); }));
    Record(7, 42);
    EXPECT_TRUE(SpinUntil([&] {
        return Received("\"n\":1,\"label\":\"Dst 7 Level 1\",\"src\":42") &&
               Received("\"n\":2,\"label\":\"CAM 1\",\"src\":42");
    }));
}

TEST_F(WebPagesTest, EndingWithPagesConnectedClosesThem) {
    Connect("/ws");
    m_pPages.reset();
    EXPECT_TRUE(SpinUntil([&] { return m_client.state() == QAbstractSocket::UnconnectedState; }));
}

TEST(WebPagesStart, AnAddressInUseIsReportedAndNothingIsServed) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.File("a.ini"), LoopbackSettings(1));
    AfxSetCommandLine("-f " + dir.File("a.ini"));
    CUmdDlg dlg(nullptr, QuietTiming());
    ASSERT_TRUE(dlg.Create());
    web::CWebOptions options;
    options.nPort = 0;
    std::string error;
    auto first = web::CWebPages::Start(dlg, options, &error);
    ASSERT_NE(first, nullptr);
    options.nPort = first->Port();
    EXPECT_EQ(web::CWebPages::Start(dlg, options, &error), nullptr);
    EXPECT_FALSE(error.empty());
    AfxSetCommandLine(std::string());
}

} // namespace
