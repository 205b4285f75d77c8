// A send-only IPv4 socket for outputs to other equipment (TSL UMD receivers): UDP datagrams or
// a TCP stream, non-blocking, watched on the UI thread. Nothing here ever waits: a message the
// socket cannot take now is queued up to a bound and otherwise dropped, a TCP connection that
// fails or closes is tried again after a backoff that doubles up to a maximum, and a host name
// is looked up on a worker thread.
#pragma once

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
        std::string strHost; // dotted address or host name
        int nPort = 0;
        std::size_t nQueueBytes = 64 * 1024; // TCP bytes waiting for the receiver
        int nReconnectMinMs = 500;
        int nReconnectMaxMs = 8000;
    };
    struct Stats {
        std::uint64_t nSent = 0;     // messages handed to the socket whole
        std::uint64_t nDropped = 0;  // messages dropped (not connected, queue full, send error)
        std::uint64_t nConnects = 0; // TCP connections made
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

    // One message: a datagram (UDP) or a piece of the stream, sent whole or not at all (TCP).
    // False when it was dropped.
    bool Send(const std::uint8_t* pData, std::size_t nSize);
    bool Ready() const;
    Stats GetStats() const;

private:
    std::shared_ptr<COutputSocketCore> m_pCore;
};
