/*
 * Runs CAsyncSocket against a real TCP peer on the loopback and checks which notifications arrive,
 * in which order and with which error. CRecordingSocket turns each virtual handler call into an
 * SEvent in m_events, and the tests compare that list with the expected one. The handlers are
 * reached through the Qt event loop, so a test starts a request, turns the loop with SpinUntil
 * until the awaited event shows, and often turns it a little longer with SpinFor to catch surplus
 * events. Create has to come before Connect, and a true result from Connect means only that the
 * attempt has started.
 */
#include "platform/async_socket.h"

#include "tests/platform/loopback_peer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <array>
#include <cerrno>
#include <functional>
#include <ifaddrs.h>
#include <net/if.h>
#include <string>
#include <vector>

namespace {

// Runs the event loop until pred holds or nTimeoutMs has passed.
template <class P> bool SpinUntil(P pred, int nTimeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake; // wakes the wait below so that the deadline is seen
    wake.start(10);
    // The predicate is tested before the deadline, so a condition that already holds succeeds
    // whatever the timeout.
    while (!pred()) {
        if (clock.hasExpired(nTimeoutMs)) {
            return false;
        }
        // This call blocks until some event arrives. Without the 10 ms timer a silent socket would
        // keep it here past the deadline.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for a while, to show that nothing (more) arrives.
void SpinFor(int nMs) {
    SpinUntil([] { return false; }, nMs);
}

// True inside a private network namespace, where a name lookup cannot leave the machine.
bool OnlyLoopbackIsUp() {
    // If the interfaces cannot be listed the answer is false, so the caller skips its lookup
    // rather than risk sending it out.
    ifaddrs* pList = nullptr;
    if (::getifaddrs(&pList) != 0) {
        return false;
    }
    bool bOnlyLoopback = true;
    for (ifaddrs* p = pList; p != nullptr; p = p->ifa_next) {
        if ((p->ifa_flags & IFF_UP) != 0 && (p->ifa_flags & IFF_LOOPBACK) == 0) {
            bOnlyLoopback = false;
        }
    }
    ::freeifaddrs(pList);
    return bOnlyLoopback;
}

// One notification as a test sees it: the kind as a letter and the error code passed to the
// handler, 0 for success. Equality covers both fields, so a list comparison also fails on a wrong
// error code.
struct SEvent {
    char cKind; // C connect, R receive, X close, S send, O out-of-band, A accept
    int nError;
    bool operator==(const SEvent& other) const {
        return cKind == other.cKind && nError == other.nError;
    }
};

// GoogleTest finds this operator when a comparison fails and prints events as, for example, C(0)
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const SEvent& e) {
    return os << e.cKind << '(' << e.nError << ')';
}

// Records every notification; OnReceive reads up to m_nReadChunk bytes into m_strData.
// m_fnAfter runs after recording and may delete the socket.
class CRecordingSocket : public CAsyncSocket {
public:
    std::vector<SEvent> m_events;
    std::string m_strData;
    int m_nReadChunk = 1024;
    std::function<void(CRecordingSocket*, const SEvent&)> m_fnAfter;

    void OnConnect(int nError) override { Record('C', nError); }
    // Makes at most one Receive per notification, so bytes beyond m_nReadChunk stay in the socket
    // and depend on a further notification to be read. An error or a chunk size of 0 skips the
    // read, but the event is recorded all the same.
    void OnReceive(int nError) override {
        if (nError == 0 && m_nReadChunk > 0) {
            std::string chunk(static_cast<std::size_t>(m_nReadChunk), '\0');
            const int n = Receive(chunk.data(), m_nReadChunk);
            if (n > 0) {
                m_strData.append(chunk.data(), static_cast<std::size_t>(n));
            }
        }
        // Must stay the last statement: m_fnAfter may delete this object inside Record, and
        // m_strData has to be filled before the hook runs.
        Record('R', nError);
    }
    void OnClose(int nError) override { Record('X', nError); }
    void OnSend(int nError) override { Record('S', nError); }
    void OnOutOfBandData(int nError) override { Record('O', nError); }
    void OnAccept(int nError) override { Record('A', nError); }
    void OnLookupFailed(const char* lpszHost, int nError) override {
        // Copied into a string so that the test can compare the name after the handler has
        // returned.
        m_strFailedHost = lpszHost;
        Record('L', nError);
    }
    std::string m_strFailedHost;

    bool Has(char cKind) const {
        for (const SEvent& e : m_events) {
            if (e.cKind == cKind) {
                return true;
            }
        }
        return false;
    }

private:
    void Record(char cKind, int nError) {
        m_events.push_back({cKind, nError});
        if (m_fnAfter) {
            // The event is passed by reference into m_events, so it dies with the socket if the
            // hook deletes it. Nothing here may touch a member after this call.
            m_fnAfter(this, m_events.back());
        }
    }
};

// Gives each test its own listening peer and an unopened recording socket. m_socket is declared
// after m_peer and is therefore destroyed first, while the listener still exists.
class AsyncSocketTest : public ::testing::Test {
protected:
    // Creates and connects m_socket to the peer and accepts on the peer's side.
    void ConnectToPeer() {
        ASSERT_TRUE(m_socket.Create());
        ASSERT_TRUE(m_socket.Connect("127.0.0.1", m_peer.Port()));
        ASSERT_TRUE(SpinUntil([&] { return m_socket.Has('C'); }));
        ASSERT_EQ(m_socket.m_events, (std::vector<SEvent>{{'C', 0}}));
        ASSERT_TRUE(m_peer.Accept());
        // Drops the connect event, so the lists compared later start with what follows the
        // connection.
        m_socket.m_events.clear();
    }

    CLoopbackPeer m_peer;
    CRecordingSocket m_socket;
};

TEST_F(AsyncSocketTest, ConnectReportsSuccessAndDataFlowsBothWays) {
    ConnectToPeer();
    EXPECT_EQ(m_socket.Send("ping", 4), 4);
    EXPECT_EQ(m_peer.ReadSome(16), "ping");
    ASSERT_TRUE(m_peer.SendText("pong"));
    ASSERT_TRUE(SpinUntil([&] { return m_socket.m_strData == "pong"; }));
    // Four bytes fit into one read of 1024, so exactly one receive event is expected.
    EXPECT_EQ(m_socket.m_events, (std::vector<SEvent>{{'R', 0}}));
}

// Frames answer the peer: none may wait for the peer's acknowledgement of the previous one;
// frames that belong together wait under the cork and leave together, in order.
TEST_F(AsyncSocketTest, NoDelayAndTheCorkGathersSendsUntilRemoved) {
    ConnectToPeer();
    int nNoDelay = 0;
    socklen_t nLen = sizeof nNoDelay;
    ASSERT_EQ(::getsockopt(m_socket.GetSocketHandle(), IPPROTO_TCP, TCP_NODELAY, &nNoDelay, &nLen),
              0);
    EXPECT_NE(nNoDelay, 0);
    m_socket.SetCork(true);
    EXPECT_EQ(m_socket.Send("one", 3), 3);
    EXPECT_EQ(m_socket.Send("two", 3), 3);
    EXPECT_EQ(m_peer.ReadSome(16, 50), ""); // held (the kernel would hold it up to 200 ms)
    m_socket.SetCork(false);
    // ReadSome makes a single recv, so getting both words from it shows that they were already
    // waiting together.
    EXPECT_EQ(m_peer.ReadSome(16), "onetwo");
}

TEST_F(AsyncSocketTest, RefusedConnectReportsOneErrorAndNothingElse) {
    ASSERT_TRUE(m_socket.Create());
    // FreePort closes its temporary listener before returning, so the kernel refuses the
    // connection. Connect still returns true, and the refusal comes through OnConnect.
    ASSERT_TRUE(m_socket.Connect("127.0.0.1", CLoopbackPeer::FreePort()));
    ASSERT_TRUE(SpinUntil([&] { return !m_socket.m_events.empty(); }));
    SpinFor(200);
    EXPECT_EQ(m_socket.m_events, (std::vector<SEvent>{{'C', ECONNREFUSED}}));
}

TEST_F(AsyncSocketTest, ConnectThatDoesNotCompleteTimesOut) {
    // A listener that never accepts, with its queue filled: further handshakes stay open.
    CLoopbackPeer silent(0);
    std::array<CAsyncSocket, 4> fillers;
    for (CAsyncSocket& filler : fillers) {
        ASSERT_TRUE(filler.Create());
        // The result is left unchecked: these sockets serve only to occupy the queue, and some of
        // them are expected to hang.
        filler.Connect("127.0.0.1", silent.Port());
    }
    SpinFor(100);
    // Set before Connect and far below the 5000 ms that SpinUntil waits, so the socket's own limit
    // ends the attempt and not the test's.
    m_socket.SetConnectTimeout(300);
    ASSERT_TRUE(m_socket.Create());
    ASSERT_TRUE(m_socket.Connect("127.0.0.1", silent.Port()));
    ASSERT_TRUE(SpinUntil([&] { return !m_socket.m_events.empty(); }));
    SpinFor(100);
    EXPECT_EQ(m_socket.m_events, (std::vector<SEvent>{{'C', ETIMEDOUT}}));
}

TEST_F(AsyncSocketTest, PeerCloseAfterDataGivesDataThenOneCleanClose) {
    ConnectToPeer();
    ASSERT_TRUE(m_peer.SendText("bye"));
    m_peer.CloseGracefully();
    ASSERT_TRUE(SpinUntil([&] { return m_socket.Has('X'); }));
    SpinFor(100); // no further notification once closed
    EXPECT_EQ(m_socket.m_strData, "bye");
    // The end of the stream must show as the close alone, without a receive event of its own, and
    // only after the data has been read.
    EXPECT_EQ(m_socket.m_events, (std::vector<SEvent>{{'R', 0}, {'X', 0}}));
}

TEST_F(AsyncSocketTest, ResetByPeerIsCloseWithError) {
    ConnectToPeer();
    m_peer.Reset();
    ASSERT_TRUE(SpinUntil([&] { return m_socket.Has('X'); }));
    SpinFor(100);
    // An abortive end uses the same handler as a clean one; only the error code tells them apart.
    EXPECT_EQ(m_socket.m_events, (std::vector<SEvent>{{'X', ECONNRESET}}));
}

TEST_F(AsyncSocketTest, DataLeftAfterPartialReadKeepsNotifying) {
    ConnectToPeer();
    m_socket.m_nReadChunk = 7;
    const std::string text(100, 'x');
    ASSERT_TRUE(m_peer.SendText(text.substr(0, 40)));
    ASSERT_TRUE(m_peer.SendText(text.substr(40)));
    ASSERT_TRUE(SpinUntil([&] { return m_socket.m_strData.size() == text.size(); }));
    EXPECT_EQ(m_socket.m_strData, text);
    // Reads of 7 bytes need at least 15 notifications for 100 bytes: 14 reads give 98 and one more
    // takes the last 2. The split into 40 and 60 gives 6 + 9, again 15.
    EXPECT_GE(m_socket.m_events.size(), 15u);
}

// On Linux, writing to a broken connection raises SIGPIPE by default, which would end the test
// program. Send has to report SOCKET_ERROR instead.
TEST_F(AsyncSocketTest, SendToResetPeerFailsWithoutKillingTheProcess) {
    ConnectToPeer();
    m_peer.Reset();
    ASSERT_TRUE(SpinUntil([&] { return m_socket.Has('X'); }));
    int nFailures = 0;
    for (int i = 0; i < 4; ++i) {
        if (m_socket.Send("heartbeat", 9) == SOCKET_ERROR) {
            ++nFailures;
        }
    }
    EXPECT_GT(nFailures, 0);
    EXPECT_NE(m_socket.GetLastError(), 0);
}

// Covers ports on both sides of the 16-bit range, an empty and a null host, and a 300-character
// name, longer than DNS allows. Each must give false at once, and the event list must stay empty,
// so a caller never gets both a failed return and a later notification.
TEST_F(AsyncSocketTest, RequestsThatCannotStartFailAtOnceWithoutNotification) {
    ASSERT_TRUE(m_socket.Create());
    EXPECT_FALSE(m_socket.Connect("127.0.0.1", 70000));
    EXPECT_FALSE(m_socket.Connect("127.0.0.1", -1));
    EXPECT_FALSE(m_socket.Connect("", m_peer.Port()));
    EXPECT_FALSE(m_socket.Connect(nullptr, m_peer.Port()));
    EXPECT_FALSE(m_socket.Connect(std::string(300, 'a').c_str(), m_peer.Port()));
    SpinFor(100);
    EXPECT_TRUE(m_socket.m_events.empty());

    // Never given a Create, so it has no handle to work on and each request must fail.
    CAsyncSocket unopened;
    EXPECT_FALSE(unopened.Connect("127.0.0.1", m_peer.Port()));
    EXPECT_EQ(unopened.Send("x", 1), SOCKET_ERROR);
    EXPECT_EQ(unopened.Receive(nullptr, 0), SOCKET_ERROR);
}

TEST_F(AsyncSocketTest, UnresolvableNameIsDroppedWithoutConnectAndSocketStaysUsable) {
    if (!OnlyLoopbackIsUp()) {
        GTEST_SKIP() << "the lookup would leave the machine; run in a private network namespace";
    }
    ASSERT_TRUE(m_socket.Create());
    // The .invalid domain is reserved and never resolves. The call still returns true because the
    // lookup finishes later, in the event loop.
    ASSERT_TRUE(m_socket.Connect("no-such-host.invalid", m_peer.Port()));
    ASSERT_TRUE(SpinUntil([&] { return m_socket.GetLastError() == SOCKET_ENAMENOTFOUND; }, 15000));
    SpinFor(100);
    // Only the log hears of it: no OnConnect.
    EXPECT_EQ(m_socket.m_events, (std::vector<SEvent>{{'L', SOCKET_ENAMENOTFOUND}}));
    EXPECT_EQ(m_socket.m_strFailedHost, "no-such-host.invalid");
    EXPECT_STREQ(SocketErrorReason(m_socket.GetLastError()), "name not found");
    m_socket.m_events.clear();
    // Connects again without another Create: a failed lookup must leave the handle open.
    ASSERT_TRUE(m_socket.Connect("127.0.0.1", m_peer.Port()));
    ASSERT_TRUE(SpinUntil([&] { return m_socket.Has('C'); }));
    EXPECT_EQ(m_socket.m_events, (std::vector<SEvent>{{'C', 0}}));
}

TEST_F(AsyncSocketTest, HostNameIsLookedUpAndConnects) {
    ASSERT_TRUE(m_socket.Create());
    ASSERT_TRUE(m_socket.Connect("localhost", m_peer.Port()));
    ASSERT_TRUE(SpinUntil([&] { return m_socket.Has('C'); }));
    EXPECT_EQ(m_socket.m_events, (std::vector<SEvent>{{'C', 0}}));
    EXPECT_TRUE(m_peer.Accept());
}

TEST_F(AsyncSocketTest, LookupFinishingAfterCloseOrDeleteIsIgnored) {
    ASSERT_TRUE(m_socket.Create());
    ASSERT_TRUE(m_socket.Connect("localhost", m_peer.Port()));
    // The loop has not turned since Connect, so the lookup's result cannot have been handled yet.
    m_socket.Close();
    auto* pDeleted = new CRecordingSocket;
    ASSERT_TRUE(pDeleted->Create());
    ASSERT_TRUE(pDeleted->Connect("localhost", m_peer.Port()));
    delete pDeleted;
    // Both lookups complete meanwhile; neither may reach a socket.
    SpinFor(300);
    // A timeout of 0 only polls: no connection may have reached the listener from either socket.
    EXPECT_FALSE(m_peer.Accept(0));
    EXPECT_TRUE(m_socket.m_events.empty());
    EXPECT_FALSE(m_socket.IsOpen());
}

// A handler that closes and deletes its own socket, at each notification that may do so.
class AsyncSocketDeleteInHandlerTest : public AsyncSocketTest,
                                       public ::testing::WithParamInterface<char> {};

TEST_P(AsyncSocketDeleteInHandlerTest, NothingOfTheSocketIsTouchedAfterwards) {
    const char cKind = GetParam();
    auto* pSocket = new CRecordingSocket;
    bool bDeleted = false;
    pSocket->m_fnAfter = [&](CRecordingSocket* p, const SEvent& e) {
        if (e.cKind == cKind) {
            // Set before the delete, because bDeleted is reached through this lambda's captures
            // and they are destroyed along with the socket.
            bDeleted = true;
            p->Close();
            delete p; // also ends this function object: nothing may follow
        }
    };
    ASSERT_TRUE(pSocket->Create());
    ASSERT_TRUE(pSocket->Connect("127.0.0.1", m_peer.Port()));
    // Accept waits in poll and does not turn the event loop. Connection, data and close are thus
    // all under way before the first handler runs, and a socket deleted in an early handler still
    // has later events pending.
    ASSERT_TRUE(m_peer.Accept());
    ASSERT_TRUE(m_peer.SendText("data"));
    m_peer.CloseGracefully();
    ASSERT_TRUE(SpinUntil([&] { return bDeleted; }));
    SpinFor(50); // lets the notifiers go
}

// The letters are matched against SEvent::cKind, and the scenario produces all three, in this
// order: connect, data, close.
INSTANTIATE_TEST_SUITE_P(Notifications, AsyncSocketDeleteInHandlerTest,
                         ::testing::Values('C', 'R', 'X'));

TEST_F(AsyncSocketTest, ReopenedSocketIgnoresNotificationsOfItsPastConnection) {
    ConnectToPeer();
    ASSERT_TRUE(m_peer.SendText("old"));
    // The loop has not run since the peer sent its text, so the old data is still unread here. The
    // new socket may get the same descriptor number, and a notifier left from the old one would
    // then seem to belong to it.
    m_socket.Close();
    ASSERT_TRUE(m_socket.Create());
    ASSERT_TRUE(m_socket.Connect("127.0.0.1", m_peer.Port()));
    // The peer does not accept this second connection; the kernel completes the handshake from the
    // listen queue.
    ASSERT_TRUE(SpinUntil([&] { return m_socket.Has('C'); }));
    SpinFor(100);
    EXPECT_EQ(m_socket.m_events, (std::vector<SEvent>{{'C', 0}}));
    EXPECT_TRUE(m_socket.m_strData.empty());
}

} // namespace
