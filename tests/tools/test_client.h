// A bare display stand-in for the gateway tests: connects to 127.0.0.1, sends raw frames and
// reads whole frames by their length field (with no upper limit, to see oversized ones).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class CTestClient {
public:
    ~CTestClient();
    bool Connect(int port);
    // Sends a text line and waits for one line back (without its end); empty on timeout.
    std::string Ask(const std::string& line, int timeoutMs);
    void Send(const Bytes& bytes);
    // The next whole frame, or false when none arrives within timeoutMs or the peer closed.
    bool ReadFrame(Bytes& frame, int timeoutMs);
    // Waits for the peer's end of the connection: 0 clean close, else the errno (e.g.
    // ECONNRESET); -1 when nothing happened within timeoutMs.
    int WaitClosed(int timeoutMs);

private:
    int m_nFd = -1;
    Bytes m_buffer;
};

// The display's frames, with bus ID 5.
inline constexpr std::uint8_t TEST_ID = 0x05;
Bytes AckFrame();
Bytes ImageRequestFrame();
Bytes HeartbeatFrame();
Bytes StatusReplyFrame();
