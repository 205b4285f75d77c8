// The wall of displays end to end: the real display with a [Wall] section against the
// stand-in gateway's demo router, its tiles read back from the X server's screen.
#include <QImage>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/e2e/e2e_fixture.h"
#include "wall/tile_layout.h"
#include "wall/wall_constants.h"

namespace e2e {

namespace {

// Eight tiles, four columns on the 1024 x 768 screen: 256 x 384 each.
const char* const kTiles = "1/1/1:CAM 1, 2/1/1:CAM 2, 3/1/1:CAM 3, 4/1/1:CAM 4, 1/2/1:VTR A, "
                           "1/6/1:STUDIO, 1/7/2:FEED, 1/8/1/d:REPLAY";
constexpr int kColumns = 4;
constexpr int kTileCount = 8;

// Every name a tile may show in these tests ("" before the download).
const std::vector<std::string> kNames = {"",       "CAM001", "CAM002",  "CAM003", "CAM004",
                                         "VTR001", "STU005", "FEED001", "RPL100", "Replay 100"};

enum class EMark { Unlit, Red, Green, DimRed, DimGreen, Other };

struct CTileView {
    std::string strName = "?";
    int nDiff = 0;
    EMark red = EMark::Other;
    EMark green = EMark::Other;
    QRgb outer = 0;
    QRgb inner = 0;
    bool bStatus = false; // "no link m:ss" is shown
};

QRgb Rgb(COLORREF cr) {
    return qRgb(GetRValue(cr), GetGValue(cr), GetBValue(cr));
}

EMark Classify(QRgb c) {
    const int dim = 255 * WALL_DIM_SHARE / 100;
    if (c == Rgb(WALL_UNLIT)) {
        return EMark::Unlit;
    }
    if (c == qRgb(255, 0, 0)) {
        return EMark::Red;
    }
    if (c == qRgb(0, 255, 0)) {
        return EMark::Green;
    }
    if (c == qRgb(dim, 0, 0)) {
        return EMark::DimRed;
    }
    if (c == qRgb(0, dim, 0)) {
        return EMark::DimGreen;
    }
    return EMark::Other;
}

// A mark's colour: the most common one of its pixels (a dimmed mark is hatched).
EMark MarkAt(const QImage& screen, const CRect& r) {
    int counts[6] = {};
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            ++counts[static_cast<int>(Classify(screen.pixel(x, y)))];
        }
    }
    int best = 0;
    for (int k = 1; k < 6; ++k) {
        if (counts[k] > counts[best]) {
            best = k;
        }
    }
    return static_cast<EMark>(best);
}

bool Differs(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) > 40 || std::abs(qGreen(a) - qGreen(b)) > 40 ||
           std::abs(qBlue(a) - qBlue(b)) > 40;
}

class WallEndToEnd : public CEndToEndTest {
protected:
    void SetUp() override {
        CEndToEndTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        m_grid = WallGridFor(kTileCount, kColumns);
        m_client = CRect{0, 0, CVirtualScreen::WIDTH, CVirtualScreen::HEIGHT};
        const CRect tile = WallTileRect(m_grid, m_client, 0);
        ASSERT_TRUE(MakeRenders(tile.Width(), tile.Height()));
    }

    // The names rendered by the wall's own code on the same X server.
    bool MakeRenders(int width, int height) {
        CChildProcess child;
        std::vector<std::string> argv = {m_strBinDir + "/tavrin-e2e-wall", m_strDir,
                                         std::to_string(width), std::to_string(height)};
        argv.insert(argv.end(), kNames.begin(), kNames.end());
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asanOptions = std::string(asan != nullptr ? asan : "") +
                                        (asan != nullptr ? ":" : "") + "detect_leaks=0";
        if (!child.Start(argv, m_strDir + "/wall-render.log",
                         {{"DISPLAY", m_screen.Display()},
                          {"QT_QPA_PLATFORM", "xcb"},
                          {"WAYLAND_DISPLAY", ""},
                          {"XDG_RUNTIME_DIR", m_strDir},
                          {"ASAN_OPTIONS", asanOptions}})) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (child.Running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        if (child.Stop() != 0) {
            return false;
        }
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            m_renders.emplace_back(
                QString::fromStdString(m_strDir + "/tile-" + std::to_string(i) + ".png"));
            if (m_renders.back().size() != QSize(width, height)) {
                return false;
            }
        }
        return true;
    }

