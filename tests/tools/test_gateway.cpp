// The stand-in gateway as a display meets it: handshake, download, descriptions, heartbeat
// answers, status poll checks, demo changes and the misbehaviour options.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/tools/gateway_process.h"
#include "tests/tools/test_client.h"

namespace {

constexpr std::size_t IMAGE_BYTES = 32768;
constexpr int WAIT_MS = 3000;

std::uint8_t Command(const Bytes& f) {
    return f.size() > 4 ? f[4] : 0xFF;
}
bool IsData(const Bytes& f) {
    return f.size() >= 10 && Command(f) == 0x00;
}
int Function(const Bytes& f) {
    return f[9] & 0x0F;
}
bool IsDescription(const Bytes& f) {
    return IsData(f) && f.size() == 35 && Function(f) == 12 && f[11] == 0x1B && f[2] == 0 &&
           f[3] == 27;
}
bool IsStatusPoll(const Bytes& f) {
    return IsData(f) && f.size() == 15 && Function(f) == 3 && f[11] == 0x1F && f[12] == 0xFF &&
           f[13] == 0x00 && f[14] == 0x01;
}

// Stores a memory write (FN_WRITE, or the FN_EXT_WRITE bank-1 form) into image; false for
// any other frame. count[] (if given) counts the writes of every byte.
bool ApplyWrite(const Bytes& f, Bytes& image, std::vector<int>* count = nullptr) {
    if (!IsData(f) || f.size() < 13)
        return false;
    std::size_t offset = 0, data = 0;
    if (Function(f) == 4) {
        offset = static_cast<std::size_t>(f[11] << 8 | f[12]);
        data = 13;
    } else if (Function(f) == 12 && f.size() >= 15 && f[11] == 0x04 && f[12] == 0x01) {
        offset = 0x4000 + static_cast<std::size_t>(f[13] << 8 | f[14]);
        data = 15;
    } else {
        return false;
    }
    for (std::size_t i = data; i < f.size() && offset < IMAGE_BYTES; ++i, ++offset) {
        image[offset] = f[i];
        if (count)
            ++(*count)[offset];
    }
    return true;
}

// Readers of the image layout, written here from the layout itself and not from the gateway.
std::size_t BankBase(int n) {
    return n < 513 ? 0 : 0x4000;
}
int InBank(int n) {
    return n < 513 ? n : n - 512;
}

int Crosspoint(const Bytes& image, int dst, int level) {
    const std::size_t at = BankBase(dst) + 0x2000 + 0x400 * (level - 1) + 2 * (InBank(dst) - 1);
    return (image[at] & 0x0F) * 256 + image[at + 1];
}

int Tally(const Bytes& image, int source, int group) {
    const std::size_t block =
        BankBase(source) + (group <= 4 ? 0x17C0 + 32 * (group - 1) : 0x18E4 + 32 * (group - 5));
    std::uint8_t table[128] = {};
    int used = 0;
    for (int bit = 0; bit < 128; ++bit)
        if ((image[block + bit / 8] >> (bit % 8) & 1) && used < 16)
            table[bit] = image[block + 16 + used++];
    const int n = InBank(source) - 1;
    return table[n / 4] >> (2 * (n % 4)) & 3;
}

// Short name with extended naming on: prefix index from H bits 7-4 and bit 3, 10-bit number.
std::string Name(const Bytes& image, int source) {
    const std::size_t entry = BankBase(source) + 0x100 + 4 * (InBank(source) - 1);
    const int h = image[entry], l = image[entry + 1];
    const int prefix = (h >> 4) + (h & 0x08 ? 16 : 0);
    const std::size_t p = prefix < 16 ? 8 * prefix : 0x4000 + 8 * (prefix - 16);
    std::string text;
    for (std::size_t i = 0; i < 4 && image[p + i] != 0; ++i)
        text += static_cast<char>(image[p + i]);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", (h & 0x03) * 256 + l);
    return text + digits;
}

std::string WriteFile(const std::string& name, std::size_t size) {
    const std::string path = ::testing::TempDir() + name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < size; ++i)
        file.put(static_cast<char>(i * 7 + i / 256));
    return path;
}

class GatewayTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_gateway.Running()) {
            EXPECT_EQ(m_gateway.Stop(), 0) << "SIGTERM must stop the gateway cleanly";
        }
    }

    void StartAndConnect(const std::vector<std::string>& args) {
        ASSERT_TRUE(m_gateway.Start(args));
        m_nPort = m_gateway.WaitForPort();
        ASSERT_NE(m_nPort, 0);
        ASSERT_TRUE(m_client.Connect(m_nPort));
    }

    // The display's side of the handshake and download: CMD_PRIMARY_OK, ack, image request,
    // then exactly 254 counted messages, each acknowledged, that write every byte once.
    void Download() { Download(m_client, m_image); }
    void Download(CTestClient& client, Bytes& image) {
        Bytes f;
        ASSERT_TRUE(client.ReadFrame(f, WAIT_MS));
        ASSERT_EQ(f, (Bytes{0x00, 0x06, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00}));
        client.Send(AckFrame());
        client.Send(ImageRequestFrame());
        std::vector<int> count(IMAGE_BYTES, 0);
        for (int counted = 0; counted < 254;) {
            ASSERT_TRUE(client.ReadFrame(f, WAIT_MS)) << "after " << counted << " messages";
            ASSERT_LE(f.size(), 264u);
            ASSERT_EQ(f[2] << 8 | f[3], static_cast<int>(f.size()) - 8);
            ASSERT_TRUE(IsData(f));
            ASSERT_EQ(f[9] >> 4, 0xC);
            ASSERT_TRUE(ApplyWrite(f, image, &count));
            client.Send(AckFrame());
            ++counted;
        }
        for (std::size_t i = 0; i < IMAGE_BYTES; ++i)
            ASSERT_EQ(count[i], 1) << "image offset " << i;
    }

    // Reads live frames, acknowledging data frames and applying writes, until pred(frame).
    template <typename Pred> bool ReadUntil(Pred pred, Bytes& f, int timeoutMs = WAIT_MS) {
        return ReadUntil(m_client, m_image, pred, f, timeoutMs);
    }
    template <typename Pred>
    static bool ReadUntil(CTestClient& client, Bytes& image, Pred pred, Bytes& f,
                          int timeoutMs = WAIT_MS) {
        while (client.ReadFrame(f, timeoutMs)) {
            if (IsData(f)) {
                ApplyWrite(f, image);
                client.Send(AckFrame());
            }
            if (pred(f))
                return true;
        }
        return false;
    }

    CGatewayProcess m_gateway;
    CTestClient m_client;
    int m_nPort = 0;
    Bytes m_image = Bytes(IMAGE_BYTES, 0);
};

// --- Download and the demo router, with every way of writing the stream ---

class GatewayDownloadTest : public GatewayTest,
                            public ::testing::WithParamInterface<const char*> {};

