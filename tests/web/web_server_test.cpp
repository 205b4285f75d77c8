// The web server at the protocol level: raw requests on 127.0.0.1, good and bad, and
// WebSocket clients fast and slow. Limits are shortened so that the timeouts show quickly.
#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QWebSocket>
#include <memory>

#include "tests/support/test_support.h"
#include "web/web_server.h"

namespace {

using namespace std::chrono_literals;
using testing_support::SpinFor;
using testing_support::SpinUntil;

// Runs a web server on a loopback port and talks to it as a browser would, through raw TCP
// requests and through WebSocket clients. The fixture starts one server with two displays for each
// test; requests go through Exchange, which writes text and gathers the answer, while changes go
// in through Publish and come out at the subscribed sockets. Qt sockets move only while events are
// processed, so the tests wait in SpinUntil or SpinFor rather than sleep. The limits below are
// tied to the waits and loop counts in the tests, so the two have to change together.
web::CWebLimits TestLimits() {
    web::CWebLimits limits;
    // The flood test holds exactly this many sockets open, so its loop count depends on this
    // value.
    limits.nMaxConnections = 4;
    limits.nMaxHeaderBytes = 1024;
    limits.headerTimeout = 300ms;
    // Longer than the 500ms that several tests give Exchange, so those read a kept-alive answer
    // while the connection is still open.
    limits.idleTimeout = 600ms;
    limits.closeGrace = 300ms;
    limits.nMaxUnsentBytes = 16 * 1024;
    limits.stuckTimeout = 1000ms;
    limits.heartbeatInterval = 200ms;
    return limits;
}

// The name goes into the JSON unescaped, so it must hold no quote or backslash. Label, source and
// tally are the same for each display; tests tell displays and updates apart by the name.
std::string Display(int n, const std::string& name) {
    return "{\"n\":" + std::to_string(n) + ",\"label\":\"L\",\"src\":1,\"name\":\"" + name +
           "\",\"tally\":2}";
}

class WebServerTest : public testing::Test {
protected:
    void SetUp() override {
        // Displays 1 and 2 are the ones that exist, which is why /umd/3 and /ws/3 serve as the
        // missing ones. Limits() is virtual and called here rather than in a constructor, where a
        // derived fixture's override would not yet apply.
        m_pServer = std::make_unique<web::CWebServer>(
            std::vector<std::string>{Display(1, "CAM001"), Display(2, "VTR001")}, "keep", Limits());
        std::string error;
        // Port 0 lets the system choose a free port, so parallel runs do not collide; clients ask
        // Port() for the real one.
        ASSERT_TRUE(m_pServer->Listen("127.0.0.1", 0, &error)) << error;
    }
    virtual web::CWebLimits Limits() const { return TestLimits(); }

    // Returns the socket even when the connection failed, so a caller that needs it open has to
    // check its state. The socket belongs to m_owner and stays open after the caller is done,
    // taking up a connection until one side closes it.
    QTcpSocket* Connect() {
        auto* pSocket = new QTcpSocket(&m_owner);
        pSocket->connectToHost(QHostAddress::LocalHost, m_pServer->Port());
        // A refused connection may be closed again before it is seen open.
        SpinUntil([&] {
            return pSocket->state() == QAbstractSocket::ConnectedState ||
                   pSocket->state() == QAbstractSocket::UnconnectedState;
        });
        return pSocket;
    }

    // Sends request and collects the answer until the server closes or the time is up.
    std::string Exchange(const std::string& request, std::chrono::milliseconds wait = 2000ms,
                         bool* pClosed = nullptr) {
        QTcpSocket* pSocket = Connect();
        pSocket->write(request.data(), static_cast<qint64>(request.size()));
        std::string answer;
        // A server that keeps the connection alive does not end this wait early: the call then
        // lasts the whole of wait, and the answer is whatever came in by then.
        SpinUntil(
            [&] {
                answer += pSocket->readAll().toStdString();
                return pSocket->state() == QAbstractSocket::UnconnectedState;
            },
            wait);
        // Takes what is still buffered once the wait is over; Qt keeps received bytes readable
        // after a disconnect.
        answer += pSocket->readAll().toStdString();
        if (pClosed != nullptr) {
            *pClosed = pSocket->state() == QAbstractSocket::UnconnectedState;
        }
        return answer;
    }

