/*
 * Runs the real processes of a broker test: Mosquitto, the gateway, displays and a mosquitto_sub
 * client. The broker and gateway ports are picked at the first start and then kept, and the
 * configurations of displays and subscribers are built from them, so both must be started first.
 * What the broker delivers is read back from the subscriber's log file, which is parsed anew at
 * each look. Nothing is pushed to the test: it polls a condition over these files until it holds
 * or time runs out.
 */
#include "tests/mqtt/broker_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/bin_dir.h"

namespace broker_test {

bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

std::string Text(const Json& json, const std::string& key) {
    const auto it = json.find(key);
    return it == json.end() ? std::string("<none>") : it->second.strText;
}

// An absent key and a false value look alike here.
bool Flag(const Json& json, const std::string& key) {
    const auto it = json.find(key);
    return it != json.end() && it->second.bValue;
}

void CBrokerTest::SetUp() {
    m_strBin = testing_support::BinDir();
    // The broker started as root reads its files and writes its log as its own unprivileged
    // user.
    std::filesystem::permissions(m_dir.Path(), std::filesystem::perms(0777));
}

// The processes are stopped before the copy, so their logs no longer grow while they are copied.
void CBrokerTest::TearDown() {
    m_sub.Stop();
    m_gateway.Stop();
    m_broker.Stop();
    if (HasFailure()) {
        // Keep the logs for a look: a copy outside the folder that is removed.
        const std::string keep = "/tmp/tavrin-mqtt-failed-" + std::to_string(getpid()) + "-" +
                                 testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::copy(m_dir.Path(), keep, std::filesystem::copy_options::recursive);
        std::printf("broker test files kept in %s\n", keep.c_str());
    }
}

// A restart reuses the port, so clients of the killed broker can reconnect, but with persistence
// off it comes back without its retained messages. Each run logs to its own numbered file.
bool CBrokerTest::StartBroker(const std::string& extra, bool bListener) {
    if (m_nBrokerPort == 0) {
        m_nBrokerPort = testing_support::FreeLoopbackPort();
    }
    // The test's subscriber takes the whole router at once: no message of it may be dropped.
    m_strBrokerLog = m_dir.File("broker-" + std::to_string(++m_nRuns) + ".log");
    std::string conf = "persistence false\nlog_dest file " + m_strBrokerLog +
                       "\nlog_type all\nmax_queued_messages 100000\nset_tcp_nodelay true\n";
    // Without the default listener, extra has to bring one on m_nBrokerPort, because the wait
    // below connects to that port.
    if (bListener) {
        conf += "listener " + std::to_string(m_nBrokerPort) + " 127.0.0.1\nallow_anonymous true\n";
    }
    conf += extra;
    m_strBrokerConf = m_dir.File("mosquitto.conf");
    testing_support::WriteFile(m_strBrokerConf, conf);
    if (!m_broker.Start({TAVRIN_MOSQUITTO, "-c", m_strBrokerConf},
                        m_dir.File("broker-out-" + std::to_string(m_nRuns) + ".log"))) {
        return false;
    }
    return WaitFor([&] { return Accepts(m_nBrokerPort); }, 10s);
}

void CBrokerTest::KillBroker() {
    Kill(m_broker);
}

// SIGKILL leaves an MQTT client no time to send DISCONNECT, so the broker publishes its will. The
// pid is checked because kill() with 0 or a negative number signals whole groups of processes.
void CBrokerTest::Kill(e2e::CChildProcess& child) {
    if (child.Pid() > 0) {
        ::kill(child.Pid(), SIGKILL);
    }
    child.Stop();
}

bool CBrokerTest::StartGateway(const std::vector<std::string>& options) {
    if (m_nGatewayPort == 0) {
        m_nGatewayPort = testing_support::FreeLoopbackPort();
    }
    std::vector<std::string> argv = {m_strBin + "/tavrin-gateway", "--port",
                                     std::to_string(m_nGatewayPort), "--max-seconds", "170"};
    argv.insert(argv.end(), options.begin(), options.end());
    return m_gateway.Start(argv, m_dir.File("gateway-" + std::to_string(++m_nRuns) + ".log")) &&
           m_gateway.WaitForOutput("listening", 10s);
}

// The sections are appended after the [Setup] keys, so they must open with a header of their own.
std::string CBrokerTest::Ini(const std::string&, int dst, bool bDescription,
                             const std::string& sections) const {
    return "[Setup]\nIP=127.0.0.1\nIPPort=" + std::to_string(m_nGatewayPort) +
           "\nID=1\nDst=" + std::to_string(dst) +
           "\nLV=1\nTALLY=1\nDESCRIPTION=" + (bDescription ? "1" : "0") + "\n" + sections;
}

bool CBrokerTest::StartDisplay(e2e::CChildProcess& display, const std::string& name, int dst,
                               bool bDescription, const std::string& sections) {
    const std::string ini = m_dir.File(name + ".ini");
    testing_support::WriteFile(ini, Ini(name, dst, bDescription, sections));
    return display.Start({m_strBin + "/tavrin", "-f", ini},
                         m_dir.File(name + "-" + std::to_string(++m_nRuns) + ".log"),
                         {{"QT_QPA_PLATFORM", "offscreen"},
                          {"QT_SCALE_FACTOR", "1"},
                          {"QT_ENABLE_HIGHDPI_SCALING", "0"}});
}

// The new subscriber writes to a fresh log, so messages received before this call are no longer
// seen by Lines().
bool CBrokerTest::Subscribe(const std::vector<std::string>& filters) {
    m_sub.Stop();
    m_strSubLog = m_dir.File("sub-" + std::to_string(++m_nRuns) + ".log");
    std::vector<std::string> argv = {TAVRIN_MOSQUITTO_SUB,          "-h", "127.0.0.1", "-p",
                                     std::to_string(m_nBrokerPort), "-v", "-q",        "1"};
    for (const std::string& f : filters) {
        argv.push_back("-t");
        argv.push_back(f);
    }
    return m_sub.Start(argv, m_strSubLog);
}

// With -v each line is the topic, a space and the payload. Only the first space splits: "t/a x y"
// gives "t/a" and "x y".
std::vector<std::pair<std::string, std::string>> CBrokerTest::Lines() const {
    std::vector<std::pair<std::string, std::string>> lines;
    std::istringstream in(testing_support::ReadFile(m_strSubLog));
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) {
            lines.emplace_back(line.substr(0, space), line.substr(space + 1));
        }
    }
    return lines;
}

std::string CBrokerTest::Last(const std::string& topic) const {
    std::string last;
    for (const auto& [t, payload] : Lines()) {
        if (t == topic) {
            last = payload;
        }
    }
    return last;
}

// No message yet, or one that does not parse, gives an empty object, which Flag() reads as false.
Json CBrokerTest::LastJson(const std::string& topic) const {
    return ParseFlatJson(Last(topic)).value_or(Json());
}

// The condition is tried once more after the deadline, so one that came true during the last pause
// still counts.
bool CBrokerTest::WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    // Reading the subscriber's file costs: look twenty times a second.
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) {
            return pred();
        }
        testing_support::SpinFor(50ms);
    }
    return true;
}

// Searches the current broker run's log from its beginning, so a text logged before the call
// matches at once.
bool CBrokerTest::BrokerLogged(const std::string& text, std::chrono::milliseconds timeout) {
    return WaitFor(
        [&] { return testing_support::ReadFile(m_strBrokerLog).find(text) != std::string::npos; },
        timeout);
}

} // namespace broker_test