TEST_P(GatewayDownloadTest, DeliversDemoImageDescriptionsAndHeartbeatAcks) {
    std::vector<std::string> args = {"--poll-interval", "0"};
    if (*GetParam())
        args.push_back(GetParam());
    StartAndConnect(args);
    Download();

    EXPECT_EQ(Bytes(m_image.begin() + 8, m_image.begin() + 12), (Bytes{'C', 'A', 'M', 0}));
    EXPECT_NE(m_image[0x40FD], 0) << "extended naming";
    // Destination 1 on each level, with the source's tally in group 1.
    const struct {
        int level;
        const char* name;
        int tally;
    } routes[] = {{1, "CAM001", 2}, {2, "VTR001", 2}, {3, "GFX001", 2},  {4, "SAT001", 2},
                  {5, "SRV001", 2}, {6, "STU005", 3}, {7, "FEED001", 2}, {8, "RPL100", 1}};
    for (const auto& route : routes) {
        const int source = Crosspoint(m_image, 1, route.level);
        EXPECT_EQ(Name(m_image, source), route.name) << "level " << route.level;
        EXPECT_EQ(Tally(m_image, source, 1), route.tally) << "level " << route.level;
    }
    EXPECT_EQ(Name(m_image, Crosspoint(m_image, 2, 1)), "CAM002");
    EXPECT_EQ(Name(m_image, Crosspoint(m_image, 513, 1)), "CAM001") << "bank-1 destination";
    for (int group = 1; group <= 8; ++group)
        EXPECT_EQ(Tally(m_image, 1, group), (1 + group) % 4) << "group " << group;

    Bytes f;
    ASSERT_TRUE(ReadUntil([](const Bytes& d) { return IsDescription(d) && d[18] == 1; }, f));
    EXPECT_EQ(f[16], 0);
    EXPECT_EQ(f[17], 0);
    EXPECT_EQ(std::string(f.begin() + 19, f.end()), "Camera 1 Stage A");

    m_client.Send(HeartbeatFrame());
    ASSERT_TRUE(ReadUntil([](const Bytes& d) { return Command(d) == 0x24; }, f));
    EXPECT_EQ(f, (Bytes{0x00, 0x06, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(m_gateway.HasLine("fault:"));
}

INSTANTIATE_TEST_SUITE_P(WriteModes, GatewayDownloadTest,
                         ::testing::Values("", "--split", "--merge"));

TEST_F(GatewayTest, NoAckLeavesHeartbeatsUnanswered) {
    StartAndConnect({"--no-ack", "--poll-interval", "0"});
    Download();
    m_client.Send(HeartbeatFrame());
    m_client.Send(HeartbeatFrame());
    Bytes f;
    EXPECT_FALSE(ReadUntil([](const Bytes& d) { return Command(d) == 0x24; }, f, 700));
}

TEST_F(GatewayTest, ImageFileIsServedAsItIs) {
    const std::string path = WriteFile("gateway-image.bin", IMAGE_BYTES);
    StartAndConnect({"--image", path});
    Download();
    std::ifstream file(path, std::ios::binary);
    const Bytes expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(m_image, expected);
}

TEST_F(GatewayTest, ImageFileOfWrongSizeIsRefused) {
    ASSERT_TRUE(m_gateway.Start({"--image", WriteFile("gateway-short.bin", IMAGE_BYTES - 1)}));
    EXPECT_EQ(m_gateway.WaitExit(WAIT_MS), 2);
    EXPECT_TRUE(m_gateway.WaitForLine("32768", WAIT_MS));
    EXPECT_FALSE(m_gateway.HasLine("listening"));
}

// The first poll gets the right answer, the second a wrong one: the gateway must tell them
// apart.
TEST_F(GatewayTest, StatusPollRepliesAreChecked) {
    StartAndConnect({"--poll-interval", "0.2", "--verbose"});
    Download();
    Bytes f;
    ASSERT_TRUE(ReadUntil(IsStatusPoll, f));
    m_client.Send(StatusReplyFrame());
    ASSERT_TRUE(m_gateway.WaitForLine("status poll: answered", WAIT_MS));
    EXPECT_FALSE(m_gateway.HasLine("fault:"));

    ASSERT_TRUE(ReadUntil(IsStatusPoll, f));
    Bytes wrong = StatusReplyFrame();
    wrong.back() = 0xFE;
    m_client.Send(wrong);
    EXPECT_TRUE(m_gateway.WaitForLine("fault: status poll: wrong reply", WAIT_MS));
}

TEST_F(GatewayTest, LiveFloodReportsFiguresAndExits) {
    StartAndConnect({"--live-flood", "300", "--exit-after-flood", "--poll-interval", "0"});
    Download();
    Bytes f;
    int writes = 0;
    while (ReadUntil([](const Bytes&) { return true; }, f))
        writes += Function(f) == 4;
    EXPECT_EQ(writes, 300);
    EXPECT_TRUE(m_gateway.WaitForLine("flood: frames=300 rate=", WAIT_MS));
    EXPECT_EQ(m_gateway.WaitExit(WAIT_MS), 0);
}

TEST_F(GatewayTest, DownloadWindowHoldsMessagesBackUntilAcknowledged) {
    StartAndConnect({"--download-window", "4", "--poll-interval", "0"});
    Bytes f;
    ASSERT_TRUE(m_client.ReadFrame(f, WAIT_MS)); // primary OK
    m_client.Send(AckFrame());
    m_client.Send(ImageRequestFrame());
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(m_client.ReadFrame(f, WAIT_MS) && IsData(f));
    EXPECT_FALSE(m_client.ReadFrame(f, 100)) << "a fifth message before any acknowledgement";
    // Each acknowledgement lets one more go, until all 254 have been sent.
    for (int sent = 4, acked = 0; acked < 254; ++acked) {
        m_client.Send(AckFrame());
        if (sent < 254) {
            ASSERT_TRUE(m_client.ReadFrame(f, WAIT_MS) && IsData(f)) << "message " << sent;
            ++sent;
        }
    }
    EXPECT_TRUE(m_gateway.WaitForLine("download: messages=254 ms=", WAIT_MS));
    EXPECT_FALSE(m_gateway.HasLine("fault:"));
}

TEST_F(GatewayTest, BadLengthFrameFollowsDownloadThenDescriptions) {
    StartAndConnect({"--bad-length", "--poll-interval", "0"});
    Download();
    Bytes f;
    ASSERT_TRUE(m_client.ReadFrame(f, WAIT_MS));
    EXPECT_EQ(f.size(), 514u);
    EXPECT_EQ(f[0] << 8 | f[1], 0x0200);
    ASSERT_TRUE(m_client.ReadFrame(f, WAIT_MS));
    EXPECT_TRUE(IsDescription(f));
}

// Each demo step routes the next source of the cycle to destination 1, level 1, by a change
// record and by the crosspoint entry, and sets its tally in group 1.
TEST_F(GatewayTest, DemoStepsRouteAndTally) {
    StartAndConnect({"--demo", "--demo-interval", "0.2", "--poll-interval", "0"});
    Download();
    std::vector<int> records;
    std::vector<std::pair<int, int>> shown; // image's route and tally at the end of a step
    Bytes f;
    while (shown.size() < 2 && ReadUntil([](const Bytes& d) { return IsData(d); }, f)) {
        if (Function(f) == 9 && f.size() == 15 && f[12] == 1 && (f[13] >> 4) == 0)
            records.push_back((f[13] & 0x0F) * 256 + f[14]);
        else if (IsDescription(f) && records.size() > shown.size()) {
            const int source = Crosspoint(m_image, 1, 1);
            shown.emplace_back(source, Tally(m_image, source, 1));
        }
    }
    EXPECT_EQ(records, (std::vector<int>{9, 30}));
    EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{9, 1}, {30, 3}}));
    EXPECT_EQ(Name(m_image, 30), "STU005");
}

