// TSL UMD 5.0 output of the real display, received by an independent implementation (the
// tsl-umd-v5 package under Node.js, tests/tsl/peer): the display runs against the stand-in
// gateway's demo on 127.0.0.1 and the receiver's JSON lines are checked after the download, a
// live route change and a tally change, over UDP and over TCP.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/tools/gateway_process.h"

namespace {

using namespace std::chrono_literals;

struct Received {
    int nPacket = 0;
    int nMessages = 0;
    bool bPbcOk = false;
    int nVersion = -1;
    int nFlags = -1;
    int nScreen = -1;
    int nIndex = -1;
    std::string strText;
    int nLeft = -1;
    int nTextTally = -1;
    int nRight = -1;
    int nBrightness = -1;
    int nControlData = -1;
};

// What one display shows: text and the three tallies.
struct Shown {
    std::string strText;
    int nLeft, nTextTally, nRight;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << "\"" << s.strText << "\" lh=" << s.nLeft << " text=" << s.nTextTally
              << " rh=" << s.nRight;
}

// The receiver's display messages, in arrival order; errors it reported go to pErrors.
std::vector<Received> ParseReceiverOutput(const std::string& output,
                                          std::vector<std::string>* pErrors) {
    std::vector<Received> list;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (o.contains("error")) {
            pErrors->push_back(line);
        }
        if (!o.contains("index")) {
            continue;
        }
        Received r;
        r.nPacket = o["packet"].toInt();
        r.nMessages = o["messages"].toInt();
        r.bPbcOk = o["pbc_ok"].toBool();
        r.nVersion = o["version"].toInt();
        r.nFlags = o["flags"].toInt();
        r.nScreen = o["screen"].toInt();
        r.nIndex = o["index"].toInt();
        r.strText = o["text"].toString().toStdString();
        r.nLeft = o["lh"].toInt();
        r.nTextTally = o["text_tally"].toInt();
        r.nRight = o["rh"].toInt();
        r.nBrightness = o["brightness"].toInt();
        r.nControlData = o["control_data"].toInt();
        list.push_back(r);
    }
    return list;
}

// The distinct states one index went through (repeats from refreshes folded).
std::vector<Shown> History(const std::vector<Received>& list, int index) {
    std::vector<Shown> history;
    for (const Received& r : list) {
        if (r.nIndex != index) {
            continue;
        }
        const Shown s{r.strText, r.nLeft, r.nTextTally, r.nRight};
        if (history.empty() || !(history.back() == s)) {
            history.push_back(s);
        }
    }
    return history;
}

bool StartsWith(const std::vector<Shown>& history, const std::vector<Shown>& expected) {
    return history.size() >= expected.size() &&
           std::equal(expected.begin(), expected.end(), history.begin());
}

std::string Describe(const std::vector<Shown>& history) {
    std::ostringstream os;
    for (const Shown& s : history) {
        os << "\n  " << s;
    }
    return os.str();
}

// node's full path from PATH (children start without a PATH search), or "" when absent.
std::string FindNode() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/usr/local/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/node";
        if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

