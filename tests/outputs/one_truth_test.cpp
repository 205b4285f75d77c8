// The window with every output on (a wall, TSL output over UDP, the web pages) and a scripted
// gateway: each way of losing the link, under each stale policy, shows at every output within
// a second, and the next download brings the true state back everywhere; a crosspoint record
// followed by a write elsewhere leaves every output with the window.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <QWebSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/extensions.h"
#include "platform/app_env.h"
#include "outputs/tsl_constants.h"
#include "tests/linkctl/link_fixture.h"
#include "wall/tile_layout.h"
#include "wall/wall_constants.h"
#include "wall/wall_wnd.h"
#include "web/web_pages.h"

namespace {

using namespace std::chrono_literals;
using testing_support::SpinFor;
using testing_support::SpinUntil;

// A TSL 3.1 message: address + 0x80, control (tally bits), 16 characters.
struct CTslSeen {
    bool bSeen = false;
    int nControl = 0;
    std::string strText;
};

class OneTruth : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(m_udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        ::getsockname(m_udp, reinterpret_cast<sockaddr*>(&a), &len);
        m_nUdpPort = ntohs(a.sin_port);
        QObject::connect(&m_ws, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const std::string m = text.toStdString();
            if (m.find("\"live\":true") != std::string::npos) {
                m_bWebLive = true;
            } else if (m.find("\"live\":false") != std::string::npos) {
                m_bWebLive = false;
            }
            const auto src = m.find("\"src\":");
            if (src != std::string::npos) {
                m_nWebSource = std::atoi(m.c_str() + src + 6);
            }
        });
    }
    void TearDown() override {
        m_ws.close();
        m_extensions.Stop();
        LinkFixture::TearDown();
        ::close(m_udp);
    }

    // The window with its outputs, on the peer; the policy as [Display] StaleTally says.
    void StartAll(const std::string& stale) {
        m_iniPath = m_dir.File("all.ini");
        testing_support::WriteFile(
            m_iniPath, "[Setup]\nIP=127.0.0.1\nIPPort=" + std::to_string(m_peer.Port()) +
                           "\nDst=1\nID=300\nLV=1\nTALLY=1\nDESCRIPTION=0\n[Display]\nStaleTally=" +
                           stale + "\n[Wall]\nTiles=1/1/1:ONE\n[TSL]\nProtocol=3.1\nAddress=127.0.0.1:" +
                           std::to_string(m_nUdpPort) + "\nDisplays=main\n"
                           "[Web]\nListen=127.0.0.1:0\n");
        AfxSetCommandLine("-f " + m_iniPath);
        m_pDlg = std::make_unique<CUmdDlg>(nullptr, LinkTiming{50, 50, 200, 50});
        m_pDlg->m_pfnOpened = [this] { m_extensions.Start(*m_pDlg); };
        m_pDlg->m_pfnClosing = [this] { m_extensions.Stop(); };
        ASSERT_TRUE(m_pDlg->Create());
        ASSERT_TRUE(m_extensions.Problems().empty()) << m_extensions.Problems()[0];
        ASSERT_NE(m_extensions.Wall(), nullptr);
        ASSERT_NE(m_extensions.Web(), nullptr);
        m_ws.open(QUrl(QString("ws://127.0.0.1:%1/ws/1").arg(m_extensions.Web()->Port())));
        ASSERT_TRUE(m_peer.Accept());
    }

    // Answers the display's heartbeats while the event loop turns.
    void SpinAcking(std::chrono::milliseconds d) {
        const auto end = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < end) {
            m_peer.Poll();
            while (m_nAcked < m_peer.Heartbeats()) {
                ++m_nAcked;
                m_peer.Send(AckFrame(300));
            }
            SpinFor(5ms);
            ReadTsl();
        }
    }
    void DownloadLive() {
        m_nAcked = 0;
        Download();
        SpinAcking(100ms);
        ASSERT_TRUE(m_pDlg->Board().Live());
    }
    void ReadTsl() {
        std::uint8_t buf[512];
        for (;;) {
            const ssize_t n = ::recv(m_udp, buf, sizeof buf, 0);
            if (n < 18) {
                return;
            }
            m_tsl.bSeen = true;
            m_tsl.nControl = buf[1] & (TSL3_CONTROL_TALLY1 | TSL3_CONTROL_TALLY2);
            m_tsl.strText.assign(reinterpret_cast<const char*>(buf + 2), 16);
        }
    }
    // The wall tile's red mark colour as drawn.
    QRgb WallRedMark() {
        CWallWnd& wall = *m_extensions.Wall();
        const QImage image = wall.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const TileParts p = TilePartsFor(WallTileRect(wall.Grid(), wall.GetClientRect(), 0));
        return image.pixel((p.rcRedMark.left + p.rcRedMark.right) / 2,
                           (p.rcRedMark.top + p.rcRedMark.bottom) / 2);
    }

    CExtensions m_extensions;
    int m_udp = -1;
    int m_nUdpPort = 0;
    int m_nAcked = 0;
    CTslSeen m_tsl;
    QWebSocket m_ws;
    bool m_bWebLive = false;
    int m_nWebSource = -1;
};

enum class EWay { CLOSE, RESET, UNANSWERED, PRIMARY_ERROR };