// --close-after ends with a clean close, --reset-after with a reset; either way the gateway
// then serves the next connection.
class GatewayEndTest : public GatewayTest,
                       public ::testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(GatewayEndTest, EndsConnectionThenServesNext) {
    StartAndConnect({GetParam().first, "0.3", "--poll-interval", "0"});
    Download();
    EXPECT_EQ(m_client.WaitClosed(WAIT_MS), GetParam().second);
    CTestClient next;
    ASSERT_TRUE(next.Connect(m_nPort));
    Bytes f;
    ASSERT_TRUE(next.ReadFrame(f, WAIT_MS));
    EXPECT_EQ(Command(f), 0x22);
}

INSTANTIATE_TEST_SUITE_P(Ends, GatewayEndTest,
                         ::testing::Values(std::make_pair("--close-after", 0),
                                           std::make_pair("--reset-after", ECONNRESET)));

// --- Two gateways of one router: two ports, one process, each made to fail on its own ---

bool IsChangeRecord(const Bytes& f) {
    return IsData(f) && Function(f) == 9 && f.size() == 15 && f[12] == 1 && (f[13] >> 4) == 0;
}
int RecordSource(const Bytes& f) {
    return (f[13] & 0x0F) * 256 + f[14];
}
// A live write of group 1's tally block, as --tally-flips sends it.
bool IsFlip(const Bytes& f) {
    return IsData(f) && Function(f) == 4 && f[11] << 8 == 0x1700 && f[12] == 0xC0;
}
bool IsAck(const Bytes& f) {
    return f == Bytes{0x00, 0x06, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00};
}

class GatewayPortsTest : public GatewayTest {
protected:
    // Two ports and the control channel; extra options after them.
    void StartTwoPorts(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--port", "0", "--control", "0", "--poll-interval", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(m_gateway.Start(args));
        m_ports = m_gateway.WaitForPorts(2);
        ASSERT_EQ(m_ports.size(), 2u);
        ASSERT_NE(m_ports[0], m_ports[1]);
        ASSERT_TRUE(m_control.Connect(m_gateway.WaitForControl()));
    }
    std::string Ask(const std::string& command, int port) {
        return m_control.Ask(command + " " + std::to_string(port), WAIT_MS);
    }
    // The next flip on a connection (other frames acknowledged and applied on the way).
    static bool NextFlip(CTestClient& client, Bytes& image, int timeoutMs = WAIT_MS) {
        Bytes f;
        return ReadUntil(client, image, IsFlip, f, timeoutMs);
    }

