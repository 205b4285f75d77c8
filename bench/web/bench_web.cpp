// tavrin-bench-web URL PAGES MEASURE_S HOLD_S GATEWAY_LOG WORK_DIR
//
// Opens the display's list page at URL in headless Chromium tabs and puts PAGES pages of
// display 1 in them as frames (ten a tab), each with its own WebSocket link; prints "ready" once
// all show the live state, waits MEASURE_S seconds, and prints for every demo step the gateway
// logged meanwhile (GATEWAY_LOG) the time it took to reach each page:
//   "web: pages=N steps=S samples=K p50_ms=A p99_ms=B max_ms=C"
// Then it keeps the pages open for HOLD_S seconds more (prints "hold") and ends.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/web/devtools.h"

namespace {

using namespace std::chrono_literals;

struct Step {
    int nSource;
    int nTally;
    double dAtMs;
};

std::vector<Step> ReadSteps(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    std::vector<Step> steps;
    const std::regex line(R"(<- source (\d+), tally (\d) at ([0-9.]+))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it) {
        steps.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stod((*it)[3])});
    }
    return steps;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

volatile std::sig_atomic_t g_bStop = 0;

// Waits, unless asked to stop (SIGTERM, SIGINT): the browser is ended either way.
void Wait(std::chrono::milliseconds ms) {
    const auto end = std::chrono::steady_clock::now() + ms;
    while (std::chrono::steady_clock::now() < end && g_bStop == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(5ms);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::signal(SIGTERM, [](int) { g_bStop = 1; });
    std::signal(SIGINT, [](int) { g_bStop = 1; });
    if (argc != 7) {
        std::fprintf(stderr,
                     "usage: tavrin-bench-web URL PAGES MEASURE_S HOLD_S GATEWAY_LOG DIR\n");
        return 2;
    }
    const QString url = argv[1];
    const int pages = std::atoi(argv[2]);
    const int measure = std::atoi(argv[3]);
    const int hold = std::atoi(argv[4]);
    const std::string gatewayLog = argv[5];
    webtest::CBrowser browser;
    if (!browser.Start(argv[6])) {
        std::fprintf(stderr, "bench-web: chromium did not start\n");
        return 1;
    }
    // The pages are spread over tabs of ten frames: each tab is a renderer of its own, as
    // phones are browsers of their own.
    const int perTab = 10;
    std::vector<QString> tabs;
    const QString frames = "Array.from(document.querySelectorAll('iframe'))";
    const QString connected = frames +
                              ".filter(f => f.contentWindow.tavrin && (s => s.connected && s.live)"
                              "(f.contentWindow.tavrin.state())).length";
    for (int first = 0; first < pages; first += perTab) {
        const QString tab = browser.Open(url, 640, 480);
        if (tab.isEmpty() || !browser.WaitTrue(tab, "tavrin.state().connected", 60s)) {
            std::fprintf(stderr, "bench-web: a list page did not connect\n");
            return 1;
        }
        const int n = std::min(perTab, pages - first);
        browser.Eval(tab, QString("(() => { for (let i = 0; i < %1; i++) {"
                                  " const f = document.createElement('iframe');"
                                  " f.src = '/umd/1'; f.width = 100; f.height = 80;"
                                  " document.body.appendChild(f); } return true; })()")
                              .arg(n));
        if (!browser.WaitTrue(tab, connected + QString(" === %1").arg(n), 120s)) {
            std::fprintf(stderr, "bench-web: only %d pages of a tab connected\n",
                         browser.Eval(tab, connected).toInt());
            return 1;
        }
        tabs.push_back(tab);
    }
    const QString list = tabs.front();
    const double since =
        browser.Eval(list, "performance.timeOrigin + performance.now()").toDouble();
    std::printf("ready\n");
    std::fflush(stdout);
    Wait(std::chrono::seconds(measure));

    QJsonArray logs;
    for (const QString& tab : tabs) {
        const QJsonArray some =
            browser
                .Eval(tab, frames + ".map(f => f.contentWindow.tavrin.log.filter(e => e.n === 1))")
                .toArray();
        for (const QJsonValue& page : some) {
            logs.append(page);
        }
    }
    std::vector<Step> steps;
    for (const Step& step : ReadSteps(gatewayLog)) {
        // Steps at the very end may still be on their way.
        if (step.dAtMs > since && step.dAtMs < since + measure * 1000.0 - 1000.0) {
            steps.push_back(step);
        }
    }
    std::vector<double> latencies;
    int missing = 0;
    for (const QJsonValue& page : logs) {
        const QJsonArray log = page.toArray();
        for (const Step& step : steps) {
            bool found = false;
            for (const QJsonValue& value : log) {
                const QJsonObject e = value.toObject();
                if (e.value("src").toInt() == step.nSource &&
                    e.value("tally").toInt() == step.nTally &&
                    e.value("t").toDouble() >= step.dAtMs - 1.0) {
                    latencies.push_back(e.value("t").toDouble() - step.dAtMs);
                    found = true;
                    break;
                }
            }
            missing += found ? 0 : 1;
        }
    }
    std::printf("web: pages=%d steps=%zu samples=%zu missing=%d p50_ms=%.1f p99_ms=%.1f "
                "max_ms=%.1f\n",
                static_cast<int>(logs.size()), steps.size(), latencies.size(), missing,
                Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                Percentile(latencies, 1.0));
    std::fflush(stdout);
    Wait(std::chrono::seconds(hold));
    int still = 0;
    for (const QString& tab : tabs) {
        still += browser.Eval(tab, connected).toInt();
    }
    std::printf("hold: pages=%d\n", still);
    std::fflush(stdout);
    browser.Stop();
    return 0;
}
