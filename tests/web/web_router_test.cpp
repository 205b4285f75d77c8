// The router overview's rows as the pages get them: every destination of a level and group,
// rendered from the board's router-wide view (never a second reading of the image, never a
// watch of its own), live after each read, each read sending the rows it touched and no more;
// and the small parsers behind the pages.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>
#include <algorithm>
#include <map>

#include "image/image_layout.h"
#include "tests/app/window_fixture.h"
#include "web/metrics_text.h"
#include "web/qr_svg.h"
#include "web/router_board.h"
#include "web/web_pages.h"
#include "web/web_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::SpinFor;
using testing_support::SpinUntil;

// One page of the overview: every row it holds, as the page would keep them.
class CRouterPage {
public:
    CRouterPage() {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
            ++m_nMessages;
            m_lastRows.clear();
            for (const QJsonValue& row : m.value("r").toArray()) {
                m_rows[row.toObject().value("d").toInt()] = row.toObject();
                m_lastRows.push_back(row.toObject().value("d").toInt());
            }
        });
    }
    void Open(int port, const std::string& query) {
        m_socket.open(QUrl(QString::fromStdString("ws://127.0.0.1:" + std::to_string(port) +
                                                  "/ws/router" + query)));
    }
    bool Gone() const { return m_socket.state() == QAbstractSocket::UnconnectedState; }

    QWebSocket m_socket;
    std::map<int, QJsonObject> m_rows;
    std::vector<int> m_lastRows; // destinations of the last message, in its order
    int m_nMessages = 0;
};

class WebRouterTest : public WindowFixture {
protected:
    void SetUp() override {
        Open(LoopbackSettings(1, "Dst=5\nLV=1\n"));
        web::CWebOptions options;
        options.nPort = 0;
        std::string error;
        m_pPages = web::CWebPages::Start(m_pDlg->Board(), &m_pDlg->LinkCounters(), options, &error);
        ASSERT_NE(m_pPages, nullptr) << error;
    }
    void TearDown() override {
        m_pPages.reset();
        WindowFixture::TearDown();
    }
    CWatchBoard& Board() { return m_pDlg->Board(); }
    // Level 1 of bank 0: destination d shows source d; sources 3 and 4 have descriptions.
    void Download() {
        for (int dst = 1; dst <= BANK_NUMBERS; ++dst) {
            const std::uint8_t entry[2] = {static_cast<std::uint8_t>(dst >> 8 & 0x0F),
                                           static_cast<std::uint8_t>(dst & 0xFF)};
            m_pDlg->m_pImage->StoreBytes(0, XPT_TABLES + XPT_ENTRY_SIZE * (dst - 1), entry, 2);
        }
        m_pDlg->m_Descriptions.StoreDescription(
            0, 3, reinterpret_cast<const std::uint8_t*>("Tape three      "));
        m_pDlg->m_Descriptions.StoreDescription(
            0, 4, reinterpret_cast<const std::uint8_t*>("Tape four       "));
        Board().OnDownloadComplete(*m_pDlg->Image(), m_pDlg->Descriptions());
        Board().EndRead();
    }
    // What the window's own model shows for source in a mode.
    std::string Text(int source, bool bDescription) {
        char text[CROSSPOINT_TEXT_SIZE + 1] = {};
        CrosspointModel::SourceText(source, bDescription, *m_pDlg->Image(), m_pDlg->Descriptions(),
                                    text);
        return text;
    }

    std::unique_ptr<web::CWebPages> m_pPages;
};