    bool StartWallDisplay(const std::string& stale) {
        const std::string ini = m_strDir + "/wall.ini";
        {
            // Only ever the loopback address: the display must not reach any other machine.
            std::ofstream out(ini);
            out << "[Setup]\nIP=127.0.0.1\nIPPort=" << m_nPort
                << "\nDst=1\nID=1\nLV=1\nTALLY=1\nDESCRIPTION=0\n\n[Wall]\nTiles=" << kTiles
                << "\nColumns=" << kColumns << "\nFullScreen=1\n\n[Display]\nStaleTally=" << stale
                << "\n";
            if (!out) {
                return false;
            }
        }
        return m_display.Start({m_strBinDir + "/tavrin", "-f", ini}, m_strDir + "/display-wall.log",
                               {{"DISPLAY", m_screen.Display()},
                                {"QT_QPA_PLATFORM", "xcb"},
                                {"WAYLAND_DISPLAY", ""},
                                {"XDG_RUNTIME_DIR", m_strDir}});
    }

    CTileView ReadTile(const QImage& screen, int i) const {
        const CRect rcTile = WallTileRect(m_grid, m_client, i);
        const TileParts p = TilePartsFor(rcTile);
        const TileParts p0 = TilePartsFor(WallTileRect(m_grid, m_client, 0));
        CTileView view;
        view.red = MarkAt(screen, p.rcRedMark);
        view.green = MarkAt(screen, p.rcGreenMark);
        const int x = (p.rcBorder.left + p.rcBorder.right) / 2;
        view.outer = screen.pixel(x, p.rcBorder.top);
        view.inner = screen.pixel(x, p.rcBorder.top + p.nBorder - 1);
        for (int y = p.rcStatus.top; y < p.rcStatus.bottom && !view.bStatus; ++y) {
            for (int xx = p.rcStatus.left; xx < p.rcStatus.right; ++xx) {
                if (screen.pixel(xx, y) == Rgb(WALL_STALE_TEXT)) {
                    view.bStatus = true;
                    break;
                }
            }
        }
        // The name line against each render, placed at the render's own tile.
        int best = -1;
        for (std::size_t k = 0; k < m_renders.size(); ++k) {
            int diff = 0;
            for (int y = 0; y < p.rcName.Height(); ++y) {
                for (int xx = 0; xx < p.rcName.Width(); ++xx) {
                    diff += Differs(screen.pixel(p.rcName.left + xx, p.rcName.top + y),
                                    m_renders[k].pixel(p0.rcName.left + xx, p0.rcName.top + y));
                }
            }
            if (best < 0 || diff < view.nDiff) {
                best = static_cast<int>(k);
                view.nDiff = diff;
            }
        }
        // A few pixels of antialiasing may differ; a different name differs in hundreds.
        if (best >= 0 && view.nDiff <= 40) {
            view.strName = kNames[best];
        }
        return view;
    }

    // Reads the screen until every tile's check holds or the timeout passes.
    bool WaitForTiles(const std::function<bool(int, const CTileView&)>& pred,
                      std::chrono::milliseconds timeout, std::string* pWhy) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            m_lastScreen = m_screen.Grab();
            bool all = !m_lastScreen.isNull();
            for (int i = 0; all && i < kTileCount; ++i) {
                const CTileView v = ReadTile(m_lastScreen, i);
                if (!pred(i, v)) {
                    all = false;
                    *pWhy = "tile " + std::to_string(i) + ": name \"" + v.strName + "\" (diff " +
                            std::to_string(v.nDiff) + "), marks " +
                            std::to_string(static_cast<int>(v.red)) + "/" +
                            std::to_string(static_cast<int>(v.green)) + ", status " +
                            std::to_string(v.bStatus);
                }
            }
            if (all) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(25ms);
        }
    }

    WallGrid m_grid;
    CRect m_client;
    std::vector<QImage> m_renders;
};

