// Feeds arbitrary bytes, cut into arbitrary pieces, through the real web server in-process:
// request heads, pipelined requests, and after an upgrade WebSocket frames. Each input is one
// connection on loopback; the harness ends its sending side and reads the answers, and the
// server must close the connection soon after, holding no more than its bounds meanwhile.
//
// Input layout: byte 0 seeds the cut points; the rest is the stream.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "tests/web/raw_client.h"
#include "web/web_server.h"

namespace {

using namespace std::chrono_literals;

web::CWebServer* g_pServer = nullptr;

web::CWebLimits FuzzLimits() {
    web::CWebLimits limits;
    limits.headerTimeout = 300ms;
    limits.idleTimeout = 300ms;
    limits.closeGrace = 100ms;
    limits.stuckTimeout = 300ms;
    limits.heartbeatInterval = 100ms;
    return limits;
}

bool Setup() {
    auto* pServer =
        new web::CWebServer({"{\"n\":1,\"label\":\"A\",\"src\":1,\"name\":\"CAM001\",\"tally\":1}",
                             "{\"n\":2,\"label\":\"B\",\"src\":2,\"name\":\"VTR001\",\"tally\":0}"},
                            "keep", FuzzLimits(), web::CWebAccessList{{"http://studio.example"}});
    std::string error;
    if (!pServer->Listen("127.0.0.1", 0, &error)) {
        return false;
    }
    g_pServer = pServer;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (g_pServer == nullptr && !Setup()) {
        std::abort();
    }
    if (size < 1) {
        return 0;
    }
    unsigned seed = data[0] | 1u;
    const auto* p = reinterpret_cast<const char*>(data + 1);
    std::size_t left = size - 1;
    web_test::CRawClient client(g_pServer->Port());
    if (!client.Connected()) {
        std::abort();
    }
    while (left > 0) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(left, 1 + (seed >> 16) % 512);
        // The server may close before all is sent (a refused head): then the rest is moot.
        if (!client.SendAll(std::string(p, piece), 1000ms)) {
            break;
        }
        p += piece;
        left -= piece;
    }
    client.ShutdownSend();
    bool bClosed = false;
    client.ReadToClose(3000ms, &bClosed);
    // Whatever was sent, the server ends a connection whose client has finished, and what it
    // holds stays within its bounds for the one connection.
    const web::CWebLimits limits = FuzzLimits();
    if (!bClosed ||
        g_pServer->BufferedBytes() > limits.nMaxHeaderBytes + limits.nMaxUnsentBytes + 4096) {
        std::abort();
    }
    return 0;
}
