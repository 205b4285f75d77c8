// The broker sections' secrets and names: files opened without waiting and only when regular,
// a reason for every file that cannot be read, the service manager's credential before the
// password file, and client ids that name their key when too long and never collide.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mqtt/mqtt_section.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// With all problems in one text, a single search covers them whatever their order, and a failure
// can print the lot.
std::string JoinedProblems(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The folder holds one of each kind of file the cases name: a private secret, a FIFO and a CA
// file.
class MqttSection : public ::testing::Test {
protected:
    void SetUp() override {
        // A credential directory inherited from whoever runs the tests would win over the password
        // files used here, so it is removed first.
        unsetenv("CREDENTIALS_DIRECTORY");
        // The password is the first line without its line end; the second line is there to show
        // that it is not taken in.
        WriteFile(m_dir.File("secret"), "s3cret\nsecond line\n");
        ::chmod(m_dir.File("secret").c_str(), 0600);
        ::mkfifo(m_dir.File("fifo").c_str(), 0600);
        // One header line is enough: these tests ask whether the file can be read, not whether it
        // holds a certificate.
        WriteFile(m_dir.File("ca.pem"), "-----BEGIN CERTIFICATE-----\n");
    }
    // The environment belongs to the whole process, so a directory set by one test would reach the
    // next.
    void TearDown() override { unsetenv("CREDENTIALS_DIRECTORY"); }

    // Reads [MQTT] from a file of these lines; the problems in *pProblems.
    bool Read(const std::string& lines, MqttPublishSettings* pSettings,
              std::vector<std::string>* pProblems) {
        const std::string file = m_dir.File("hub.ini");
        // The broker is given every time, so when the section is not read, the added lines are the
        // reason. They must be whole lines, each with its line end.
        WriteFile(file, "[MQTT]\nBroker=127.0.0.1:1883\n" + lines);
        return ReadMqttSection(file, pProblems, pSettings);
    }

    TempDir m_dir;
};

// The two kinds of file fail differently. Without its password file the section is still read,
// with an empty password. Without its CA file publishing is switched off and a hub must not start,
// as the connection could not be checked as asked.
TEST_F(MqttSection, SecretAndCaFilesSayWhyTheyCannotBeRead) {
    struct Case {
        const char* pszName;
        std::string strLines;
        bool bRead;  // the section is read (a broker to publish to)
        bool bFault; // a hub cannot run with it (nothing started)
        std::string strPassword;
        std::string strProblem; // empty: none
    };
    // This is the folder itself with its closing slash, so file names are added directly and the
    // folder case can use it as it is.
    const std::string dir = m_dir.File("");
    const Case cases[] = {
        {"private file", "PasswordFile=" + dir + "secret\n", true, false, "s3cret", ""},
        // A FIFO would block an open that waits for a writer: the start must not hang.
        {"FIFO", "PasswordFile=" + dir + "fifo\n", true, false, "",
         "[MQTT] PasswordFile=" + dir +
             "fifo: cannot be read (not a regular file); no password "
             "is used instead."},
        {"missing", "PasswordFile=" + dir + "none\n", true, false, "",
         "PasswordFile=" + dir + "none: cannot be read (No such file or directory)"},
        {"folder", "PasswordFile=" + dir + "\n", true, false, "", "(not a regular file)"},
        {"CA file", "TLS=1\nCAFile=" + dir + "ca.pem\n", true, false, "", ""},
        {"CA file missing", "TLS=1\nCAFile=" + dir + "none.pem\n", false, true, "",
         "[MQTT] CAFile=" + dir +
             "none.pem: cannot be read (No such file or directory); "
             "nothing (switched off) is used instead."},
        {"CA file a FIFO", "TLS=1\nCAFile=" + dir + "fifo\n", false, true, "",
         "(not a regular file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        MqttPublishSettings settings;
        std::vector<std::string> problems;
        EXPECT_EQ(Read(c.strLines, &settings, &problems), c.bRead);
        // This reads the same hub.ini that Read has just written, so it has to come after it.
        EXPECT_EQ(!BrokerSettingsFaults(m_dir.File("hub.ini")).empty(), c.bFault);
        EXPECT_EQ(settings.connection.strPassword, c.strPassword);
        // An empty expectation needs its own branch: a search for an empty string succeeds in any
        // text and would let unexpected problems through.
        if (c.strProblem.empty()) {
            EXPECT_TRUE(problems.empty()) << JoinedProblems(problems);
        } else {
            EXPECT_NE(JoinedProblems(problems).find(c.strProblem), std::string::npos) << JoinedProblems(problems);
        }
    }
}

// Prefixes are compared whole, apart from a closing slash. Publishing under studio/relay while
// following studio is allowed, although one begins with the other.
TEST_F(MqttSection, PublishingUnderThePrefixItFollowsIsAFault) {
    struct Case {
        std::string strMqtt;
        std::string strSource;
        bool bFault;
    };
    const Case cases[] = {
        {"Prefix=studio\n", "Prefix=studio/\n", true},
        {"", "", true}, // both default to tavrin/<host>
        {"Prefix=studio/relay\n", "Prefix=studio\n", false},
        {"Prefix=Studio\n", "Prefix=studio\n", false}, // topics match with case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strMqtt + c.strSource);
        const std::string file = m_dir.File("relay.ini");
        WriteFile(file, "[MQTT]\nBroker=127.0.0.1:1\n" + c.strMqtt +
                            "[Source]\nMQTT=127.0.0.1:1\n" + c.strSource);
        const std::vector<std::string> faults = BrokerSettingsFaults(file);
        EXPECT_EQ(!faults.empty(), c.bFault) << JoinedProblems(faults);
        // Together with the check above, this means that a fault must be this very one, and that a
        // case without it has no fault at all.
        EXPECT_EQ(JoinedProblems(faults).find(" is the prefix [Source] follows") != std::string::npos,
                  c.bFault);
    }
}

// Wide permissions bring a warning, not a refusal: the password is used in every case. Mode 0644
// opens the file to its group as well, but one warning names the wider audience only.
TEST_F(MqttSection, APasswordOthersCanReadIsAWarning) {
    struct Case {
        mode_t mode;
        std::string strWarning; // empty: none
    };
    const Case cases[] = {
        {0600, ""},
        {0400, ""},
        {0640, "can be read by its group (mode 0640); the password is used"},
        {0644, "can be read by every user (mode 0644); the password is used"},
    };
    for (const Case& c : cases) {
        // The trace shows the mode in decimal, so a failure for 0640 reads 416.
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(::chmod(m_dir.File("secret").c_str(), c.mode), 0);
        MqttPublishSettings settings;
        std::vector<std::string> problems;
        ASSERT_TRUE(Read("PasswordFile=" + m_dir.File("secret") + "\n", &settings, &problems));
        EXPECT_EQ(settings.connection.strPassword, "s3cret");
        if (c.strWarning.empty()) {
            EXPECT_TRUE(problems.empty()) << JoinedProblems(problems);
        } else {
            // The count must hold before the first problem is looked at, so a failure here ends
            // the test instead of reading an empty list.
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_NE(problems[0].find(c.strWarning), std::string::npos) << problems[0];
            // The warning names the file, never the password.
            EXPECT_EQ(problems[0].find("s3cret"), std::string::npos);
        }
    }
}

// Three reads follow one another with the environment changed between them: the credential
// present, then the same credential beside another section, then a directory that lacks it.
TEST_F(MqttSection, TheServiceCredentialWinsOverThePasswordFile) {
    const std::string credentials = m_dir.File("credentials");
    ASSERT_EQ(::mkdir(credentials.c_str(), 0700), 0);
    WriteFile(credentials + "/" + MQTT_PASSWORD_CREDENTIAL, "from-credential\n");
    ::chmod((credentials + "/" + MQTT_PASSWORD_CREDENTIAL).c_str(), 0400);
    // The variable names the folder and the credential is a file in it, which is how systemd hands
    // credentials to a service.
    setenv("CREDENTIALS_DIRECTORY", credentials.c_str(), 1);

    MqttPublishSettings settings;
    std::vector<std::string> problems;
    ASSERT_TRUE(Read("PasswordFile=" + m_dir.File("secret") + "\n", &settings, &problems));
    EXPECT_EQ(settings.connection.strPassword, "from-credential");
    // Falling back on nothing is no problem to report: the password file is simply left unused,
    // without a word.
    EXPECT_TRUE(problems.empty()) << JoinedProblems(problems);

    // [Source] has a credential of its own: the publisher's is not taken for another broker.
    const std::string file = m_dir.File("display.ini");
    WriteFile(file, "[Source]\nMQTT=127.0.0.1:1883\nPasswordFile=" + m_dir.File("secret") + "\n");
    MqttSourceSettings source;
    ASSERT_TRUE(ReadSourceSection(file, &problems, &source));
    // The publisher's credential is still in place during this read, so the password can only have
    // come from the file named in [Source].
    EXPECT_EQ(source.connection.strPassword, "s3cret");

    // A credential directory without that credential: the password file, as before.
    setenv("CREDENTIALS_DIRECTORY", m_dir.File("none").c_str(), 1);
    // The settings start afresh, so the credential read earlier cannot remain in them.
    settings = MqttPublishSettings();
    ASSERT_TRUE(Read("PasswordFile=" + m_dir.File("secret") + "\n", &settings, &problems));
    EXPECT_EQ(settings.connection.strPassword, "s3cret");
}

TEST_F(MqttSection, ClientIdsNameTheirKeyAndNeverCollide) {
    MqttPublishSettings settings;
    std::vector<std::string> problems;
    // An MQTT string states its length in two bytes, which limits it to 65,535; 70,000 is well
    // over. The message gives the size of the value in place of the value itself.
    ASSERT_TRUE(
        Read("ClientId=" + std::string(70000, 'x') + "\nStaleTally=keep\n", &settings, &problems));
    const std::string text = JoinedProblems(problems);
    EXPECT_NE(text.find("[MQTT] ClientId=(70,000 bytes): longer than the 65,535 bytes a client "
                        "id may have; tavrin-"),
              std::string::npos)
        << text;
    // An id that is too long is not cut short but replaced by the default, so two long ids with
    // the same beginning cannot end up equal. The default depends on the prefix in use and the
    // path of the settings file.
    EXPECT_EQ(settings.connection.strClientId,
              DefaultClientId(settings.strPrefix, m_dir.File("hub.ini")));
    EXPECT_NE(text.find("[MQTT] StaleTally=keep: ignored: the display's [Display] StaleTally "
                        "decides for every output"),
              std::string::npos)
        << text;

    // One per prefix, host and file, the same on every start; a display's never a hub's.
    const std::string id = DefaultClientId("tavrin/a", "/etc/tavrin/hub.ini");
    // The 19 characters are the 7 of "tavrin-" and 12 hexadecimal digits.
    EXPECT_EQ(id.size(), 19u);
    EXPECT_EQ(id.rfind("tavrin-", 0), 0u);
    // The search starts at offset 7, just after "tavrin-", and npos means that nothing but
    // lowercase hexadecimal digits follows.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 7), std::string::npos) << id;
    EXPECT_EQ(id, DefaultClientId("tavrin/a", "/etc/tavrin/hub.ini"));
    // Changing either the prefix or the file's path alone must change the id; otherwise two hubs
    // on one broker would share an id, and a broker drops the older of two clients with the same
    // one.
    EXPECT_NE(id, DefaultClientId("tavrin/b", "/etc/tavrin/hub.ini"));
    EXPECT_NE(id, DefaultClientId("tavrin/a", "/etc/tavrin/hub2.ini"));
    const std::string source = DefaultSourceClientId("tavrin/a", "/etc/tavrin/hub.ini");
    EXPECT_EQ(source.rfind("tavrin-source-", 0), 0u) << source;
    // After "tavrin-" a source id goes on with the s of "source", which is not a hexadecimal
    // digit. It can therefore never equal a hub's id, whatever digits follow.
    EXPECT_NE(source.find_first_not_of("0123456789abcdef", 7), std::string::npos);
}

} // namespace