struct CExpectedTile {
    const char* name;
    EMark red, green;
};

TEST_F(WallEndToEnd, TilesShowTheDownloadAndFollowLiveChanges) {
    ASSERT_TRUE(StartGateway({"--demo", "--demo-interval", "1"}));
    ASSERT_TRUE(StartWallDisplay("keep"));
    // After the download: names and tallies of the demo router, each tile its own crosspoint
    // (tiles 0, 4 and 7 change with the demo's steps and are checked below).
    const CExpectedTile downloaded[kTileCount] = {
        {nullptr, EMark::Other, EMark::Other},  {"CAM002", EMark::Red, EMark::Green},
        {"CAM003", EMark::Unlit, EMark::Unlit}, {"CAM004", EMark::Unlit, EMark::Green},
        {nullptr, EMark::Other, EMark::Other},  {"STU005", EMark::Red, EMark::Green},
        {"FEED001", EMark::Red, EMark::Green},  {nullptr, EMark::Other, EMark::Other},
    };
    std::string why;
    EXPECT_TRUE(WaitForTiles(
        [&](int i, const CTileView& v) {
            const CExpectedTile& e = downloaded[i];
            return e.name == nullptr ||
                   (v.strName == e.name && v.red == e.red && v.green == e.green && !v.bStatus);
        },
        20s, &why))
        << why;
    // Both lit: the border is red outside and green inside.
    const CTileView both = ReadTile(m_lastScreen, 1);
    EXPECT_EQ(both.outer, qRgb(255, 0, 0));
    EXPECT_EQ(both.inner, qRgb(0, 255, 0));

    // The demo routes VTR001 (green), STU005 (both), FEED001 (dark), RPL100 (red) to
    // destination 1 in turn, each second: tile 0 shows each of them.
    const CExpectedTile steps[] = {{"VTR001", EMark::Unlit, EMark::Green},
                                   {"STU005", EMark::Red, EMark::Green},
                                   {"FEED001", EMark::Unlit, EMark::Unlit},
                                   {"RPL100", EMark::Red, EMark::Unlit}};
    for (const CExpectedTile& step : steps) {
        EXPECT_TRUE(WaitForTiles(
            [&](int i, const CTileView& v) {
                return i != 0 ||
                       (v.strName == step.name && v.red == step.red && v.green == step.green);
            },
            10s, &why))
            << step.name << ": " << why;
    }
    // RPL100 turned red in group 1: the tile watching it by its description follows.
    EXPECT_TRUE(WaitForTiles(
        [&](int i, const CTileView& v) {
            return i != 7 ||
                   (v.strName == "Replay 100" && v.red == EMark::Red && v.green == EMark::Unlit);
        },
        10s, &why))
        << why;
}

TEST_F(WallEndToEnd, TilesTurnStaleWhenTheGatewayGoesAway) {
    ASSERT_TRUE(StartGateway({}));
    ASSERT_TRUE(StartWallDisplay("dim"));
    std::string why;
    ASSERT_TRUE(WaitForTiles(
        [&](int i, const CTileView& v) {
            return i != 1 || (v.strName == "CAM002" && v.red == EMark::Red &&
                              v.green == EMark::Green && !v.bStatus);
        },
        20s, &why))
        << why;

    StopGateway();
    // Heartbeats go unanswered: every tile says "no link", tallies dimmed, names kept.
    EXPECT_TRUE(WaitForTiles(
        [&](int i, const CTileView& v) {
            if (!v.bStatus) {
                return false;
            }
            return i != 1 ||
                   (v.strName == "CAM002" && v.red == EMark::DimRed && v.green == EMark::DimGreen);
        },
        20s, &why))
        << why;
    // The border's outer half, hatched: mostly dimmed red.
    const TileParts p = TilePartsFor(WallTileRect(m_grid, m_client, 1));
    const CRect top{p.rcBorder.left, p.rcBorder.top, p.rcBorder.right,
                    p.rcBorder.top + p.nBorder / 2};
    EXPECT_EQ(MarkAt(m_lastScreen, top), EMark::DimRed);
}

} // namespace

} // namespace e2e
