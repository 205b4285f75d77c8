// A gateway stand-in that a test drives frame by frame, on 127.0.0.1. Everything is
// non-blocking, so the test keeps the display's event loop turning while it waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

class TestPeer {
public:
    TestPeer() = default;
    ~TestPeer();

    // Listens on 127.0.0.1 on a free port (or the given one); returns the port, 0 on failure.
    int Listen(int port = 0);
    void StopListening();
    int Port() const { return m_port; }

    // Waits (turning the event loop) for the display to connect; true when it did.
    bool Accept(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Accepts every pending connection and counts it, closing each at once.
    int AcceptAndCountPending();
    bool Connected() const { return m_conn >= 0; }

    void Send(const Bytes& bytes);
    // Sends the bytes in pieces of the given size, each its own write.
    void SendInPieces(const Bytes& bytes, std::size_t piece);
    void Close();  // orderly close
    void Reset();  // close with a reset (RST)

    // Reads what has arrived and cuts it into frames; returns all frames seen so far.
    const std::vector<Bytes>& Poll();
    // Waits until at least n frames have arrived in all.
    bool WaitFrames(std::size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Heartbeats received on this connection; they are kept apart from the other frames.
    int Heartbeats() const { return static_cast<int>(m_heartbeats.size()); }
    const std::vector<Bytes>& HeartbeatFrames() const { return m_heartbeats; }
    // Frames other than heartbeats received so far; Clear forgets them.
    std::vector<Bytes>& Frames() { return m_frames; }
    void Clear() { m_frames.clear(); }
    // True when the display closed its end.
    bool PeerClosed() const { return m_bPeerClosed; }

private:
    int m_listen = -1;
    int m_conn = -1;
    int m_port = 0;
    bool m_bPeerClosed = false;
    Bytes m_pending;
    std::vector<Bytes> m_frames;
    std::vector<Bytes> m_heartbeats;
};

// Frame builders for the gateway's side.
Bytes Frame(std::uint8_t command, const Bytes& payload = {});
Bytes DataFrame(std::uint8_t type, const Bytes& body);
Bytes WriteFrame(std::uint8_t type, int address, const Bytes& data);     // FN_WRITE
Bytes Bank1Frame(std::uint8_t type, int address, const Bytes& data);     // FN_EXT_WRITE 04 01
Bytes DescriptionFrame(int bank, int number, const std::string& text16); // FN_EXT_WRITE 1B
Bytes CrosspointFrame(const std::vector<std::pair<int, int>>& records);   // (dst, src) pairs
Bytes Concat(const std::vector<Bytes>& frames);
