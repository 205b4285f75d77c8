// The TSL encoders against byte vectors written from the published protocol descriptions:
// 3.1 and 4.0 messages (address, control bits, padding, checksum, XDATA), 5.0 packets (field
// layout, UTF-16 text flag, packet size limit, DLE stuffing), the tally mapping and the text
// conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outputs/tsl5_packer.h"
#include "outputs/tsl_encoder.h"
#include "outputs/tsl_messages.h"
#include "outputs/tsl_tally.h"
#include "outputs/tsl_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(TslTally, LampsMapToEachVersionsTallies) {
    struct Case {
        int tally;
        bool t1, t2;
        int left, text, right;
    } const cases[] = {
        {0, false, false, 0, 0, 0}, // dark
        {1, false, true, 0, 2, 2},  // green lamp: tally 2; right and text green
        {2, true, false, 1, 1, 0},  // red lamp: tally 1; left and text red
        {3, true, true, 1, 3, 2},   // both: text amber
    };
    for (const Case& c : cases) {
        const TslTallies t = MapTally(c.tally);
        EXPECT_EQ(t.bTally1, c.t1) << c.tally;
        EXPECT_EQ(t.bTally2, c.t2) << c.tally;
        EXPECT_EQ(t.nLeft, c.left) << c.tally;
        EXPECT_EQ(t.nText, c.text) << c.tally;
        EXPECT_EQ(t.nRight, c.right) << c.tally;
    }
}

TEST(TslText, RouterBytesBecomeWhatEachVersionCarries) {
    // 3.1 and 4.0: printable ASCII, padded or cut to 16.
    EXPECT_EQ(TslAsciiText("CAM001", 16), "CAM001          ");
    EXPECT_EQ(TslAsciiText("Camera 1 Stage AB", 16), "Camera 1 Stage A");
    EXPECT_EQ(TslAsciiText("Cam\xE9ra\x01\x7F\xC6\x80\xBF"), "Camera  AE?");
    EXPECT_EQ(TslAsciiText(""), "");
    // 5.0: ASCII as it is; anything else as UTF-16 from Windows-1252.
    EXPECT_TRUE(IsAsciiText("CAM 001"));
    EXPECT_FALSE(IsAsciiText("Caf\xE9"));
    EXPECT_EQ(Cp1252ToUtf16("\xE9\x80\x9F\x81\x02"), u"\u00E9\u20AC\u0178\u0081 ");
}

// 3.1: 0x80 + address, control (bit 0 tally 1, bit 1 tally 2, bits 4-5 brightness), 16
// characters. 4.0 adds the checksum (two's complement of the byte sum modulo 128), VBC 0x02
// and two XDATA bytes (bits 5-4 left, 3-2 text, 1-0 right tally).
TEST(TslMessages, Version31And40ByteVectors) {
    const Bytes cam = Text("CAM001          ");
    struct Case {
        int index;
        std::string text;
        int tally;
        Bytes v31;
        Bytes tail40; // checksum, VBC, XDATA, XDATA
    } const cases[] = {
        {0, "CAM001", 0, Cat({{0x80, 0x30}, cam}), {0x2E, 0x02, 0x00, 0x00}},
        {5, "CAM001", 3, Cat({{0x85, 0x33}, cam}), {0x26, 0x02, 0x1E, 0x1E}},
        {5, "CAM001", 2, Cat({{0x85, 0x31}, cam}), {0x28, 0x02, 0x14, 0x14}},
        {5, "CAM001", 1, Cat({{0x85, 0x32}, cam}), {0x27, 0x02, 0x0A, 0x0A}},
        {126, "Camera 1 Stage AB", 0, Cat({{0xFE, 0x30}, Text("Camera 1 Stage A")}), {}},
        {1, "", 0, Cat({{0x81, 0x30}, Text(std::string(16, ' '))}), {}},
    };
    for (const Case& c : cases) {
        const Tsl31Message m31 = BuildTsl31Message(c.index, c.text, c.tally);
        EXPECT_EQ(Bytes(m31.begin(), m31.end()), c.v31) << c.index << " " << c.tally;
        const Tsl40Message m40 = BuildTsl40Message(c.index, c.text, c.tally);
        EXPECT_EQ(Bytes(m40.begin(), m40.begin() + 18), c.v31);
        if (!c.tail40.empty()) {
            EXPECT_EQ(Bytes(m40.begin() + 18, m40.end()), c.tail40) << c.index << " " << c.tally;
        }
        unsigned sum = 0;
        for (int i = 0; i < 19; ++i) {
            sum += m40[std::size_t(i)];
        }
        EXPECT_EQ(sum % 128, 0u) << "checksum of " << c.index;
    }
}

