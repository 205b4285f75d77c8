// The web server against hostile clients, each kind for a few seconds from several
// connections and then all kinds at once: every connection ends up dropped or answered, and the
// server's memory stays under its ceiling (the process's resident size, and the server's own
// count of what it holds for its clients). Then the per-address cap, the Host and Origin
// checks, and unmasked client frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>

#include "tests/support/sanitizers.h"
#include "tests/web/floods.h"
#include "tests/web/raw_client.h"
#include "web/web_server.h"

namespace {

using namespace std::chrono_literals;
using web_test::CFlood;
using web_test::ClientFrame;
using web_test::CRawClient;
using web_test::ResidentBytes;
using web_test::UpgradeRequest;
using Clock = std::chrono::steady_clock;

// The ceiling the README states: this much above the idle server, whatever clients do.
constexpr std::int64_t MEMORY_CEILING = 64 * 1024 * 1024;

web::CWebLimits HostileLimits() {
    web::CWebLimits limits;
    limits.headerTimeout = 1000ms;
    limits.idleTimeout = 1000ms;
    limits.closeGrace = 300ms;
    limits.stuckTimeout = 1000ms;
    limits.heartbeatInterval = 200ms;
    return limits;
}

std::unique_ptr<web::CWebServer> StartServer(const web::CWebLimits& limits,
                                             const web::CWebAccessList& access = {}) {
    auto pServer = std::make_unique<web::CWebServer>(
        std::vector<std::string>{"{\"n\":1,\"label\":\"L\",\"src\":1,\"name\":\"CAM001\","
                                 "\"tally\":2}"},
        "keep", limits, access);
    std::string error;
    EXPECT_TRUE(pServer->Listen("127.0.0.1", 0, &error)) << error;
    return pServer;
}

// Keeps the largest resident size and the largest count of held bytes seen.
std::function<void()> Sampler(const web::CWebServer& server, std::int64_t* pResident,
                              std::int64_t* pBuffered) {
    return [&server, pResident, pBuffered] {
        *pResident = std::max(*pResident, ResidentBytes());
        *pBuffered = std::max(*pBuffered, server.BufferedBytes());
    };
}

// AddressSanitizer keeps freed memory in quarantine, so the process's resident size says nothing
// about what the server holds there; its own count of held bytes still does.
constexpr bool kResidentSizeCounts = !testing_support::kUnderAddressSanitizer;

TEST(WebHostile, EachFloodAndAllAtOnceEndWithBoundedMemory) {
    const web::CWebLimits limits = HostileLimits();
    auto pServer = StartServer(limits);
    const std::int64_t idle = ResidentBytes();
    constexpr int kEach = 8;
    // What the server may hold for one connection: a head, or a client's queue and a message.
    const std::int64_t perConnection = limits.nMaxHeaderBytes + limits.nMaxUnsentBytes + 4096;
    const std::vector<CFlood> all = web_test::Floods();
    for (const CFlood& flood : all) {
        std::int64_t peakResident = 0, peakBuffered = 0;
        std::string open;
        EXPECT_TRUE(web_test::RunFloods(pServer->Port(), {flood}, kEach, 6s,
                                        Sampler(*pServer, &peakResident, &peakBuffered), &open))
            << flood.name << " still open";
        if (kResidentSizeCounts) {
            EXPECT_LT(peakResident - idle, MEMORY_CEILING) << flood.name;
        }
        EXPECT_LE(peakBuffered, kEach * perConnection) << flood.name;
    }
    std::int64_t peakResident = 0, peakBuffered = 0;
    std::string open;
    EXPECT_TRUE(web_test::RunFloods(pServer->Port(), all, kEach, 8s,
                                    Sampler(*pServer, &peakResident, &peakBuffered), &open))
        << "still open: " << open;
    if (kResidentSizeCounts) {
        EXPECT_LT(peakResident - idle, MEMORY_CEILING);
    }
    EXPECT_LE(peakBuffered, static_cast<std::int64_t>(all.size()) * kEach * perConnection);

    // And the server still serves.
    CRawClient client(pServer->Port());
    client.SendAll("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(client.ReadUntil("\r\n", 2s).substr(0, 15), "HTTP/1.1 200 OK");
}

// The answers to the floods that have one: what ends the connection, and why.
TEST(WebHostile, RefusedRequestsAreAnsweredThenClosed) {
    auto pServer = StartServer(HostileLimits());
    const struct {
        std::string request;
        const char* status;
    } cases[] = {
        {std::string(9000, '\n'), "HTTP/1.1 431 "},
        {std::string(5000, '\n') +
             "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + std::string(4000, 'x') + "\r\n\r\n",
         "HTTP/1.1 431 "},
        {"\r\n\r\nGET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1500000000\r\n\r\nbody",
         "HTTP/1.1 413 "},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 413 "},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
         "HTTP/1.1 413 "},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: x\r\n\r\n", "HTTP/1.1 400 "},
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 "},
        // Two Host fields, even equal ones: which site is meant cannot be told.
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400 "},
        {"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\nUpgrade: websocket\r\n"
         "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n",
         "HTTP/1.1 400 "},
        {std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX: \0\r\n\r\n", 42), "HTTP/1.1 400 "},
    };
    for (const auto& c : cases) {
        CRawClient client(pServer->Port());
        client.SendAll(c.request);
        client.ShutdownSend();
        bool bClosed = false;
        const std::string answer = client.ReadToClose(3s, &bClosed);
        EXPECT_EQ(answer.substr(0, std::string(c.status).size()), c.status)
            << c.request.substr(0, 60);
        EXPECT_TRUE(bClosed) << c.request.substr(0, 60);
    }
}

// Pipelined requests are answered one after the other, each in full.
TEST(WebHostile, PipelinedRequestsAreAnsweredInOrder) {
    auto pServer = StartServer(HostileLimits());
    CRawClient client(pServer->Port());
    client.SendAll("GET /tally.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                   "GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                   "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const std::string answers = client.ReadToClose(3s);
    const auto first = answers.find("HTTP/1.1 200 OK");
    const auto second = answers.find("HTTP/1.1 404 Not Found");
    const auto third = answers.rfind("HTTP/1.1 200 OK");
    EXPECT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(second, std::string::npos);
}

TEST(WebHostile, OnePeerAddressCannotTakeEverySlot) {
    web::CWebLimits limits = HostileLimits();
    limits.nPerAddress = 3;
    auto pServer = StartServer(limits);
    std::vector<std::unique_ptr<CRawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<CRawClient>(pServer->Port(), "127.0.0.2"));
        ASSERT_TRUE(held.back()->Connected());
    }
    std::this_thread::sleep_for(100ms);
    const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    {
        CRawClient fourth(pServer->Port(), "127.0.0.2");
        fourth.SendSome(get);
        bool bClosed = false;
        const std::string answer = fourth.ReadToClose(2s, &bClosed);
        EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 503 ", 0) == 0) << answer;
        EXPECT_TRUE(bClosed);
    }
    // Another address is served meanwhile, and the first one again once a slot is free.
    for (const char* source : {"127.0.0.3", "127.0.0.2"}) {
        if (std::string(source) == "127.0.0.2") {
            held.pop_back();
            std::this_thread::sleep_for(200ms);
        }
        CRawClient other(pServer->Port(), source);
        other.SendAll(get);
        EXPECT_EQ(other.ReadUntil("\r\n", 2s).substr(0, 15), "HTTP/1.1 200 OK") << source;
    }
}

std::string HostName() {
    char buf[256] = {};
    gethostname(buf, sizeof buf - 1);
    return buf;
}

TEST(WebHostile, HostAndOriginDecideWhoIsAnswered) {
    auto pServer = StartServer(HostileLimits(), {{"http://studio.example:8080"}});
    const std::string port = std::to_string(pServer->Port());
    const struct {
        std::string host;   // "" for none
        std::string origin; // "" for none; only on upgrades
        bool bUpgrade;
        const char* status;
    } cases[] = {
        {"127.0.0.1:" + port, "", false, "HTTP/1.1 200 "},
        {"127.0.0.1", "", false, "HTTP/1.1 200 "},
        {"LOCALHOST:" + port, "", false, "HTTP/1.1 200 "},
        {HostName() + ":" + port, "", false, "HTTP/1.1 200 "},
        {"", "", false, "HTTP/1.1 403 "},
        {"attacker.example:" + port, "", false, "HTTP/1.1 403 "},
        {"127.0.0.1.attacker.example", "", false, "HTTP/1.1 403 "},
        {"127.0.0.1:" + port + "@x", "", false, "HTTP/1.1 403 "},
        {"127.0.0.1:" + port, "", true, "HTTP/1.1 101 "},
        {"127.0.0.1:" + port, "http://127.0.0.1:" + port, true, "HTTP/1.1 101 "},
        {"localhost:" + port, "http://localhost:" + port + "/", true, "HTTP/1.1 101 "},
        {"127.0.0.1:" + port, "http://studio.example:8080", true, "HTTP/1.1 101 "},
        {"127.0.0.1:" + port, "HTTP://Studio.Example:8080", true, "HTTP/1.1 101 "},
        {"127.0.0.1:" + port, "http://studio.example", true, "HTTP/1.1 403 "},
        {"127.0.0.1:" + port, "http://127.0.0.1:1", true, "HTTP/1.1 403 "},
        {"127.0.0.1:" + port, "http://attacker.example", true, "HTTP/1.1 403 "},
        {"127.0.0.1:" + port, "null", true, "HTTP/1.1 403 "},
        {"attacker.example:" + port, "http://attacker.example:" + port, true, "HTTP/1.1 403 "},
    };
    for (const auto& c : cases) {
        std::string request = std::string("GET ") + (c.bUpgrade ? "/ws" : "/") + " HTTP/1.1\r\n";
        if (!c.host.empty()) {
            request += "Host: " + c.host + "\r\n";
        }
        if (c.bUpgrade) {
            request +=
                "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        }
        if (!c.origin.empty()) {
            request += "Origin: " + c.origin + "\r\n";
        }
        CRawClient client(pServer->Port());
        client.SendAll(request + "\r\n");
        const std::string answer = client.ReadUntil("\r\n", 2s);
        EXPECT_EQ(answer.substr(0, std::string(c.status).size()), c.status)
            << "Host " << c.host << ", Origin " << c.origin;
    }
}

TEST(WebHostile, UnmaskedClientFramesCloseTheLink) {
    auto pServer = StartServer(HostileLimits());
    for (const bool bMasked : {true, false}) {
        CRawClient client(pServer->Port());
        client.SendAll(UpgradeRequest("/ws"));
        ASSERT_NE(client.ReadUntil("\"t\":\"all\"", 2s).find("101"), std::string::npos);
        client.SendAll(ClientFrame(0x1, "hello", bMasked));
        bool bClosed = false;
        // Heartbeats keep coming to a masked client; an unmasked one is closed at once.
        client.ReadToClose(bMasked ? 700ms : 2000ms, &bClosed);
        EXPECT_EQ(bClosed, !bMasked) << (bMasked ? "masked" : "unmasked");
    }
}

} // namespace
