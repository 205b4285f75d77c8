// Bad input: a broker that refuses the login, a certificate from another authority, retained
// garbage on the hub's topics, unknown keys. Nothing of it shows; each is logged.
#include <cstdlib>

#include "tests/mqtt/broker_fixture.h"

namespace broker_test {
namespace {

// True only when the command exits with 0. In a chain joined by && the first failure stops the
// rest and makes the result false.
bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

class CBadInputTest : public CBrokerTest {
protected:
    // Reads the port at the time of the call, so m_nBrokerPort must be set before a configuration
    // is built from it.
    std::string Broker() const { return "127.0.0.1:" + std::to_string(m_nBrokerPort); }
};

TEST_F(CBadInputTest, LoginAndCertificateAreChecked) {
    // Two throwaway authorities; the broker's certificate is signed by the first.
    const std::string d = m_dir.Path();
    ASSERT_TRUE(
        Shell("cd " + d +
              " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && "
              "openssl req -x509 -newkey rsa:2048 -nodes -keyout a.key -out a.crt -subj /CN=ca-a "
              "-days 2 && "
              "openssl req -x509 -newkey rsa:2048 -nodes -keyout b.key -out b.crt -subj /CN=ca-b "
              "-days 2 && "
              "openssl req -newkey rsa:2048 -nodes -keyout s.key -out s.csr -subj /CN=127.0.0.1 && "
              "openssl x509 -req -in s.csr -CA a.crt -CAkey a.key -CAcreateserial -out s.crt -days "
              "2 -extfile san.ext && "
              "mosquitto_passwd -b -c pw hubuser s3cret-word && chmod 644 pw s.key"));
    testing_support::WriteFile(m_dir.File("right.txt"), "s3cret-word\n");
    testing_support::WriteFile(m_dir.File("wrong.txt"), "not-it\n");
    // The port is picked here because both the listener line below and Broker() need it.
    m_nBrokerPort = testing_support::FreeLoopbackPort();
    // With anonymous logins off, the password decides whether a client gets in.
    ASSERT_TRUE(StartBroker("listener " + std::to_string(m_nBrokerPort) +
                                " 127.0.0.1\nallow_anonymous false\npassword_file " + d +
                                "/pw\ncafile " + d + "/a.crt\ncertfile " + d + "/s.crt\nkeyfile " +
                                d + "/s.key\n",
                            false));
    struct Case {
        const char* pszName;
        const char* pszCa;
        const char* pszPassword;
        const char* pszLog; // what the hub's log says
    };
    // Each failing case changes one thing from the first. The wrong password comes with the right
    // authority, so TLS succeeds and the login is refused; the other authority comes with the
    // right password, so the failure is in TLS, before any login.
    const Case cases[] = {
        {"right", "a.crt", "right.txt", "mqtt: connected to"},
        {"wrongpassword", "a.crt", "wrong.txt", "refused the login"},
        {"othertca", "b.crt", "right.txt", "TLS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        e2e::CChildProcess hub;
        ASSERT_TRUE(StartDisplay(hub, c.pszName, 1, false,
                                 "[MQTT]\nBroker=" + Broker() + "\nPrefix=t/" + c.pszName +
                                     "\nUsername=hubuser\nPasswordFile=" + d + "/" + c.pszPassword +
                                     "\nTLS=1\nCAFile=" + d + "/" + c.pszCa + "\n"));
        EXPECT_TRUE(hub.WaitForOutput(c.pszLog, 10s)) << hub.Output();
        // The expected log line proves only the first failure. Waiting on shows that no later
        // attempt gets through either.
        if (std::string(c.pszName) != "right") {
            testing_support::SpinFor(1500ms); // a retry or two
            EXPECT_EQ(hub.Output().find("mqtt: connected"), std::string::npos);
        }
        EXPECT_EQ(hub.Output().find("s3cret-word"), std::string::npos) << "the password is logged";
        hub.Stop();
    }
}

TEST_F(CBadInputTest, RetainedGarbageIsIgnoredLoggedAndNeverShown) {
    ASSERT_TRUE(StartBroker());
    // Retained messages are kept by the broker and handed to later subscribers, so the garbage is
    // already waiting when the displays start. With QoS 1 the publisher waits for the broker's
    // acknowledgement, so each message has arrived before Shell returns.
    const std::string pub =
        "mosquitto_pub -h 127.0.0.1 -p " + std::to_string(m_nBrokerPort) + " -q 1 -r";
    // The payloads fail in different ways: the link's JSON lacks its closing brace, and a
    // crosspoint holds a name where its neighbour holds a number. The 5 on xpt/1/2 is not among
    // the topics expected to be ignored below; it points at source 5, whose name and tally are
    // garbage.
    const std::pair<const char*, const char*> garbage[] = {
        {"t/hub/status", "maybe"},
        {"t/hub/link", "{\"state\":\"live\",\"live\":1"},
        {"t/hub/xpt/1/1", "CAM001"},
        {"t/hub/xpt/1/2", "5"},
        {"t/hub/source/5", "{\"name\":\"GARBAGE-NAME\"}"},
        {"t/hub/tally/1/5", "7"},
    };
    for (const auto& [topic, payload] : garbage) {
        // The single quotes keep the shell from touching the braces and double quotes in the JSON.
        ASSERT_TRUE(Shell(pub + " -t '" + topic + "' -m '" + payload + "'")) << topic;
    }
    // The + stands for one topic level and so covers both feeds. Subscribing before they start
    // means an early publication is not missed.
    ASSERT_TRUE(Subscribe({"t/+/display/1"}));
    // The text stops in the middle of the last prefix; the digit added for each display completes
    // it to t/feed1 or t/feed2.
    const std::string sections = "[Source]\nMQTT=" + Broker() +
                                 "\nPrefix=t/hub\n[MQTT]\nBroker=" + Broker() +
                                 "\nRouter=0\nPrefix=t/feed";
    e2e::CChildProcess feed1, feed2;
    ASSERT_TRUE(StartDisplay(feed1, "feed1", 1, false, sections + "1\n"));
    ASSERT_TRUE(StartDisplay(feed2, "feed2", 2, false, sections + "2\n"));
    // The bad topics are divided by display: feed1 must report status, link and its crosspoint,
    // feed2 the name and tally of source 5.
    for (const auto& [feed, topics] :
         {std::pair{&feed1,
                    std::vector<std::string>{"t/hub/status", "t/hub/link", "t/hub/xpt/1/1"}},
          std::pair{&feed2, std::vector<std::string>{"t/hub/source/5", "t/hub/tally/1/5"}}}) {
        for (const std::string& topic : topics) {
            EXPECT_TRUE(feed->WaitForOutput("source: ignored " + topic, 10s)) << feed->Output();
        }
    }
    // Something that should not come cannot be waited for, so a wrong publication gets half a
    // second to arrive before the check.
    testing_support::SpinFor(500ms);
    // Without the hub's truth their displays publish nothing at all.
    for (const char* prefix : {"t/feed1", "t/feed2"}) {
        EXPECT_EQ(Last(std::string(prefix) + "/display/1"), "");
    }
}

TEST_F(CBadInputTest, UnknownKeysAndNoBrokerAreReportedProblems) {
    ASSERT_TRUE(StartBroker());
    e2e::CChildProcess display;
    // The correct Broker key stands beside the misspelt one, so only the stray keys are at issue
    // in that section. [Source] has a prefix but no MQTT key, which makes it unusable.
    ASSERT_TRUE(StartDisplay(display, "keys", 1, false,
                             "[MQTT]\nBroker=" + Broker() +
                                 "\nBrokr=x\nPassword=hidden\n"
                                 "[Source]\nPrefix=t/hub\n"));
    // The expected message shows dots in place of the value. That matters for a key such as
    // Password, whose value must stay out of the log, as the search for it below checks.
    EXPECT_TRUE(display.WaitForOutput("[MQTT] Brokr=...: not a key of this section", 10s))
        << display.Output();
    EXPECT_TRUE(display.WaitForOutput("[MQTT] Password=...: not a key of this section", 1s));
    EXPECT_TRUE(display.WaitForOutput("[Source] MQTT=: no broker is named", 1s));
    EXPECT_EQ(display.Output().find("hidden"), std::string::npos);
    // Without a usable [Source] the gateway link is used, as always.
    EXPECT_TRUE(display.WaitForOutput("connecting to 127.0.0.1", 5s));
}

// A broker-fed display knows only the crosspoints it watches: asking it for the whole router is
// a reported problem (the feed test shows it publishes none).
TEST_F(CBadInputTest, ABrokerFedDisplayIsNotAskedForTheWholeRouter) {
    ASSERT_TRUE(StartBroker());
    e2e::CChildProcess display;
    // One broker serves as both source and target, with separate prefixes: the display reads under
    // t/hub and publishes under t/relay. Router=1 is the setting under test; the feeds in the
    // garbage test use Router=0.
    ASSERT_TRUE(StartDisplay(display, "relay", 1, false,
                             "[Source]\nMQTT=" + Broker() + "\nPrefix=t/hub\n[MQTT]\nBroker=" +
                                 Broker() + "\nPrefix=t/relay\nRouter=1\n"));
    EXPECT_TRUE(display.WaitForOutput("[MQTT] Router=1: a display fed by the broker", 10s))
        << display.Output();
}

} // namespace
} // namespace broker_test
