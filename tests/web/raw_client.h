// A raw TCP client for the web server's tests and fuzzing: plain POSIX sockets on loopback, so
// that a test can send what no well-behaved client library would (floods, unmasked frames,
// heads that never end) and choose its own source address among 127.0.0.x.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace web_test {

class CRawClient {
public:
    // Connects to 127.0.0.1:port from source (a 127.0.0.x address; empty: any).
    CRawClient(std::uint16_t port, const std::string& source = "");
    ~CRawClient();
    CRawClient(const CRawClient&) = delete;
    CRawClient& operator=(const CRawClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // Sends what the socket takes at once; false once the server has closed or reset.
    bool SendSome(const std::string& bytes, std::size_t* pSent = nullptr);
    // Sends all of bytes within the time; false when the connection fails.
    bool SendAll(const std::string& bytes,
                 std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
    // Reads until the text appears, the server closes, or the time is up.
    std::string ReadUntil(const std::string& text, std::chrono::milliseconds wait);
    // Reads everything until the server closes or the time is up; *pClosed tells which.
    std::string ReadToClose(std::chrono::milliseconds wait, bool* pClosed = nullptr);
    // Ends the sending side (the server sees the end of the request stream).
    void ShutdownSend();

private:
    int m_fd = -1;
};

// The opening handshake of a WebSocket on path, with optional extra header lines.
std::string UpgradeRequest(const std::string& path, const std::string& extra = "");
// A client frame: opcode, payload, masked as clients must be (or not, to test that refusal).
std::string ClientFrame(int opcode, const std::string& payload, bool bMasked = true);

} // namespace web_test
