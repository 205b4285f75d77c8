#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "link/frame.h"
#include "link/frame_assembler.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Frames = std::vector<Bytes>;

// A frame of the given total size whose length field says so; body bytes follow a pattern
// derived from tag so that frames are told apart.
Bytes MakeFrame(int size, std::uint8_t tag) {
    Bytes f(static_cast<std::size_t>(size));
    const int length = size - 2;
    f[0] = static_cast<std::uint8_t>(length >> 8);
    if (size > 1) {
        f[1] = static_cast<std::uint8_t>(length & 0xFF);
    }
    for (int i = 2; i < size; ++i) {
        f[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tag + i * 7);
    }
    return f;
}

// Bytes announcing a frame with this length field, followed by `body` further bytes.
Bytes Announce(int lengthField, int body, std::uint8_t fill) {
    Bytes f(static_cast<std::size_t>(2 + body), fill);
    f[0] = static_cast<std::uint8_t>(lengthField >> 8);
    f[1] = static_cast<std::uint8_t>(lengthField & 0xFF);
    return f;
}

Bytes Ack() {
    Bytes a(ACK_SIZE);
    BuildAck(a.data(), 9);
    return a;
}

void Append(Bytes& to, const Bytes& from) {
    to.insert(to.end(), from.begin(), from.end());
}

class FrameAssemblerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_asm.Allocate()); }

    // Feeds one read and returns copies of the frames it completed, each sized by its header.
    Frames Feed(const Bytes& read) { return Feed(read.data(), static_cast<int>(read.size())); }
    Frames Feed(const std::uint8_t* p, int n) {
        const int count = m_asm.Feed(p, n);
        EXPECT_GE(count, 0);
        EXPECT_LE(count, MAX_FRAMES_PER_READ);
        Frames out;
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* f = m_asm.m_pFrames[i];
            out.emplace_back(f, f + FrameAssembler::FrameSize(f));
        }
        return out;
    }

    FrameAssembler m_asm;
};

TEST_F(FrameAssemblerTest, BackToBackFramesInOneRead) {
    const Bytes a = MakeFrame(20, 1), b = MakeFrame(9, 2);
    Bytes read = a;
    Append(read, b);
    EXPECT_EQ(Feed(read), (Frames{a, b}));
    EXPECT_EQ(m_asm.m_nFrameCount, 0);
}

// Cut between any two bytes (the length field included) the frame comes out once, whole,
// after the second read; the frame behind it in the second read follows.
TEST_F(FrameAssemblerTest, FrameSplitAtEveryPosition) {
    const Bytes a = MakeFrame(40, 3), b = Ack();
    for (std::size_t cut = 1; cut < a.size(); ++cut) {
        SCOPED_TRACE(cut);
        m_asm.Reset();
        const Bytes first(a.begin(), a.begin() + static_cast<long>(cut));
        Bytes second(a.begin() + static_cast<long>(cut), a.end());
        Append(second, b);
        EXPECT_TRUE(Feed(first).empty());
        EXPECT_EQ(Feed(second), (Frames{a, b}));
    }
}

TEST_F(FrameAssemblerTest, OneBytePerReadCompletesOnTheLastByte) {
    const Bytes a = Ack();
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        EXPECT_TRUE(Feed(&a[i], 1).empty()) << "byte " << i;
    }
    EXPECT_EQ(Feed(&a.back(), 1), (Frames{a}));
}

// Frames under 8 bytes are collected and dropped; what follows is still cut correctly.
TEST_F(FrameAssemblerTest, ShortFramesAreDroppedAndStreamStaysInStep) {
    for (int lengthField : {0, 1, 5}) {
        SCOPED_TRACE(lengthField);
        Bytes read = Announce(lengthField, lengthField, 0x24);
        Append(read, Ack());
        EXPECT_EQ(Feed(read), (Frames{Ack()}));
        EXPECT_EQ(m_asm.m_nFrameCount, 0);
    }
}

TEST_F(FrameAssemblerTest, LargestFrameIsDeliveredWhole) {
    const Bytes big = MakeFrame(FRAME_MAX_SIZE, 4);
    EXPECT_EQ(Feed(big), (Frames{big}));
    // Also when it arrives in two pieces, the second landing at the buffer's very end.
    EXPECT_TRUE(Feed(big.data(), 263).empty());
    EXPECT_EQ(Feed(&big.back(), 1), (Frames{big}));
}