    std::vector<int> m_ports;
    CTestClient m_control;
    CTestClient m_second;
    Bytes m_secondImage = Bytes(IMAGE_BYTES, 0);
};

// A display on the second port downloads the router as the first port's display has seen it
// changed, and both then see the same next change.
TEST_F(GatewayPortsTest, BothPortsServeOneRouterAndItsChanges) {
    StartTwoPorts({"--demo", "--demo-interval", "0.6"});
    ASSERT_TRUE(m_client.Connect(m_ports[0]));
    Download();
    Bytes f;
    ASSERT_TRUE(ReadUntil([](const Bytes& d) { return IsChangeRecord(d); }, f));
    const int first = RecordSource(f);
    ASSERT_TRUE(ReadUntil([](const Bytes& d) { return IsDescription(d); }, f));
    ASSERT_EQ(Crosspoint(m_image, 1, 1), first);

    ASSERT_TRUE(m_second.Connect(m_ports[1]));
    Download(m_second, m_secondImage);
    EXPECT_EQ(Crosspoint(m_secondImage, 1, 1), first);
    EXPECT_EQ(Tally(m_secondImage, first, 1), Tally(m_image, first, 1));

    ASSERT_TRUE(ReadUntil([](const Bytes& d) { return IsChangeRecord(d); }, f));
    const int next = RecordSource(f);
    ASSERT_TRUE(ReadUntil(
        m_second, m_secondImage, [](const Bytes& d) { return IsChangeRecord(d); }, f));
    EXPECT_EQ(RecordSource(f), next);
    EXPECT_NE(next, first);
}

// A stalled port sends, reads and answers nothing while the other goes on; on restore what
// waited goes out, the heartbeat's answer included, and nothing is lost.
TEST_F(GatewayPortsTest, StalledPortLeavesTheOtherFlowing) {
    StartTwoPorts({"--tally-flips", "60", "--flip-interval", "0.05"});
    ASSERT_TRUE(m_client.Connect(m_ports[0]));
    Download();
    ASSERT_TRUE(m_second.Connect(m_ports[1]));
    Download(m_second, m_secondImage);
    ASSERT_TRUE(NextFlip(m_second, m_secondImage));

    ASSERT_EQ(Ask("stall", m_ports[1]), "ok");
    Bytes f;
    // What was on its way before the stall, acknowledged before the stall took hold or not.
    while (ReadUntil(m_second, m_secondImage, IsFlip, f, 100)) {
    }
    m_second.Send(HeartbeatFrame());
    m_client.Send(HeartbeatFrame());
    EXPECT_TRUE(ReadUntil(IsAck, f));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(NextFlip(m_client, m_image)) << "flip " << i << " on the other port";
    EXPECT_FALSE(m_second.ReadFrame(f, 200));

    ASSERT_EQ(Ask("restore", m_ports[1]), "ok");
    EXPECT_TRUE(ReadUntil(m_second, m_secondImage, IsAck, f));
    // Once the flips are over, both displays hold the same router.
    ASSERT_TRUE(m_gateway.WaitForLine("flip: n=60 ", 10000));
    while (ReadUntil(m_client, m_image, IsFlip, f, 300)) {
    }
    while (ReadUntil(m_second, m_secondImage, IsFlip, f, 300)) {
    }
    EXPECT_TRUE(m_image == m_secondImage);
}

