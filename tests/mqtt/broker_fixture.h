// The broker tests' fixture: a real Mosquitto on 127.0.0.1 on a free port (no persistence),
// the stand-in gateway, displays started from settings files whose IP is 127.0.0.1, and
// mosquitto_sub as the independent client that reads what reaches the broker. Everything is
// a child of the test, stopped by its process id.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "image/watch_board.h"
#include "mqtt/flat_json.h"
#include "tests/e2e/child_process.h"
#include "tests/support/free_port.h"
#include "tests/support/test_support.h"

namespace broker_test {

// Whether something accepts connections on 127.0.0.1:port.
bool Accepts(int port);

using namespace std::chrono_literals;
using Json = std::map<std::string, CJsonValue>;

class CBrokerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts mosquitto with the listener and more configuration lines; port 0 takes a free
    // one (kept for restarts). Waits until it takes connections.
    bool StartBroker(const std::string& extra = std::string(), bool bListener = true);
    void KillBroker();
    // The broker's log says text within the timeout.
    bool BrokerLogged(const std::string& text, std::chrono::milliseconds timeout);
    // The stand-in gateway on a free port with the options.
    bool StartGateway(const std::vector<std::string>& options);
    // A display with [Setup] for the gateway (IP 127.0.0.1) and the sections given.
    bool StartDisplay(e2e::CChildProcess& display, const std::string& name, int dst,
                      bool bDescription, const std::string& sections);
    void Kill(e2e::CChildProcess& child);
    // mosquitto_sub -v on the topic filters, into its own file (a restart starts a new one).
    bool Subscribe(const std::vector<std::string>& filters);
    // The last payload of topic that reached the subscriber; empty when none.
    std::string Last(const std::string& topic) const;
    // Every "topic payload" line so far.
    std::vector<std::pair<std::string, std::string>> Lines() const;
    Json LastJson(const std::string& topic) const;
    bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 15s);
    std::string Ini(const std::string& name, int dst, bool bDescription,
                    const std::string& sections) const;

    testing_support::TempDir m_dir;
    std::string m_strBin;
    e2e::CChildProcess m_broker;
    e2e::CChildProcess m_gateway;
    e2e::CChildProcess m_sub;
    int m_nBrokerPort = 0;
    int m_nGatewayPort = 0;
    int m_nRuns = 0;
    std::string m_strSubLog;
    std::string m_strBrokerConf;
    std::string m_strBrokerLog;
};

// A board fed in this process, as the window feeds it.
struct CBoardFeed {
    RouterImage image;
    DescriptionTable desc;
    CWatchBoard board;

    // Writes the crosspoint into the image; told, the board reads it as a message.
    void Route(int dst, int source, bool bTell = true) {
        const std::uint8_t entry[2] = {static_cast<std::uint8_t>(source >> 8),
                                       static_cast<std::uint8_t>(source & 0xFF)};
        const int bank = dst < FIRST_BANK1_NUMBER ? 0 : 1;
        const int offset = XPT_TABLES + XPT_ENTRY_SIZE * (dst - 1 - BANK_NUMBERS * bank);
        image.StoreBytes(bank, offset, entry, 2);
        if (bTell) {
            board.OnMemoryWrite(image, desc, BANK_SIZE * bank + offset,
                                BANK_SIZE * bank + offset + 2);
            board.EndRead();
        }
    }
    // A download completes and the link is live.
    void Download() {
        board.OnDownloadComplete(image, desc);
        board.EndRead();
        board.SetLinkStatus(LinkStatus{LinkState::LIVE, 254, 0});
    }
};

std::string Text(const Json& json, const std::string& key);
bool Flag(const Json& json, const std::string& key);

} // namespace broker_test
