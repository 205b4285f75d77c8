// The web pages as a consumer of the window's router state: what the window tells them reaches
// a WebSocket client from the server's own thread, coalesced to the latest state.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <map>

#include "image/image_layout.h"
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
        options.displays.displays.push_back({"CAM 1", CrosspointWatch{7, 1, 1, false}});
        std::string error;
        m_pPages = web::CWebPages::Start(m_pDlg->Board(), &m_pDlg->LinkCounters(), options, &error);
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

// A page's view of the display, taking each message as the page script does: the liveness a
// message carries first, then its states.
struct CPageState {
    void Take(const std::string& text) {
        const QJsonObject m = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
        if (m.contains("link")) {
            bLive = m.value("link").toObject().value("live").toBool();
        }
        for (const QJsonValue& d : m.value("d").toArray()) {
            displays[d.toObject().value("n").toInt()] = d.toObject();
        }
        for (const QJsonValue& r : m.value("r").toArray()) {
            rows[r.toObject().value("d").toInt()] = r.toObject();
        }
    }
    int Source() const { return displays.count(1) ? displays.at(1).value("src").toInt() : -1; }
    int Row() const { return rows.count(5) ? rows.at(5).value("s").toInt() : -1; }

    bool bLive = false;
    std::map<int, QJsonObject> displays, rows;
};