class TslPeerTest : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        m_strPeerDir = TAVRIN_TSL_PEER_DIR;
        m_strNode = FindNode();
        if (!std::filesystem::exists(m_strPeerDir + "/node_modules/tsl-umd-v5/index.js") ||
            m_strNode.empty()) {
            GTEST_SKIP() << "Node.js or the tsl-umd-v5 package is missing (scripts/bootstrap "
                            "installs them)";
        }
        char templ[] = "/tmp/tavrin-tsl-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        m_strDir = templ;
    }
    void TearDown() override {
        m_display.Stop();
        m_receiver.Stop();
        m_gateway.Stop();
        if (!HasFailure() && !m_strDir.empty()) {
            std::filesystem::remove_all(m_strDir);
        } else if (!m_strDir.empty()) {
            std::printf("TSL test files kept in %s\n", m_strDir.c_str());
        }
    }

    // The receiver's port, once it says it listens.
    int StartReceiver(const std::string& transport) {
        const std::string log = m_strDir + "/receiver.log";
        if (!m_receiver.Start(
                {m_strNode, m_strPeerDir + "/receive.js", transport, "--max-seconds", "60"}, log)) {
            return 0;
        }
        if (!m_receiver.WaitForOutput("\"listening\":", 10s)) {
            return 0;
        }
        const std::string out = m_receiver.Output();
        return std::atoi(out.c_str() + out.find("\"listening\":") + 12);
    }

    bool StartDisplay(int gatewayPort, const std::string& tsl) {
        const std::string ini = m_strDir + "/settings.ini";
        std::ofstream out(ini);
        // Only ever the loopback address: the display must not reach any other machine.
        out << "[Setup]\nIP=127.0.0.1\nIPPort=" << gatewayPort
            << "\nDst=1\nID=1\nLV=1\nTALLY=1\nDESCRIPTION=0\n\n[TSL]\n"
            << tsl;
        out.close();
        return m_display.Start({TAVRIN_DISPLAY_PATH, "-f", ini}, m_strDir + "/display.log",
                               {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", m_strDir}});
    }

    std::vector<Received>
    WaitForReceived(const std::function<bool(const std::vector<Received>&)>& pred,
                    std::chrono::milliseconds timeout, std::vector<std::string>* pErrors) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            pErrors->clear();
            std::vector<Received> list = ParseReceiverOutput(m_receiver.Output(), pErrors);
            if (pred(list) || std::chrono::steady_clock::now() >= deadline) {
                return list;
            }
            std::this_thread::sleep_for(50ms);
        }
    }

    std::string m_strPeerDir;
    std::string m_strNode;
    std::string m_strDir;
    CGatewayProcess m_gateway;
    e2e::CChildProcess m_receiver;
    e2e::CChildProcess m_display;
};