    // Declared before the server and so destroyed after it: the server goes first, then the client
    // sockets.
    QObject m_owner;
    std::unique_ptr<web::CWebServer> m_pServer;
};

// With no line break in the answer, find gives npos and the whole text is returned, so an empty
// answer gives an empty status.
std::string StatusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

TEST_F(WebServerTest, PagesAndErrorsByPathAndMethod) {
    // Display numbers have to match exactly: 01 and 1x are not display 1. /ws without an upgrade
    // is no page either.
    const struct {
        const char* request;
        const char* status;
    } cases[] = {
        {"GET / HTTP/1.1", "HTTP/1.1 200 OK"},
        {"GET /umd/1 HTTP/1.1", "HTTP/1.1 200 OK"},
        {"GET /umd/2 HTTP/1.1", "HTTP/1.1 200 OK"},
        {"GET /tally.js HTTP/1.1", "HTTP/1.1 200 OK"},
        {"GET /tally.css HTTP/1.1", "HTTP/1.1 200 OK"},
        {"GET /umd/3 HTTP/1.1", "HTTP/1.1 404 Not Found"},
        {"GET /umd/0 HTTP/1.1", "HTTP/1.1 404 Not Found"},
        {"GET /umd/01 HTTP/1.1", "HTTP/1.1 404 Not Found"},
        {"GET /umd/1x HTTP/1.1", "HTTP/1.1 404 Not Found"},
        {"GET /etc/passwd HTTP/1.1", "HTTP/1.1 404 Not Found"},
        {"GET /ws HTTP/1.1", "HTTP/1.1 404 Not Found"},
        {"POST / HTTP/1.1", "HTTP/1.1 405 Method Not Allowed"},
        {"PUT /umd/1 HTTP/1.1", "HTTP/1.1 405 Method Not Allowed"},
        {"DELETE /umd/1 HTTP/1.1", "HTTP/1.1 405 Method Not Allowed"},
        {"OPTIONS * HTTP/1.1", "HTTP/1.1 405 Method Not Allowed"},
    };
    for (const auto& c : cases) {
        // Each kept-alive socket outlives its exchange by about 100ms (600ms idle limit less 500ms
        // wait), so only a couple overlap and the cap of 4 is not reached.
        const std::string answer =
            Exchange(std::string(c.request) + "\r\nHost: 127.0.0.1\r\n\r\n", 500ms);
        EXPECT_EQ(StatusLine(answer), c.status) << c.request;
        if (std::string(c.status).find("405") != std::string::npos) {
            EXPECT_NE(answer.find("Allow: GET, HEAD"), std::string::npos) << c.request;
        }
    }
}

TEST_F(WebServerTest, HeadGivesTheHeadersOnly) {
    const std::string answer = Exchange("HEAD /umd/1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 500ms);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_NE(answer.find("Content-Length: "), std::string::npos);
    EXPECT_EQ(answer.find("<html"), std::string::npos);
    // Ending in the blank line after the headers means that not one byte of a body followed.
    EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n");
}

TEST_F(WebServerTest, HugeHeadersAreRefusedAndClosed) {
    bool closed = false;
    const std::string answer = Exchange(
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Junk: " + std::string(100000, 'a') + "\r\n\r\n",
        3000ms, &closed);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_TRUE(closed);
}

// The first client sends nothing at all, the second leaves out the blank line that ends the
// headers. Both must get 408, so the header clock cannot depend on a first byte having arrived.
TEST_F(WebServerTest, SlowAndSilentClientsTimeOut) {
    for (const char* start : {"", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"}) {
        bool closed = false;
        const std::string answer = Exchange(start, 3000ms, &closed);
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 408 Request Timeout") << start;
        EXPECT_TRUE(closed) << start;
    }
    // A kept-alive connection that goes quiet after its request is closed too.
    bool closed = false;
    const std::string answer =
        Exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 3000ms, &closed);
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_TRUE(closed);
}

TEST_F(WebServerTest, AFloodOfConnectionsIsCappedAndServedAgainAfterwards) {
    std::vector<QTcpSocket*> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(Connect());
    }
    // Gives the server time to take in all four, yet stays well under the 300ms after which these
    // silent sockets would time out and free their places.
    SpinFor(50ms);
    bool closed = false;
    const std::string refused =
        Exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 1000ms, &closed);
    // A refused client may see the 503 or just a closed connection; what counts is that it is not
    // served and does not stay open.
    EXPECT_TRUE(refused.empty() || StatusLine(refused) == "HTTP/1.1 503 Service Unavailable")
        << refused;
    EXPECT_TRUE(closed);
    // Frees one place; the pause after it lets the server notice before the next request.
    held[0]->abort();
    SpinFor(100ms);
    EXPECT_EQ(StatusLine(Exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 500ms)),
              "HTTP/1.1 200 OK");
}

