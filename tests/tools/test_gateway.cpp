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
    void Download() {
        Bytes f;
        ASSERT_TRUE(m_client.ReadFrame(f, WAIT_MS));
        ASSERT_EQ(f, (Bytes{0x00, 0x06, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00}));
        m_client.Send(AckFrame());
        m_client.Send(ImageRequestFrame());
        std::vector<int> count(IMAGE_BYTES, 0);
        for (int counted = 0; counted < 254;) {
            ASSERT_TRUE(m_client.ReadFrame(f, WAIT_MS)) << "after " << counted << " messages";
            ASSERT_LE(f.size(), 264u);
            ASSERT_EQ(f[2] << 8 | f[3], static_cast<int>(f.size()) - 8);
            ASSERT_TRUE(IsData(f));
            ASSERT_EQ(f[9] >> 4, 0xC);
            ASSERT_TRUE(ApplyWrite(f, m_image, &count));
            m_client.Send(AckFrame());
            ++counted;
        }
        for (std::size_t i = 0; i < IMAGE_BYTES; ++i)
            ASSERT_EQ(count[i], 1) << "image offset " << i;
    }

    // Reads live frames, acknowledging data frames and applying writes, until pred(frame).
    template <typename Pred> bool ReadUntil(Pred pred, Bytes& f, int timeoutMs = WAIT_MS) {
        while (m_client.ReadFrame(f, timeoutMs)) {
            if (IsData(f)) {
                ApplyWrite(f, m_image);
                m_client.Send(AckFrame());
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

} // namespace
