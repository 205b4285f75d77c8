// The MQTT session's failures and limits against a real broker: TLS failures in words, two
// clients with one ClientId that knock each other off without republishing the router each
// time, and a message over the size limit that never reaches the client.
#include <sys/stat.h>

#include <cstdlib>

#include "mqtt/mqtt_client.h"
#include "mqtt/mqtt_publisher.h"
#include "tests/mqtt/broker_fixture.h"

namespace broker_test {
namespace {

// What a client heard, on the window's thread.
struct CHeard : IMqttListener {
    // Latched: OnMqttDown leaves it set, so it tells that a connection was made at least once, not
    // that one is up now.
    bool bConnected = false;
    std::vector<std::string> downs;
    std::vector<std::string> topics;
    void OnMqttConnected() override { bConnected = true; }
    void OnMqttDown(const std::string& strWhy) override { downs.push_back(strWhy); }
    void OnMqttMessage(const std::string& topic, const std::string&, bool) override {
        topics.push_back(topic);
    }
};

class CSessionTest : public CBrokerTest {
protected:
    // The command runs inside the test's directory, so bare file names such as ca.key or big land
    // there. Its output is discarded; only an exit status of 0 counts as success, and a failed cd
    // fails it too.
    bool Run(const std::string& command) const {
        return std::system(
                   ("cd " + m_dir.Path() + " && " + command + " >/dev/null 2>&1").c_str()) == 0;
    }
};

TEST_F(CSessionTest, TlsFailuresSayWhy) {
    // A CA and a broker certificate for "localhost"; the same expired; a CA nobody used.
    const std::string ext = "subjectAltName=DNS:localhost";
    // The name goes in when the certificate is signed, through -extfile; the signing request
    // carries only the CN.
    testing_support::WriteFile(m_dir.File("san.ext"), ext + "\n");
    ASSERT_TRUE(Run("openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt "
                    "-days 2 -subj /CN=test-ca"));
    ASSERT_TRUE(Run("openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.crt "
                    "-days 2 -subj /CN=other-ca"));
    ASSERT_TRUE(Run("openssl req -newkey rsa:2048 -nodes -keyout broker.key -out broker.csr "
                    "-subj /CN=localhost"));
    ASSERT_TRUE(Run("openssl x509 -req -in broker.csr -CA ca.crt -CAkey ca.key -CAcreateserial "
                    "-extfile san.ext -days 2 -out good.crt"));
    // Minus one day puts the end date before now. Key, CA and name are those of good.crt, so
    // expiry is the only difference a client can object to.
    ASSERT_TRUE(Run("openssl x509 -req -in broker.csr -CA ca.crt -CAkey ca.key -CAcreateserial "
                    "-extfile san.ext -days -1 -out expired.crt"));
    // openssl makes key files readable by their owner alone, and a broker running as another user
    // could not open broker.key.
    ASSERT_TRUE(Run("chmod 644 *.key *.crt"));
    const int good = testing_support::FreeLoopbackPort();
    int expired = testing_support::FreeLoopbackPort();
    // Both listeners live in one broker, so a repeated port number would keep the second from
    // binding.
    while (expired == good) {
        expired = testing_support::FreeLoopbackPort();
    }
    // The certificate lines apply to the listener line above them, so each block must stay whole
    // when two are joined.
    const auto Listener = [&](int port, const std::string& cert) {
        return "listener " + std::to_string(port) + " 127.0.0.1\ncafile " + m_dir.File("ca.crt") +
               "\ncertfile " + m_dir.File(cert) + "\nkeyfile " + m_dir.File("broker.key") + "\n";
    };
    ASSERT_TRUE(StartBroker(Listener(good, "good.crt") + Listener(expired, "expired.crt")));
    struct Case {
        const char* pszName;
        const char* pszHost;
        int nPort;
        const char* pszCa;
        const char* pszWords; // empty: it connects
    };
    const Case cases[] = {
        {"trusted, named", "localhost", good, "ca.crt", ""},
        {"not trusted", "localhost", good, "other.crt", "is not trusted"},
        {"another name", "127.0.0.1", good, "ca.crt", "does not name 127.0.0.1"},
        {"expired", "localhost", expired, "ca.crt", "has expired"},
        {"plain port", "localhost", m_nBrokerPort, "ca.crt", "plain (non-TLS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Declared before the client, so it is destroyed after the client that calls it.
        CHeard heard;
        CMqttClient client;
        MqttOptions options;
        options.strHost = c.pszHost;
        options.nPort = c.nPort;
        options.bTls = true;
        options.strCaFile = m_dir.File(c.pszCa);
        std::string error;
        // Start succeeds even in the failing cases; the refusal comes later, through OnMqttDown.
        ASSERT_TRUE(client.Start(options, &heard, &error)) << error;
        ASSERT_TRUE(WaitFor([&] { return heard.bConnected || !heard.downs.empty(); }, 10s));
        if (std::string(c.pszWords).empty()) {
            EXPECT_TRUE(heard.bConnected) << (heard.downs.empty() ? "" : heard.downs[0]);
        } else {
            ASSERT_FALSE(heard.downs.empty());
            EXPECT_NE(heard.downs[0].find(c.pszWords), std::string::npos) << heard.downs[0];
        }
        client.Stop();
    }
}

TEST_F(CSessionTest, TwoHubsWithOneClientIdBackOffAndDoNotRepublishTheRouter) {
    ASSERT_TRUE(StartBroker());
    // One crosspoint stands for the whole router: each full publish adds one line here.
    ASSERT_TRUE(Subscribe({"t/twin/xpt/1/1"}));
    MqttPublishSettings settings;
    settings.connection.strHost = "127.0.0.1";
    settings.connection.nPort = m_nBrokerPort;
    settings.connection.strClientId = "tavrin-twin";
    settings.connection.strWillTopic = "t/twin/status";
    settings.connection.strWillPayload = "offline";
    settings.strPrefix = "t/twin";
    CBoardFeed feedA, feedB;
    CMqttPublisher a(settings), b(settings);
    std::string error;
    ASSERT_TRUE(a.Start(feedA.board, {}, &error)) << error;
    feedA.Download();
    // The first hub's publish must be in before the twin starts, so the count begins from exactly
    // one.
    ASSERT_TRUE(WaitFor([&] { return Lines().size() == 1; }));
    ASSERT_TRUE(b.Start(feedB.board, {}, &error)) << error;
    feedB.Download();
    // Long enough for pauses of 1, 2 and 4 s, 7 s in all, to show their growth.
    testing_support::SpinFor(8s);
    const auto takeovers = a.Counts().nTakeovers.load() + b.Counts().nTakeovers.load();
    const auto connects = a.Counts().nConnects.load() + b.Counts().nConnects.load();
    // Knocked off and back, named as a takeover, with a pause that grows each time (1, 2,
    // 4 s...); and the broker, which kept the session, is not sent the whole router again.
    EXPECT_GE(takeovers, 2u);
    EXPECT_LE(connects, 10u);
    // One line for each hub's own first publish; a third would mean a reconnect had sent the
    // router again.
    EXPECT_LE(Lines().size(), 2u) << "xpt/1/1 published " << Lines().size() << " times";
}

TEST_F(CSessionTest, AMessageOverTheLimitNeverReachesTheClient) {
    ASSERT_TRUE(StartBroker());
    testing_support::WriteFile(m_dir.File("big"), std::string(MQTT_MAX_MESSAGE_BYTES * 2, 'x'));
    const std::string pub =
        "mosquitto_pub -h 127.0.0.1 -p " + std::to_string(m_nBrokerPort) + " -q 1 -r -t ";
    // Both are retained, so the broker holds them before the client subscribes and offers both to
    // it.
    ASSERT_TRUE(Run(pub + "t/big/a -f big"));
    ASSERT_TRUE(Run(pub + "t/big/b -m small"));
    CHeard heard;
    CMqttClient client;
    MqttOptions options;
    options.strHost = "127.0.0.1";
    options.nPort = m_nBrokerPort;
    std::string error;
    ASSERT_TRUE(client.Start(options, &heard, &error)) << error;
    ASSERT_TRUE(WaitFor([&] { return heard.bConnected; }));
    ASSERT_TRUE(client.Subscribe({"t/big/#"}));
    ASSERT_TRUE(WaitFor([&] { return !heard.topics.empty(); }));
    // The small message may come first, so its arrival alone does not prove that the big one was
    // held back.
    testing_support::SpinFor(300ms);
    EXPECT_EQ(heard.topics, std::vector<std::string>{"t/big/b"});
    // The oversized message must not cost the connection either. downs[0] is read only when the
    // check fails, so there is an element then.
    EXPECT_TRUE(heard.downs.empty()) << heard.downs[0];
    client.Stop();
}

} // namespace
} // namespace broker_test
