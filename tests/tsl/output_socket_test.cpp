// The output socket against plain sockets on 127.0.0.1: datagrams arrive, a TCP receiver that
// starts late or goes away is connected again, and a receiver that stops reading costs only
// dropped messages, never a wait and never half a message on the stream.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/output_socket.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::SpinFor;
using testing_support::SpinUntil;

// A socket of type bound to 127.0.0.1 on a free port.
struct LocalSocket {
    int fd = -1;
    int port = 0;
    explicit LocalSocket(int type) {
        fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~LocalSocket() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

COutputSocket::Options Tcp(int port) {
    COutputSocket::Options o;
    o.eTransport = OutputTransport::TCP;
    o.strHost = "127.0.0.1";
    o.nPort = port;
    o.nQueueBytes = 16 * 1024;
    o.nReconnectMinMs = 20;
    o.nReconnectMaxMs = 100;
    return o;
}

// Accepts one connection within the timeout, spinning the event loop meanwhile; -1 if none.
int AcceptWithin(int listener, std::chrono::milliseconds timeout) {
    int conn = -1;
    SpinUntil(
        [&] {
            conn = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            return conn >= 0;
        },
        timeout);
    return conn;
}

TEST(OutputSocket, UdpSendsEachMessageAsOneDatagram) {
    LocalSocket receiver(SOCK_DGRAM);
    COutputSocket::Options o;
    o.strHost = "127.0.0.1";
    o.nPort = receiver.port;
    COutputSocket out(o);
    int ready = 0;
    out.SetOnReady([&] { ++ready; });
    out.Start();
    ASSERT_TRUE(out.Ready());
    EXPECT_EQ(ready, 1);
    const std::uint8_t a[] = {1, 2, 3};
    const std::uint8_t b[] = {4, 5};
    EXPECT_TRUE(out.Send(a, sizeof a));
    EXPECT_TRUE(out.Send(b, sizeof b));
    std::uint8_t buf[16];
    EXPECT_EQ(::recv(receiver.fd, buf, sizeof buf, 0), 3);
    EXPECT_EQ(::recv(receiver.fd, buf, sizeof buf, 0), 2);
    EXPECT_EQ(buf[0], 4);
}

TEST(OutputSocket, AHostNameIsLookedUpOffTheWindowThread) {
    LocalSocket receiver(SOCK_DGRAM);
    COutputSocket::Options o;
    o.strHost = "localhost";
    o.nPort = receiver.port;
    COutputSocket out(o);
    out.Start();
    ASSERT_TRUE(SpinUntil([&] { return out.Ready(); }, 5000ms));
    const std::uint8_t a[] = {7};
    EXPECT_TRUE(out.Send(a, sizeof a));
    std::uint8_t buf[4];
    EXPECT_EQ(::recv(receiver.fd, buf, sizeof buf, 0), 1);

    // Destroyed while a lookup may still run: its answer must find nothing.
    auto pending = std::make_unique<COutputSocket>(o);
    pending->Start();
    pending.reset();
    SpinFor(100ms);
}

TEST(OutputSocket, TcpConnectsWhenTheReceiverStartsLateAndAgainAfterItLeaves) {
    LocalSocket listener(SOCK_STREAM); // bound, not yet listening: connects are refused
    COutputSocket out(Tcp(listener.port));
    int ready = 0;
    out.SetOnReady([&] { ++ready; });
    out.Start();
    SpinFor(150ms);
    EXPECT_FALSE(out.Ready());
    const std::uint8_t msg[] = {'h', 'i'};
    EXPECT_FALSE(out.Send(msg, sizeof msg)); // dropped, never queued for later

    ASSERT_EQ(::listen(listener.fd, 4), 0);
    ASSERT_TRUE(SpinUntil([&] { return out.Ready(); }, 3000ms));
    EXPECT_EQ(ready, 1);
    const int conn = AcceptWithin(listener.fd, 3000ms);
    ASSERT_GE(conn, 0);
    EXPECT_TRUE(out.Send(msg, sizeof msg));
    std::uint8_t buf[8];
    ASSERT_TRUE(SpinUntil([&] { return ::recv(conn, buf, sizeof buf, MSG_PEEK) == 2; }, 3000ms));

    ::close(conn); // the receiver goes away; the output notices and connects again
    ASSERT_TRUE(SpinUntil([&] { return out.GetStats().nConnects == 2; }, 3000ms));
    EXPECT_EQ(ready, 2);
    const int again = AcceptWithin(listener.fd, 3000ms);
    EXPECT_GE(again, 0);
    if (again >= 0) {
        ::close(again);
    }
    EXPECT_EQ(out.GetStats().nDropped, 1u);
}

TEST(OutputSocket, AReceiverThatStopsReadingCostsDroppedWholeMessagesOnly) {
    LocalSocket listener(SOCK_STREAM);
    ASSERT_EQ(::listen(listener.fd, 4), 0);
    COutputSocket out(Tcp(listener.port));
    out.Start();
    ASSERT_TRUE(SpinUntil([&] { return out.Ready(); }, 3000ms));
    const int conn = AcceptWithin(listener.fd, 3000ms);
    ASSERT_GE(conn, 0);
    // 32 MB into a receiver that reads nothing, more than the kernel's buffers on both sides
    // hold: every call returns at once.
    constexpr std::size_t kSize = 1000;
    constexpr int kMessages = 32000;
    std::vector<std::uint8_t> msg(kSize);
    for (int i = 0; i < kMessages; ++i) {
        std::memset(msg.data(), i & 0xFF, kSize);
        msg[0] = 0xA5; // every message starts with a mark
        out.Send(msg.data(), msg.size());
    }
    const COutputSocket::Stats stats = out.GetStats();
    EXPECT_GT(stats.nDropped, 0u);
    EXPECT_GT(stats.nSent, 0u);
    EXPECT_EQ(stats.nSent + stats.nDropped, std::uint64_t(kMessages));

    // Now read: what arrives is exactly the accepted messages, each whole.
    std::vector<std::uint8_t> got;
    std::uint8_t buf[65536];
    SpinUntil(
        [&] {
            ssize_t n;
            while ((n = ::recv(conn, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
                got.insert(got.end(), buf, buf + n);
            }
            return got.size() >= stats.nSent * kSize;
        },
        20000ms);
    ASSERT_EQ(got.size(), stats.nSent * kSize);
    for (std::size_t off = 0; off < got.size(); off += kSize) {
        ASSERT_EQ(got[off], 0xA5) << "message " << off / kSize;
        ASSERT_EQ(got[off + 1], got[off + kSize - 1]) << "message " << off / kSize;
    }
    ::close(conn);
}

} // namespace
