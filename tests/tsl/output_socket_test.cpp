// The output socket against plain sockets on loopback: datagrams arrive (also to a broadcast
// address and over IPv6), a TCP receiver that starts late or goes away is connected again, one
// that accepts and closes at once is retried with a growing backoff and one folded log line,
// and a receiver that stops reading makes the socket refuse at once, never wait, never queue
// more than a few kilobytes and never leave half a message on the stream.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_log.h"
#include "platform/output_socket.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::SpinFor;
using testing_support::SpinUntil;

// A non-blocking socket of type bound to 127.0.0.1 on a free port.
struct LocalSocket {
    int fd = -1;
    int port = 0;
    explicit LocalSocket(int type) {
        fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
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
    EXPECT_EQ(out.Send(a, sizeof a), COutputSocket::SendResult::SENT);
    EXPECT_EQ(out.Send(b, sizeof b), COutputSocket::SendResult::SENT);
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
    EXPECT_EQ(out.Send(a, sizeof a), COutputSocket::SendResult::SENT);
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
    // Refused, never queued for later.
    EXPECT_EQ(out.Send(msg, sizeof msg), COutputSocket::SendResult::BUSY);

    ASSERT_EQ(::listen(listener.fd, 4), 0);
    ASSERT_TRUE(SpinUntil([&] { return out.Ready(); }, 3000ms));
    EXPECT_EQ(ready, 1);
    const int conn = AcceptWithin(listener.fd, 3000ms);
    ASSERT_GE(conn, 0);
    EXPECT_EQ(out.Send(msg, sizeof msg), COutputSocket::SendResult::SENT);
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
    EXPECT_EQ(out.GetStats().nRefused, 1u);
    EXPECT_EQ(out.GetStats().nDropped, 0u);
}

TEST(OutputSocket, AReceiverThatStopsReadingIsRefusedAtOnceAndGetsOnlyWholeMessages) {
    LocalSocket listener(SOCK_STREAM);
    ASSERT_EQ(::listen(listener.fd, 4), 0);
    COutputSocket out(Tcp(listener.port));
    int writable = 0;
    out.SetOnWritable([&] { ++writable; });
    out.Start();
    ASSERT_TRUE(SpinUntil([&] { return out.Ready(); }, 3000ms));
    const int conn = AcceptWithin(listener.fd, 3000ms);
    ASSERT_GE(conn, 0);
    const int rcvbuf = 4096;
    ::setsockopt(conn, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    // Messages until the socket refuses one: the kernel's buffers on both sides hold what was
    // taken; nothing waits in the process but the rest of one message.
    constexpr std::size_t kSize = 1000;
    std::vector<std::uint8_t> msg(kSize);
    std::uint64_t taken = 0;
    for (int i = 0; i < 100000; ++i) {
        std::memset(msg.data(), i & 0xFF, kSize);
        msg[0] = 0xA5; // every message starts with a mark
        if (out.Send(msg.data(), msg.size()) == COutputSocket::SendResult::BUSY) {
            break;
        }
        ++taken;
    }
    EXPECT_EQ(out.GetStats().nSent, taken);
    EXPECT_LT(taken, 1000u) << "the socket took far more than its small buffers hold";
    EXPECT_EQ(out.Send(msg.data(), msg.size()), COutputSocket::SendResult::BUSY);

    // Now read: what arrives is exactly the taken messages, each whole, and the socket says
    // it can take more.
    std::vector<std::uint8_t> got;
    std::uint8_t buf[65536];
    SpinUntil(
        [&] {
            ssize_t n;
            while ((n = ::recv(conn, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
                got.insert(got.end(), buf, buf + n);
            }
            return got.size() >= taken * kSize && writable > 0;
        },
        20000ms);
    ASSERT_EQ(got.size(), taken * kSize);
    for (std::size_t off = 0; off < got.size(); off += kSize) {
        ASSERT_EQ(got[off], 0xA5) << "message " << off / kSize;
        ASSERT_EQ(got[off + 1], got[off + kSize - 1]) << "message " << off / kSize;
    }
    EXPECT_EQ(writable, 1);
    EXPECT_EQ(out.Send(msg.data(), msg.size()), COutputSocket::SendResult::SENT);
    ::close(conn);
}

// A receiver bound to one loopback address family, UDP or TCP, named as the settings name it.
struct AddressCase {
    const char* name;
    int family;
    int type;
    const char* bindAddress;
    const char* host; // as the output is given it
};

class OutputSocketAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(OutputSocketAddress, ReachesTheReceiver) {
    const AddressCase& c = GetParam();
    const int fd = ::socket(c.family, c.type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_storage a{};
    socklen_t len = 0;
    if (c.family == AF_INET6) {
        auto* p = reinterpret_cast<sockaddr_in6*>(&a);
        p->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, c.bindAddress, &p->sin6_addr);
        len = sizeof *p;
    } else {
        auto* p = reinterpret_cast<sockaddr_in*>(&a);
        p->sin_family = AF_INET;
        ::inet_pton(AF_INET, c.bindAddress, &p->sin_addr);
        len = sizeof *p;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
        ::close(fd);
        GTEST_SKIP() << "cannot bind " << c.bindAddress << " here";
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(c.family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    COutputSocket::Options o = Tcp(port);
    o.eTransport = c.type == SOCK_STREAM ? OutputTransport::TCP : OutputTransport::UDP;
    o.strHost = c.host;
    COutputSocket out(o);
    out.Start();
    int conn = fd;
    if (c.type == SOCK_STREAM) {
        ASSERT_EQ(::listen(fd, 4), 0);
        conn = AcceptWithin(fd, 3000ms);
        ASSERT_GE(conn, 0);
    }
    ASSERT_TRUE(SpinUntil([&] { return out.Ready(); }, 3000ms));
    const std::uint8_t msg[] = {'t', 's', 'l'};
    EXPECT_EQ(out.Send(msg, sizeof msg), COutputSocket::SendResult::SENT);
    std::uint8_t buf[8] = {};
    EXPECT_TRUE(
        SpinUntil([&] { return ::recv(conn, buf, sizeof buf, MSG_DONTWAIT) == 3; }, 3000ms));
    EXPECT_EQ(buf[2], 'l');
    if (conn != fd) {
        ::close(conn);
    }
    ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Loopback, OutputSocketAddress,
    testing::Values(
        // lo's broadcast address: the receiver binds it, as a receiver on a subnet binds its own
        AddressCase{"udp_broadcast", AF_INET, SOCK_DGRAM, "127.255.255.255", "127.255.255.255"},
        AddressCase{"udp_ipv6", AF_INET6, SOCK_DGRAM, "::1", "::1"},
        AddressCase{"tcp_ipv6", AF_INET6, SOCK_STREAM, "::1", "::1"}),
    [](const testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

TEST(OutputSocket, AReceiverThatAcceptsAndClosesAtOnceIsRetriedWithTheBackoffAndOneFoldedLine) {
    std::vector<std::string> lines;
    CEventLog::Global().SetSink([&](const std::string& line) { lines.push_back(line); });
    LocalSocket listener(SOCK_STREAM);
    ASSERT_EQ(::listen(listener.fd, 16), 0);
    COutputSocket::Options o = Tcp(listener.port);
    o.nReconnectMinMs = 50;
    o.nReconnectMaxMs = 200;
    COutputSocket out(o);
    out.Start();
    // 50 + 100 + 200 + 200 ... ms: about eight connects in 1.2 s, not one every 50 ms.
    const auto end = std::chrono::steady_clock::now() + 1200ms;
    while (std::chrono::steady_clock::now() < end) {
        const int conn = AcceptWithin(listener.fd, 20ms);
        if (conn >= 0) {
            ::close(conn);
        }
    }
    out.Stop();
    const std::uint64_t connects = out.GetStats().nConnects;
    EXPECT_GE(connects, 4u);
    EXPECT_LE(connects, 10u);
    CEventLog::Global().Flush();
    CEventLog::Global().SetSink(nullptr);
    // The first connect and close, then the repeats folded into a count.
    EXPECT_LE(lines.size(), 5u);
    bool bFolded = false;
    for (const std::string& line : lines) {
        bFolded = bFolded || line.find("more times") != std::string::npos;
    }
    EXPECT_TRUE(bFolded);
}

} // namespace