TEST_F(WebRouterTest, EveryDestinationOfTheLevelFollowsTheBoard) {
    CRouterPage page;
    page.Open(m_pPages->Port(), "?level=1&group=2");
    ASSERT_TRUE(SpinUntil([&] { return page.m_rows.size() == std::size_t(MAX_NUMBER); }));
    // Nothing of the router's before a download.
    EXPECT_EQ(page.m_rows[7].value("s").toInt(), 0);
    EXPECT_EQ(page.m_rows[7].value("n").toString(), "");

    Download();
    ASSERT_TRUE(SpinUntil([&] { return page.m_rows[512].value("s").toInt() == 512; }));
    for (const int dst : {1, 3, 4, 257, 512}) {
        const QJsonObject& row = page.m_rows[dst];
        EXPECT_EQ(row.value("s").toInt(), dst);
        EXPECT_EQ(row.value("n").toString().toStdString(), Text(dst, false)) << dst;
        EXPECT_EQ(row.value("x").toString().toStdString(), Text(dst, true)) << dst;
    }
    EXPECT_EQ(page.m_rows[3].value("x").toString(), "Tape three      ");
    EXPECT_EQ(page.m_rows[600].value("s").toInt(), 0); // bank 1 routes nothing here

    // A memory write routes source 4 to destination 9 as well: that row alone.
    const int at = XPT_TABLES + XPT_ENTRY_SIZE * 8;
    const std::uint8_t entry[2] = {0, 4};
    m_pDlg->m_pImage->StoreBytes(0, at, entry, 2);
    Board().OnMemoryWrite(*m_pDlg->Image(), m_pDlg->Descriptions(), at, at + 2);
    Board().EndRead();
    ASSERT_TRUE(SpinUntil([&] { return page.m_rows[9].value("s").toInt() == 4; }));
    EXPECT_EQ(page.m_lastRows, std::vector<int>{9});
    // Source 4's description changes: the two rows it is routed to, and only they.
    m_pDlg->m_Descriptions.StoreDescription(
        0, 4, reinterpret_cast<const std::uint8_t*>("Tape 4 again    "));
    Board().OnExtWrite(*m_pDlg->Image(), m_pDlg->Descriptions());
    Board().EndRead();
    ASSERT_TRUE(
        SpinUntil([&] { return page.m_rows[9].value("x").toString() == "Tape 4 again    "; }));
    EXPECT_EQ(page.m_rows[4].value("x").toString(), "Tape 4 again    ");
    std::sort(page.m_lastRows.begin(), page.m_lastRows.end());
    EXPECT_EQ(page.m_lastRows, (std::vector<int>{4, 9}));

    // A crosspoint record routes another source: only that row is sent again.
    SpinFor(50ms);
    const int before = page.m_nMessages;
    Board().OnCrosspointRecord(3, 4, *m_pDlg->Image(), m_pDlg->Descriptions());
    Board().EndRead();
    ASSERT_TRUE(SpinUntil([&] { return page.m_rows[3].value("s").toInt() == 4; }));
    EXPECT_EQ(page.m_rows[3].value("x").toString(), "Tape 4 again    ");
    SpinFor(50ms);
    EXPECT_EQ(page.m_nMessages, before + 1);
    EXPECT_EQ(page.m_lastRows, std::vector<int>{3});
}

TEST_F(WebRouterTest, ASetMadeAfterTheDownloadShowsTheRouterAtOnce) {
    Download();
    CRouterPage page;
    page.Open(m_pPages->Port(), "?level=1&group=1");
    ASSERT_TRUE(SpinUntil([&] { return page.m_rows.size() == std::size_t(MAX_NUMBER); }));
    EXPECT_EQ(page.m_rows[3].value("s").toInt(), 3);
    EXPECT_EQ(page.m_rows[3].value("x").toString(), "Tape three      ");
    EXPECT_EQ(page.m_rows[512].value("s").toInt(), 512);
}