// 33 frames in one read: the first 32 come out, the rest of the read is lost, and the next
// read starts a new frame with its first byte, also when the read ended inside a frame.
TEST_F(FrameAssemblerTest, ThirtyThreeFramesInOneRead) {
    Frames sent;
    Bytes read;
    for (int i = 0; i < 33; ++i) {
        sent.push_back(MakeFrame(8 + i, static_cast<std::uint8_t>(i)));
        Append(read, sent.back());
    }
    Append(read, Bytes{0x00, 0x10, 0x00}); // the start of a 34th frame, lost with the 33rd
    const Frames got = Feed(read);
    EXPECT_EQ(got, Frames(sent.begin(), sent.begin() + 32));
    EXPECT_EQ(m_asm.m_nFrameCount, 0);
    EXPECT_EQ(m_asm.m_nFrameLen, 0);
    EXPECT_EQ(Feed(Ack()), (Frames{Ack()}));
}

// A length field above 262 announces a frame no buffer can hold: its bytes are counted and
// dropped without being stored past the buffer, and the frame after it comes out intact.
TEST_F(FrameAssemblerTest, OversizedFrameIsDroppedWithoutOverwriting) {
    std::uint8_t* frames[MAX_FRAMES_PER_READ];
    std::copy(std::begin(m_asm.m_pFrames), std::end(m_asm.m_pFrames), frames);
    for (int lengthField : {263, 300, 1500, 0xFFFF}) {
        SCOPED_TRACE(lengthField);
        const Bytes after = MakeFrame(30, 5);
        Bytes stream = Announce(lengthField, lengthField, 0xEE);
        Append(stream, after);
        // Delivered in reads of up to 1024 bytes, as the socket hands them over.
        Frames got;
        for (std::size_t pos = 0; pos < stream.size(); pos += 1024) {
            const int n = static_cast<int>(std::min<std::size_t>(1024, stream.size() - pos));
            const Frames part = Feed(&stream[pos], n);
            got.insert(got.end(), part.begin(), part.end());
        }
        EXPECT_EQ(got, (Frames{after}));
        EXPECT_TRUE(std::equal(std::begin(frames), std::end(frames), m_asm.m_pFrames));
        EXPECT_EQ(m_asm.m_nFrameCount, 0);
    }
}

TEST_F(FrameAssemblerTest, ResetDropsPartialFrame) {
    const Bytes a = MakeFrame(50, 6);
    EXPECT_TRUE(Feed(a.data(), 20).empty());
    m_asm.Reset();
    EXPECT_EQ(Feed(Ack()), (Frames{Ack()}));
}

TEST(FrameAssembler, WithoutBuffersOrBytesNothingIsTaken) {
    FrameAssembler unallocated;
    const Bytes a = Ack();
    EXPECT_EQ(unallocated.Feed(a.data(), static_cast<int>(a.size())), 0);
    EXPECT_EQ(unallocated.m_nFrameCount, 0);

    FrameAssembler assembler;
    ASSERT_TRUE(assembler.Allocate());
    EXPECT_EQ(assembler.Feed(nullptr, 8), 0);
    EXPECT_EQ(assembler.Feed(a.data(), 0), 0);
    EXPECT_EQ(assembler.Feed(a.data(), -5), 0);
    EXPECT_EQ(assembler.m_nFrameCount, 0);
    assembler.Free();
    assembler.Free();
    EXPECT_EQ(assembler.Feed(a.data(), static_cast<int>(a.size())), 0);
}