// --flip-route: each flip routes the next source of 1-N to destination 1, level 1 and gives
// that source alone a new tally, 3 and 0 in turn from round to round and between neighbours;
// the line names the source and its tally, so that what a display shows can be matched to
// the router's state at the time.
TEST_F(GatewayPortsTest, FlipRouteCyclesTheRoutedSourceWithItsOwnTally) {
    StartTwoPorts({"--tally-flips", "7", "--flip-interval", "0.05", "--flip-route", "3"});
    ASSERT_TRUE(m_client.Connect(m_ports[0]));
    Download();
    Bytes f;
    int tallies[4] = {0, Tally(m_image, 1, 1), Tally(m_image, 2, 1), Tally(m_image, 3, 1)};
    for (int n = 1; n <= 7; ++n) {
        const int source = (n - 1) % 3 + 1;
        const int value = ((n - 1) / 3 + source) % 2 ? 3 : 0;
        tallies[source] = value;
        ASSERT_TRUE(ReadUntil([](const Bytes& d) { return IsChangeRecord(d); }, f)) << n;
        EXPECT_EQ(RecordSource(f), source) << "flip " << n;
        // The crosspoint entry follows the record in the same turn.
        ASSERT_TRUE(ReadUntil([](const Bytes& d) { return IsData(d) && Function(d) == 4; }, f));
        EXPECT_EQ(Crosspoint(m_image, 1, 1), source) << "flip " << n;
        for (int s = 1; s <= 3; ++s)
            EXPECT_EQ(Tally(m_image, s, 1), tallies[s]) << "flip " << n << " source " << s;
        EXPECT_TRUE(m_gateway.WaitForLine("flip: n=" + std::to_string(n) +
                                              " value=" + std::to_string(value) + " ",
                                          WAIT_MS));
    }
    // Flip 7 starts the third round: source 1 back at 3, sources 2 and 3 as round 2 left them.
    EXPECT_EQ(tallies[1], 3);
    EXPECT_EQ(tallies[2], 3);
    EXPECT_EQ(tallies[3], 0);
    EXPECT_TRUE(m_gateway.HasLine(" source=3"));
    EXPECT_FALSE(m_gateway.HasLine(" source=4")) << "the cycle is sources 1-3";
}

// close drops the port's connections and refuses new ones; refuse only refuses new ones.
// Either way the other port goes on, and restore brings the port back.
struct SPortFault {
    const char* pszCommand;
    bool bConnectionKept;
};

class GatewayPortFaultTest : public GatewayPortsTest,
                             public ::testing::WithParamInterface<SPortFault> {};

TEST_P(GatewayPortFaultTest, PortRefusesThenComesBackOnRestore) {
    StartTwoPorts({"--tally-flips", "1000", "--flip-interval", "0.05"});
    ASSERT_TRUE(m_client.Connect(m_ports[0]));
    Download();
    ASSERT_TRUE(m_second.Connect(m_ports[1]));
    Download(m_second, m_secondImage);

    ASSERT_EQ(Ask(GetParam().pszCommand, m_ports[1]), "ok");
    if (GetParam().bConnectionKept)
        EXPECT_TRUE(NextFlip(m_second, m_secondImage));
    else
        EXPECT_NE(m_second.WaitClosed(WAIT_MS), -1);
    CTestClient refused;
    EXPECT_FALSE(refused.Connect(m_ports[1]));
    EXPECT_TRUE(NextFlip(m_client, m_image));
    EXPECT_EQ(m_control.Ask("ports", WAIT_MS), "ok " + std::to_string(m_ports[0]) + ":listening " +
                                                   std::to_string(m_ports[1]) + ":refusing");

    ASSERT_EQ(Ask("restore", m_ports[1]), "ok");
    CTestClient back;
    ASSERT_TRUE(back.Connect(m_ports[1]));
    Bytes image(IMAGE_BYTES, 0);
    Download(back, image);
    EXPECT_TRUE(NextFlip(back, image));
}

INSTANTIATE_TEST_SUITE_P(Commands, GatewayPortFaultTest,
                         ::testing::Values(SPortFault{"close", false}, SPortFault{"refuse", true}),
                         [](const ::testing::TestParamInfo<SPortFault>& info) {
                             return std::string(info.param.pszCommand);
                         });

TEST_F(GatewayPortsTest, ControlErrorsAreAnswered) {
    StartTwoPorts({});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"stall 1", "error no port 1"},
        {"stall x", "error no port x"},
        {"stall", "error stall takes one port"},
        {"restore " + std::to_string(m_ports[0]) + " 2", "error restore takes one port"},
        {"shutdown " + std::to_string(m_ports[0]), "error unknown command shutdown"},
        {"stall " + std::to_string(m_ports[0]), "ok"},
        {"ports", "ok " + std::to_string(m_ports[0]) + ":listening+stalled " +
                      std::to_string(m_ports[1]) + ":listening"},
    };
    for (const auto& [command, answer] : cases)
        EXPECT_EQ(m_control.Ask(command, WAIT_MS), answer) << command;
}

TEST_F(GatewayTest, PortGivenTwiceIsABadOption) {
    ASSERT_TRUE(m_gateway.Start({"--ports", "8002,8002"}));
    EXPECT_EQ(m_gateway.WaitExit(5000), 2);
}

} // namespace