// Overviews put no watch on the board: every router message walks the same board whatever the
// pages open.
TEST_F(WebRouterTest, SetsAddNothingToTheBoardAndAreBounded) {
    const int entries = Board().Entries();
    std::vector<std::unique_ptr<CRouterPage>> pages;
    // Two pages of the same set share it; then as many sets as the bound allows.
    for (const char* query : {"", "?level=1&group=1"}) {
        pages.push_back(std::make_unique<CRouterPage>());
        pages.back()->Open(m_pPages->Port(), query);
        ASSERT_TRUE(
            SpinUntil([&] { return pages.back()->m_rows.size() == std::size_t(MAX_NUMBER); }));
    }
    EXPECT_EQ(Board().Entries(), entries);
    for (int set = 2; set <= web::MAX_ROUTER_SETS; ++set) {
        pages.push_back(std::make_unique<CRouterPage>());
        pages.back()->Open(m_pPages->Port(), "?level=" + std::to_string(set) + "&group=3");
        ASSERT_TRUE(
            SpinUntil([&] { return pages.back()->m_rows.size() == std::size_t(MAX_NUMBER); }));
    }
    EXPECT_EQ(Board().Entries(), entries);

    // One more combination, and a level out of range: refused, and the board does not grow.
    for (const char* query : {"?level=1&group=8", "?level=9"}) {
        CRouterPage refused;
        refused.Open(m_pPages->Port(), query);
        ASSERT_TRUE(SpinUntil([&] { return refused.Gone(); })) << query;
        EXPECT_TRUE(refused.m_rows.empty()) << query;
    }
    SpinFor(50ms);
    EXPECT_EQ(Board().Entries(), entries);
}

TEST(WebRouterQuery, LevelAndGroupFromTheQuery) {
    struct Case {
        const char* target;
        bool bOk;
        int nLevel, nGroup;
    };
    const Case cases[] = {
        {"/router", true, 1, 1},
        {"/router?level=3", true, 3, 1},
        {"/router?group=8&level=2", true, 2, 8},
        {"/router?level=2&x=y&group=5#top", true, 2, 5},
        {"/router?level=", false, 0, 0},
        {"/router?level=0", false, 0, 0},
        {"/router?level=9", false, 0, 0},
        {"/router?group=12", false, 0, 0},
        {"/router?level=1a", false, 0, 0},
    };
    for (const Case& c : cases) {
        int level = 0, group = 0;
        EXPECT_EQ(web::RouterQuery(c.target, &level, &group), c.bOk) << c.target;
        if (c.bOk) {
            EXPECT_EQ(level, c.nLevel) << c.target;
            EXPECT_EQ(group, c.nGroup) << c.target;
        }
    }
}

TEST(WebQrCode, BoundedToTheAddressesOfThePages) {
    EXPECT_EQ(web::QrSvg(""), "");
    EXPECT_EQ(web::QrSvg(std::string(web::QR_MAX_TEXT + 1, 'a')), "");
    const std::string svg = web::QrSvg(std::string(web::QR_MAX_TEXT, 'a'));
    ASSERT_EQ(svg.rfind("<svg ", 0), 0u);
    // Version 8 at most: 49 modules and the quiet zone.
    EXPECT_NE(svg.find("viewBox=\"0 0 57 57\""), std::string::npos) << svg.substr(0, 120);
}

TEST(WebMetricsText, DownloadDurationsFallIntoTheirBuckets) {
    CLinkCounters counters;
    for (const int ms : {0, 100, 101, 60000, 60001}) {
        counters.Download(static_cast<std::uint64_t>(ms));
    }
    const std::string text =
        web::MetricsText(web::CMetricsSources{&counters, {}}, false, 0, web::CProcessFigures{});
    for (const char* sample :
         {"_bucket{le=\"0.1\"} 2\n", "_bucket{le=\"0.25\"} 3\n", "_bucket{le=\"30\"} 3\n",
          "_bucket{le=\"60\"} 4\n", "_bucket{le=\"+Inf\"} 5\n", "_count 5\n", "_sum 120.202\n"}) {
        EXPECT_NE(text.find(std::string("tavrin_link_download_duration_seconds") + sample),
                  std::string::npos)
            << sample;
    }
}

} // namespace