// Keeps each text message in order of arrival. The handler is connected before the socket opens,
// so the first state message cannot be missed.
class CWsClient {
public:
    CWsClient(quint16 port, const QString& path) {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { m_messages.push_back(text.toStdString()); });
        m_socket.open(QUrl(QString("ws://127.0.0.1:%1%2").arg(port).arg(path)));
    }
    bool Connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    QWebSocket m_socket;
    std::vector<std::string> m_messages;
};

TEST_F(WebServerTest, WebSocketClientsGetTheirDisplaysStateAndEachChange) {
    CWsClient all(m_pServer->Port(), "/ws");
    CWsClient two(m_pServer->Port(), "/ws/2");
    ASSERT_TRUE(SpinUntil([&] { return !all.m_messages.empty() && !two.m_messages.empty(); }));
    EXPECT_NE(all.m_messages[0].find("\"t\":\"all\""), std::string::npos);
    EXPECT_NE(all.m_messages[0].find("CAM001"), std::string::npos);
    EXPECT_NE(all.m_messages[0].find("VTR001"), std::string::npos);
    EXPECT_EQ(two.m_messages[0].find("CAM001"), std::string::npos);
    EXPECT_NE(two.m_messages[0].find("\"stale\":\"keep\""), std::string::npos);

    web::CPublish publish;
    publish.displays = {{1, Display(1, "GFX001")}};
    m_pServer->Publish(publish);
    publish.displays = {{2, Display(2, "SAT001")}};
    m_pServer->Publish(publish);
    auto received = [](const CWsClient& c, const char* text) {
        for (const std::string& m : c.m_messages) {
            if (m.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(SpinUntil([&] { return received(all, "GFX001") && received(all, "SAT001"); }));
    EXPECT_TRUE(SpinUntil([&] { return received(two, "SAT001"); }));
    // Means something only after the wait above: display 1's change was published before display
    // 2's, so had it been meant for this client it would have come first.
    EXPECT_FALSE(received(two, "GFX001"));
    // Heartbeats keep coming.
    EXPECT_TRUE(SpinUntil([&] { return received(two, "\"t\":\"hb\""); }));

    CWsClient missing(m_pServer->Port(), "/ws/3");
    SpinFor(300ms);
    EXPECT_FALSE(missing.Connected());
    EXPECT_TRUE(missing.m_messages.empty());
}

// Here a client is never dropped for being behind: the flood below may take long under a
// sanitizer.
class WebServerPatientTest : public WebServerTest {
protected:
    web::CWebLimits Limits() const override {
        web::CWebLimits limits = TestLimits();
        // Ten minutes, far longer than the flood should take.
        limits.stuckTimeout = 600000ms;
        return limits;
    }
};

// A client that stops reading: what it is owed stays bounded, the others are not held up,
// and when it reads again it gets the latest state at once rather than the backlog.
TEST_F(WebServerPatientTest, ASlowClientCostsBoundedMemoryAndGetsTheLatestStateLater) {
    QTcpSocket* pSlow = new QTcpSocket(&m_owner);
    // Qt then takes at most one byte off the connection, so the rest fills the kernel's buffers
    // and backs up into the server.
    pSlow->setReadBufferSize(1); // takes nothing until asked
    pSlow->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    pSlow->connectToHost(QHostAddress::LocalHost, m_pServer->Port());
    ASSERT_TRUE(SpinUntil([&] { return pSlow->state() == QAbstractSocket::ConnectedState; }));
    // The upgrade is written by hand on a raw socket because a QWebSocket would read by itself and
    // could not be made to lag.
    pSlow->write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                 "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\n\r\n");
    CWsClient fast(m_pServer->Port(), "/ws");
    ASSERT_TRUE(SpinUntil([&] { return m_pServer->Clients() == 2 && !fast.m_messages.empty(); }));

    const std::string padding(1000, 'x');
    std::int64_t most = 0;
    // Far more than the kernel's socket buffers hold.
    constexpr int kUpdates = 10000;
    for (int i = 0; i < kUpdates; ++i) {
        web::CPublish publish;
        publish.displays = {{1, Display(1, "v" + std::to_string(i) + padding)}};
        m_pServer->Publish(publish);
        // Sampled after each publish, as the peak may be gone again by the end.
        most = std::max(most, m_pServer->UnsentBytes());
        if (i % 20 == 0) {
            SpinFor(1ms);
        }
    }
    // Each of the two clients is owed at most the limit and one message.
    EXPECT_LE(most, 2 * (TestLimits().nMaxUnsentBytes + 1100));
    // For 10000 updates this is v9999x; the x from the padding closes the number.
    const std::string last = "v" + std::to_string(kUpdates - 1) + "x";
    EXPECT_TRUE(SpinUntil([&] {
        return !fast.m_messages.empty() && fast.m_messages.back().find(last) != std::string::npos;
    }));

    // Zero means no limit in Qt, so the client starts reading freely. Frames from a server are not
    // masked, which lets the name be found in the raw bytes.
    pSlow->setReadBufferSize(0);
    std::string got;
    EXPECT_TRUE(SpinUntil([&] {
        got += pSlow->readAll().toStdString();
        return got.find(last) != std::string::npos;
    }));
    // Less than 5,000,000 bytes, half the padding published, shows that updates were skipped and
    // not queued.
    EXPECT_LT(got.size(), std::size_t(kUpdates) * padding.size() / 2);
}

TEST_F(WebServerTest, AClientStuckForTooLongIsDropped) {
    QTcpSocket* pSlow = new QTcpSocket(&m_owner);
    pSlow->setReadBufferSize(1);
    pSlow->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    pSlow->connectToHost(QHostAddress::LocalHost, m_pServer->Port());
    ASSERT_TRUE(SpinUntil([&] { return pSlow->state() == QAbstractSocket::ConnectedState; }));
    pSlow->write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                 "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\n\r\n");
    // Without this wait the loop below could find no client at once, end, and pass without having
    // tested anything.
    ASSERT_TRUE(SpinUntil([&] { return m_pServer->Clients() == 1; }));
    // Changes keep coming until the client is dropped: the server coalesces them to the
    // latest state, so on a slow machine (a sanitizer build) a fixed number of them may never
    // fill what the client leaves unread.
    const std::string padding(1000, 'x');
    // Ends the loop if the client is not dropped, so that the test fails at the check instead of
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (int i = 0; m_pServer->Clients() != 0 && std::chrono::steady_clock::now() < deadline;
         ++i) {
        web::CPublish publish;
        publish.displays = {{1, Display(1, std::to_string(i) + padding)}};
        m_pServer->Publish(publish);
        if (i % 20 == 0) {
            SpinFor(1ms);
        }
    }
    EXPECT_EQ(m_pServer->Clients(), 0);
}

} // namespace
