// The web pages in a real browser: headless Chromium on pages served by the real display,
// which follows the stand-in gateway's demo on 127.0.0.1.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/e2e/child_process.h"
#include "tests/support/bin_dir.h"
#include "tests/web/devtools.h"

namespace {

using namespace std::chrono_literals;

int FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

struct CDemoStep {
    int nSource;
    int nTally;
    double dAtMs; // wall clock, ms since the epoch
};

// The gateway's demo steps: "demo: destination 1 level 1 <- source 9, tally 1 at 1734...".
std::vector<CDemoStep> DemoSteps(const std::string& log) {
    std::vector<CDemoStep> steps;
    const std::regex line(R"(<- source (\d+), tally (\d) at ([0-9.]+))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it) {
        steps.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stod((*it)[3])});
    }
    return steps;
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto i = static_cast<std::size_t>(p * (values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}

class WebBrowserTest : public testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/tavrin-web-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_strDir = templ;
        m_strBin = testing_support::BinDir();
        ASSERT_TRUE(StartGateway());
        m_nWebPort = FreePort();
        WriteSettings();
        ASSERT_TRUE(StartDisplay());
        ASSERT_TRUE(m_browser.Start(m_strDir)) << "chromium did not start; see " << m_strDir;
    }

    void TearDown() override {
        m_browser.Stop();
        m_display.Stop();
        m_gateway.Stop();
        if (HasFailure()) {
            std::printf("web test files kept in %s\n", m_strDir.c_str());
            return;
        }
        std::error_code ec;
        std::filesystem::remove_all(m_strDir, ec);
    }

    bool StartGateway() {
        const std::string log = m_strDir + "/gateway-" + std::to_string(++m_nGatewayRuns) + ".log";
        if (!m_gateway.Start({m_strBin + "/tavrin-gateway", "--listen", "127.0.0.1", "--port",
                              std::to_string(m_nGatewayPort), "--demo", "--demo-interval", "0.3",
                              "--verbose", "--max-seconds", "300"},
                             log) ||
            !m_gateway.WaitForOutput("listening on 127.0.0.1:", 10s)) {
            return false;
        }
        const std::string out = m_gateway.Output();
        const std::string prefix = "listening on 127.0.0.1:";
        m_nGatewayPort = std::atoi(out.c_str() + out.find(prefix) + prefix.size());
        return m_nGatewayPort > 0;
    }

    // The display reads only 127.0.0.1; the wall's tiles give the list page more displays.
    void WriteSettings() {
        std::ofstream ini(m_strDir + "/web.ini");
        ini << "[Setup]\nIP=127.0.0.1\nIPPort=" << m_nGatewayPort
            << "\nDst=1\nID=1\nLV=1\nTALLY=1\nDESCRIPTION=0\n"
            << "[Display]\nStaleTally=dim\nLabel=Studio A\n"
            << "[Wall]\nTiles=1/1/1:CAM 1, 2/1/1:Kamera \xC3\x9C\n"
            << "[Web]\nListen=127.0.0.1:" << m_nWebPort << "\n";
    }

    bool StartDisplay() {
        const std::string log = m_strDir + "/display-" + std::to_string(++m_nDisplayRuns) + ".log";
        return m_display.Start({m_strBin + "/tavrin", "-f", m_strDir + "/web.ini"}, log,
                               {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", m_strDir}}) &&
               m_display.WaitForOutput("web: pages at", 15s);
    }

    QString Url(const std::string& path) const {
        return QString::fromStdString("http://127.0.0.1:" + std::to_string(m_nWebPort) + path);
    }

    // Opens /umd/1 and waits until it shows the live state.
    QString OpenTally() {
        const QString page = m_browser.Open(Url("/umd/1"));
        EXPECT_FALSE(page.isEmpty());
        EXPECT_TRUE(m_browser.WaitTrue(
            page, "(s => s.connected && s.live && !!s.name)(tavrin.state())", 20s))
            << State(page);
        return page;
    }

    // The page's state as text, or what went wrong in it.
    std::string State(const QString& page) {
        return m_browser
            .Eval(page, "(() => { try { return JSON.stringify(tavrin.state()); } "
                        "catch (e) { return String(e) + ' at ' + location.href; } })()")
            .toString()
            .toStdString();
    }

    // The colour in the middle of the left and right edges of a screenshot.
    std::pair<QRgb, QRgb> EdgeColours(const QString& page, const std::string& name) {
        const std::string path = m_strDir + "/" + name + ".png";
        EXPECT_TRUE(m_browser.Screenshot(page, path));
        const QImage image(QString::fromStdString(path));
        if (image.isNull()) {
            return {0, 0};
        }
        if (const char* dir = std::getenv("TAVRIN_WEB_SHOTS")) {
            image.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
        }
        return {image.pixel(3, image.height() / 2),
                image.pixel(image.width() - 4, image.height() / 2)};
    }

    std::string m_strDir, m_strBin;
    e2e::CChildProcess m_gateway, m_display;
    webtest::CBrowser m_browser;
    int m_nGatewayPort = 0, m_nWebPort = 0, m_nGatewayRuns = 0, m_nDisplayRuns = 0;
};

bool IsRed(QRgb c) {
    return qRed(c) > 150 && qGreen(c) < 60 && qBlue(c) < 60;
}
bool IsDark(QRgb c) {
    return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40;
}

TEST_F(WebBrowserTest, PageFollowsEachTallyAndNameOfTheGatewaysDemo) {
    const QString page = OpenTally();
    // Red (RPL100, then CAM001) and dark (FEED001) are both in the demo's cycle. The demo moves
    // on every 0.3 s: a screenshot counts when the page still shows the same tally after it.
    auto shotOf = [&](int shown, const std::string& name) {
        const std::string test = "tavrin.state().shown === " + std::to_string(shown);
        std::pair<QRgb, QRgb> edges{0, 0};
        for (int attempt = 0; attempt < 5; ++attempt) {
            EXPECT_TRUE(m_browser.WaitTrue(page, QString::fromStdString(test), 20s));
            edges = EdgeColours(page, name);
            if (m_browser.Eval(page, QString::fromStdString(test)).toBool()) {
                break;
            }
        }
        return edges;
    };
    const auto [redLeft, redRight] = shotOf(2, "web-umd-red");
    EXPECT_TRUE(IsRed(redLeft) && IsRed(redRight)) << std::hex << redLeft << " " << redRight;
    const auto [darkLeft, darkRight] = shotOf(0, "web-umd-dark");
    EXPECT_TRUE(IsDark(darkLeft) && IsDark(darkRight)) << std::hex << darkLeft;
    EXPECT_EQ(m_browser.Eval(page, "tavrin.state().name").toString(), "FEED001");

    // A few more cycles, then every demo step is matched with its arrival in the page.
    std::this_thread::sleep_for(4s);
    const auto steps = DemoSteps(m_gateway.Output());
    const QJsonArray log = m_browser.Eval(page, "tavrin.log.filter(e => e.n === 1)").toArray();
    ASSERT_GE(steps.size(), 20u);
    ASSERT_FALSE(log.isEmpty());
    // Steps from before the page connected are not the page's to show.
    const double since = log.first().toObject().value("t").toDouble();
    std::size_t counted = 0;
    std::vector<double> latencies;
    for (const CDemoStep& step : steps) {
        if (step.dAtMs <= since) {
            continue;
        }
        ++counted;
        for (const QJsonValue& value : log) {
            const QJsonObject e = value.toObject();
            // The gateway notes the time just after its send; on a busy machine it may be
            // noted late, so an arrival a little before it is this step's (the same source
            // and tally come round again only after a whole cycle of steps).
            if (e.value("src").toInt() == step.nSource && e.value("tally").toInt() == step.nTally &&
                e.value("t").toDouble() >= step.dAtMs - 20.0) {
                latencies.push_back(e.value("t").toDouble() - step.dAtMs);
                break;
            }
        }
    }
    // Steps at the very end may still be on their way.
    ASSERT_GE(counted, 10u);
    ASSERT_GE(latencies.size() + 2, counted);
    const double p50 = Percentile(latencies, 0.5), p99 = Percentile(latencies, 0.99);
    std::printf("gateway-to-page latency over %zu steps: p50 %.1f ms, p99 %.1f ms\n",
                latencies.size(), p50, p99);
    // Generous: the figure itself is measured by bench/web/run on a quiet machine.
    EXPECT_LT(p99, 1000.0);
}

// A stale tally looks as on the wall: a third of the colour under grey stripes, never the
// live colour, and "no link m:ss" as large as a line of the name can be read across a room.
TEST_F(WebBrowserTest, StaleWhenTheGatewayStopsAndLiveAgainWhenItReturns) {
    const QString list = m_browser.Open(Url("/"), 800, 600);
    const QString page = OpenTally();
    // The demo moves on every 0.3 s: the gateway is stopped again until it stops on a lit tally.
    for (int attempt = 0;; ++attempt) {
        ASSERT_TRUE(m_browser.WaitTrue(page, "(s => s.live && s.shown > 0)(tavrin.state())", 20s));
        m_gateway.Stop();
        ASSERT_TRUE(m_browser.WaitTrue(page, "!tavrin.state().live", 10s));
        if (m_browser.Eval(page, "tavrin.state().shown > 0").toBool() || attempt == 4) {
            break;
        }
        ASSERT_TRUE(StartGateway());
    }
    // On the list the stripes mark the lit lamp of a stale tally, never a dark one.
    EXPECT_TRUE(m_browser.WaitTrue(
        list,
        "(lamps => { const hatched = l => getComputedStyle(l).backgroundImage.includes('gradient');"
        " return !tavrin.state().live && lamps.some(l => l.classList.contains('on') && hatched(l))"
        " && lamps.every(l => hatched(l) === l.classList.contains('on')); })"
        "(Array.from(document.querySelectorAll('#rows .lamp')))",
        10s))
        << State(list);
    ASSERT_TRUE(m_browser.WaitTrue(
        page,
        "(s => !s.live && s.status.startsWith('no link 0:') && s.body.includes('dim'))"
        "(tavrin.state())",
        10s))
        << m_browser.Eval(page, "JSON.stringify(tavrin.state())").toString().toStdString();
    const std::string path = m_strDir + "/web-umd-stale.png";
    ASSERT_TRUE(m_browser.Screenshot(page, path));
    const QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    int hatch = 0, bright = 0;
    for (int y = 0; y < shot.height(); y += 2) {
        for (int x = 0; x < shot.width(); x += 2) {
            const QRgb c = shot.pixel(x, y);
            hatch += qRed(c) > 100 && qRed(c) < 160 && std::abs(qRed(c) - qGreen(c)) < 12 &&
                     std::abs(qRed(c) - qBlue(c)) < 12;
            bright += qRed(c) > 180 && qGreen(c) < 60 ? 1 : qGreen(c) > 150 && qRed(c) < 60 ? 1 : 0;
        }
    }
    const int samples = (shot.width() / 2) * (shot.height() / 2);
    EXPECT_GT(hatch, samples / 20) << "grey stripes over the dimmed colour";
    EXPECT_EQ(bright, 0) << "no pixel in a live tally's colour";
    EXPECT_TRUE(m_browser.WaitTrue(
        page,
        "parseFloat(getComputedStyle(document.getElementById('status')).fontSize) >= "
        "0.1 * Math.min(innerWidth, innerHeight)",
        2s));
    ASSERT_TRUE(StartGateway());
    // Same port: the display connects again by itself.
    EXPECT_TRUE(m_browser.WaitTrue(page, "(s => s.live && s.status === '')(tavrin.state())", 20s));
}

TEST_F(WebBrowserTest, SaysAtOnceWhenTheDisplayGoesAndReconnectsWhenItReturns) {
    const QString page = OpenTally();
    m_display.Stop();
    EXPECT_TRUE(m_browser.WaitTrue(
        page, "(s => !s.connected && s.status.startsWith('display lost'))(tavrin.state())", 2s));
    ASSERT_TRUE(StartDisplay());
    EXPECT_TRUE(
        m_browser.WaitTrue(page, "(s => s.connected && s.live && !!s.name)(tavrin.state())", 20s));
}

TEST_F(WebBrowserTest, ListShowsEveryDisplayWithItsLabelAsUnicode) {
    const QString page = m_browser.Open(Url("/"), 800, 600);
    ASSERT_TRUE(
        m_browser.WaitTrue(page, "(s => s.connected && s.count === 3)(tavrin.state())", 20s));
    const QString labels =
        m_browser
            .Eval(page, "Array.from(document.querySelectorAll('#rows tr td:nth-child(2)'))"
                        ".map(td => td.textContent).join('|')")
            .toString();
    // [Display] Label names display 1, as on the window.
    EXPECT_EQ(labels, QString::fromUtf8("Studio A|CAM 1|Kamera \xC3\x9C"));
    EXPECT_TRUE(m_browser.WaitTrue(
        page, "document.querySelectorAll('#rows .name')[2].textContent.length > 0", 5s));
}

// A copy of a screenshot in $TAVRIN_WEB_SHOTS, when set, to look at.
void Keep(const std::string& path) {
    if (const char* dir = std::getenv("TAVRIN_WEB_SHOTS")) {
        std::error_code ec;
        std::filesystem::copy_file(
            path, std::string(dir) + "/" + std::filesystem::path(path).filename().string(),
            std::filesystem::copy_options::overwrite_existing, ec);
    }
}

// The widths of a small phone, a common phone and a tablet in landscape.
constexpr int WIDTHS[] = {320, 390, 1024};

// Elements of the page whose box reaches outside the viewport's width, as "tag.class#id", and
// the document's own overflow: empty when nothing is cut off.
const QString CUT_OFF =
    "(() => { const w = document.documentElement.clientWidth; const cut = Array.from("
    "document.querySelectorAll('body *')).filter(e => { const r = e.getBoundingClientRect();"
    " return r.width > 0 && (r.left < -0.5 || r.right > w + 0.5); }).map(e => e.tagName + '.' +"
    " e.className + '#' + e.id); if (document.documentElement.scrollWidth > w) {"
    " cut.push('document ' + document.documentElement.scrollWidth + ' > ' + w); }"
    " return cut.join(' '); })()";

// What zbarimg (an independent decoder) reads in an image, one text a line, sorted.
std::vector<std::string> Decode(const std::string& png) {
    const std::string out = png + ".txt";
    std::vector<std::string> texts;
    if (std::system(("zbarimg -q --raw '" + png + "' > '" + out + "' 2>/dev/null").c_str()) != 0) {
        return texts;
    }
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            texts.push_back(line);
        }
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

TEST_F(WebBrowserTest, ListFitsAPhoneAndItsCodesScanBackToThePages) {
    if (std::system("command -v zbarimg > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "zbarimg (Debian's zbar-tools) is not installed";
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(m_nWebPort);
    const std::vector<std::string> urls = {base + "/umd/1", base + "/umd/2", base + "/umd/3"};
    for (const int width : WIDTHS) {
        const QString page = m_browser.Open(Url("/"), width, 1000);
        ASSERT_TRUE(m_browser.WaitTrue(
            page,
            "(s => s.connected && s.count === 3)(tavrin.state()) && Array.from("
            "document.querySelectorAll('img.qr')).every(i => i.complete && i.naturalWidth > 0)"
            " && document.querySelectorAll('img.qr').length === 3",
            20s))
            << width;
        EXPECT_EQ(m_browser.Eval(page, CUT_OFF).toString().toStdString(), "") << width;
        const std::string shot = m_strDir + "/web-list-" + std::to_string(width) + ".png";
        ASSERT_TRUE(m_browser.Screenshot(page, shot));
        EXPECT_EQ(Decode(shot), urls) << width;
        Keep(shot);
    }
}

TEST_F(WebBrowserTest, RouterFitsEveryWidthFollowsTheDemoFiltersAndGoesStale) {
    for (const int width : WIDTHS) {
        const QString page = m_browser.Open(Url("/router"), width, 800);
        ASSERT_TRUE(m_browser.WaitTrue(
            page, "(s => s.connected && s.live && s.rows === 1024)(tavrin.state())", 20s))
            << width << " " << State(page);
        EXPECT_EQ(m_browser.Eval(page, CUT_OFF).toString().toStdString(), "") << width;
        const std::string shot = m_strDir + "/web-router-" + std::to_string(width) + ".png";
        ASSERT_TRUE(m_browser.Screenshot(page, shot));
        Keep(shot);
        if (width != WIDTHS[2]) {
            continue;
        }
        // The demo moves destination 1 from source to source: its row follows, in place.
        EXPECT_TRUE(m_browser.WaitTrue(
            page, "new Set(tavrin.log.filter(e => e.d === 1).map(e => e.src)).size >= 3", 20s));
        EXPECT_TRUE(m_browser.WaitTrue(
            page,
            "(l => document.querySelector('#rows tr .name').textContent === l[l.length - 1].name)"
            "(tavrin.log.filter(e => e.d === 1))",
            5s));
        // Level 1 of the demo router: every fourth destination shows CAM004.
        m_browser.Eval(page, "(f => { f.value = 'cam004'; f.dispatchEvent(new Event('input'));"
                             " return true; })(document.getElementById('filter'))");
        EXPECT_EQ(m_browser.Eval(page, "tavrin.state().visible").toInt(), 256);
        EXPECT_TRUE(m_browser
                        .Eval(page, "Array.from(document.querySelectorAll('#rows tr'))"
                                    ".filter(tr => !tr.hidden).every(tr =>"
                                    " tr.querySelector('.name').textContent === 'CAM004')")
                        .toBool());
        // The link lost: the stale form of the other pages, lamps dimmed (StaleTally=dim).
        m_gateway.Stop();
        EXPECT_TRUE(m_browser.WaitTrue(
            page,
            "(s => !s.live && s.status.startsWith('no link') && s.body.includes('stale'))"
            "(tavrin.state()) && document.querySelectorAll('#rows .lamp.dim').length > 0",
            10s))
            << State(page);
    }
}

} // namespace
