// The display's metrics in the Prometheus text format (/metrics) and its health (/healthz).
// Everything comes from counts the display keeps anyway (the link's, the TSL outputs', the
// server's own) and from the kernel's figures of the process: a scrape walks nothing and asks
// the router link nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/link_counters.h"
#include "platform/output_socket.h"

namespace web {

// A TSL output's counts and the receiver that names it.
struct CTslCounts {
    std::string strOutput; // "host:port"
    std::shared_ptr<const COutputSocket::Counters> pCounters;
};

// The MQTT session of a display that publishes to a broker: its state and counts, kept by the
// client's thread and read by every scrape.
struct CMqttSessionCounts {
    std::atomic<int> nState{0}; // 0 stopped, 1 connecting, 2 connected
    std::atomic<std::uint64_t> nConnects{0};
    std::atomic<std::uint64_t> nLosses{0};
    std::atomic<std::uint64_t> nTakeovers{0};
    std::atomic<std::uint64_t> nPublished{0}; // acknowledged by the broker
    std::atomic<std::uint64_t> nReceived{0};
    std::atomic<std::uint64_t> nOversize{0};
    std::atomic<std::uint64_t> nRefusedSubscriptions{0};
    std::atomic<std::uint64_t> nReasserts{0};
};
// The publishing sessions whose counts /metrics shows, one per broker, each labelled with its
// broker ("host:port"); a publisher adds its own as it starts and removes it as it stops.
void AddMqttSessionCounts(const std::string& strBroker,
                          std::shared_ptr<const CMqttSessionCounts> pCounts);
void RemoveMqttSessionCounts(const CMqttSessionCounts* pCounts);

// Where the metrics come from; the link's counts outlive the server.
struct CMetricsSources {
    const CLinkCounters* pLink = nullptr;
    std::vector<CTslCounts> tsl;
};

// The figures of this process: CPU seconds, resident and virtual memory, start time, open and
// most descriptors, from /proc; zero where the kernel does not say.
struct CProcessFigures {
    double dCpuSeconds = 0;
    double dResidentBytes = 0;
    double dVirtualBytes = 0;
    double dStartTime = 0; // seconds since the epoch
    double dMaxFds = 0;
    static CProcessFigures Read();
};

// The whole exposition: link (up, state, connects, resets by cause, downloads with their
// durations, frames, unanswered heartbeat periods), web clients, TSL packets per output and
// the process. bLive is the link's liveness as the pages have it.
std::string MetricsText(const CMetricsSources& sources, bool bLive, int nWebClients,
                        const CProcessFigures& process);

} // namespace web