// A connected page: every message it got, and its state after those taken so far.
class CPage : public CPageState {
public:
    void Open(int port, const char* path) {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { m_messages.push_back(text.toStdString()); });
        m_socket.open(QUrl(QString("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    }
    void Catch() {
        for (; m_nTaken < m_messages.size(); ++m_nTaken) {
            Take(m_messages[m_nTaken]);
        }
    }

    std::vector<std::string> m_messages;
    std::size_t m_nTaken = 0;

private:
    QWebSocket m_socket;
};

// The pages on a board of their own: destination 5 is display 1 and row 5 of the overview of
// level 1, group 1; source 2 is red in group 1.
class WebLivenessTest : public testing::Test {
protected:
    void SetUp() override {
        m_board.SetMainWatch(CrosspointWatch{5, 1, 1, false});
        const std::uint8_t mask = 0x01; // sources 1-4 have data byte 0
        m_image.StoreBytes(0, TALLY_GROUPS_1_4, &mask, 1);
        const std::uint8_t data = 0x02 << 2; // source 2: red
        m_image.StoreBytes(0, TALLY_GROUPS_1_4 + TALLY_MASK_SIZE, &data, 1);
        web::CWebOptions options;
        options.nPort = 0;
        std::string error;
        m_pPages = web::CWebPages::Start(m_board, nullptr, options, &error);
        ASSERT_NE(m_pPages, nullptr) << error;
        m_list.Open(m_pPages->Port(), "/ws");
        m_router.Open(m_pPages->Port(), "/ws/router?level=1&group=1");
        Route(1);
        Download();
        SetLive(true);
        ASSERT_TRUE(SpinUntil([&] { return Caught(true, 1); }));
    }
    void TearDown() override { m_pPages.reset(); }
    void Route(int source) {
        const std::uint8_t entry[2] = {0, static_cast<std::uint8_t>(source)};
        m_image.StoreBytes(0, XPT_TABLES + XPT_ENTRY_SIZE * 4, entry, 2);
    }
    void Download() {
        m_board.OnDownloadComplete(m_image, m_desc);
        m_board.EndRead();
    }
    void SetLive(bool bLive) {
        m_board.SetLinkStatus(bLive ? LinkStatus{LinkState::LIVE, 254, 0}
                                    : LinkStatus{LinkState::CLOSED, 0, 0});
    }
    // Both pages have caught up with liveness and source.
    bool Caught(bool bLive, int source) {
        for (CPage* p : {&m_list, &m_router}) {
            p->Catch();
        }
        return m_list.bLive == bLive && m_router.bLive == bLive && m_list.Source() == source &&
               m_router.Row() == source;
    }

    RouterImage m_image;
    DescriptionTable m_desc;
    CWatchBoard m_board;
    std::unique_ptr<web::CWebPages> m_pPages;
    CPage m_list, m_router;
};

// Message by message: after a link is lost, "not live" is the first thing a page gets; when it
// is regained after the router changed, no message leaves a page live with the old source,
// whichever the link's owner reports first, the liveness or the download.
TEST_F(WebLivenessTest, LiveArrivesWithTheStatesItVouchesForAndNotLiveFirst) {
    for (const bool bLiveFirst : {false, true}) {
        const int source = bLiveFirst ? 3 : 2;
        CPageState list = m_list, router = m_router;
        const std::size_t fromList = m_list.m_nTaken;
        const std::size_t fromRouter = m_router.m_nTaken;
        SetLive(false);
        ASSERT_TRUE(SpinUntil([&] { return Caught(false, source == 2 ? 1 : 2); }));
        Route(source);
        if (bLiveFirst) {
            SetLive(true);
            Download();
        } else {
            Download();
            SetLive(true);
        }
        ASSERT_TRUE(SpinUntil([&] { return Caught(true, source); })) << bLiveFirst;
        for (auto [pPage, from] : {std::pair{&list, fromList}, std::pair{&router, fromRouter}}) {
            const std::vector<std::string>& messages =
                pPage == &list ? m_list.m_messages : m_router.m_messages;
            bool bFirst = true;
            for (std::size_t i = from; i < messages.size(); ++i) {
                if (messages[i] == "{\"t\":\"hb\"}") {
                    continue;
                }
                pPage->Take(messages[i]);
                if (std::exchange(bFirst, false)) {
                    EXPECT_FALSE(pPage->bLive)
                        << "the first message after the loss: " << messages[i];
                }
                const int shown = pPage == &list ? pPage->Source() : pPage->Row();
                EXPECT_TRUE(!pPage->bLive || shown == source)
                    << "live with source " << shown << " at " << messages[i];
            }
        }
    }
}

// The display decides how a stale tally looks ([Display] StaleTally on the board); the pages
// are sent the tally to show and whether to hatch it, on every display and row alike.
TEST_F(WebLivenessTest, TheDisplayDecidesHowAStaleTallyIsShown) {
    Route(2);
    Download();
    ASSERT_TRUE(SpinUntil([&] { return Caught(true, 2); }));
    const struct {
        EStaleTally eStale;
        int nTally;
        bool bDim;
    } cases[] = {
        {EStaleTally::KEEP, 2, false},
        {EStaleTally::DIM, 2, true},
        {EStaleTally::OFF, 0, false},
    };
    for (const auto& c : cases) {
        m_board.SetStalePolicy(c.eStale);
        SetLive(true);
        ASSERT_TRUE(SpinUntil([&] {
            return Caught(true, 2) && m_list.displays[1].value("tally").toInt() == 2 &&
                   !m_list.displays[1].value("dim").toBool() &&
                   m_router.rows[5].value("t").toInt() == 2;
        })) << StaleTallyWord(c.eStale);
        SetLive(false);
        const bool bShown = SpinUntil([&] {
            return Caught(false, 2) && m_list.displays[1].value("tally").toInt() == c.nTally &&
                   m_list.displays[1].value("dim").toBool() == c.bDim &&
                   m_router.rows[5].value("t").toInt() == c.nTally &&
                   m_router.rows[5].value("dim").toBool() == c.bDim;
        });
        EXPECT_TRUE(bShown) << StaleTallyWord(c.eStale) << ": " << m_list.m_messages.back() << " | "
                            << m_router.m_messages.back().substr(0, 200);
    }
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
    auto first = web::CWebPages::Start(dlg.Board(), &dlg.LinkCounters(), options, &error);
    ASSERT_NE(first, nullptr);
    options.nPort = first->Port();
    EXPECT_EQ(web::CWebPages::Start(dlg.Board(), &dlg.LinkCounters(), options, &error), nullptr);
    EXPECT_FALSE(error.empty());
    AfxSetCommandLine(std::string());
}

} // namespace