TEST(Tsl5Packer, OneDisplayMessageLayout) {
    CTsl5Packer packer(7, false);
    packer.Add(5, "CAM001", 3);
    std::vector<TslPacket> out;
    packer.Finish(out);
    ASSERT_EQ(out.size(), 1u);
    // PBC 16, VER 0, FLAGS 0, SCREEN 7, INDEX 5, CONTROL: rh green 2, text amber 3 << 2, lh red
    // 1 << 4, brightness 3 << 6 = 0x00DE, LENGTH 6, text.
    const Bytes expected = Cat(
        {{0x10, 0x00, 0x00, 0x00, 0x07, 0x00, 0x05, 0x00, 0xDE, 0x00, 0x06, 0x00}, Text("CAM001")});
    EXPECT_EQ(out[0], expected);
}

TEST(Tsl5Packer, TextAsciiCannotCarryGoesAsUtf16InAPacketOfItsOwn) {
    CTsl5Packer packer(0, false);
    packer.Add(1, "CAM001", 0);
    packer.Add(2, "Caf\xE9\x80", 0);
    packer.Add(3, "VTR001", 0);
    std::vector<TslPacket> out;
    packer.Finish(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0][3], 0x00); // FLAGS: 8-bit text
    EXPECT_EQ(out[0].size(), 6u + 2 * (6 + 6));
    EXPECT_EQ(out[1][3], 0x01); // FLAGS: UTF-16LE text
    const Bytes expected = {0x14, 0x00, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0xC0, 0x00, 0x0A,
                            0x00, 'C',  0x00, 'a',  0x00, 'f',  0x00, 0xE9, 0x00, 0xAC, 0x20};
    EXPECT_EQ(out[1], expected);
}

TEST(Tsl5Packer, ManyDisplaysSplitIntoPacketsOfAtMost2048Bytes) {
    CTsl5Packer packer(0, false);
    const std::string text16 = "Camera 1 Stage A";
    for (int i = 0; i < 200; ++i) {
        packer.Add(i, text16, i % 4);
    }
    std::vector<TslPacket> out;
    packer.Finish(out);
    // 6-byte header, then 6 + 16 bytes a display: 92 fit in 2048 bytes.
    ASSERT_EQ(out.size(), 3u);
    int next = 0;
    for (const TslPacket& p : out) {
        EXPECT_LE(p.size(), 2048u);
        EXPECT_EQ(p[0] | p[1] << 8, int(p.size()) - 2);
        for (std::size_t off = 6; off < p.size(); off += 6 + 16) {
            EXPECT_EQ(p[off] | p[off + 1] << 8, next++);
        }
    }
    EXPECT_EQ(next, 200);
    EXPECT_EQ(out[0].size(), 6u + 92 * 22);
}

TEST(Tsl5Packer, TcpFramingStartsWithDleStxAndDoublesEveryDle) {
    EXPECT_EQ(CTsl5Packer::Frame({0x01, 0xFE, 0x02, 0xFE}),
              (Bytes{0xFE, 0x02, 0x01, 0xFE, 0xFE, 0x02, 0xFE, 0xFE}));
    // Index 254 puts a DLE into the packet; "\xFE" (thorn) a DLE into UTF-16 text.
    CTsl5Packer packer(0, true);
    packer.Add(254, "\xFE", 0);
    std::vector<TslPacket> out;
    packer.Finish(out);
    ASSERT_EQ(out.size(), 1u);
    const Bytes expected = {0xFE, 0x02, 0x0C, 0x00, 0x00, 0x01, 0x00, 0x00, 0xFE,
                            0xFE, 0x00, 0xC0, 0x00, 0x02, 0x00, 0xFE, 0xFE, 0x00};
    EXPECT_EQ(out[0], expected);
}

TEST(TslEncoder, ThreeOneAndFourZeroSendOneMessageADisplay) {
    const TslDisplayMessage displays[] = {{0, "CAM001", 2}, {1, "VTR001", 1}};
    for (const TslProtocol p : {TslProtocol::V31, TslProtocol::V40}) {
        std::vector<TslPacket> out;
        EncodeTsl(p, 0, true, displays, out);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[1][0], 0x81);
        EXPECT_EQ(out[1].size(), p == TslProtocol::V31 ? 18u : 22u);
    }
    std::vector<TslPacket> out;
    EncodeTsl(TslProtocol::V50, 0, false, displays, out);
    EXPECT_EQ(out.size(), 1u);
}

} // namespace
