// A send-only socket for outputs to other equipment (TSL UMD receivers): UDP datagrams or a TCP
// stream, IPv4 or IPv6, non-blocking, watched on the UI thread. Nothing here ever waits and
// nothing here queues: a message the socket cannot take now is refused, and the caller keeps
// the state it carried and offers the latest state again when the socket says it can take more
// (OnWritable). Only the rest of one message that the socket took in part is held, so that the
// stream never carries half a message. A TCP socket keeps a small kernel send buffer, so that
// what waits for a slow receiver in this process and in the kernel is a few kilobytes, never a
// history. A TCP connection that fails or closes is tried again after a backoff that doubles
// up to a maximum; a host name is looked up on a worker thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum class OutputTransport { UDP, TCP };

struct COutputSocketCore;

class COutputSocket {
public:
    struct Options {
        OutputTransport eTransport = OutputTransport::UDP;
        std::string strHost; // dotted IPv4, IPv6 (without brackets) or a host name
        int nPort = 0;
        // TCP: the kernel's send buffer asked for (the kernel doubles it for its bookkeeping).
        int nSendBufferBytes = 4096;
        int nReconnectMinMs = 500;
        int nReconnectMaxMs = 2000;
        // How the log names this output ("tsl").
        std::string strLogName = "tsl";
    };
    struct Stats {
        std::uint64_t nSent = 0;     // messages handed to the socket whole
        std::uint64_t nDropped = 0;  // messages lost (a datagram refused by the network)
        std::uint64_t nRefused = 0;  // messages refused for now (not connected, or behind)
        std::uint64_t nConnects = 0; // TCP connections made
    };
    // The same counts as they are kept: safe to read from any thread (the web pages' metrics
    // read them on the server's thread), and alive as long as anyone holds them.
    struct Counters {
        std::atomic<std::uint64_t> nSent{0};
        std::atomic<std::uint64_t> nDropped{0};
        std::atomic<std::uint64_t> nRefused{0};
        std::atomic<std::uint64_t> nConnects{0};
    };
    enum class SendResult {
        SENT,    // taken whole (or its rest is held and follows before anything else)
        BUSY,    // not taken: not connected, or the socket is behind; offer it again later
        DROPPED, // lost for good (a datagram refused); the next refresh repairs it
    };

    explicit COutputSocket(Options options);
    ~COutputSocket();
    COutputSocket(const COutputSocket&) = delete;
    COutputSocket& operator=(const COutputSocket&) = delete;

    // Looks up the address and (TCP) starts connecting. A QCoreApplication must exist.
    void Start();
    // Closes the socket and stops every callback and retry.
    void Stop();
    // Called on the UI thread each time the socket becomes ready to carry messages (UDP: once
    // the address is known; TCP: after every connect), so the caller can send its full state.
    void SetOnReady(std::function<void()> onReady);
    // Called on the UI thread when a socket that refused a message (BUSY) can take more.
    void SetOnWritable(std::function<void()> onWritable);

    // One message: a datagram (UDP) or a piece of the stream (TCP), whole or not at all.
    SendResult Send(const std::uint8_t* pData, std::size_t nSize);
    bool Ready() const;
    Stats GetStats() const;
    std::shared_ptr<const Counters> SharedCounters() const;
    // "host:port", an IPv6 address in brackets.
    std::string Name() const;

private:
    std::shared_ptr<COutputSocketCore> m_pCore;
};