TEST_P(TslPeerTest, DownloadRouteAndTallyChangesReachTheReceiver) {
    const std::string transport = GetParam();
    const int receiverPort = StartReceiver(transport);
    ASSERT_GT(receiverPort, 0) << m_receiver.Output();
    // The demo routes a new source with a new tally to destination 1, level 1 each second.
    ASSERT_TRUE(m_gateway.Start({"--demo", "--demo-interval", "1", "--poll-interval", "0"}));
    const int gatewayPort = m_gateway.WaitForPort();
    ASSERT_GT(gatewayPort, 0);
    ASSERT_TRUE(
        StartDisplay(gatewayPort, "Protocol=5.0\nTransport=" + transport +
                                      "\nAddress=127.0.0.1:" + std::to_string(receiverPort) +
                                      "\nScreen=7\n"
                                      "Displays=0=1/1/1, 1=2/1/1, 2=3/1/1/d, 3=4/1/1, 9=1/2/1\n"));

    // Tallies: lh red (1) with the red lamp, rh green (2) with the green lamp, text tally
    // red, green or amber (3).
    // Index 0 follows the demo: the image's route, then five live route and tally changes.
    const std::vector<Shown> kIndex0 = {
        {"CAM001", 1, 1, 0},  // downloaded: tally 2, red
        {"VTR001", 0, 2, 2},  // tally 1, green
        {"STU005", 1, 3, 2},  // tally 3, both: amber text
        {"FEED001", 0, 0, 0}, // tally 0
        {"RPL100", 1, 1, 0},  // tally 2, red
    };
    // Index 9 watches source 9 on level 2: the demo's first step changes only its tally.
    const std::vector<Shown> kIndex9 = {{"VTR001", 1, 1, 0}, {"VTR001", 0, 2, 2}};
    std::vector<std::string> errors;
    const std::vector<Received> list = WaitForReceived(
        [&](const std::vector<Received>& l) {
            return StartsWith(History(l, 0), kIndex0) && StartsWith(History(l, 9), kIndex9);
        },
        30s, &errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(StartsWith(History(list, 0), kIndex0)) << Describe(History(list, 0));
    EXPECT_TRUE(StartsWith(History(list, 9), kIndex9)) << Describe(History(list, 9));
    // The other displays stay as downloaded: both lamps; the description of source 3, dark;
    // green only.
    EXPECT_EQ(History(list, 1), (std::vector<Shown>{{"CAM002", 1, 3, 2}}));
    // A description comes right after the download: the display waits for it rather than
    // sending sixteen dots first.
    EXPECT_EQ(History(list, 2), (std::vector<Shown>{{"Camera 3", 0, 0, 0}}))
        << Describe(History(list, 2));
    EXPECT_EQ(History(list, 3), (std::vector<Shown>{{"CAM004", 0, 2, 2}}));
    ASSERT_FALSE(list.empty());
    bool bWholeState = false;
    for (const Received& r : list) {
        EXPECT_TRUE(r.bPbcOk);
        EXPECT_EQ(r.nVersion, 0);
        EXPECT_EQ(r.nFlags, 0);
        EXPECT_EQ(r.nScreen, 7);
        EXPECT_EQ(r.nBrightness, 3);
        EXPECT_EQ(r.nControlData, 0);
        bWholeState = bWholeState || r.nMessages == 5;
    }
    // The download (and each refresh) carries all five displays in one packet.
    EXPECT_TRUE(bWholeState);
}

// One display a packet, for receivers that read only the first display of a packet; the link
// to the gateway lost: every tally off at once with the names kept; the next download brings
// the true state back.
TEST_P(TslPeerTest, OneDisplayAPacketAndTalliesOffWhileTheLinkIsLost) {
    const std::string transport = GetParam();
    const int receiverPort = StartReceiver(transport);
    ASSERT_GT(receiverPort, 0) << m_receiver.Output();
    ASSERT_TRUE(m_gateway.Start({"--poll-interval", "0"}));
    const int gatewayPort = m_gateway.WaitForPort();
    ASSERT_GT(gatewayPort, 0);
    ASSERT_TRUE(StartDisplay(gatewayPort, "Transport=" + transport + "\nAddress=127.0.0.1:" +
                                              std::to_string(receiverPort) +
                                              "\nPacket=one\nDisplays=0=1/1/1, 1=2/1/1\n"));
    const Shown kLive0{"CAM001", 1, 1, 0}, kLive1{"CAM002", 1, 3, 2};
    const Shown kOff0{"CAM001", 0, 0, 0}, kOff1{"CAM002", 0, 0, 0};
    std::vector<std::string> errors;
    auto has = [](const std::vector<Shown>& history, const std::vector<Shown>& expected) {
        return StartsWith(history, expected);
    };
    std::vector<Received> list = WaitForReceived(
        [&](const std::vector<Received>& l) {
            return has(History(l, 0), {kLive0}) && has(History(l, 1), {kLive1});
        },
        20s, &errors);
    ASSERT_TRUE(has(History(list, 0), {kLive0})) << Describe(History(list, 0));

    m_gateway.Stop();
    list = WaitForReceived(
        [&](const std::vector<Received>& l) {
            return has(History(l, 0), {kLive0, kOff0}) && has(History(l, 1), {kLive1, kOff1});
        },
        10s, &errors);
    EXPECT_TRUE(has(History(list, 0), {kLive0, kOff0})) << Describe(History(list, 0));
    EXPECT_TRUE(has(History(list, 1), {kLive1, kOff1})) << Describe(History(list, 1));

    // The gateway is back on its port: the display finds it (its watchdog first counts five
    // silent heartbeat periods), downloads, and the tallies are lit again.
    CGatewayProcess again;
    ASSERT_TRUE(again.Start({"--port", std::to_string(gatewayPort), "--poll-interval", "0"}));
    list = WaitForReceived(
        [&](const std::vector<Received>& l) {
            return has(History(l, 0), {kLive0, kOff0, kLive0}) &&
                   has(History(l, 1), {kLive1, kOff1, kLive1});
        },
        40s, &errors);
    EXPECT_EQ(History(list, 0), (std::vector<Shown>{kLive0, kOff0, kLive0}));
    EXPECT_EQ(History(list, 1), (std::vector<Shown>{kLive1, kOff1, kLive1}));
    EXPECT_TRUE(errors.empty()) << errors.front();
    for (const Received& r : list) {
        EXPECT_EQ(r.nMessages, 1) << "packet " << r.nPacket;
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, TslPeerTest, testing::Values("udp", "tcp"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

} // namespace
