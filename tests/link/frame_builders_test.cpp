/*
 * Runs a table of frame builder calls and checks each result byte by byte. A case supplies the
 * call and the frame it must produce; one loop gives it a freshly filled buffer, then checks the
 * return value, the frame, the bytes behind it and both length fields. The size of the expected
 * frame also decides where the canary check begins.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "link/frame.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct BuilderCase {
    const char* name;
    std::function<int(std::uint8_t*)> build;
    Bytes expected;
};

// Every builder writes exactly its frame and stores only the low 8 bits of the id.
TEST(FrameBuilders, WriteExactBytesAndNothingMore) {
    // Id 300 is 0x12C, so the byte stored is 0x2C; the status reply carries it twice, at offsets 5
    // and 10. 255 is the largest id that is stored whole.
    const std::vector<BuilderCase> cases = {
        {"ack id 1",
         [](std::uint8_t* b) { return BuildAck(b, 1); },
         {0x00, 0x06, 0x00, 0x00, 0x24, 0x01, 0x00, 0x00}},
        {"ack id 300",
         [](std::uint8_t* b) { return BuildAck(b, 300); },
         {0x00, 0x06, 0x00, 0x00, 0x24, 0x2C, 0x00, 0x00}},
        {"image request id 300",
         [](std::uint8_t* b) { return BuildImageRequest(b, 300); },
         {0x00, 0x06, 0x00, 0x00, 0x26, 0x2C, 0x00, 0x00}},
        {"heartbeat no error",
         [](std::uint8_t* b) { return BuildHeartbeat(b, 0, 7); },
         {0x00, 0x07, 0x00, 0x01, 0x20, 0x07, 0x00, 0x00, 0x00}},
        {"heartbeat primary error id 300",
         [](std::uint8_t* b) { return BuildHeartbeat(b, 1, 300); },
         {0x00, 0x07, 0x00, 0x01, 0x20, 0x2C, 0x00, 0x00, 0x01}},
        {"status reply id 300",
         [](std::uint8_t* b) { return BuildStatusReply(b, 300); },
         {0x00, 0x0C, 0x00, 0x06, 0x00, 0x2C, 0x00, 0x00, 0x01, 0x04, 0x2C, 0x1F, 0xFF, 0xFF}},
        {"status reply id 255",
         [](std::uint8_t* b) { return BuildStatusReply(b, 255); },
         {0x00, 0x0C, 0x00, 0x06, 0x00, 0xFF, 0x00, 0x00, 0x01, 0x04, 0xFF, 0x1F, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<std::uint8_t, 32> buf;
        buf.fill(0xA5); // canary: bytes past the frame must stay untouched
        EXPECT_EQ(c.build(buf.data()), 0);
        // No expected frame contains 0xA5, so a byte the builder skips fails here too.
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + c.expected.size()), c.expected);
        for (std::size_t i = c.expected.size(); i < buf.size(); ++i) {
            ASSERT_EQ(buf[i], 0xA5) << "byte " << i << " written past the frame";
        }
        // Length and payload length fields agree with the size actually written.
        EXPECT_EQ(ReadU16(buf.data()) + 2, static_cast<int>(c.expected.size()));
        // For the 14-byte status reply the first field holds 12, leaving out its own two bytes,
        // and the second 6, leaving out eight.
        EXPECT_EQ(ReadU16(buf.data() + 2) + 8, static_cast<int>(c.expected.size()));
    }
}

} // namespace