// Any stream of valid frames, cut into reads of 1 to 1024 bytes at random points, comes out
// as exactly those frames in order. A read that would complete more than 32 frames is cut
// short at the 32nd, since the 33rd would be lost by design.
TEST_F(FrameAssemblerTest, RandomCutsYieldTheSentFrames) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        m_asm.Reset();
        Frames sent;
        Bytes stream;
        std::vector<std::size_t> ends;
        const int frames = std::uniform_int_distribution<int>(1, 60)(rng);
        for (int i = 0; i < frames; ++i) {
            const int size = std::uniform_int_distribution<int>(8, FRAME_MAX_SIZE)(rng);
            Bytes f = MakeFrame(size, 0);
            for (std::size_t k = 2; k < f.size(); ++k) {
                f[k] = static_cast<std::uint8_t>(rng());
            }
            sent.push_back(f);
            Append(stream, f);
            ends.push_back(stream.size());
        }
        Frames got;
        std::size_t pos = 0;
        while (pos < stream.size()) {
            std::size_t n = std::uniform_int_distribution<std::size_t>(1, 1024)(rng);
            n = std::min(n, stream.size() - pos);
            const auto firstEnd = std::upper_bound(ends.begin(), ends.end(), pos);
            if (ends.end() - firstEnd > MAX_FRAMES_PER_READ &&
                firstEnd[MAX_FRAMES_PER_READ - 1] < pos + n) {
                n = firstEnd[MAX_FRAMES_PER_READ - 1] - pos;
            }
            const Frames part = Feed(&stream[pos], static_cast<int>(n));
            got.insert(got.end(), part.begin(), part.end());
            pos += n;
        }
        ASSERT_EQ(got, sent);
    }
}

// The plain cutter, one byte at a time, with the same rules: frames under 8 bytes and over
// 264 are dropped, at most 32 a read, and the rest of a read dropped after the 32nd.
struct ReferenceCutter {
    Bytes buf;
    int len = 0;
    int count = 0;

    Frames Feed(const std::uint8_t* p, int n) {
        Frames out;
        for (int i = 0; i < n && out.size() < MAX_FRAMES_PER_READ; ++i) {
            if (count == 0) {
                buf.clear();
            }
            buf.push_back(p[i]);
            if (count == 0) {
                len = p[i] * 256;
            } else if (count == 1) {
                len += p[i];
            }
            ++count;
            if (count == len + 2) {
                if (count >= 8 && count <= static_cast<int>(FRAME_MAX_SIZE)) {
                    out.push_back(buf);
                }
                count = len = 0;
            }
        }
        if (out.size() == MAX_FRAMES_PER_READ) {
            count = len = 0;
        }
        return out;
    }
};

// Streams with any length fields (short, oversized, many tiny frames) give exactly what the
// byte-at-a-time cutter gives, read by read.
TEST_F(FrameAssemblerTest, MatchesByteAtATimeCutter) {
    std::mt19937 rng(777);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        m_asm.Reset();
        ReferenceCutter ref;
        Bytes stream;
        const int frames = std::uniform_int_distribution<int>(1, 80)(rng);
        for (int i = 0; i < frames; ++i) {
            int lengthField;
            switch (rng() % 6) {
            case 0:
                lengthField = static_cast<int>(rng() % 6);
                break; // under 8 bytes
            case 1:
                lengthField = 6;
                break; // bare header
            case 2:
                lengthField = 263 + static_cast<int>(rng() % 1500);
                break; // oversized
            default:
                lengthField = 6 + static_cast<int>(rng() % 257);
                break; // valid
            }
            Bytes f = Announce(lengthField, lengthField, 0);
            for (std::size_t k = 2; k < f.size(); ++k) {
                f[k] = static_cast<std::uint8_t>(rng());
            }
            Append(stream, f);
        }
        std::size_t pos = 0;
        while (pos < stream.size()) {
            std::size_t n = std::uniform_int_distribution<std::size_t>(1, 1024)(rng);
            n = std::min(n, stream.size() - pos);
            const Frames want = ref.Feed(&stream[pos], static_cast<int>(n));
            ASSERT_EQ(Feed(&stream[pos], static_cast<int>(n)), want) << "read at " << pos;
            ASSERT_EQ(m_asm.m_nFrameCount, ref.count);
            ASSERT_EQ(m_asm.m_nFrameLen, ref.len);
            // The partial frame carried to the next read, as far as the buffer holds it.
            const std::size_t held = std::min<std::size_t>(ref.buf.size(), FRAME_MAX_SIZE);
            if (ref.count > 0) {
                ASSERT_TRUE(std::equal(ref.buf.begin(), ref.buf.begin() + static_cast<long>(held),
                                       m_asm.m_FrameBuf));
            }
            pos += n;
        }
    }
}

TEST(FrameAssembler, FrameSizeFromLengthField) {
    const std::uint8_t ack[] = {0x00, 0x06};
    const std::uint8_t big[] = {0x01, 0x06};
    EXPECT_EQ(FrameAssembler::FrameSize(ack), 8);
    EXPECT_EQ(FrameAssembler::FrameSize(big), 264);
}

} // namespace