TEST_F(OneTruth, EveryOutputShowsTheLossAndTheTruthComesBackWithTheNextDownload) {
    const std::pair<EWay, const char*> ways[] = {{EWay::CLOSE, "clean close"},
                                                 {EWay::RESET, "reset"},
                                                 {EWay::UNANSWERED, "heartbeats unanswered"},
                                                 {EWay::PRIMARY_ERROR, "primary error"}};
    const std::pair<const char*, CSpecialStatic::EStale> policies[] = {
        {"keep", CSpecialStatic::EStale::NONE},
        {"dim", CSpecialStatic::EStale::DIM},
        {"off", CSpecialStatic::EStale::OFF}};
    for (const auto& entry : policies) {
        // Named copies: the lambdas below capture them (clang 14 cannot capture a binding).
        const char* const policy = entry.first;
        const CSpecialStatic::EStale eLamp = entry.second;
        for (const auto& [way, wayName] : ways) {
            SCOPED_TRACE(std::string(wayName) + ", " + policy);
            StartAll(policy);
            DownloadLive();
            // Live: the window's red lamp, the wall's red mark, TSL's tallies, the web's live.
            ASSERT_TRUE(SpinUntil([&] { ReadTsl(); return m_bWebLive && m_tsl.bSeen; }));
            EXPECT_EQ(m_extensions.Wall()->Tile(0).Tally(), 3);
            EXPECT_EQ(WallRedMark(), qRgb(GetRValue(WALL_RED), 0, 0));
            EXPECT_NE(m_tsl.nControl, 0);

            const auto lost = std::chrono::steady_clock::now();
            switch (way) {
            case EWay::CLOSE:
                m_peer.Close();
                break;
            case EWay::RESET:
                m_peer.Reset();
                break;
            case EWay::UNANSWERED:
                break; // no more acknowledgements: two periods and the watchdog says so
            case EWay::PRIMARY_ERROR:
                m_peer.Send(Frame(CMD_PRIMARY_ERROR));
                break;
            }
            const bool bAck = way == EWay::PRIMARY_ERROR;
            const bool stale = SpinUntil(
                [&] {
                    if (bAck) {
                        SpinAcking(5ms);
                    }
                    ReadTsl();
                    return !m_pDlg->Board().Live() && !m_bWebLive &&
                           (std::string(policy) == "keep" || m_tsl.nControl == 0);
                },
                3s);
            ASSERT_TRUE(stale);
            // Within a second of the loss, or of the watchdog's verdict (two periods).
            EXPECT_LT(std::chrono::steady_clock::now() - lost, 1s);
            EXPECT_EQ(m_pDlg->m_wndTallyLeft.GetStale(), eLamp);
            EXPECT_EQ(m_pDlg->m_wndTallyRight.GetStale(), eLamp);
            EXPECT_FALSE(m_extensions.Wall()->Live());
            const QRgb mark = WallRedMark();
            if (std::string(policy) == "keep") {
                EXPECT_EQ(mark, qRgb(GetRValue(WALL_RED), 0, 0));
                EXPECT_NE(m_tsl.nControl, 0);
            } else {
                EXPECT_NE(mark, qRgb(GetRValue(WALL_RED), 0, 0)) << "the wall shows no live red";
                EXPECT_EQ(m_tsl.nControl, 0) << "TSL sends no tally";
            }
            EXPECT_EQ(m_tsl.strText.substr(0, 6), "VTR234") << "the name is kept";

            // The next download brings the truth back everywhere.
            if (way == EWay::PRIMARY_ERROR || way == EWay::UNANSWERED) {
                m_peer.Reset();
            }
            ASSERT_TRUE(m_peer.Accept());
            DownloadLive();
            ASSERT_TRUE(SpinUntil([&] { ReadTsl(); return m_bWebLive && m_tsl.nControl != 0; }));
            EXPECT_EQ(m_pDlg->m_wndTallyLeft.GetStale(), CSpecialStatic::EStale::NONE);
            EXPECT_EQ(WallRedMark(), qRgb(GetRValue(WALL_RED), 0, 0));

            m_ws.close();
            m_extensions.Stop();
            m_pDlg.reset();
            m_peer.Reset();
            m_bWebLive = false;
            m_tsl = CTslSeen();
        }
    }
}

// A crosspoint record, then a write of bytes no output reads: the window is back on the
// image's source, and so is every output.
TEST_F(OneTruth, ARecordThenAnUnrelatedWriteLeavesEveryOutputWithTheWindow) {
    StartAll("dim");
    DownloadLive();
    Exchange(CrosspointFrame({{1, 7}}), 1);
    ASSERT_EQ(PanelText(), "VTR236");
    ASSERT_TRUE(SpinUntil([&] { ReadTsl(); return m_nWebSource == 7 && m_tsl.strText.rfind("VTR236", 0) == 0; }));
    EXPECT_EQ(m_extensions.Wall()->Tile(0).Source(), 7);

    Exchange(WriteFrame(0xC4, 0x2000 + 2 * 499, {0x00, 0x09}), 1); // destination 500
    EXPECT_EQ(PanelText(), "VTR234");
    EXPECT_EQ(m_extensions.Wall()->Tile(0).Source(), 5);
    EXPECT_EQ(m_extensions.Wall()->Tile(0).Tally(), 3);
    EXPECT_TRUE(SpinUntil([&] {
        ReadTsl();
        return m_nWebSource == 5 && m_tsl.strText.rfind("VTR234", 0) == 0 && m_tsl.nControl != 0;
    }));
}

} // namespace
